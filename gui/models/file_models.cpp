/*
 * Loads, relabels, renames and deletes saved test logs, and reads and writes the label files. A
 * log goes from get_log_file() through load(), which fills the document, its text and the record,
 * to reload_file(), which derives the labels, time and rows from that record. Label changes are
 * merged into the loaded document and written back, so a save needs the document in memory and
 * loads it if necessary. Names of single files are checked before they are joined to a folder.
 */
#include "file_models.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cfloat>
#include <cmath>

#include "log_texts.h"
#include "tav_cfg.h"
#include "tav_err.h"
#include "zul_files.h"
#include "zul_paths.h"

namespace {

// The models call this for their folder at construction and keep the result, so an existing model
// stays with the folder it was built with.
QString board_path(const char *p)
{
    return QString::fromStdString(zul::root_path(p));
}

constexpr const char *METADATA_DIR = "/data/metadata";

// A document in one line; bytes that are not UTF-8 are replaced rather than thrown on.
QString compact_text(const nlohmann::json &j)
{
    return QString::fromStdString(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// A log or metadata file that did not parse or lacked a key: the reason on the console,
// and a record naming the model (src) and the line that caught it.
void record_json_fault(const char *src, int line, const std::exception &e)
{
    std::printf("%s\n", e.what());
    std::fflush(stdout);
    tav_err_record(src, line, ERR_FILE, 0);
}

}  // namespace

bool gui_safe_name(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.contains(QChar('/')) || name.contains(QChar(0)))
        return false;
    // The check sees UTF-8 bytes, not QChars: a name of 130 two-byte letters counts as 260 and
    // exceeds the limit of 255.
    return zul::is_safe_name(name.toStdString());
}

bool gui_log_name_ok(const QString &name)
{
    // A leading "." would hide it from the log list (and from the list's delete-all).
    if (name.trimmed().isEmpty() || !gui_safe_name(name) || name.startsWith(QChar('.')))
        return false;
    for (const QChar c : name)
        if (QStringLiteral("?\\:*\"<>|").contains(c))
            return false;
    return true;
}

// ---------------------------------------------------------------- log model

logModel_t::logModel_t()
{
    folder = board_path(zul::SAVED_LOGS_DIR);
    extension = QStringLiteral(".log");
    savedFolder = unsavedFolder = folder;
    // Nine blank rows stand here until the first load or clear(); from then on the length follows
    // the log.
    for (int i = 0; i < 9; ++i)
        log_module_data.append(QVariant::fromValue(log_module_data_t()));
}

// Drops only what came from the file. The labels, rows and file name stay, because save_metadata()
// may reload the document while they are on display. A null log is the mark for "no document" that
// reload_file() and save_metadata() test.
void logModel_t::clear_document()
{
    record = zul_logs::test_results_t();
    log = nullptr;
    log_text.clear();
}

void logModel_t::clear(const QString &error)
{
    clear_document();
    filename.clear();
    logTime.clear();
    username.clear();
    location.clear();
    notes.clear();
    log_module_data.clear();
    load_error = error;
}

QString logModel_t::unreadable_text(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("Test Log could not be Read")
                          : QStringLiteral("Test Log could not be Read: ") + name;
}

int logModel_t::load(const QString &path, const QString &name)
{
    clear_document();
    // As every configuration file: a regular file only (a FIFO would hang the screen),
    // at most 1 MiB, nesting capped; a refused one reads as malformed.
    nlohmann::json j;
    const int rc = TAV_CFG::read_cfg(path.toStdString(), &j);
    // A missing file or a positive code returns 0 without an error record; the other nonzero codes
    // are recorded as a file error and return -1.
    if (rc == TAV_CFG::CFG_NO_FILE || rc > 0)
        return 0;
    if (rc != 0) {
        qDebug().noquote() << "Unable to open file " + name;
        tav_err_record("logModel", __LINE__, ERR_FILE, 0);
        return -1;
    }
    try {
        // The text is made before the move, which leaves j without its content. If reading throws
        // halfway, the handler clears the partly filled record, so record, log and log_text are
        // set together or empty together.
        zul_logs::read_test_log(j, record);
        log_text = compact_text(j);
        log = std::move(j);
        return 1;
    } catch (const std::exception &e) {
        clear_document();
        qDebug().noquote() << "Unable to open file " + name;
        record_json_fault("logModel", __LINE__, e);
        return -1;
    }
}

bool logModel_t::get_log_file(const QString &name, const QString &dir)
{
    clear();
    if (!gui_safe_name(name)) {
        qDebug().noquote() << "Unable to open file " + name;
        clear(unreadable_text(name));
        return false;
    }
    const int r = load((dir.isEmpty() ? folder : dir) + "/" + name, name);
    // load() prints this line itself for -1, so only 0 needs it here.
    if (r == 0)
        qDebug().noquote() << "Unable to open file " + name;
    if (r != 1) {
        clear(unreadable_text(name));
        return false;
    }
    filename = name;
    reload_file();
    return true;
}

// Works from the record in memory without reading the file, so it can run again when the display
// units change. Labels that prefill_labels() put in but nobody saved are replaced by those of the
// record.
void logModel_t::reload_file()
{
    // Nothing loaded: the rows stay empty rather than showing a blank record's.
    if (log.is_null())
        return;
    username = QString::fromStdString(record.metadata.user);
    location = QString::fromStdString(record.metadata.location);
    notes = QString::fromStdString(record.metadata.notes);
    // Seconds since 1970, shown in local time: 1683195072 gives 2023/05/04T10:11:12 where the zone
    // is UTC.
    logTime = record.start_time <= 0
                  ? QStringLiteral("Invalid Time")
                  : QDateTime::fromSecsSinceEpoch(record.start_time).toString(QStringLiteral("yyyy/MM/ddTHH:mm:ss"));
    log_module_data = rows_of(record, units_of ? units_of() : log_units_t());
}

// Takes the modules with a run state, puts the passed ones first and orders each group by type.
// Passed O2, failed SO2 and passed H2O come out as H2O, O2, SO2. States other than "pass" are not
// ranked among themselves, and the stable sort keeps rows of equal rank in record order.
QVariantList logModel_t::rows_of(const zul_logs::test_results_t &rec, const log_units_t &units)
{
    std::vector<log_module_data_t> rows;
    for (const auto &m : rec.results) {
        log_module_data_t r = log_texts::module_row(m, rec.sf6_carrier, units);
        if (!r.runstate.isEmpty())
            rows.push_back(r);
    }
    auto type_rank = [](int t) {
        switch (t) {
        case MODULE_COMMON::SF6: return 1;
        case MODULE_COMMON::H2O: return 2;
        case MODULE_COMMON::O2: return 3;
        case MODULE_COMMON::DC: return 4;
        default: return 0;  // SO2, and any type not in the list
        }
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const log_module_data_t &a, const log_module_data_t &b) {
        const bool pa = a.runstate == QLatin1String("pass"), pb = b.runstate == QLatin1String("pass");
        if (a.runstate != b.runstate && pa != pb)
            return pa;
        return type_rank(a.module_type) < type_rank(b.module_type);
    });
    QVariantList out;
    for (const auto &r : rows)
        out.append(QVariant::fromValue(r));
    return out;
}

// Changes only the displayed fields; the record and the file get these labels when save_metadata()
// is called with them. It has to follow the load, which would overwrite them.
void logModel_t::prefill_labels(const QString &user, const QString &loc)
{
    if (username.isEmpty())
        username = user;
    if (location.isEmpty())
        location = loc;
}

bool logModel_t::save_metadata(const QString &name, const QString &user, const QString &loc, const QString &n,
                               const QString &dir)
{
    const QString in = dir.isEmpty() ? savedFolder : dir;
    if (name.isEmpty()) {
        qDebug() << "Filename length 0?";
        return false;
    }
    if (!gui_safe_name(name))
        return false;
    // The labels go into the log they name: load it when another one is loaded.
    if (name != filename || !log.is_object() || !dir.isEmpty()) {
        // A given dir forces this load even for the same name, since filename does not tell which
        // folder the loaded log came from.
        if (load(in + "/" + name, name) != 1)
            return false;
    }
    try {
        // The labels go into a separate document, and the model takes it over only once the file
        // is written. A failed write therefore leaves the old labels in memory, whereas an
        // exception empties the model.
        nlohmann::json next = zul_logs::with_labels(log, user.toStdString(), loc.toStdString(), n.toStdString());
        const int rc = zul::write_file_atomic((in + "/" + name).toStdString(), zul_logs::log_text(next));
        if (rc != 0) {
            qDebug().noquote() << "Unable to write file " + name + ": " + QString::fromLocal8Bit(std::strerror(rc));
            return false;
        }
        // The record must follow the document, or the next reload_file() would bring back the old
        // labels.
        record.metadata.user = user.toStdString();
        record.metadata.location = loc.toStdString();
        record.metadata.notes = n.toStdString();
        log_text = compact_text(next);
        log = std::move(next);
    } catch (const std::exception &e) {
        clear();
        record_json_fault("logModel", __LINE__, e);
        return false;
    }
    filename = name;
    username = user;
    location = loc;
    notes = n;
    return true;
}

// Returns the name actually used, extension included: "a" becomes "a.log", "a.log" stays. The
// comparison is case-sensitive, so "a.LOG" becomes "a.LOG.log". The model's own filename is not
// changed.
QString logModel_t::rename(const QString &old_name, const QString &new_name)
{
    if (new_name.isEmpty() || !gui_safe_name(old_name))
        return QString();
    QString n = new_name;
    if (!n.endsWith(extension))
        n += extension;
    // Both forms are tested because each can fail alone: a single space is blank but " .log" is
    // not, and a name of 252 bytes fits until the extension makes it 256.
    if (!gui_log_name_ok(new_name) || !gui_log_name_ok(n)) {
        qDebug().noquote() << "Rename error " + old_name + " refused name";
        return QString();
    }
    QFile f(folder + "/" + old_name);
    // QFile::rename refuses an existing target, so no log is overwritten.
    if (!f.rename(folder + "/" + n)) {
        qDebug().noquote() << "Rename error " + old_name + " " + QString::number(f.error());
        return QString();
    }
    return n;
}

bool logModel_t::delete_one(const QString &name)
{
    if (!gui_safe_name(name))
        return false;
    const QString tmp = board_path("/tmp") + "/" + name;
    // QFile::copy does not overwrite, so an earlier trash copy of the same name has to go first.
    QFile::remove(tmp);
    QFile::copy(folder + "/" + name, tmp);
    const bool ok = QFile::remove(folder + "/" + name);
    if (!ok)
        qDebug().noquote() << "Failed to remove file " + name + " false";
    return ok;
}

bool logModel_t::delete_all(const QString &dir)
{
    if (dir.isEmpty()) {
        qDebug() << "Delete all logs m_folder is empty";
        return false;
    }
    // One file that cannot be removed does not stop the rest; the result is then false. A folder
    // without logs gives true.
    bool ok = true;
    QDirIterator it(dir, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (!QFile::remove(p))
            ok = false;
    }
    return ok;
}

// ---------------------------------------------------------------- label files

metadataModel_t::metadataModel_t()
{
    folder = board_path(METADATA_DIR);
    extension = QStringLiteral(".meta");
}

void metadataModel_t::clear()
{
    user.clear();
    location.clear();
    notes.clear();
    user_s.clear();
    location_s.clear();
    notes_s.clear();
    meta = nullptr;
    meta_text.clear();
}

bool metadataModel_t::get_log_file(const QString &name, const QString &dir)
{
    clear();
    if (!gui_safe_name(name))
        return false;
    nlohmann::json j;
    const int rc = TAV_CFG::read_cfg(((dir.isEmpty() ? folder : dir) + "/" + name).toStdString(), &j);
    if (rc == TAV_CFG::CFG_NO_FILE || rc > 0)
        return false;
    if (rc != 0) {
        tav_err_record("metadataModel", __LINE__, ERR_FILE, 0);
        return false;
    }
    try {
        meta_text = compact_text(j);
        // at() throws on a missing key and get() on a value that is not a string, so a file with
        // only two of the three labels is refused whole and the model is left empty.
        user_s = j.at("user").get<std::string>();
        location_s = j.at("location").get<std::string>();
        notes_s = j.at("notes").get<std::string>();
        meta = std::move(j);
    } catch (const std::exception &e) {
        clear();
        record_json_fault("metadataModel", __LINE__, e);
        return false;
    }
    user = QString::fromStdString(user_s);
    location = QString::fromStdString(location_s);
    notes = QString::fromStdString(notes_s);
    return true;
}

// Writes the three labels and then loads the file again, so after success the fields, meta and
// meta_text hold what was read back from disk.
bool metadataModel_t::save(const QString &name, const QString &u, const QString &l, const QString &n)
{
    if (!gui_safe_name(name))
        return false;
    user = u;
    location = l;
    notes = n;
    user_s = u.toStdString();
    location_s = l.toStdString();
    notes_s = n.toStdString();
    QString file = name;
    // The suffix is the part after the last dot: "a" becomes "a.meta", "a.b" becomes "a.b.meta",
    // and "a.meta" stays.
    if (QFileInfo(file).suffix() != QLatin1String("meta"))
        file += extension;
    // Tested again because the extension adds five bytes: 251 would become 256.
    if (!gui_safe_name(file))
        return false;
    try {
        const nlohmann::json j = {{"user", user_s}, {"location", location_s}, {"notes", notes_s}};
        QDir().mkpath(folder);
        if (zul::write_file_atomic((folder + "/" + file).toStdString(), zul_logs::log_text(j)) != 0)
            return false;
    } catch (const std::exception &e) {
        clear();
        record_json_fault("metadataModel", __LINE__, e);
        return false;
    }
    return get_log_file(file, QString());
}
