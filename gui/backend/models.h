#pragma once
// The confirm data, the log models and the test-limit presets, in the small form the
// back end needs now; the screens' issues fill in their texts and exports.
#include <QObject>
#include <QString>
#include <QVariantList>

#include <cstdint>

#include <nlohmann/json.hpp>

#include "confirm_screen.h"
#include "ui_link.h"

class BackEnd;

// A name from QML or a status record that becomes part of a path: not empty, no
// "/", NUL or control characters, not "." or "..".
bool gui_safe_name(const QString &name);

// One loaded test log.
struct logModel_t {
    Q_GADGET
    Q_PROPERTY(QString filename MEMBER filename)
    Q_PROPERTY(QString savedFolder MEMBER savedFolder)
    Q_PROPERTY(QString unsavedFolder MEMBER unsavedFolder)
    Q_PROPERTY(QString logTime MEMBER logTime)
    Q_PROPERTY(QString username MEMBER username)
    Q_PROPERTY(QString location MEMBER location)
    Q_PROPERTY(QString notes MEMBER notes)
    Q_PROPERTY(QVariantList log_module_data MEMBER log_module_data)
public:
    logModel_t();
    QString filename, savedFolder, unsavedFolder, logTime, username, location, notes;
    QVariantList log_module_data;
    QString folder;
    nlohmann::json log;

    // Loads folder (or the model's folder when empty) + "/" + filename.
    bool get_log_file(const QString &name, const QString &dir);
    void reload_file();
    void prefill_labels(const QString &user, const QString &loc);
    bool save_metadata(const QString &name, const QString &user, const QString &loc, const QString &notes);
    // The new name (".log" appended when missing), or "" on failure.
    QString rename(const QString &old_name, const QString &new_name);
    bool delete_one(const QString &name);
    // Removes every "*.log" in dir and its subfolders.
    static bool delete_all(const QString &dir);
};

struct metadataModel_t {
    Q_GADGET
    Q_PROPERTY(QString user MEMBER user)
    Q_PROPERTY(QString location MEMBER location)
    Q_PROPERTY(QString notes MEMBER notes)
    Q_PROPERTY(QString folder MEMBER folder)
public:
    metadataModel_t();
    QString user, location, notes, folder;
    bool get_log_file(const QString &name, const QString &dir);
};

// Test-limit presets: the singleton exists so the screens can import it; its
// presets come with the test-limits screen.
class TestLimitModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList presets READ presets NOTIFY presetsChanged)
public:
    using QObject::QObject;
    QVariantList presets() const { return {}; }
signals:
    void presetsChanged();
};

Q_DECLARE_METATYPE(logModel_t)
Q_DECLARE_METATYPE(metadataModel_t)
