/*
 * Covers the interface's side of a software update: finding a stick, reading the request file,
 * ending the process to hand over, and showing progress. Progress runs as a relay.
 * start_firmware_progress puts listen_once on a pool thread, which connects if needed, takes one
 * message and ends; get_firmware_progress turns that message into text and starts the next
 * listener, until DONE. The end of the task is what passes m_message to the GUI thread, so it must
 * not be read while a listener runs.
 */
#include "firmware_update.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "zul_paths.h"

namespace {

// The first line of the request file is all that is read: bound it.
constexpr qint64 MAX_LINE_BYTES = 4096;

firmwareUpdate_t::seams board_seams()
{
    firmwareUpdate_t::seams s;
    // udev reads the kernel's own lists; under a private root the simulated stick's
    // devices are folders there instead.
    if (zul::root_dir().empty())
        s.devices = std::make_unique<udev_block_device_lister>();
    else
        s.devices = std::make_unique<folder_block_device_lister>(QString::fromStdString(zul::root_path("/sys/class/block")));
    s.channel = std::make_unique<swu::swupdate_channel>();
    s.update_ready_path = QString::fromStdString(zul::root_path(zul::UPDATE_READY_FILE));
    // The folder is watched, not the file, because the file may not exist yet and a missing path
    // cannot be watched.
    s.watch_dir = QFileInfo(s.update_ready_path).path();
    s.hand_over = &firmwareUpdate_t::exit_process;
    return s;
}

}  // namespace

firmwareUpdate_t::firmwareUpdate_t(QObject *parent) : firmwareUpdate_t(board_seams(), parent) {}

firmwareUpdate_t::firmwareUpdate_t(seams s, QObject *parent) : QObject(parent), m_seams(std::move(s))
{
    std::memset(&m_message, 0, sizeof m_message);
    // Calling an empty std::function throws, so a caller that sets no hand-over gets the board's.
    if (!m_seams.hand_over) m_seams.hand_over = &firmwareUpdate_t::exit_process;
    connect(&m_update_watcher, &QFutureWatcher<bool>::finished, this, &firmwareUpdate_t::updateFinished);
    connect(&m_progress_watcher, &QFutureWatcher<bool>::finished, this, &firmwareUpdate_t::progressFinished);
    connect(&m_dir_watcher, &QFileSystemWatcher::directoryChanged, this, &firmwareUpdate_t::directoryChanged);
    if (!m_seams.watch_dir.isEmpty() && QFileInfo(m_seams.watch_dir).isDir()) m_dir_watcher.addPath(m_seams.watch_dir);
}

firmwareUpdate_t::~firmwareUpdate_t()
{
    // A listener still connecting or blocked in its read must not outlive us.
    m_stop.store(true);
    // The flag ends the connect loop, the interrupt is for a listener inside receive. The wait
    // comes last, because the task works on members of this object.
    if (m_seams.channel) m_seams.channel->interrupt();
    m_progress_task.waitForFinished();
}

void firmwareUpdate_t::exit_process(int status)
{
    // _exit does not flush stdio, so text still buffered for a pipe would be lost without these
    // calls.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

bool firmwareUpdate_t::device_connected()
{
    const std::optional<QStringList> names = m_seams.devices ? m_seams.devices->sysnames() : std::nullopt;
    if (!names) return false;
    for (const QString &n : *names)
        if (counts_as_removable(n)) return true;
    return false;
}

void firmwareUpdate_t::directoryChanged(const QString &)
{
    // Cleared first, so that each early return below leaves the flag false.
    m_update_ready = false;
    const QFileInfo fi(m_seams.update_ready_path);
    if (!fi.exists() || !fi.isFile()) return;
    QFile f(m_seams.update_ready_path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    // Only the first line counts: a file starting with a newline is not ready, whatever follows,
    // and a lone "\r\n" is stripped to nothing.
    QByteArray line = f.readLine(MAX_LINE_BYTES);
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    m_update_ready = !line.isEmpty();
}

bool firmwareUpdate_t::detect_firmware()
{
    directoryChanged(QString());
    return m_update_ready;
}

bool firmwareUpdate_t::start_firmware_update()
{
    qDebug() << "Handing over to the update service";
    m_seams.hand_over(255);
    return false;  // only reached when the hand-over did not end the process
}

bool firmwareUpdate_t::progress_running() const
{
    return m_progress_task.isValid() && !m_progress_task.isFinished();
}

bool firmwareUpdate_t::start_firmware_progress()
{
    if (progress_running()) {
        qDebug() << "One progress is already running";
        return false;
    }
    m_progress_task = QtConcurrent::run(QThreadPool::globalInstance(), [this] { return listen_once(); });
    m_progress_watcher.setFuture(m_progress_task);
    return true;
}

// Waits ms unless asked to stop; true when it should stop.
bool firmwareUpdate_t::pause_ms(int ms)
{
    if (m_stop.load()) return true;
    // The sleep is not cut short. A stop asked for meanwhile is seen when it ends, with the
    // default timing up to 500 ms later, and the destructor waits that long too.
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return m_stop.load();
}

// Pool thread, one message per run. m_message is read by the GUI thread only after
// the task has finished.
bool firmwareUpdate_t::listen_once()
{
    // By default SIGUSR1 ends the process, so the handler must be in place before the thread can
    // block in receive.
    swu::install_sigusr1_handler();
    swu::progress_channel &ch = *m_seams.channel;
    int attempts = 0;
    while (!ch.connected()) {
        if (m_stop.load()) return false;
        if (ch.connect()) break;
        // With the defaults the 11th failed attempt gives up without a further pause: 10 pauses of
        // 500 ms, about 5 seconds. Returning true lets the screen show this as "fail".
        if (++attempts >= m_seams.times.connect_attempts) {
            m_message.status = FAILURE;
            return true;
        }
        if (pause_ms(m_seams.times.connect_interval_ms)) return false;
    }
    progress_msg rec;
    // Received into a local record, so a failed receive leaves m_message as it was.
    std::memset(&rec, 0, sizeof rec);
    if (!ch.receive(&rec)) return false;
    m_message = rec;
    return true;
}

QVariantList firmwareUpdate_t::get_firmware_progress()
{
    // result() would block on an unfinished task, hence the order of the tests. A false result,
    // from a stop or a lost channel, gives an empty text and starts no new listener, which ends
    // the relay.
    if (!m_progress_task.isValid() || !m_progress_task.isFinished() || !m_progress_task.result())
        return {QString(), m_percent};

    QString text;
    const unsigned status = swu::status_of(m_message);
    switch (status) {
    case IDLE:
        text = QStringLiteral("idle");
        break;
    case SUCCESS:
        text = QStringLiteral("success");
        qDebug().noquote() << "Update Complete :"
                           << QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        break;
    case FAILURE:
        text = QStringLiteral("fail");
        break;
    case DONE:
        text = QStringLiteral("done");
        break;
    case START:
    case RUN:
    case SUBPROCESS:
    case PROGRESS:
        text = QStringLiteral("Step %1/%2 %3%")
                   .arg(m_message.cur_step)
                   .arg(m_message.nsteps)
                   .arg(m_message.cur_percent);
        // Other statuses leave m_percent alone: after a step at 80, "success" is still returned
        // with 80.
        m_percent = static_cast<int>(m_message.cur_percent);
        break;
    default:  // DOWNLOAD and values the library does not define
        break;
    }
    // Has to come after the text is built, because the new listener may overwrite m_message at
    // once.
    if (status != DONE) start_firmware_progress();
    return {text, m_percent};
}

void firmwareUpdate_t::updateFinished()
{
    // Ends a listener that is still trying to connect; one already waiting in receive does not
    // look at the flag.
    m_stop.store(true);
}

void firmwareUpdate_t::progressFinished() {}
