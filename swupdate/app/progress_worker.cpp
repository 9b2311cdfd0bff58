#include "progress_worker.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJSEngine>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>

#include <poll.h>
#include <systemd/sd-daemon.h>

#include <cstring>
#include <thread>

ProgressWorker::ProgressWorker(std::unique_ptr<swu::progress_channel> channel, timing t, QObject *parent)
    : QObject(parent), m_channel(std::move(channel)), m_timing(t), m_progressText(startText())
{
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
    if (m_channel) m_channel->interrupt();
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
    if (m_quit.load()) return true;
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return m_quit.load();
}

// Properties live on the GUI thread: the loop hands each change over.
void ProgressWorker::post(bool setProgress, float progress, const QString &text)
{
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

bool ProgressWorker::monitorProgress()
{
    swu::install_sigusr1_handler();

    int attempts = 0;
    while (!m_channel->connect()) {
        if (++attempts >= m_timing.connect_attempts) {
            std::lock_guard<std::mutex> lk(m_mutex);
            m_message.status = FAILURE;
            return true;
        }
        if (pause(m_timing.connect_interval_ms)) return false;
    }

    for (;;) {
        if (pause(m_timing.receive_pause_ms)) return false;
        if (!m_channel->connected()) {
            qDebug() << "Progress fd false";
            post(false, 0, failureText());
            return false;
        }
        progress_msg rec;
        std::memset(&rec, 0, sizeof rec);
        if (!m_channel->receive(&rec)) {
            qDebug() << "Receive failed";
            post(false, 0, failureText());
            return false;
        }
        {
            std::lock_guard<std::mutex> lk(m_mutex);
            m_message = rec;
        }
        qDebug().noquote() << QStringLiteral("Image: %1\n\tHandler: %2\n")
                                  .arg(QString::fromStdString(swu::field_text(rec.cur_image, sizeof rec.cur_image)),
                                       QString::fromStdString(swu::field_text(rec.hnd_name, sizeof rec.hnd_name)));
        if (rec.infolen != 0) qDebug().noquote() << "Info: " + QString::fromStdString(swu::info_text(rec));

        switch (swu::status_of(rec)) {
        case START:
        case RUN:
        case SUBPROCESS:
        case PROGRESS: {
            const QString text = QCoreApplication::translate("ProgressWorker", "Step") + " " +
                                 QString::number(rec.cur_step) + "/" + QString::number(rec.nsteps) + " " +
                                 QString::number(rec.cur_percent) + "%";
            post(true, static_cast<float>(rec.cur_percent), text);
            break;
        }
        case SUCCESS:
            post(false, 0, successText());
            m_channel->close();
            return true;
        case DONE:
            post(false, 0, doneText());
            m_channel->close();
            return true;
        case FAILURE:
            post(false, 0, failureText());
            m_channel->close();
            return true;
        default:
            break;
        }
    }
}

ProgressWorker *workerProvider(QQmlEngine *, QJSEngine *)
{
    static ProgressWorker worker;
    QJSEngine::setObjectOwnership(&worker, QJSEngine::CppOwnership);
    return &worker;
}
