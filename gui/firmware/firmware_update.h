// The touch interface's part of a software update: is a stick plugged in, has the
// update service found an update on it, the hand-over to the update service
// (exit status 255), and the progress read from the update service's channel.
#pragma once

#include <QFileSystemWatcher>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>

#include "block_devices.h"
#include "progress_channel.h"

class firmwareUpdate_t : public QObject
{
    Q_OBJECT

public:
    struct timing {
        int connect_attempts = 11;
        int connect_interval_ms = 500;
    };
    // Ends the process with the given status; must not return on the board.
    using hand_over_fn = std::function<void(int status)>;

    struct seams {
        std::unique_ptr<block_device_lister> devices;
        std::unique_ptr<swu::progress_channel> channel;
        QString update_ready_path;  // "/tmp/update_ready"
        QString watch_dir;          // "/tmp"
        timing times;
        hand_over_fn hand_over;
    };

    /** The board: udev, the update service's channel, paths through ZUL_ROOT, _exit. */
    explicit firmwareUpdate_t(QObject *parent = nullptr);
    explicit firmwareUpdate_t(seams s, QObject *parent = nullptr);
    ~firmwareUpdate_t() override;

    /** A removable block device is present. */
    Q_INVOKABLE bool device_connected();
    /** Re-reads the update request file; true when its first line is not empty. */
    Q_INVOKABLE bool detect_firmware();
    /** Hands the unit over to the update service (exit status 255); returns false only when that failed. */
    Q_INVOKABLE bool start_firmware_update();
    /** Starts one progress listener unless one is still running; true when started. */
    Q_INVOKABLE bool start_firmware_progress();
    /** [text, percent] of the last progress message. */
    Q_INVOKABLE QVariantList get_firmware_progress();

    bool update_ready() const { return m_update_ready; }
    bool progress_running() const;

    /** The board's hand-over: flush the standard streams, then _exit, so no destructor can lose the status. */
    static void exit_process(int status);

public slots:
    void updateFinished();
    void progressFinished();
    void directoryChanged(const QString &path);

private:
    bool listen_once();
    bool pause_ms(int ms);

    seams m_seams;
    progress_msg m_message;
    int m_percent = 0;
    bool m_update_ready = false;
    std::atomic<bool> m_stop{false};
    QFuture<bool> m_update_task;
    QFutureWatcher<bool> m_update_watcher;
    QFuture<bool> m_progress_task;
    QFutureWatcher<bool> m_progress_watcher;
    QFileSystemWatcher m_dir_watcher;
};
