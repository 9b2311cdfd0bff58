#include "usb_stick.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "zul_files.h"
#include "zul_paths.h"

namespace zul_sim {
namespace {

bool is_stick_line(const std::string& line) {
  const std::string dev = std::string(SIM_USB_DEVICE) + " ";
  return line.compare(0, dev.size(), dev) == 0;
}

// The mount table without the stick's line; false with *error when it cannot be read.
bool other_lines(const std::string& path, std::string* out, std::string* error) {
  out->clear();
  std::ifstream in(path);
  if (!in.is_open()) {
    if (errno == ENOENT) return true;
    if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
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

}  // namespace

int usb_plug(std::string* error) {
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
  text += std::string(SIM_USB_DEVICE) + " " + SIM_USB_MOUNT_DIR + " vfat rw,relatime,fmask=0022,dmask=0022 0 0\n";
  return write_table(table, text, error);
}

int usb_unplug(std::string* error) {
  if (!root_set(error)) return 1;
  const std::string table = zul::root_path(SIM_MOUNT_TABLE);
  struct stat st;
  if (::stat(table.c_str(), &st) != 0) return 0;  // no table: nothing is mounted
  std::string text;
  if (!other_lines(table, &text, error)) return 1;
  return write_table(table, text, error);
}

}  // namespace zul_sim
