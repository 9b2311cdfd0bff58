// The block devices of the board, as the update screen looks for a USB stick.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Lists the system names of the block devices ("sda", "sda1", "mmcblk0p1").
class block_device_lister
{
public:
    virtual ~block_device_lister() = default;
    /** The system names; nullopt when the list cannot be taken (no udev context). */
    virtual std::optional<QStringList> sysnames() = 0;
};

// Through libudev: the devices of subsystem "block".
class udev_block_device_lister : public block_device_lister
{
public:
    std::optional<QStringList> sysnames() override;
};

// The entries of a sysfs-like folder ("/sys/class/block" under ZUL_ROOT on the simulated
// instrument, where udev cannot be moved): a missing folder lists no devices.
class folder_block_device_lister : public block_device_lister
{
public:
    explicit folder_block_device_lister(QString dir) : m_dir(std::move(dir)) {}
    std::optional<QStringList> sysnames() override;

private:
    QString m_dir;
};

/** True for a device that is not internal: its name starts neither with "loop", "ram" nor "mmcblk0". */
bool counts_as_removable(const QString &sysname);
