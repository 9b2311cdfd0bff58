// A simulated USB stick: a folder under ZUL_ROOT and its line in the mount table,
// as the board's automounter would leave them, so the touch interface can export;
// its block devices under ZUL_ROOT's sysfs, so the update screen sees it; and, for a
// stick with an update, the request file the update service would leave.
#pragma once

#include <string>

namespace zul_sim {

inline constexpr const char* SIM_USB_DEVICE = "/dev/sda1";
inline constexpr const char* SIM_USB_MOUNT_DIR = "/run/media/sda1";
inline constexpr const char* SIM_MOUNT_TABLE = "/etc/mtab";
inline constexpr const char* SIM_BLOCK_DIR = "/sys/class/block";

// Creates the stick's folder, its block devices ("sda", "sda1") and adds its mount-table
// line (once); with_update also writes the update request file naming an image on it.
// 0, or 1 with *error set.
int usb_plug(std::string* error, bool with_update = false);
// Removes the stick's mount-table line, its block devices and the update request; the
// folder and what was exported stay for inspection. 0, or 1 with *error set.
int usb_unplug(std::string* error);

}  // namespace zul_sim
