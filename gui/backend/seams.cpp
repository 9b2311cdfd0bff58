#include "seams.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <ctime>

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
    if (static_cast<int64_t>(ts.tv_sec) != secs)
        return EOVERFLOW;
    return clock_settime(CLOCK_REALTIME, &ts) == 0 ? 0 : errno;
}

