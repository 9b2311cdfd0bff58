// Start-up of the update display, shared by its main, its tests and the shot tool.
#pragma once

#include <QStringList>
#include <QUrl>

class QQmlApplicationEngine;
class BootVar;
class CustomData;
class ProgressWorker;

// The Qt environment the display runs with (before the application object).
void applyQtEnvironment();

// "qrc:/qt/qml/Main/main.qml".
QUrl mainQmlUrl();

// Registers the singleton "Worker" 1.0: the process's own worker when w is null
// (workerProvider), else w (tests and the shot tool).
void registerWorker(ProgressWorker *w = nullptr);

struct AppObjects {
    BootVar *boot = nullptr;
    CustomData *data = nullptr;
};

// Options, boot variables, display settings (file < options) and the import
// paths, set on the engine. The objects are never freed (they live as long as the
// program).
AppObjects setupEngine(QQmlApplicationEngine &engine, const QStringList &args);
