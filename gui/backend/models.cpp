/*
 * Reads, relabels, renames and deletes JSON test logs on disk, and reads separate metadata files.
 * The log model keeps the parsed document in memory: get_log_file() loads it, reload_file() copies
 * its labels into the text fields, and save_metadata() writes the whole document back with new
 * labels, so a log has to be loaded before it can be saved. File names given by callers pass
 * gui_safe_name() before they are joined to a folder.
 */
#include "models.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTime>

#include <fstream>

#include "seams.h"
#include "zul_files.h"
#include "zul_paths.h"

// Accepts a bare file name only. A slash would lead to another folder, and a NUL would end the
// path early in the C library, so the file opened would not be the name that was checked.
bool gui_safe_name(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.contains(QChar('/')) || name.contains(QChar(0)))
        return false;
    return zul::is_safe_name(name.toStdString());
}

logModel_t::logModel_t()
{
    folder = gui_paths::resolve(zul::SAVED_LOGS_DIR);
    // All three folders start out the same. Renames and single deletes work in folder, while
    // save_metadata() writes to savedFolder.
    savedFolder = unsavedFolder = folder;
    for (int i = 0; i < 9; ++i)
        log_module_data.append(QVariant());
}

bool logModel_t::get_log_file(const QString &name, const QString &dir)
{
    // Dropped before any check, so after a failed open save_metadata() finds no object and refuses
    // to write the previous log under another name.
    log = nullptr;
    const QString path = (dir.isEmpty() ? folder : dir) + "/" + name;
    if (!gui_safe_name(name)) {
        qDebug() << "Unable to open file " << name;
        return false;
    }
    std::ifstream in(path.toStdString());
    if (!in.is_open()) {
        qDebug() << "Unable to open file " << name;
        return false;
    }
    try {
        log = nlohmann::json::parse(in);
        // Valid JSON such as [1] or 5 is refused too, because the labels are looked up by key. The
        // throw shares the clean-up below.
        if (!log.is_object())
            throw std::runtime_error("not an object");
    } catch (const std::exception &e) {
        log = nullptr;
        filename.clear();
        qDebug() << "Unable to open file " << name << e.what();
        return false;
    }
    filename = name;
    reload_file();
    return true;
}

void logModel_t::reload_file()
{
    const auto md = log.is_object() ? log.value("Metadata", nlohmann::json::object()) : nlohmann::json::object();
    auto text = [&](const char *k) {
        // md is const, where operator[] on a missing key is undefined, so contains() has to come
        // first. A missing or non-string label becomes an empty string.
        return md.is_object() && md.contains(k) && md[k].is_string() ? QString::fromStdString(md[k].get<std::string>())
                                                                    : QString();
    };
    username = text("user");
    location = text("location");
    notes = text("notes");
}

void logModel_t::prefill_labels(const QString &user, const QString &loc)
{
    username = user;
    location = loc;
}

bool logModel_t::save_metadata(const QString &name, const QString &user, const QString &loc, const QString &n)
{
    if (name.isEmpty()) {
        qDebug() << "Filename length 0?";
        return false;
    }
    if (!gui_safe_name(name) || !log.is_object())
        return false;
    // operator[] creates Metadata when the log has none; other keys of the log are kept.
    log["Metadata"]["user"] = user.toStdString();
    log["Metadata"]["location"] = loc.toStdString();
    log["Metadata"]["notes"] = n.toStdString();
    // With the replace handler, invalid UTF-8 in the log becomes U+FFFD; the default handler would
    // throw here.
    const std::string text = log.dump(4, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (zul::write_file_atomic((savedFolder + "/" + name).toStdString(), text) != 0)
        return false;
    filename = name;
    reload_file();
    return true;
}

QString logModel_t::rename(const QString &old_name, const QString &new_name)
{
    if (new_name.isEmpty() || !gui_safe_name(old_name))
        return QString();
    QString n = new_name;
    // The suffix test is case-sensitive: "run7" becomes "run7.log", and "run7.LOG" becomes
    // "run7.LOG.log". The finished name is returned so that the caller learns it.
    if (!n.endsWith(QLatin1String(".log")))
        n += QLatin1String(".log");
    if (!gui_safe_name(n))
        return QString();
    QFile f(folder + "/" + old_name);
    // QFile::rename() does not overwrite, so a name already in use fails here and both files stay.
    if (!f.rename(folder + "/" + n)) {
        qDebug() << "Rename error " << old_name << f.error();
        return QString();
    }
    return n;
}

bool logModel_t::delete_one(const QString &name)
{
    if (!gui_safe_name(name))
        return false;
    const QString tmp = QString::fromStdString(zul::root_path("/tmp")) + "/" + name;
    // QFile::copy() refuses an existing target, so an earlier copy of the same name has to go
    // first.
    QFile::remove(tmp);
    QFile::copy(folder + "/" + name, tmp);
    const bool ok = QFile::remove(folder + "/" + name);
    if (!ok)
        qDebug() << "Failed to remove file " << name << " false";
    return ok;
}

bool logModel_t::delete_all(const QString &dir)
{
    if (dir.isEmpty()) {
        qDebug() << "Delete all logs m_folder is empty";
        return false;
    }
    bool ok = true;
    QDirIterator it(dir, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        // One failure does not stop the sweep; the remaining logs are still removed and the answer
        // is false.
        if (!QFile::remove(p))
            ok = false;
    }
    return ok;
}

metadataModel_t::metadataModel_t()
{
    folder = gui_paths::resolve(gui_paths::METADATA_DIR);
}

bool metadataModel_t::get_log_file(const QString &name, const QString &dir)
{
    user.clear();
    location.clear();
    notes.clear();
    if (!gui_safe_name(name))
        return false;
    std::ifstream in(((dir.isEmpty() ? folder : dir) + "/" + name).toStdString());
    if (!in.is_open())
        return false;
    try {
        const auto j = nlohmann::json::parse(in);
        // value() falls back to an empty string for a missing key, but throws when the document is
        // not an object or the entry is not a string; both end as false.
        user = QString::fromStdString(j.value("user", std::string()));
        location = QString::fromStdString(j.value("location", std::string()));
        notes = QString::fromStdString(j.value("notes", std::string()));
    } catch (const std::exception &) {
        return false;
    }
    return true;
}
