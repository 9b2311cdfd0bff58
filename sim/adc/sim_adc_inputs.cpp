#include "sim_adc_inputs.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zul_files.h"
#include "zul_paths.h"

namespace sim_adc {

namespace {

uint32_t load_seq(const uint32_t* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }

// Yields after which a sequence word that stays odd counts as left by a dead writer.
constexpr int kStuckTries = 100000;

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
  // Writers take the sequence word from even to odd; readers retry while it is odd or moved.
  uint32_t s = load_seq(&area_->seq);
  uint32_t held = 0;
  for (int tries = 0;; ++tries) {
    if ((s & 1u) && tries < kStuckTries) {
      ::sched_yield();
      const uint32_t now = load_seq(&area_->seq);
      if (now != s) tries = 0;  // another writer moved on: not stuck
      s = now;
      continue;
    }
    // Bounded, as the snapshot is: odd for that long, its writer died inside a change; take it over.
    held = (s & 1u) ? s + 2 : s + 1;
    if (__atomic_compare_exchange_n(&area_->seq, &s, held, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) break;
    tries = 0;
  }
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  f(*area_);
  __atomic_store_n(&area_->seq, held + 1, __ATOMIC_RELEASE);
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
  // Bounded: a writer that died inside a change must not hang every reader.
  for (int tries = 0;; ++tries) {
    const uint32_t s1 = load_seq(&area_->seq);
    if ((s1 & 1u) && tries < kStuckTries) {
      ::sched_yield();
      continue;
    }
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    std::memcpy(&out, area_, sizeof out);
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    if (load_seq(&area_->seq) == s1 || tries >= kStuckTries) break;
  }
  out.seq = 0;
  return out;
}

}  // namespace sim_adc
