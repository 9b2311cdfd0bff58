// The log screen over 10,000 saved logs (figures only): its own file list (FileSelector,
// the folder model the screen shows, in an offscreen window) until every log is listed
// and drawn, and the load of each log through the log model.
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <memory>

#include "file_models.h"
#include "tav_cfg.h"
#include "test_log.h"
#include "zul_test_env.h"

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    QGuiApplication app(argc, argv);
    zul_test::test_env env;
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    ZUL_LOG_FILE::test_results_t t;
    MODULE_COMMON::set_text(t.sn, "SN123456");
    t.start_time = 1683195072;
    for (unsigned i = 0; i < 4; ++i) {
        auto &m = t.results[i];
        m.selected = true;
        m.module_type = MODULE_COMMON::module_t(i + 1);
        m.state = SAMPLE_PASSED;
        m.reading = 10.0 + i;
    }
    const std::string doc = TAV_CFG::dump(ZUL_LOG_FILE::test_log_json(t));
    logModel_t m;
    QDir().mkpath(m.folder);
    for (int i = 0; i < count; ++i) {
        t.start_time += 60;
        const std::string name = ZUL_LOG_FILE::log_file_name(t, 0);
        env.write_file(std::string("/var/opt/zor-udadezu-vezozuvi/saved/") + name, doc);
    }

    // The screen's list, as the log screen opens it: the folder set, the rows listed, a frame drawn.
    QQmlEngine engine;
    QQuickWindow window;
    window.resize(1024, 600);
    QQmlComponent c(&engine, QUrl(QStringLiteral("qrc:/qml/widgets/FileSelector.qml")));
    std::unique_ptr<QObject> obj(c.create());
    auto *selector = qobject_cast<QQuickItem *>(obj.get());
    if (!selector) {
        std::fprintf(stderr, "zul_logs_bench: FileSelector did not load: %s\n", qPrintable(c.errorString()));
        return 1;
    }
    selector->setParentItem(window.contentItem());
    window.show();
    QObject *model = selector->property("folderModel").value<QObject *>();
    if (!model) {
        std::fprintf(stderr, "zul_logs_bench: the list has no folder model\n");
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    // Woken by the model's count, not spinning beside the worker thread that lists the folder.
    QEventLoop wait;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &wait, &QEventLoop::quit);
    QObject::connect(model, SIGNAL(countChanged()), &wait, SLOT(quit()));
    selector->setProperty("folder", QUrl::fromLocalFile(m.folder));
    while (model->property("count").toInt() < count && timer.elapsed() < 60000) {
        deadline.start(int(60000 - timer.elapsed()));
        wait.exec();
    }
    const double listed_ms = double(timer.nsecsElapsed()) / 1e6;
    window.grabWindow();
    const double drawn_ms = double(timer.nsecsElapsed()) / 1e6;
    const int listed = model->property("count").toInt();

    QElapsedTimer load;
    load.start();
    const QStringList names = QDir(m.folder).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Time);
    int loaded = 0;
    for (const QString &n : names)
        loaded += m.get_log_file(n, QString()) ? 1 : 0;
    const double load_ms = double(load.nsecsElapsed()) / 1e6;

    std::printf("log screen's list of %d saved logs (its folder model, offscreen): all listed after %.1f ms, "
                "drawn after %.1f ms (goal: under 1000 ms)\n",
                listed, listed_ms, drawn_ms);
    std::printf("load each of them: %.1f ms in all, %.3f ms per log (%d loaded)\n", load_ms,
                names.isEmpty() ? 0.0 : load_ms / names.size(), loaded);
    return loaded == count && listed == count ? 0 : 1;
}
