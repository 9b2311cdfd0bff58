/*
 * Brings the interface up in a fixed order and runs its event loop. run() answers a help request
 * first, then prepares the environment and the crash handler, sweeps old temporary files, attaches
 * the error store, and only then creates the application, registers the QML types and loads the
 * top document. A failure to attach or load ends with status 1 before the loop starts. The crash
 * handler relies on install_fatal_signal_handler() having called backtrace() once beforehand.
 */
#include "startup.h"

#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlEngine>

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>

#include "backend.h"
#include "password_store.h"
#include "seams.h"
#include "bootvar.h"
#include "limit_env.h"
#include "models.h"
#include "tav_err.h"
#include "zul_enums.h"
#include "zul_files.h"
#include "zul_paths.h"

namespace gui_startup {

void set_qt_environment()
{
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_LOGGING_RULES", "qt.qml.connections=false");
    qputenv("QML_COMPAT_RESOLVE_URLS_ON_ASSIGNMENT", "1");
}

void fatal_signal_handler(int sig)
{
    // Only async-signal-safe calls: no stdio, no allocation after the backtrace.
    void *frames[10];
    const int n = backtrace(frames, 10);
    // 48 bytes are enough: 14 for the head, at most 10 digits of a 32-bit number, then the colon
    // and the newline.
    char line[48];
    int len = 0;
    const char head[] = "Error: signal ";
    std::memcpy(line, head, sizeof head - 1);
    len = int(sizeof head - 1);
    char digits[12];
    int nd = 0;
    unsigned v = unsigned(sig);
    // Digits come out lowest first, so 15 is stored as '5', '1' and the loop below copies them in
    // reverse. The do form still yields one digit for 0.
    do {
        digits[nd++] = char('0' + v % 10);
        v /= 10;
    } while (v && nd < int(sizeof digits));
    while (nd)
        line[len++] = digits[--nd];
    line[len++] = ':';
    line[len++] = '\n';
    ssize_t w = write(STDERR_FILENO, line, size_t(len));
    (void)w;
    // Writes straight to the descriptor; backtrace_symbols() would allocate its result, which can
    // deadlock when the crash happened inside malloc.
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
    // _exit() skips exit handlers, static destructors and stdio flushing, none of which can be
    // relied on after a segmentation fault.
    _exit(1);
}

void install_fatal_signal_handler()
{
    // Loads libgcc now, so the first backtrace() inside the handler does not allocate.
    void *warm[1];
    backtrace(warm, 1);
    struct sigaction sa;
    // Zeroed flags leave SA_SIGINFO off, which is what makes sa_handler, with its single argument,
    // the member in use.
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = fatal_signal_handler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, nullptr);
}

void register_qml_types()
{
    qmlRegisterSingletonType<BackEnd>("BackEnd", 1, 0, "BackEnd", BackEnd::create);
    qmlRegisterSingletonType<TestLimitModel>("TestLimitModel", 1, 0, "TestLimitModel",
                                             [](QQmlEngine *, QJSEngine *) -> QObject * {
                                                 // Built on first use, after the back end, which owns the settings.
                                                 static BackEndLimitEnv env(BackEnd::instance());
                                                 // Both statics are built once, on the first call,
                                                 // env before the model that receives its address.
                                                 // Later calls return the same model.
                                                 static TestLimitModel *m = new TestLimitModel(&env);
                                                 // Without this the QML engine would own the
                                                 // singleton and delete it on shutdown, while the
                                                 // static m still pointed to it.
                                                 QQmlEngine::setObjectOwnership(m, QQmlEngine::CppOwnership);
                                                 return m;
                                             });
    // These three registrations expose enumerations only; trying to create one in QML gives the
    // message passed last.
    qmlRegisterUncreatableMetaObject(ZUL_ENUMS::staticMetaObject, "ZULEnums", 1, 0, "ZULEnums",
                                     QStringLiteral("Error: only enums"));
    qmlRegisterUncreatableMetaObject(UI_COMMON::staticMetaObject, "ui_common", 1, 0, "UI",
                                     QStringLiteral("Error: Meant for just enums not creation"));
    qmlRegisterUncreatableMetaObject(MODULE_COMMON_QML::staticMetaObject, "MODULE_COMMON", 1, 0, "MODULE_COMMON",
                                     QStringLiteral("Error: Meant for just enums not creation"));
}

void add_import_paths(QQmlEngine &engine)
{
    // addImportPath() puts each new path in front of the earlier ones, so the last entry,
    // ":/qml/widgets/assets", is searched first.
    for (const char *p : {":/", ":/designer", ":/qml", ":/qml/designer", ":/qml/screens", ":/qml/widgets",
                          ":/qml/widgets/assets"})
        engine.addImportPath(QString::fromLatin1(p));
}

const char *usage_text()
{
    return "usage: zul_gui [options]\n"
           "  the touch interface of the instrument (a full-screen Qt Quick window)\n"
           "  -b, --bootcount N   boots since the update\n"
           "  -l, --bootlimit N   boots allowed (bootcount >= bootlimit shows \"Update Failed\")\n"
           "  -s, --ustate N      the update state: 2 a successful update, 3 a failed one\n"
           "  --UNFLIP            upright instead of turned half a turn (a desk display)\n"
           "  --RECOVERY_MODE     started by the recovery system\n"
           "  -h, --help          this text; nothing is started, read or written\n"
           "Settings: ZUL_ROOT (prefixed to /data/cfg and every fixed path), ZUL_IPC_PREFIX (queue names);\n"
           "exit status 255 hands over to the software update.\n";
}

bool wants_help(int argc, char **argv)
{
    // Starts at 1 to skip the program name. Only whole arguments match, but in any position, so
    // "-b -h" asks for help as well.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
            return true;
    return false;
}

// run() passes the time of its own start, before the back end exists, so temporary files of saves
// made later in this run are not older than the limit.
int remove_stale_temps(time_t started)
{
    // Only the files this program alone writes: ctrl_cfg.json and the test logs are the
    // controller's to sweep too, and it may be writing one right now.
    return zul::remove_own_stale_temps(
        zul::root_path(zul::CFG_DIR),
        {gui_paths::GUI_CFG_FILE, gui_paths::TEST_LIMIT_PRESETS_FILE, gui_login::PASSWORDS_FILE}, started);
}

int run(int argc, char **argv)
{
    // Before anything is attached, created or read.
    if (wants_help(argc, argv)) {
        std::fputs(usage_text(), stdout);
        return 0;
    }
    // Has to come before the QGuiApplication below, which reads the scaling variables as it is
    // constructed.
    set_qt_environment();
    install_fatal_signal_handler();
    // Saves cut short by a kill or a power loss leave their temporary files behind.
    remove_stale_temps(std::time(nullptr));

    auto *err_store = new TAV_ERR_SHM;
    if (err_store->status != 0) {
        std::cerr << "zul_gui: the error store cannot be attached (" << err_store->status << ": "
                  << get_err_str(TAV_ERR_T(err_store->status)) << ")" << std::endl;
        return 1;
    }

    QGuiApplication app(argc, argv);
    QGuiApplication::setFont(QFont(QStringLiteral("Inter")));
    register_qml_types();

    // Declared after app, so it is destroyed first; QML objects must not outlive the application
    // object.
    QQmlApplicationEngine engine;
    add_import_paths(engine);
    // A null object means that the document failed to load. The connection is queued because
    // exit() has no effect before exec() runs; a failure already known when load() returns is
    // caught by the rootObjects() test below.
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreated, &app,
        [](QObject *obj, const QUrl &url) {
            if (!obj && url == app_url)
                QCoreApplication::exit(1);
        },
        Qt::QueuedConnection);

    BootVar boot(QCoreApplication::arguments());
    // Set before load(), so bindings in the document find BootVariables the first time they are
    // evaluated.
    engine.rootContext()->setContextProperty(QStringLiteral("BootVariables"), &boot);

    engine.load(app_url);
    if (engine.rootObjects().isEmpty()) {
        std::cerr << "zul_gui: " << app_url.toString().toStdString() << " did not load" << std::endl;
        return 1;
    }

    try {
        return app.exec();
    } catch (const std::exception &e) {
        std::cerr << "zul_gui: " << e.what() << std::endl;
        return 1;
    }
}

}  // namespace gui_startup
