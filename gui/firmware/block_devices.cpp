/*
 * Lists block devices by system name, either through libudev or from the entries of a folder, and
 * decides by name which count as removable. Both listers keep an empty list, meaning no devices,
 * apart from nullopt, meaning that no list could be taken.
 */
#include "block_devices.h"

#include <QDir>
#include <QFileInfo>

#include <libudev.h>

std::optional<QStringList> udev_block_device_lister::sysnames()
{
    udev *ctx = udev_new();
    if (ctx == nullptr) return std::nullopt;
    udev_enumerate *en = udev_enumerate_new(ctx);
    if (en == nullptr) {
        udev_unref(ctx);
        return std::nullopt;
    }
    QStringList names;
    const bool scanned = udev_enumerate_add_match_subsystem(en, "block") >= 0 && udev_enumerate_scan_devices(en) >= 0;
    if (scanned) {
        udev_list_entry *entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en))
        {
            const char *syspath = udev_list_entry_get_name(entry);
            udev_device *dev = syspath ? udev_device_new_from_syspath(ctx, syspath) : nullptr;
            // A device can vanish between the scan and this lookup; it is then left out and the
            // listing goes on.
            if (dev == nullptr) continue;
            // The name belongs to dev, so it is copied before the unref below.
            if (const char *name = udev_device_get_sysname(dev)) names << QString::fromUtf8(name);
            udev_device_unref(dev);
        }
    }
    udev_enumerate_unref(en);
    udev_unref(ctx);
    if (!scanned) return std::nullopt;
    return names;
}

bool counts_as_removable(const QString &sysname)
{
    // These are prefixes: "mmcblk0p1" is ruled out together with "mmcblk0", while "mmcblk1"
    // counts.
    return !sysname.isEmpty() && !sysname.startsWith(QLatin1String("loop")) &&
           !sysname.startsWith(QLatin1String("ram")) && !sysname.startsWith(QLatin1String("mmcblk0"));
}

std::optional<QStringList> folder_block_device_lister::sysnames()
{
    const QFileInfo info(m_dir);
    if (!info.exists()) return QStringList();
    if (!info.isDir() || !info.isReadable()) return std::nullopt;
    // QDir::System also keeps special files and dangling links, which the other filters would
    // drop.
    return QDir(m_dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}
