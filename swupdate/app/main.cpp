// tav_swupdateApp: the progress display of a software update.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

#include <cstdio>

#include "swupdate_app.h"

int main(int argc, char *argv[])
{
    if (helpAsked(argc, argv)) {
        // Nothing else: no window, no settings file, no connection to the update service.
        QCoreApplication app(argc, argv);
        std::fputs(qPrintable(usageText()), stdout);
        return 0;
    }
    applyQtEnvironment();
    QGuiApplication app(argc, argv);
    registerWorker();

    QQmlApplicationEngine engine;
    const QUrl url = mainQmlUrl();
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreated, &app,
        [url](QObject *obj, const QUrl &objUrl) {
            if (!obj && url == objUrl) QCoreApplication::exit(-1);
        },
        Qt::QueuedConnection);

    setupEngine(engine, QCoreApplication::arguments());
    engine.load(url);
    if (engine.rootObjects().isEmpty()) return -1;
    return app.exec();
}
