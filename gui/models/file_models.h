#pragma once
// The saved test logs as the screens see them: the log model (load, labels,
// rename, delete, export to a USB stick) with its rows, and the ".meta" label
// files. Value types: the back end hands out copies.
#include <QMetaType>
#include <QString>
#include <QVariantList>

#include <functional>

#include <nlohmann/json.hpp>

#include "log_record.h"

// A name from QML or a status record that becomes part of a path: not empty, no
// "/", NUL or control characters, not "." or "..", at most 255 bytes.
bool gui_safe_name(const QString &name);
// A new log name as the operator typed it: a safe name, not blank, and none of
// the characters a FAT stick refuses (? \ : * " < > |), so it stays exportable, and
// no leading "." (the log list hides such names).
bool gui_log_name_ok(const QString &name);

// Units the rows are shown in (ZUL_ENUMS::TempUnits, H2OUnits).
struct log_units_t {
    int h2o_units = 2;
    int temp_units = 0;
};

// One module row of a loaded log.
struct log_module_data_t {
    Q_GADGET
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(QString runstate MEMBER runstate)
    Q_PROPERTY(QString reading MEMBER reading)
    Q_PROPERTY(QString rsn MEMBER rsn)
    Q_PROPERTY(QString units MEMBER units)
    Q_PROPERTY(QString err MEMBER err)
    Q_PROPERTY(int module_type MEMBER module_type)
public:
    QString type, runstate, reading, rsn, units, err;
    int module_type = 0;
};

class fileModel_t {
public:
    virtual ~fileModel_t() = default;
    virtual bool get_log_file(const QString &filename, const QString &folder) = 0;

    QString folder;
    QString extension;
};

// The loaded log; the screens read it through LogView.
struct logModel_t : fileModel_t {
    logModel_t();
    QString filename, savedFolder, unsavedFolder, logTime, username, location, notes;
    // Why the last load gave nothing to show ("" when a log is loaded or none was asked for).
    QString load_error;
    QVariantList log_module_data;
    zul_logs::test_results_t record;
    nlohmann::json log;  // the loaded document, null when none
    QString log_text;    // its compact text
    // The units the rows follow (the back end's display units); defaults without it.
    std::function<log_units_t()> units_of;

    // Loads folder (or the model's folder when empty) + "/" + filename. On failure
    // nothing of an earlier log is left and load_error says so.
    bool get_log_file(const QString &name, const QString &dir) override;
    // Empties everything the screens read (rows, labels, time, file name); error is
    // the line they show instead.
    void clear(const QString &error = QString());
    static QString unreadable_text(const QString &name);
    void reload_file();
    // Labels the operator has not set yet get the persistent user and location.
    void prefill_labels(const QString &user, const QString &loc);
    // Stores the labels in the log itself (only "Metadata" changes), written atomically, in
    // dir (savedFolder when empty).
    bool save_metadata(const QString &name, const QString &user, const QString &loc, const QString &notes,
                       const QString &dir = QString());
    // The new name (".log" appended when missing), or "" on failure.
    QString rename(const QString &old_name, const QString &new_name);
    // Moves the log to the trash folder ("/tmp").
    bool delete_one(const QString &name);
    // Removes every "*.log" in dir and its subfolders.
    static bool delete_all(const QString &dir);

    // The stick's mount folder + "/", or "" when none is mounted.
    static QString find_usb_mount();
    bool export_log_json(const QString &name);
    bool export_log_csv(const QString &name);

    // Rows of a record in display order, without the modules that did not run.
    static QVariantList rows_of(const zul_logs::test_results_t &rec, const log_units_t &units);

private:
    void clear_document();
    // Reads path into the record; 1 opened and read, 0 not opened, -1 malformed.
    int load(const QString &path, const QString &name);
};

// The mount folder of the last "/dev/sd*" entry of a mount table, + "/"; board
// paths are moved by ZUL_ROOT. "" when there is none.
QString find_usb_mount_in(const QString &mtab_path);

// The two CSV lines of a log (header, values), each ending in "," and a newline.
QString log_csv(const zul_logs::test_results_t &rec, const QString &filename);

struct metadataModel_t : fileModel_t {
    Q_GADGET
    Q_PROPERTY(QString user MEMBER user)
    Q_PROPERTY(QString location MEMBER location)
    Q_PROPERTY(QString notes MEMBER notes)
    Q_PROPERTY(QString folder MEMBER folder)
public:
    metadataModel_t();
    QString user, location, notes;
    std::string user_s, location_s, notes_s;
    nlohmann::json meta;
    QString meta_text;

    bool get_log_file(const QString &name, const QString &dir) override;
    bool save(const QString &name, const QString &user, const QString &location, const QString &notes);

private:
    void clear();
};

Q_DECLARE_METATYPE(log_module_data_t)
Q_DECLARE_METATYPE(metadataModel_t)
