#pragma once
// The start-up of zul_gui, in pieces the tests run one by one; main() strings them
// together with run().
#include <QString>
#include <QUrl>

#include <ctime>

class QQmlEngine;

namespace gui_startup {

// The top-level document of the program.
inline const QUrl app_url{QStringLiteral("qrc:/qml/App.qml")};

// Environment the toolkit reads at start; set before any Qt object exists.
void set_qt_environment();
// SIGSEGV: "Error: signal N:" and up to 10 frames on stderr, then status 1.
void fatal_signal_handler(int sig);
void install_fatal_signal_handler();
// The two singletons and the three enumeration holders.
void register_qml_types();
// The seven import paths of the resources, in order.
void add_import_paths(QQmlEngine &engine);

// Removes the temporary files of this program's own saves (zul_gui.json, the presets, the
// passwords) that are older than started; answers how many went.
int remove_stale_temps(time_t started);

// What zul_gui --help prints; true when the arguments ask for it.
const char *usage_text();
bool wants_help(int argc, char **argv);

// The whole program: 0 or the event loop's status (255 hands over to the update),
// 1 when the start-up fails or an exception escapes the loop. -h or --help prints the
// usage and answers 0 before anything is started.
int run(int argc, char **argv);

}  // namespace gui_startup
