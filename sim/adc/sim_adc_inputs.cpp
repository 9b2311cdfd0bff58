/*
 * Shares the simulated converter's inputs between processes through one mapped file. The
 * constructor creates the file if it is absent, then checks size, magic and version before it
 * keeps the mapping; on a failure status_ holds the error and area_ stays null. The setters all go
 * through change(), which writes under the area's sequence word, and snapshot() reads under the
 * same word.
 */
#include "sim_adc_inputs.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "seq_word.h"
#include "zul_files.h"
#include "zul_paths.h"

namespace sim_adc {

namespace {

// "/run/zul_sim/adc_inputs" gives "/run/zul_sim"; "/x" and a bare "x" both give "/".
std::string parent_dir(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

std::string inputs::default_path() { return zul::root_path(INPUTS_FILE); }

inputs::inputs(const std::string& path) {
  if (int rc = zul::make_dirs(parent_dir(path)); rc != 0) {
    status_ = rc;
    return;
  }
  // Created whole and linked in place, so a reader never maps a half-made file.
  inputs_area_t init{};
  init.magic = INPUTS_MAGIC;
  init.version = INPUTS_VERSION;
  const int rc = zul::write_file_exclusive(path, std::string(reinterpret_cast<const char*>(&init), sizeof init));
  // EEXIST means the file was already there; its contents are kept and mapped as they are.
  if (rc != 0 && rc != EEXIST) {
    status_ = rc;
    return;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    status_ = errno;
    return;
  }
  struct stat st {};
  // Checked before mapping, because touching a page beyond the end of a short file raises SIGBUS.
  if (::fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(sizeof(inputs_area_t))) {
    ::close(fd);
    status_ = EINVAL;
    return;
  }
  void* p = ::mmap(nullptr, sizeof(inputs_area_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) {
    status_ = errno;
    return;
  }
  auto* area = static_cast<inputs_area_t*>(p);
  if (area->magic != INPUTS_MAGIC || area->version != INPUTS_VERSION) {
    ::munmap(p, sizeof(inputs_area_t));
    status_ = EINVAL;
    return;
  }
  area_ = area;
}

inputs::~inputs() {
  if (area_) ::munmap(area_, sizeof(inputs_area_t));
}

template <class F>
bool inputs::change(F&& f) {
  if (!area_) return false;
  zul_sim::seq_write(&area_->seq, [&] { f(*area_); });
  return true;
}

bool inputs::set_psi(unsigned ch, double psi) {
  if (ch >= CHANNELS) return false;
  return change([&](inputs_area_t& a) {
    a.ch[ch].kind = INPUT_PSI;
    a.ch[ch].value = psi;
  });
}

bool inputs::set_volts(unsigned ch, double volts) {
  if (ch >= CHANNELS) return false;
  return change([&](inputs_area_t& a) {
    a.ch[ch].kind = INPUT_VOLTS;
    a.ch[ch].value = volts;
  });
}

bool inputs::set_raw_fault(unsigned ch, raw_fault fault) {
  if (ch >= CHANNELS) return false;
  // Kind and value stay as they are, so going back to RAW_OK brings the channel's earlier input
  // back.
  return change([&](inputs_area_t& a) { a.ch[ch].fault = fault; });
}

bool inputs::set_refuse_scale_write(unsigned ch, bool refuse) {
  if (ch >= CHANNELS) return false;
  return change([&](inputs_area_t& a) { a.ch[ch].refuse_scale_write = refuse ? 1 : 0; });
}

bool inputs::set_refuse_rate_write(bool refuse) {
  return change([&](inputs_area_t& a) { a.refuse_rate_write = refuse ? 1 : 0; });
}

inputs_area_t inputs::snapshot() const {
  inputs_area_t out{};
  if (!area_) return out;
  zul_sim::seq_read(&area_->seq, [&] { std::memcpy(&out, area_, sizeof out); });
  // Left in, the sequence word could make two snapshots of equal inputs differ.
  out.seq = 0;
  return out;
}

}  // namespace sim_adc
