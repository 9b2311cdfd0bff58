// tav_swupdate_shot OUT.png [PERCENT|success|failure]: a PNG of the update display
// (turned, as on the board) with the bar at PERCENT (57 when not given), or at the
// end of a successful or failed update; offscreen and software rendered, fed by a
// fake progress server on a socket of its own.
#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>

#include "fake_progress_server.h"
#include "progress_worker.h"
#include "swupdate_app.h"

// Renders one picture of the update display by running the real screen and worker against a
// scripted server in the same process. The arguments choose the script, then the event loop is
// pumped until the screen or the worker reports the wanted state, and the window is grabbed and
// saved. It returns 0 when the picture is written, 2 for wrong arguments and 1 when a later step
// fails.
int main(int argc, char **argv)
{
    static const char usage[] =
        "usage: tav_swupdate_shot OUT.png [PERCENT|success|failure]\n"
        "A PNG of the update display, turned as on the board, with the bar at PERCENT (0 to 100,\n"
        "default 57) or at the end of a successful or failed update. Offscreen and software\n"
        "rendered; fed by a progress server of its own on a socket in a temporary folder.\n";
    if (argc >= 2 && (QByteArray(argv[1]) == "--help" || QByteArray(argv[1]) == "-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc < 2 || argc > 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    const QByteArray what = argc == 3 ? QByteArray(argv[2]) : QByteArray("57");
    const bool ending = what == "success" || what == "failure";
    bool ok = true;
    // toUInt clears ok for text such as "abc" or "-5", while 101 parses and is caught by the range
    // check. An ending skips the parsing, so ok stays true.
    const unsigned percent = ending ? 57 : what.toUInt(&ok);
    if (!ok || percent > 100) {
        std::fprintf(stderr, "tav_swupdate_shot: PERCENT is a whole number from 0 to 100\n");
        return 2;
    }
    // Qt reads the platform when the application object is built, so these must be set before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    applyQtEnvironment();
    QGuiApplication app(argc, argv);

    QTemporaryDir dir;
    const std::string sock = dir.filePath("swupdateprog").toStdString();
    swu_fake::fake_progress_server server(sock);
    if (!dir.isValid() || !server.ok()) {
        std::fprintf(stderr, "tav_swupdate_shot: %s\n", server.error().c_str());
        return 1;
    }
    std::vector<progress_msg> msgs{swu_fake::make_msg(START, 0, 4, 0),
                                   swu_fake::make_msg(RUN, 3, 4, percent, "rootfs.ext4.gz", "raw")};
    if (ending) msgs.push_back(swu_fake::make_msg(what == "success" ? SUCCESS : FAILURE, 3, 4, percent));
    // Held open, because a closed connection would turn a plain PERCENT picture into the failure
    // text.
    server.script(msgs, true);
    server.start();

    ProgressWorker::timing t;
    t.connect_interval_ms = 5;
    t.screen_pace_ms = 0;
    ProgressWorker worker(std::make_unique<swu::swupdate_channel>(sock, std::vector<uid_t>{0, getuid()}), t);
    registerWorker(&worker);
    // Declared after the worker, so it is destroyed first and the screen does not outlive the
    // worker it shows.
    QQmlApplicationEngine engine;
    // Passes on the program name alone: OUT.png and PERCENT are not options of the display.
    setupEngine(engine, QCoreApplication::arguments().mid(0, 1));
    engine.load(mainQmlUrl());
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (window == nullptr) {
        std::fprintf(stderr, "tav_swupdate_shot: the screen did not load\n");
        return 1;
    }
    QQuickItem *bar = window->findChild<QQuickItem *>("progressBar");
    QElapsedTimer waited;
    waited.start();
    const auto shown = [&] {
        // A worker that has not started is not running either, so the text must also have left the
        // start text.
        if (ending) return !worker.running() && worker.progressText() != ProgressWorker::startText();
        // Whole numbers up to 100 are exact in a double, so equality works. Without a bar there is
        // nothing to wait for.
        return bar == nullptr || bar->property("value").toDouble() == double(percent);
    };
    while (!shown() && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Two frames, so the last value is drawn.
    for (int i = 0; i < 2; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!window->grabWindow().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "tav_swupdate_shot: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s\n", argv[1]);
    return 0;
}
