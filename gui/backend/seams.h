#pragma once
// How the back end reaches the board: each seam has the real implementation here
// and a fake in the tests, so tests never set the clock, run the back light or end
// the process.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <memory>

// Board paths of the interface, before ZUL_ROOT is applied (zul::root_path).
namespace gui_paths {
inline constexpr const char *GUI_CFG_FILE = "/data/cfg/zul_gui.json";
inline constexpr const char *TEST_LIMIT_PRESETS_FILE = "/data/cfg/test_limit_presets.json";
inline constexpr const char *LOGS_DIR = "/var/opt/zor-udadezu-vezozuvi";
inline constexpr const char *METADATA_DIR = "/data/metadata";
inline constexpr const char *BACKLIGHT_TOOL = "/usr/bin/viz_adav";
// Only under a private root: the simulated clock's offset from the machine's.
inline constexpr const char *SIM_CLOCK_OFFSET_FILE = "/run/sim_clock_offset";

// The board path under the current ZUL_ROOT.
QString resolve(const char *board_path);
}  // namespace gui_paths

// Runs a program with an argument list, never through a shell.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // Waits for the program; its exit status, or -1 when it could not start or crashed.
    virtual int run(const QString &program, const QStringList &args) = 0;
    // Starts the program and does not wait; false when it could not start.
    virtual bool start(const QString &program, const QStringList &args) = 0;
};

class ProcessRunner : public CommandRunner {
public:
    int run(const QString &program, const QStringList &args) override;
    bool start(const QString &program, const QStringList &args) override;
};

// The wall clock the interface shows and sets.
class SystemClock {
public:
    virtual ~SystemClock() = default;
    virtual QDateTime now() = 0;
    // Sets the system time; 0 or errno.
    virtual int set_time(int64_t secs) = 0;
    // Whether a set time is also written to the battery clock ("hwclock --systohc").
    virtual bool has_hardware_clock() const { return true; }
};

class RealSystemClock : public SystemClock {
public:
    QDateTime now() override;
    int set_time(int64_t secs) override;
};

// The clock of the simulated instrument: a private root must never set the machine's
// clock, so a set time is kept as an offset from it, in a file under the root.
class OffsetSystemClock : public SystemClock {
public:
    explicit OffsetSystemClock(QString offset_file);
    QDateTime now() override;
    int set_time(int64_t secs) override;
    bool has_hardware_clock() const override { return false; }
    int64_t offset() const { return m_offset; }

private:
    QString m_file;
    int64_t m_offset = 0;
};

// The firmware update as the back end sees it: the removable drive, the update
// service's ready flag, the hand-over and its progress.
class UpdateService {
public:
    virtual ~UpdateService() = default;
    virtual bool device_connected() = 0;
    virtual bool detect_firmware() = 0;
    // Ends the interface so that the update can take over; false when that failed.
    virtual bool hand_over() = 0;
    virtual bool start_progress() = 0;
    virtual QVariantList progress() = 0;
};

// The board's firmware update (firmwareUpdate_t: udev, the update service's channel,
// the hand-over with status 255). Its own file: the update service's headers and the
// controller's records both name an IDLE.
std::unique_ptr<UpdateService> make_board_update_service();
