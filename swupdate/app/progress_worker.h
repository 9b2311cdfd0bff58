// Follows the update service's progress channel on a pool thread and turns each
// message into a percentage and a line of text for the screen.
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

#include "progress_channel.h"

class QQmlEngine;
class QJSEngine;

class ProgressWorker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(float progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressTextChanged)

public:
    struct timing {
        int connect_attempts = 1001;
        int connect_interval_ms = 100;
        // How often the screen takes the newest step at most; the channel is
        // read as fast as the service sends.
        int screen_pace_ms = 100;
    };

    explicit ProgressWorker(std::unique_ptr<swu::progress_channel> channel, timing t, QObject *parent = nullptr);
    explicit ProgressWorker(QObject *parent = nullptr);  // the update service's channel, board timing
    ~ProgressWorker() override;

    float progress() const { return m_progress; }
    QString progressText() const { return m_progressText; }

    /** Starts the loop once, then sends the readiness notification. */
    Q_INVOKABLE void start();
    /** "READY=1" to the service manager (a no-op without NOTIFY_SOCKET). */
    Q_INVOKABLE void notifyReady();

    bool running() const;
    /** Status of the last message kept (FAILURE after a connection that never came). */
    int lastStatus() const;

    static QString startText();
    static QString successText();
    static QString failureText();
    static QString doneText();

signals:
    void progressChanged(float progress);
    void progressTextChanged(QString progressText);

public slots:
    void progressFinished();

private:
    bool monitorProgress();
    bool followChannel();
    bool pause(int ms);
    void post(bool setProgress, float progress, const QString &text);

    std::unique_ptr<swu::progress_channel> m_channel;
    timing m_timing;
    QFuture<bool> m_task;
    QFutureWatcher<bool> m_watcher;
    float m_progress = 0;
    QString m_progressText;
    mutable std::mutex m_mutex;
    progress_msg m_message;
    std::atomic<bool> m_quit{false};
};

/** The singleton factory of "Worker" 1.0: one worker for the process, never deleted by QML. */
ProgressWorker *workerProvider(QQmlEngine *qml, QJSEngine *js);
