/*
 * Implements the seams for running programs and for the wall clock. Programs are run by argument
 * list, either waited for with time limits or detached. The real clock sets the system time, while
 * the offset clock leaves it alone and adds a stored number of seconds to it, read from a file at
 * construction and rewritten at each accepted set.
 */
#include "seams.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QDebug>

#include <cerrno>
#include <ctime>

#include "tav_cfg.h"
#include "zul_files.h"
#include "zul_paths.h"

QString gui_paths::resolve(const char *board_path)
{
    return QString::fromStdString(zul::root_path(board_path));
}

int ProcessRunner::run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return -1;
    // A program still running after 10 seconds is killed and reported as -1, like one that
    // crashed. The short second wait lets the killed process be collected before p is destroyed.
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(1000);
        return -1;
    }
    if (p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

bool ProcessRunner::start(const QString &program, const QStringList &args)
{
    return QProcess::startDetached(program, args);
}

QDateTime RealSystemClock::now()
{
    return QDateTime::currentDateTime();
}

int RealSystemClock::set_time(int64_t secs)
{
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(secs);
    ts.tv_nsec = 0;
    // Where time_t has 32 bits the cast can lose high bits; comparing it back catches that before
    // a wrong time is set.
    if (static_cast<int64_t>(ts.tv_sec) != secs)
        return EOVERFLOW;
    return clock_settime(CLOCK_REALTIME, &ts) == 0 ? 0 : errno;
}


namespace {
// A century either way: anything beyond is not a clock someone set.
constexpr int64_t MAX_OFFSET_S = 100LL * 366 * 24 * 3600;
}  // namespace

OffsetSystemClock::OffsetSystemClock(QString offset_file) : m_file(std::move(offset_file))
{
    std::string text;
    if (TAV_CFG::read_file_text(m_file.toStdString(), &text) != 0)
        return;  // never set (or no file): the machine's time
    bool ok = false;
    // Surrounding blanks and the final newline are trimmed; any other text around the number makes
    // the conversion fail, and the offset stays 0.
    const qlonglong v = QString::fromLatin1(text.substr(0, 32)).trimmed().toLongLong(&ok);
    if (ok && v >= -MAX_OFFSET_S && v <= MAX_OFFSET_S)
        m_offset = v;
    else
        qWarning() << "simulated clock: ignoring the offset file" << m_file;
}

QDateTime OffsetSystemClock::now()
{
    return QDateTime::currentDateTime().addSecs(m_offset);
}

int OffsetSystemClock::set_time(int64_t secs)
{
    // With the machine at 1000 s, setting 1600 stores 600, and now() then runs 600 s ahead.
    const int64_t off = secs - QDateTime::currentSecsSinceEpoch();
    if (off < -MAX_OFFSET_S || off > MAX_OFFSET_S)
        return EINVAL;
    const std::string path = m_file.toStdString();
    const std::string dir = path.substr(0, path.rfind('/'));
    int rc = dir.empty() ? 0 : zul::make_dirs(dir);
    if (rc == 0)
        rc = zul::write_file_atomic(path, std::to_string(off) + "\n");
    // Taken over only after the write succeeded, so the running clock and the file agree.
    if (rc == 0)
        m_offset = off;
    return rc;
}
