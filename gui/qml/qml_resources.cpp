// Holds the QML tree as resources (see CMakeLists.txt).
