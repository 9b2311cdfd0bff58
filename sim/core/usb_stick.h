// A simulated USB stick: a folder under ZUL_ROOT and its line in the mount table,
// as the board's automounter would leave them, so the touch interface can export.
#pragma once

#include <string>

namespace zul_sim {

inline constexpr const char* SIM_USB_DEVICE = "/dev/sda1";
inline constexpr const char* SIM_USB_MOUNT_DIR = "/run/media/sda1";
inline constexpr const char* SIM_MOUNT_TABLE = "/etc/mtab";

// Creates the stick's folder and adds its mount-table line (once). 0, or 1 with *error set.
int usb_plug(std::string* error);
// Removes the stick's mount-table line; the folder and what was exported stay for
// inspection. 0, or 1 with *error set.
int usb_unplug(std::string* error);

}  // namespace zul_sim
