// Export of a saved log to a USB stick: the JSON file itself, or a two-line CSV.
#include <QDateTime>
#include <QDebug>
#include <QFile>

#include <mntent.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "file_models.h"
#include "log_texts.h"
#include "tav_cfg.h"
#include "tav_err.h"
#include "zul_files.h"
#include "zul_paths.h"

namespace {

// The path goes through zul::root_path before use, so it is a default and not necessarily the file
// opened.
constexpr const char *MOUNT_TABLE = "/etc/mtab";

// One CSV field with its trailing comma; quoted as RFC 4180 does when it holds a
// comma, a quote or a line break, so a note cannot shift the columns.
QString field(const QString &v)
{
    // A plain value takes the short way out: abc becomes abc, with its comma. A note holding a,"b"
    // becomes "a,""b""", instead.
    if (!v.contains(QChar(',')) && !v.contains(QChar('"')) && !v.contains(QChar('\r')) && !v.contains(QChar('\n')))
        return v + QChar(',');
    QString q = v;
    // Inner quotes are doubled before the outer pair is added; the other way round the enclosing
    // quotes would be doubled too.
    q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QChar('"') + q + QStringLiteral("\",");
}

// Reads a fixed char array that may be filled to its last byte without a terminator: strnlen stops
// at n, so nothing past the array is read.
QString text_of(const char *s, size_t n)
{
    return QString::fromUtf8(s, int(strnlen(s, n)));
}

}  // namespace

// Walks the whole mount table and returns the folder of the last matching row, with a trailing
// slash so that callers can append a file name directly. Empty when the table cannot be opened or
// no row matches.
QString find_usb_mount_in(const QString &mtab_path)
{
    FILE *f = setmntent(mtab_path.toLocal8Bit().constData(), "r");
    if (f == nullptr)
        return QString();
    QString result;
    struct mntent ent;
    // The strings in ent point into this buffer, so they hold only until the next getmntent_r
    // call; result therefore takes its own copy.
    char buf[1024];
    while (getmntent_r(f, &ent, buf, sizeof buf) != nullptr) {
        // Compares the first seven characters only, so a disk and its partitions match alike, for
        // example /dev/sda and /dev/sdb1.
        if (std::strncmp(ent.mnt_fsname, "/dev/sd", 7) != 0)
            continue;
        // There is no break after a match, so a later row replaces an earlier one.
        result = QString::fromStdString(zul::root_path(ent.mnt_dir)) + "/";
        qDebug().noquote() << "mounted at " + result;
    }
    endmntent(f);
    return result;
}

QString logModel_t::find_usb_mount()
{
    return find_usb_mount_in(QString::fromStdString(zul::root_path(MOUNT_TABLE)));
}

namespace {

// The stick's folder to export the log name to; "" for a name that is not a plain file
// name or when no stick is mounted.
QString export_folder(const QString &name)
{
    // The name is checked before anything is looked up, because callers join it to folder paths by
    // plain concatenation.
    if (!gui_safe_name(name))
        return QString();
    const QString stick = logModel_t::find_usb_mount();
    if (stick.isEmpty())
        qDebug() << "Error unable to find usb";
    return stick;
}

}  // namespace

bool logModel_t::export_log_json(const QString &name)
{
    // An empty folder stands for both a refused name and a missing stick, so one test covers the
    // two.
    const QString stick = export_folder(name);
    if (stick.isEmpty())
        return false;
    const QString source = folder + "/" + name;
    const QString target = stick + name;
    qDebug().noquote() << "Exporting json log from " + source + " to " + target;
    // Read as the log model reads it: a FIFO or a huge file in its place is refused.
    std::string content;
    if (TAV_CFG::read_file_text(source.toStdString(), &content) != 0) {
        qDebug().noquote() << "Unable to open file " + name;
        return false;
    }
    // An existing file on the stick is never replaced.
    const int rc = zul::write_file_exclusive(target.toStdString(), content);
    // rc is an errno value, which is why it can go to strerror and be compared with EEXIST.
    if (rc != 0) {
        qDebug().noquote() << "Export failed " + target + ": " + QString::fromLocal8Bit(std::strerror(rc));
        // A file already on the stick is an ordinary outcome: it is logged and the export fails,
        // but no error is recorded for it.
        if (rc != EEXIST)
            tav_err_record("logModel", __LINE__, ERR_LOG_FILE, rc);
        return false;
    }
    return true;
}

// Builds the header line and the value line side by side. Which columns appear depends on the
// selected modules, the carrier and the units, so two logs can have different headers. Both lines
// end in a comma, since field adds one after each value.
QString log_csv(const zul_logs::test_results_t &rec, const QString &filename)
{
    const auto &md = rec.metadata;
    QString head, vals;
    // Each column goes through this one lambda, which extends both lines at once and so keeps
    // header and value in the same position.
    auto add = [&](const QString &h, const QString &v) {
        head += field(h);
        vals += field(v);
    };
    QString test_name = filename;
    test_name.chop(4);
    // The start time is held as UTC seconds; QDateTime turns it into the device's local time, so
    // date and time can differ from the text in the log.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(rec.start_time);
    add(QStringLiteral("Test Name"), test_name);
    add(QStringLiteral("DORN SN"), text_of(rec.sn, sizeof rec.sn));
    add(QStringLiteral("Date"), start.toString(QStringLiteral("yyyy/MM/dd")));
    add(QStringLiteral("Time"), start.toString(QStringLiteral("hh:mm:ss")));
    add(QStringLiteral("User"), QString::fromStdString(md.user));
    add(QStringLiteral("Location"), QString::fromStdString(md.location));
    add(QStringLiteral("Notes"), QString::fromStdString(md.notes));
    for (const auto &m : rec.results) {
        // Slots the log did not fill keep selected false and give no column.
        if (!m.selected)
            continue;
        switch (m.module_type) {
        case MODULE_COMMON::SO2:
            add(QStringLiteral("SO2 Result (PPMV)"), log_texts::number(m.reading, 4));
            break;
        case MODULE_COMMON::SF6: {
            // With a CF4 carrier both columns come from the CF4 value and m.reading is not used. A
            // cf4 of 30 gives SF6 70 and CF4 30; a cf4 of 90 gives SF6 0 and CF4 85.
            const double cf4 = m.data.spec.sf6.cf4;
            if (rec.sf6_carrier == MODULE_COMMON::CF4) {
                add(QStringLiteral("SF6 Result (% Volume)"), log_texts::number(log_texts::cf4_sf6_reading(cf4), 4));
                add(QStringLiteral("CF4 Result (% Volume)"),
                    log_texts::number(std::min(cf4, log_texts::cf4_limit), 4));
            } else {
                add(QStringLiteral("SF6 Result (% Volume)"), log_texts::number(m.reading, 4));
                if (rec.sf6_carrier == MODULE_COMMON::N2)
                    add(QStringLiteral("N2 Result (% Volume)"), log_texts::number(m.data.spec.sf6.n2, 4));
            }
            break;
        }
        case MODULE_COMMON::H2O:
            // Label and reading get the same two unit codes, so the header always names the unit
            // of the number below it.
            add(QStringLiteral("H2O Result (") + log_texts::h2o_label(int(md.h2o_units), int(md.temp_units)) + ")",
                log_texts::h2o_reading(m, int(md.h2o_units), int(md.temp_units)));
            break;
        case MODULE_COMMON::O2:
            add(QStringLiteral("O2 Result (% Volume)"), log_texts::number(m.reading, 4));
            break;
        default:
            break;
        }
    }
    const int pu = int(md.press_units);
    const int prec = pu == 2 || pu == 3 ? 0 : 2;
    const QString pl = log_texts::pressure_label(pu);
    add(QStringLiteral("Input Pressure Start (") + pl + ")", log_texts::pressure_text(rec.vessel_psi_start, pu, prec));
    add(QStringLiteral("Input Pressure End (") + pl + ")", log_texts::pressure_text(rec.vessel_psi_end, pu, prec));
    return head + "\n" + vals + "\n";
}

bool logModel_t::export_log_csv(const QString &name)
{
    clear();
    qDebug().noquote() << "Attempting to export log " + name;
    const QString stick = export_folder(name);
    if (stick.isEmpty())
        return false;
    const QString path = folder + "/" + name;
    qDebug().noquote() << "Getting json from file " + path;
    // load has three outcomes here: 0 is recorded as an error below, a negative value ends the
    // export without a record from this method, and anything else goes on to format record.
    const int r = load(path, name);
    if (r == 0) {
        // A log that cannot be opened gives no file rather than a CSV of nothing.
        qDebug().noquote() << "Unable to open file " + name;
        tav_err_record("logModel", __LINE__, ERR_FILE, 0);
        return false;
    }
    if (r < 0)
        return false;
    QString target = name;
    // Cuts at the last dot only: run.1.json becomes run.1.csv, and a name without a dot is kept
    // whole.
    const int dot = target.lastIndexOf(QChar('.'));
    if (dot >= 0)
        target.truncate(dot);
    target = stick + target + QStringLiteral(".csv");
    qDebug().noquote() << "Creating file " + target;
    // record is the member that log_csv formats, so this must stay after the checks on load.
    // Unlike in the JSON export, each non-zero result is recorded here, EEXIST included.
    const int rc = zul::write_file_atomic(target.toStdString(), log_csv(record, name).toStdString());
    if (rc != 0) {
        std::fprintf(stderr, "%s: %s\n", target.toLocal8Bit().constData(), std::strerror(rc));
        tav_err_record("logModel", __LINE__, ERR_LOG_FILE, rc);
        return false;
    }
    return true;
}
