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

/** True for a device that is not internal: its name starts neither with "loop", "ram" nor "mmcblk0". */
bool counts_as_removable(const QString &sysname);
