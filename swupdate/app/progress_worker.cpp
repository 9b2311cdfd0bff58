/*
 * Runs the progress loop on a pool thread and shows its results through properties of the worker.
 * start() launches monitorProgress, which connects and then passes to followChannel until an
 * outcome, a lost channel or a quit. The loop never writes the properties itself: post() queues
 * each change to the worker's own thread. The last message is shared under m_mutex, and m_quit is
 * the atomic flag that ends the loop.
 */
#include "progress_worker.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJSEngine>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

ProgressWorker::ProgressWorker(std::unique_ptr<swu::progress_channel> channel, timing t, QObject *parent)
    : QObject(parent), m_channel(std::move(channel)), m_timing(t), m_progressText(startText())
{
    // Zeroed so that lastStatus() reads a defined value before the first message.
    std::memset(&m_message, 0, sizeof m_message);
    connect(&m_watcher, &QFutureWatcher<bool>::finished, this, &ProgressWorker::progressFinished);
}

ProgressWorker::ProgressWorker(QObject *parent)
    : ProgressWorker(std::make_unique<swu::swupdate_channel>(), timing{}, parent)
{
}

ProgressWorker::~ProgressWorker()
{
    // A loop still connecting or blocked in a read must not outlive the worker.
    m_quit.store(true);
    // The flag is set before the interrupt, so a loop woken by it sees m_quit and leaves without
    // posting a failure text.
    if (m_channel) m_channel->interrupt();
    // The task uses this object's members, so it must end before they are destroyed.
    m_task.waitForFinished();
}

QString ProgressWorker::startText()
{
    return QCoreApplication::translate("ProgressWorker", "Update Started. Unpacking Files, Please Wait...");
}

QString ProgressWorker::successText()
{
    return QCoreApplication::translate(
        "ProgressWorker", "Update Successful! Please Power Off the System, Remove the USB, and Power Back On to Complete.");
}

QString ProgressWorker::failureText()
{
    return QCoreApplication::translate("ProgressWorker",
                                       "Update Failed, Please Reboot Your System and Try Again or Contact Support.");
}

// DONE alone says nothing about the outcome (it follows SUCCESS and FAILURE alike).
QString ProgressWorker::doneText()
{
    return QCoreApplication::translate("ProgressWorker", "Update Finished.");
}

// A call while the loop runs starts no second one but still sends the readiness notice. Once the
// loop has ended, a call launches it again.
void ProgressWorker::start()
{
    if (running()) {
        qDebug() << "Progress already running";
    } else {
        m_task = QtConcurrent::run(QThreadPool::globalInstance(), [this] { return monitorProgress(); });
        m_watcher.setFuture(m_task);
    }
    notifyReady();
}

void ProgressWorker::notifyReady()
{
    sd_notify(0, "READY=1");
}

bool ProgressWorker::running() const
{
    return m_task.isValid() && !m_task.isFinished();
}

int ProgressWorker::lastStatus() const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    return static_cast<int>(swu::status_of(m_message));
}

void ProgressWorker::progressFinished()
{
    qDebug() << "Progress finished!";
}

// Waits ms, or less when the worker goes away; true when it should end.
bool ProgressWorker::pause(int ms)
{
    // Tested on both sides of the sleep. A quit during the sleep is noticed only when it is over,
    // so the destructor may wait one connect interval, 100 ms by default.
    if (m_quit.load()) return true;
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return m_quit.load();
}

// Properties live on the GUI thread: the loop hands each change over.
void ProgressWorker::post(bool setProgress, float progress, const QString &text)
{
    // The lambda runs later, so it holds copies of the values. Queued calls keep their order, so
    // an outcome is shown after the steps posted before it.
    QMetaObject::invokeMethod(
        this,
        [this, setProgress, progress, text] {
            if (setProgress) {
                m_progress = progress;
                emit progressChanged(m_progress);
            }
            m_progressText = text;
            qDebug().noquote() << "Shown: " + m_progressText;
            emit progressTextChanged(m_progressText);
        },
        Qt::QueuedConnection);
}

// True after an outcome or when connecting was given up, false after a quit or a lost channel.
bool ProgressWorker::monitorProgress()
{
    swu::install_sigusr1_handler();

    int attempts = 0;
    while (!m_channel->connect()) {
        // The last failed attempt is not followed by a pause: with the defaults, 1001 attempts
        // have 1000 pauses of 100 ms, about 100 s.
        if (++attempts >= m_timing.connect_attempts) {
            std::lock_guard<std::mutex> lk(m_mutex);
            m_message.status = FAILURE;
            return true;
        }
        if (pause(m_timing.connect_interval_ms)) return false;
    }
    return followChannel();
}

namespace {

// Step 2 of 4 at 37 percent gives "Step 2/4 37%".
QString stepText(const progress_msg &rec)
{
    return QCoreApplication::translate("ProgressWorker", "Step") + " " + QString::number(rec.cur_step) + "/" +
           QString::number(rec.nsteps) + " " + QString::number(rec.cur_percent) + "%";
}

void logMessage(const progress_msg &rec)
{
    qDebug().noquote() << QStringLiteral("Image: %1\n\tHandler: %2\n")
                              .arg(QString::fromStdString(swu::field_text(rec.cur_image, sizeof rec.cur_image)),
                                   QString::fromStdString(swu::field_text(rec.hnd_name, sizeof rec.hnd_name)));
    if (rec.infolen != 0) qDebug().noquote() << "Info: " + QString::fromStdString(swu::info_text(rec));
}

}  // namespace

// Reads every message as soon as it is there, so the service never waits on a
// full socket; the screen gets the newest step at most once per pace, and the
// outcome at once.
bool ProgressWorker::followChannel()
{
    using clock = std::chrono::steady_clock;
    const auto pace = std::chrono::milliseconds(std::max(0, m_timing.screen_pace_ms));
    // Due at once, so the first step is shown without delay.
    auto nextShow = clock::now();
    bool pending = false;  // a step not shown yet
    float pendingPercent = 0;
    QString pendingText;

    // A step still waiting for its turn lends its percentage to the failure text, so the bar is
    // not left behind.
    const auto lost = [&](const char *why) {
        qDebug() << why;
        post(pending, pendingPercent, failureText());
        return false;
    };

    for (;;) {
        // With nothing to show, wait without limit. With a step pending, wait only until it is
        // due: shown at 0 ms, next message at 30 ms, pace 100 ms, so at most 70 ms. An overdue
        // step is clamped to 0, as a negative value would mean no limit.
        int timeout = -1;
        if (pending) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextShow - clock::now());
            timeout = static_cast<int>(std::max<long long>(0, left.count()));
        }
        const int ready = m_channel->wait_readable(timeout);
        // Tested before the result, so an interrupt by the destructor is not reported as a lost
        // channel.
        if (m_quit.load()) return false;
        if (ready < 0) return lost("Progress fd false");

        // Everything already waiting, oldest first (nothing when only the pace is due).
        if (ready > 0) {
            do {
                progress_msg rec;
                std::memset(&rec, 0, sizeof rec);
                if (!m_channel->receive(&rec)) {
                    if (m_quit.load()) return false;
                    return lost("Receive failed");
                }
                {
                    // Held for the copy only, so lastStatus() never waits on logging or on the
                    // channel.
                    std::lock_guard<std::mutex> lk(m_mutex);
                    m_message = rec;
                }
                logMessage(rec);

                switch (swu::status_of(rec)) {
                case START:
                case RUN:
                case SUBPROCESS:
                case PROGRESS:
                    // After its last step the service counts one more at 0 % before
                    // the outcome: not a step of the update.
                    if (rec.cur_step <= rec.nsteps) {
                        // A newer step replaces one not shown yet: 41, 42 and 43 % read in one
                        // burst appear as 43 %.
                        pending = true;
                        pendingPercent = static_cast<float>(rec.cur_percent);
                        pendingText = stepText(rec);
                    }
                    break;
                case SUCCESS:
                    // Sets 100 whatever the last step said; a pending step is dropped.
                    post(true, 100, successText());
                    m_channel->close();
                    return true;
                case DONE:
                    // Reached only when neither SUCCESS nor FAILURE was read before, since both
                    // return; hence the neutral text.
                    post(pending, pendingPercent, doneText());
                    m_channel->close();
                    return true;
                case FAILURE:
                    post(pending, pendingPercent, failureText());
                    m_channel->close();
                    return true;
                // Other statuses are kept and logged but leave the screen alone.
                default:
                    break;
                }
            } while (m_channel->wait_readable(0) > 0);
        }

        if (pending && clock::now() >= nextShow) {
            post(true, pendingPercent, pendingText);
            pending = false;
            nextShow = clock::now() + pace;
        }
    }
}

ProgressWorker *workerProvider(QQmlEngine *, QJSEngine *)
{
    // Built at the first call and destroyed at process exit. Without C++ ownership the QML engine
    // could delete this static object.
    static ProgressWorker worker;
    QJSEngine::setObjectOwnership(&worker, QJSEngine::CppOwnership);
    return &worker;
}
