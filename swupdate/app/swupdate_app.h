// Start-up of the update display, shared by its main, its tests and the shot tool.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class QQmlApplicationEngine;
class BootVar;
class CustomData;
class ProgressWorker;

// True when the command line asks for the usage (--help or -h).
bool helpAsked(int argc, char **argv);
// What the display takes: options, boot variables, the settings that move its paths.
QString usageText();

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
