/*
 * Imitates plugging and unplugging a USB stick by editing files under ZUL_ROOT: a mount folder,
 * block device folders, an optional update request and one line in the mount table. Both entry
 * points first insist on a root, then rebuild the table from the lines that are not the stick's,
 * so repeating either call gives the same result. The only state is in those files; nothing is
 * remembered between calls. Helpers report failure through a bool and *error, which the entry
 * points turn into a return value of 1.
 */
#include "usb_stick.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <fstream>
#include <sstream>

#include "zul_files.h"
#include "zul_paths.h"

namespace zul_sim {
namespace {

// The space after the device name makes the whole first field match: "/dev/sda1 /run/media/sda1
// ..." is the stick's line, while one starting "/dev/sda10 " is not.
bool is_stick_line(const std::string& line) {
  const std::string dev = std::string(SIM_USB_DEVICE) + " ";
  return line.compare(0, dev.size(), dev) == 0;
}

// The mount table without the stick's line; false with *error when it cannot be read.
bool other_lines(const std::string& path, std::string* out, std::string* error) {
  out->clear();
  std::ifstream in(path);
  if (!in.is_open()) {
    // A table that does not exist counts as an empty one, so the first plug can create it.
    if (errno == ENOENT) return true;
    if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  // Blank lines are dropped, and each kept line gets a newline even if the last one in the file
  // had none, so a line appended later starts on its own row.
  while (std::getline(in, line))
    if (!line.empty() && !is_stick_line(line)) *out += line + "\n";
  return true;
}

int write_table(const std::string& path, const std::string& text, std::string* error) {
  const int rc = zul::write_file_atomic(path, text);
  if (rc != 0) {
    if (error) *error = "cannot write " + path + ": " + std::strerror(rc);
    return 1;
  }
  return 0;
}

bool root_set(std::string* error) {
  if (!zul::root_dir().empty()) return true;
  if (error) *error = "ZUL_ROOT is not set: the simulator never writes the board's own paths";
  return false;
}

const char* const BLOCK_NAMES[] = {"sda", "sda1"};

std::string block_path(const char* name) { return zul::root_path(std::string(SIM_BLOCK_DIR) + "/" + name); }

// The constant false lets a bool helper report and return in one statement. rc is an errno value.
bool fail(std::string* error, const std::string& what, int rc) {
  if (error) *error = what + ": " + std::strerror(rc);
  return false;
}

bool add_block_devices(std::string* error) {
  for (const char* name : BLOCK_NAMES)
    if (int rc = zul::make_dirs(block_path(name))) return fail(error, "cannot create " + block_path(name), rc);
  return true;
}

// rmdir removes only an empty folder, so a block device folder with something in it is reported as
// an error. A path that is already gone counts as removed, which lets unplug be repeated.
bool remove_path(const std::string& path, bool dir, std::string* error) {
  const int rc = dir ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
  if (rc != 0 && errno != ENOENT) return fail(error, "cannot remove " + path, errno);
  return true;
}

}  // namespace

int usb_plug(std::string* error, bool with_update) {
  if (!root_set(error)) return 1;
  const std::string dir = zul::root_path(SIM_USB_MOUNT_DIR);
  const std::string table = zul::root_path(SIM_MOUNT_TABLE);
  if (int rc = zul::make_dirs(dir)) {
    if (error) *error = "cannot create " + dir + ": " + std::strerror(rc);
    return 1;
  }
  if (int rc = zul::make_dirs(zul::root_path("/etc"))) {
    if (error) *error = std::string("cannot create the etc folder: ") + std::strerror(rc);
    return 1;
  }
  std::string text;
  if (!other_lines(table, &text, error)) return 1;
  // Any earlier line of the stick was filtered out just above, so a second plug replaces it
  // instead of adding another.
  text += std::string(SIM_USB_DEVICE) + " " + SIM_USB_MOUNT_DIR + " vfat rw,relatime,fmask=0022,dmask=0022 0 0\n";
  if (!add_block_devices(error)) return 1;
  if (with_update) {
    const std::string ready = zul::root_path(zul::UPDATE_READY_FILE);
    const std::string folder = ready.substr(0, ready.rfind('/'));
    int rc = zul::make_dirs(folder);
    // The request holds the board's form of the image path, without the ZUL_ROOT prefix.
    if (rc == 0) rc = zul::write_file_atomic(ready, std::string(SIM_USB_MOUNT_DIR) + "/update.swu\n");
    if (rc != 0) {
      fail(error, "cannot write " + ready, rc);
      return 1;
    }
  }
  // The table is written last, so whoever finds the stick's line there also finds its folder and
  // block devices. A failure in an earlier step leaves the table as it was.
  return write_table(table, text, error);
}

int usb_unplug(std::string* error) {
  if (!root_set(error)) return 1;
  const std::string table = zul::root_path(SIM_MOUNT_TABLE);
  if (!remove_path(zul::root_path(zul::UPDATE_READY_FILE), false, error)) return 1;
  for (auto it = std::rbegin(BLOCK_NAMES); it != std::rend(BLOCK_NAMES); ++it)
    if (!remove_path(block_path(*it), true, error)) return 1;
  struct stat st;
  // Without this return, the write below would create an empty table where there was none.
  if (::stat(table.c_str(), &st) != 0) return 0;  // no table: nothing is mounted
  std::string text;
  if (!other_lines(table, &text, error)) return 1;
  return write_table(table, text, error);
}

}  // namespace zul_sim
