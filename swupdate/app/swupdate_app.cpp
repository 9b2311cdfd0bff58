/*
 * Prepares everything the display's QML relies on before it is loaded. main asks for help first,
 * then sets the environment, creates the application, registers the worker and calls setupEngine,
 * all ahead of engine.load, so that the QML finds its names and imports. The argument list is read
 * twice, by BootVar and by the option parser here, each on its own.
 */
#include "swupdate_app.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QtQml>

#include "bootvar.h"
#include "custom_data.h"
#include "progress_worker.h"

// Must run before the application object exists, because Qt reads scaling settings while it is
// constructed. Values from the caller's environment are overwritten.
void applyQtEnvironment()
{
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_LOGGING_RULES", "qt.qml.connections=false");
    qputenv("QT_QUICK_CONTROLS_CONF", ":/qtquickcontrols2.conf");
    qputenv("QML_COMPAT_RESOLVE_URLS_ON_ASSIGNMENT", "1");
}

QUrl mainQmlUrl()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Main/main.qml"));
}

// Without a worker, QML gets the process-wide one from workerProvider on first use. A worker
// passed in stays the caller's and must outlive the engine.
void registerWorker(ProgressWorker *w)
{
    if (w == nullptr) {
        qmlRegisterSingletonType<ProgressWorker>("Worker", 1, 0, "Worker", workerProvider);
    } else {
        QJSEngine::setObjectOwnership(w, QJSEngine::CppOwnership);
        qmlRegisterSingletonInstance<ProgressWorker>("Worker", 1, 0, "Worker", w);
    }
}

namespace {

// The third argument is the value's name in the help text, not a default. An option that was not
// given has an empty value, which is why setupEngine asks isSet first.
const QCommandLineOption fill({"f", "progress_fill_color"}, "Progress Bar fill color", "#17a81a");
const QCommandLineOption back({"p", "progress_background_color"}, "Progress bar Background color", "#e6e6e6");
const QCommandLineOption bg({"b", "background_color"}, "Background color", "white");
const QCommandLineOption image({"i", "image_path"}, "Image Path", "image");
const QCommandLineOption font({"o", "font_dir"}, "Font Directory", "font");
const QCommandLineOption cfg({"c", "cfg_path"}, "Cfg Path", "cfg");

}  // namespace

// Scans argv by hand, as it runs before any application object exists. The position does not
// matter: "-i -h" counts as help too.
bool helpAsked(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--help") == 0 || qstrcmp(argv[i], "-h") == 0) return true;
    return false;
}

// Needs an application object, from which the help text takes the program's name. Only this parser
// knows -h; the one in setupEngine does not.
QString usageText()
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "The progress display of a software update: follows the update service's progress socket\n"
        "and shows each step, then the outcome. Unknown options are ignored.\n"
        "Display options override the settings file (default " +
        defaultCustomDataPath() + ").");
    parser.addOptions({fill, back, bg, image, font, cfg, QCommandLineOption({"h", "help"}, "This text.")});
    return parser.helpText() +
           "\nBoot variables of the board's start-up (the same letters as the touch interface's;\n"
           "-b sets both the boot count and the background colour):\n"
           "  -b, --bootcount <0>    boots since the last update\n"
           "  -l, --bootlimit <3>    boots allowed before the update counts as failed\n"
           "  -s, --ustate <0>       update state; 2: still testing the previous update (not followed)\n"
           "\nEnvironment:\n"
           "  ZUL_ROOT              prefix of the settings file and of the progress socket\n"
           "  TMPDIR                folder of the progress socket, as the update service has it (default /tmp)\n"
           "  ZUL_UPDATE_PEER_UID   a user besides root whose progress socket is accepted\n";
}

// The engine takes no ownership of context properties, so the caller receives both pointers, and
// the objects must live as long as the QML uses them.
AppObjects setupEngine(QQmlApplicationEngine &engine, const QStringList &args)
{
    QCommandLineParser parser;
    parser.addOptions({fill, back, bg, image, font, cfg});
    // Parsed, never processed: unknown options and errors do not end the display.
    parser.parse(args);

    AppObjects o;
    o.boot = new BootVar(args);
    engine.rootContext()->setContextProperty("BootVariables", o.boot);

    // The file is read first and the options are laid over it: a file with a red background and
    // "-b blue" gives blue.
    o.data = new CustomData(nullptr, parser.isSet(cfg) ? parser.value(cfg) : defaultCustomDataPath());
    if (parser.isSet(back)) o.data->setProgressBackgroundColor(parser.value(back));
    if (parser.isSet(fill)) o.data->setProgressFillColor(parser.value(fill));
    if (parser.isSet(bg)) o.data->setBackgroundColor(parser.value(bg));
    if (parser.isSet(image)) o.data->setImagePath(parser.value(image));
    if (parser.isSet(font)) o.data->setFontDir(parser.value(font));
    // Published only after the overrides, so the first bindings already see the final values.
    engine.rootContext()->setContextProperty("CustomData", o.data);

    const QString dir = QCoreApplication::applicationDirPath();
    for (const char *sub : {"/qml", "/qml/imports", "/qml/imports/gorvane", "/qml/content", "/qml/content/icons",
                            "/qml/FlowView", "/qml/Main", "/qml/gorvane"})
        engine.addImportPath(dir + sub);
    // addImportPath puts each new path in front, so these resource paths are searched before the
    // folders above, with ":/" first.
    for (const char *p : {":/qt/qml", ":/qt/qml/content", ":/qt/qml/tav_swupdate", ":/"})
        engine.addImportPath(p);
    return o;
}
