/*
 * Maps a fixed-size file into memory and keeps per-slot overrides and queued faults in it, so
 * processes that map the same file share one state. A successful open has to come first: until
 * then slot_ptr gives null, writers do nothing and readers report no override and no fault. Value
 * changes run inside seq_write on the slot's own word, and snapshot copies them out through
 * seq_read. Fault counters bypass that word: add_fault raises them and take_fault lowers them with
 * atomic operations.
 */
#include "sim_module_inputs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "seq_word.h"
#include "zul_files.h"
#include "zul_paths.h"

namespace zul_sim {
namespace {

// Pairs with the release in store: whoever loads a value written there also sees the writes made
// before it.
uint32_t load(const uint32_t* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
void store(uint32_t* p, uint32_t v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }

// The pointer leads into the shared mapping, so other processes may change the word at any moment;
// use atomic access only.
uint32_t* counter_of(sim_module_input_t* s, sim_fault kind) {
  switch (kind) {
    case sim_fault::late: return &s->late_count;
    case sim_fault::garble: return &s->garble_count;
    case sim_fault::split: return &s->split_count;
    case sim_fault::extra_line: return &s->extra_count;
  }
  return nullptr;
}

}  // namespace

sim_module_inputs::~sim_module_inputs() {
  if (area_ != nullptr) munmap(area_, sizeof(sim_module_inputs_t));
}

int sim_module_inputs::open(const std::string& path_in, bool create) {
  // An object keeps its first mapping: a second open returns 0 without looking at the path.
  if (area_ != nullptr) return 0;
  const std::string path = path_in.empty() ? zul::root_path(SIM_MODULE_INPUTS_FILE) : path_in;
  if (create) {
    const auto slash = path.find_last_of('/');
    // Skips a bare file name and a file directly under "/", which have no directory to make.
    if (slash != std::string::npos && slash > 0) zul::make_dirs(path.substr(0, slash));
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0660);
  if (fd < 0) return errno;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    // Saved first because close may overwrite errno.
    const int e = errno;
    ::close(fd);
    return e;
  }
  // A fresh file is grown to the full size; a file of another size is not ours.
  if (st.st_size == 0) {
    // ftruncate fills the new bytes with zeros, which is what makes the slots start empty. With
    // create false it is not called and sets no errno, hence ENODATA.
    if (!create || ftruncate(fd, sizeof(sim_module_inputs_t)) != 0) {
      const int e = create ? errno : ENODATA;
      ::close(fd);
      return e;
    }
  } else if (st.st_size != static_cast<off_t>(sizeof(sim_module_inputs_t))) {
    ::close(fd);
    return EINVAL;
  }
  // MAP_SHARED makes stores visible to the other mappings; the mapping outlives the descriptor
  // closed just below.
  void* p = mmap(nullptr, sizeof(sim_module_inputs_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int e = errno;
  ::close(fd);
  if (p == MAP_FAILED) return e;
  area_ = static_cast<sim_module_inputs_t*>(p);
  uint32_t expected = 0;
  // The first mapper stamps the header; zeroed slots already mean "no overrides".
  if (__atomic_compare_exchange_n(&area_->magic, &expected, SIM_MODULE_INPUTS_MAGIC, false, __ATOMIC_ACQ_REL,
                                  __ATOMIC_ACQUIRE)) {
    store(&area_->version, 1);
  }
  return 0;
}

sim_module_input_t* sim_module_inputs::slot_ptr(unsigned slot) const {
  if (area_ == nullptr || slot >= SIM_MODULE_SLOTS) return nullptr;
  return &area_->slot[slot];
}

void sim_module_inputs::set_value(unsigned slot, sim_input_flags flag, double value) {
  sim_module_input_t* s = slot_ptr(slot);
  if (s == nullptr) return;
  seq_write(&s->seq, [&] {
    switch (flag) {
      case SIM_IN_READING: s->reading = value; break;
      case SIM_IN_PSI: s->psi = value; break;
      case SIM_IN_TEMP: s->temp = value; break;
      case SIM_IN_RAW: s->raw = value; break;
      // Leaves only the lambda, before the flag is set: passing SIM_IN_PLUG here changes no value
      // and no flag.
      default: return;
    }
    s->flags |= flag;
  });
}

void sim_module_inputs::set_readings(unsigned slot, double reading, double psi, double temp) {
  sim_module_input_t* s = slot_ptr(slot);
  if (s == nullptr) return;
  seq_write(&s->seq, [&] {
    s->reading = reading;
    s->psi = psi;
    s->temp = temp;
    // Set in the same sequence as the values, so a reader cannot pair a new reading with an old
    // pressure.
    s->flags |= SIM_IN_READING | SIM_IN_PSI | SIM_IN_TEMP;
  });
}

void sim_module_inputs::set_plugged(unsigned slot, bool plugged) {
  sim_module_input_t* s = slot_ptr(slot);
  if (s == nullptr) return;
  seq_write(&s->seq, [&] {
    s->plugged = plugged ? 1 : 0;
    s->flags |= SIM_IN_PLUG;
  });
}

void sim_module_inputs::clear(unsigned slot) {
  sim_module_input_t* s = slot_ptr(slot);
  if (s == nullptr) return;
  seq_write(&s->seq, [&] {
    s->flags = 0;
    s->reading = s->psi = s->temp = s->raw = 0;
    s->plugged = 0;
  });
  // The counters lie outside the sequence word, so a reader may briefly see the values cleared and
  // faults still pending.
  store(&s->late_count, 0);
  store(&s->garble_count, 0);
  store(&s->split_count, 0);
  store(&s->extra_count, 0);
}

void sim_module_inputs::add_fault(unsigned slot, sim_fault kind, unsigned count, unsigned param) {
  sim_module_input_t* s = slot_ptr(slot);
  if (s == nullptr) return;
  // Stored before the counter is raised, so a taker that sees the new count also sees its
  // parameter. A slot has one parameter per kind: after 2 late faults at 700 and 1 more at 300,
  // all those still pending are taken with 300.
  if (kind == sim_fault::late) store(&s->late_ms, param);
  if (kind == sim_fault::split) store(&s->split_gap_ms, param);
  if (kind == sim_fault::extra_line) store(&s->extra_gap_ms, param);
  __atomic_fetch_add(counter_of(s, kind), count, __ATOMIC_ACQ_REL);
}

sim_input_snapshot sim_module_inputs::snapshot(unsigned slot) const {
  sim_input_snapshot out;
  sim_module_input_t* s = slot_ptr(slot);
  if (s == nullptr) return out;
  sim_module_input_t copy;
  seq_read(&s->seq, [&] { std::memcpy(&copy, s, sizeof copy); });
  out.flags = copy.flags;
  out.reading = copy.reading;
  out.psi = copy.psi;
  out.temp = copy.temp;
  out.raw = copy.raw;
  // Without SIM_IN_PLUG the module counts as plugged, so a zeroed slot answers although its
  // plugged field is 0.
  out.plugged = (copy.flags & SIM_IN_PLUG) == 0 || copy.plugged != 0;
  return out;
}

unsigned sim_module_inputs::pending(unsigned slot, sim_fault kind) const {
  sim_module_input_t* s = slot_ptr(slot);
  return s == nullptr ? 0 : load(counter_of(s, kind));
}

bool sim_module_inputs::take_fault(unsigned slot, sim_fault kind, unsigned* param) {
  sim_module_input_t* s = slot_ptr(slot);
  if (s == nullptr) return false;
  uint32_t* counter = counter_of(s, kind);
  uint32_t n = load(counter);
  while (n > 0) {
    // A failed exchange reloads n with the current count, and the loop ends at 0, so the counter
    // cannot wrap. With 1 pending and two takers, one moves 1 to 0 and the other then sees 0 and
    // returns false.
    if (__atomic_compare_exchange_n(counter, &n, n - 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      if (param != nullptr) {
        if (kind == sim_fault::late) *param = load(&s->late_ms);
        else if (kind == sim_fault::split) *param = load(&s->split_gap_ms);
        else if (kind == sim_fault::extra_line) *param = load(&s->extra_gap_ms);
        else *param = 0;
      }
      return true;
    }
  }
  return false;
}

}  // namespace zul_sim
