/*
 * Keeps simulated GPIO lines in a fixed-layout file that processes map shared, so a store through
 * one mapping is seen through the others without any messages. Opening maps the file and checks
 * size, magic and version, creating a fresh image first if the path does not exist. A holder
 * claims a line by swapping its pid into the record, then drives, reads and finally releases it,
 * while levels and faults can be changed by anyone. Ownership counts only while the pid is alive,
 * so a crashed holder needs no cleanup. Changes go into atomics first and then raise the shared
 * generation counter.
 */
#include "gpio_sim.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>

#include "gpio_control.h"
#include "zul_files.h"
#include "zul_paths.h"

namespace zul {
namespace gpio_sim {

namespace {

constexpr uint32_t STATE_MAGIC = 0x5350475Au;  // "ZGPS"
constexpr uint32_t STATE_VERSION = 1;
// 32 bytes including the terminator, so 8 words.
constexpr unsigned NAME_WORDS = (CONSUMER_MAX + 1) / 4;

using a_u32 = std::atomic<uint32_t>;
using a_i32 = std::atomic<int32_t>;
static_assert(a_u32::is_always_lock_free && a_i32::is_always_lock_free,
              "cross-process fields need lock-free atomics");

}  // namespace

// One line, 64 bytes. Writers: the holder (request, value, release), and anyone for
// level and faults. The consumer name is guarded by name_seq (odd while written).
struct line_rec_t {
  a_u32 level;       // physical level 0/1 as driven or forced
  a_u32 faults;      // fault_t bits
  a_i32 owner_pid;   // 0 = free
  a_u32 requested;   // 1 once the holder has filled the fields below
  a_u32 active_low;  // flag of the current request
  a_u32 name_seq;
  // Kept as atomic words rather than chars, so a reader may copy the name while the holder
  // rewrites it; name_seq then tells whether the copy is usable.
  a_u32 consumer[NAME_WORDS];  // NUL-terminated, CONSUMER_MAX characters at most
  uint32_t reserved[2];
};
static_assert(sizeof(line_rec_t) == 64, "line record is 64 bytes");
static_assert(offsetof(line_rec_t, consumer) == 24, "consumer at 24");

struct chip_rec_t {
  char label[16];
  a_u32 missing;
  uint32_t line_count;
  uint32_t reserved[2];
  line_rec_t lines[MAX_LINES];
};
static_assert(sizeof(chip_rec_t) == 32 + 64 * MAX_LINES, "chip record is 2080 bytes");

// The layout is shared between separately built programs. A change that keeps the total size
// passes the size check, so only a new STATE_VERSION keeps old and new programs apart.
struct state::file_t {
  a_u32 magic;
  uint32_t version;
  uint32_t size;
  a_u32 generation;
  chip_rec_t chips[CHIP_COUNT];
};
static_assert(sizeof(state::file_t) == 16 + CHIP_COUNT * sizeof(chip_rec_t), "state file is 10416 bytes");
static_assert(offsetof(state::file_t, chips) == 16, "chips at 16");

namespace {

constexpr size_t FILE_SIZE = sizeof(state::file_t);

// Signal 0 delivers nothing and only tests for existence; EPERM means the process exists under
// another user. Zero and negative pids are turned away first because kill() would address process
// groups with them.
bool pid_alive(int32_t pid) {
  if (pid <= 0) return false;
  return kill(pid, 0) == 0 || errno == EPERM;
}

void set_error(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// The bytes of a fresh state: labels and line counts set, every line free and low.
std::string fresh_image() {
  std::unique_ptr<state::file_t> f(new state::file_t());  // value-initialised: all zero
  f->version = STATE_VERSION;
  f->size = FILE_SIZE;
  for (unsigned c = 0; c < CHIP_COUNT; ++c) {
    // At most 15 characters are copied into the zeroed array, so the label stays terminated.
    std::strncpy(f->chips[c].label, ZUL_GPIO_CHIP_LABELS[c], sizeof(f->chips[c].label) - 1);
    f->chips[c].line_count = state::line_count(c);
  }
  f->magic.store(STATE_MAGIC, std::memory_order_relaxed);
  return std::string(reinterpret_cast<const char*>(f.get()), FILE_SIZE);
}

// Maps an existing state file; null with errno and *error set when it is not one.
state::file_t* map_file(const std::string& path, std::string* error) {
  // Failures here keep errno intact to the end, because open() creates a file only when it finds
  // ENOENT; closing or building the message could overwrite it.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    set_error(error, "cannot open GPIO state " + path + ": " + std::strerror(e));
    errno = e;
    return nullptr;
  }
  struct stat st {};
  // Checked before mapping, since touching mapped pages beyond the end of a shorter file would
  // kill the process with SIGBUS.
  if (fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) != FILE_SIZE) {
    ::close(fd);
    set_error(error, "GPIO state " + path + " has the wrong size (not a state file of this version)");
    errno = EINVAL;
    return nullptr;
  }
  void* p = mmap(nullptr, FILE_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // Saved before the close, which may change errno. The mapping itself stays valid without the
  // descriptor.
  const int e = errno;
  ::close(fd);
  if (p == MAP_FAILED) {
    set_error(error, "cannot map GPIO state " + path + ": " + std::strerror(e));
    errno = e;
    return nullptr;
  }
  auto* f = static_cast<state::file_t*>(p);
  if (f->magic.load(std::memory_order_acquire) != STATE_MAGIC || f->version != STATE_VERSION ||
      f->size != FILE_SIZE) {
    munmap(p, FILE_SIZE);
    set_error(error, "GPIO state " + path + " is not a state file of this version");
    errno = EINVAL;
    return nullptr;
  }
  return f;
}

// Works only with one writer at a time, which is why request_line() calls it after taking
// ownership; two overlapping writers would make name_seq even while words are still changing.
void store_name(line_rec_t& l, const std::string& name) {
  uint32_t words[NAME_WORDS] = {};
  // A 40-character name keeps its first 31; the zeroed buffer supplies the terminator and clears
  // leftovers of a longer earlier name.
  std::memcpy(words, name.data(), std::min<size_t>(name.size(), CONSUMER_MAX));
  l.name_seq.fetch_add(1, std::memory_order_acq_rel);  // odd: being written
  for (unsigned i = 0; i < NAME_WORDS; ++i) l.consumer[i].store(words[i], std::memory_order_relaxed);
  l.name_seq.fetch_add(1, std::memory_order_release);
}

// Copies the words between two reads of name_seq and accepts the copy if both are equal and even:
// 6 and 6 is good, 7 means a write is under way, 6 then 8 means one happened in between. The
// retries are bounded so a reader cannot hang; after the last one the words are returned as read.
std::string load_name(const line_rec_t& l) {
  uint32_t words[NAME_WORDS] = {};
  for (int tries = 0; tries < 1000; ++tries) {
    const uint32_t before = l.name_seq.load(std::memory_order_acquire);
    for (unsigned i = 0; i < NAME_WORDS; ++i) words[i] = l.consumer[i].load(std::memory_order_relaxed);
    // Keeps the word loads above from moving past the second read of name_seq.
    std::atomic_thread_fence(std::memory_order_acquire);
    if ((before & 1u) == 0 && l.name_seq.load(std::memory_order_relaxed) == before) break;
  }
  const char* c = reinterpret_cast<const char*>(words);
  return std::string(c, strnlen(c, CONSUMER_MAX));
}

// A stuck fault hides the stored level without changing it, so clearing the fault brings back
// whatever was last driven.
int read_level(const line_rec_t& l) {
  const uint32_t f = l.faults.load(std::memory_order_acquire);
  if (f & FAULT_STUCK0) return 0;
  if (f & FAULT_STUCK1) return 1;
  return l.level.load(std::memory_order_acquire) ? 1 : 0;
}

}  // namespace

// Takes exactly one name; the comma-joined list and the "-" that fault_text() produces are not
// accepted.
std::optional<uint32_t> fault_from_text(const std::string& text) {
  if (text == "none") return FAULT_NONE;
  if (text == "refuse") return FAULT_REFUSE;
  if (text == "set") return FAULT_SET;
  if (text == "read") return FAULT_READ;
  if (text == "stuck0") return FAULT_STUCK0;
  if (text == "stuck1") return FAULT_STUCK1;
  return std::nullopt;
}

std::string fault_text(uint32_t faults) {
  static const char* const names[] = {"refuse", "set", "read", "stuck0", "stuck1"};
  std::string out;
  // Bit i belongs to names[i], so the array must follow the order of fault_t. Faults 10 (bits 1
  // and 3) give "set,stuck0".
  for (unsigned i = 0; i < 5; ++i) {
    if (faults & (1u << i)) {
      if (!out.empty()) out += ",";
      out += names[i];
    }
  }
  return out.empty() ? "-" : out;
}

state::state(file_t* file) : file_(file) {}

// Only the mapping goes away. Lines requested through this object stay held until release_line()
// or the end of the process.
state::~state() { munmap(file_, FILE_SIZE); }

std::unique_ptr<state> state::open(const std::string& path, std::string* error) {
  if (path.empty()) {
    set_error(error, "no GPIO state path given");
    errno = ENOENT;
    return nullptr;
  }
  file_t* f = map_file(path, error);
  // Only a missing file is created. One with the wrong size or header gives EINVAL and is left
  // untouched.
  if (f == nullptr && errno == ENOENT) {
    // Whoever comes first creates it; the exclusive link lets exactly one win, and
    // nobody ever sees a half-written file.
    const int rc = write_file_exclusive(path, fresh_image());
    // EEXIST means another process created the file after our first attempt, so its file is mapped
    // below like our own.
    if (rc != 0 && rc != EEXIST) {
      set_error(error, "cannot create GPIO state " + path + ": " + std::strerror(rc));
      errno = rc;
      return nullptr;
    }
    f = map_file(path, error);
  }
  if (f == nullptr) return nullptr;
  return std::unique_ptr<state>(new state(f));
}

std::unique_ptr<state> state::create_fresh(const std::string& path, std::string* error) {
  const int rc = write_file_atomic(path, fresh_image());
  if (rc != 0) {
    set_error(error, "cannot create GPIO state " + path + ": " + std::strerror(rc));
    errno = rc;
    return nullptr;
  }
  file_t* f = map_file(path, error);
  if (f == nullptr) return nullptr;
  return std::unique_ptr<state>(new state(f));
}

std::unique_ptr<state> state::open_default(std::string* error) {
  const std::string path = gpio_sim_path();
  if (path.empty()) {
    set_error(error, "ZUL_GPIO_SIM is not set");
    errno = ENOENT;
    return nullptr;
  }
  return open(path, error);
}

int state::chip_index(const std::string& label_or_index) {
  for (unsigned c = 0; c < CHIP_COUNT; ++c)
    if (label_or_index == ZUL_GPIO_CHIP_LABELS[c]) return static_cast<int>(c);
  // Exactly one digit from 0 to 4 is taken as an index; "5" and "04" are unknown.
  if (label_or_index.size() == 1 && label_or_index[0] >= '0' && label_or_index[0] < char('0' + CHIP_COUNT))
    return label_or_index[0] - '0';
  return -1;
}

std::string state::label(unsigned chip) { return chip < CHIP_COUNT ? ZUL_GPIO_CHIP_LABELS[chip] : ""; }

// Returning 0 for an unknown chip lets callers validate chip and line with the single test line >=
// line_count(chip), before either is used as an array index.
unsigned state::line_count(unsigned chip) {
  if (chip >= CHIP_COUNT) return 0;
  return chip == GPIO_CHIP_1_0020 ? 16 : MAX_LINES;
}

int state::level(unsigned chip, unsigned line) const {
  if (line >= line_count(chip)) return -1;
  return read_level(file_->chips[chip].lines[line]);
}

int state::level(const std::string& chip, unsigned line) const {
  const int c = chip_index(chip);
  return c < 0 ? -1 : level(static_cast<unsigned>(c), line);
}

// No ownership is needed and the set fault is not consulted. The value is physical, so the
// active-low flag plays no part.
bool state::set_level(unsigned chip, unsigned line, int level) {
  if (line >= line_count(chip)) return false;
  file_->chips[chip].lines[line].level.store(level ? 1 : 0, std::memory_order_release);
  // Raised after the store, so a process that sees the new generation also sees the new level.
  file_->generation.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

uint32_t state::faults(unsigned chip, unsigned line) const {
  if (line >= line_count(chip)) return FAULT_NONE;
  return file_->chips[chip].lines[line].faults.load(std::memory_order_acquire);
}

bool state::set_faults(unsigned chip, unsigned line, uint32_t faults) {
  // Bits outside FAULT_ALL, such as 0x20, are refused and the old faults stay.
  if (line >= line_count(chip) || (faults & ~uint32_t(FAULT_ALL)) != 0) return false;
  if ((faults & FAULT_STUCK0) && (faults & FAULT_STUCK1)) return false;
  file_->chips[chip].lines[line].faults.store(faults, std::memory_order_release);
  file_->generation.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

bool state::set_chip_missing(unsigned chip, bool missing) {
  if (chip >= CHIP_COUNT) return false;
  file_->chips[chip].missing.store(missing ? 1 : 0, std::memory_order_release);
  file_->generation.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

bool state::chip_missing(unsigned chip) const {
  return chip < CHIP_COUNT && file_->chips[chip].missing.load(std::memory_order_acquire) != 0;
}

// Fields are loaded one by one, so a change made meanwhile can appear in some of them and not in
// others.
std::optional<line_info> state::line(unsigned chip, unsigned line) const {
  if (line >= line_count(chip)) return std::nullopt;
  const line_rec_t& l = file_->chips[chip].lines[line];
  line_info info;
  info.chip = chip;
  info.label = label(chip);
  info.line = line;
  const int32_t pid = l.owner_pid.load(std::memory_order_acquire);
  // Both conditions matter: requested is 0 while a new holder fills in the record, and a dead
  // holder leaves it at 1.
  info.held = l.requested.load(std::memory_order_acquire) != 0 && pid_alive(pid);
  if (info.held) {
    info.owner_pid = pid;
    info.active_low = l.active_low.load(std::memory_order_relaxed) != 0;
    info.consumer = load_name(l);
  }
  info.level = read_level(l);
  info.faults = l.faults.load(std::memory_order_acquire);
  return info;
}

std::vector<line_info> state::held_lines() const {
  std::vector<line_info> out;
  for (unsigned c = 0; c < CHIP_COUNT; ++c)
    for (unsigned n = 0; n < line_count(c); ++n) {
      auto info = line(c, n);
      if (info && info->held) out.push_back(*info);
    }
  return out;
}

// Compares with the name as stored, so a search text of more than 31 characters finds nothing.
std::optional<line_info> state::find_consumer(const std::string& consumer) const {
  for (const auto& info : held_lines())
    if (info.consumer == consumer) return info;
  return std::nullopt;
}

// The counter wraps at 32 bits, so compare it for being different, not greater.
uint32_t state::generation() const { return file_->generation.load(std::memory_order_acquire); }

int state::request_line(unsigned chip, unsigned line, const std::string& consumer, bool active_low, int value) {
  if (line >= line_count(chip)) return EINVAL;
  line_rec_t& l = file_->chips[chip].lines[line];
  if (l.faults.load(std::memory_order_acquire) & FAULT_REFUSE) return EBUSY;
  const int32_t me = getpid();
  int32_t cur = l.owner_pid.load(std::memory_order_acquire);
  // When the exchange fails, cur is reloaded with the present owner, and the liveness test runs
  // again on that pid before the next attempt.
  for (;;) {
    // The kernel refuses a second request even from the holder itself.
    if (cur != 0 && pid_alive(cur)) return EBUSY;
    // Free, or its holder died without releasing it (the kernel would have freed it).
    if (l.owner_pid.compare_exchange_weak(cur, me, std::memory_order_acq_rel)) break;
  }
  // A dead holder may have left this at 1. Clearing it makes line() report the record as not held
  // while its name and flag are replaced.
  l.requested.store(0, std::memory_order_release);
  store_name(l, consumer);
  l.active_low.store(active_low ? 1 : 0, std::memory_order_relaxed);
  // The comparison inverts for active-low: value 1 gives 1 != 1, so physical 0; value 0 gives
  // physical 1.
  l.level.store((value != 0) != active_low ? 1 : 0, std::memory_order_release);
  // Must come last: a reader that sees this 1 also sees the flag and name stored before it.
  l.requested.store(1, std::memory_order_release);
  file_->generation.fetch_add(1, std::memory_order_acq_rel);
  return 0;
}

void state::release_line(unsigned chip, unsigned line) {
  if (line >= line_count(chip)) return;
  line_rec_t& l = file_->chips[chip].lines[line];
  int32_t me = getpid();
  if (l.owner_pid.load(std::memory_order_acquire) != me) return;
  // Cleared while the line is still ours. Once the pid is 0 another process can claim the line,
  // and a later clear would wipe out its request.
  l.requested.store(0, std::memory_order_release);
  l.owner_pid.compare_exchange_strong(me, 0, std::memory_order_acq_rel);
  file_->generation.fetch_add(1, std::memory_order_acq_rel);
}

// A stuck fault does not make this fail: the level is stored and 0 returned, but reads keep giving
// the stuck level.
int state::set_value(unsigned chip, unsigned line, int value) {
  if (line >= line_count(chip)) return EINVAL;
  line_rec_t& l = file_->chips[chip].lines[line];
  if (l.owner_pid.load(std::memory_order_acquire) != getpid()) return EPERM;
  if (l.faults.load(std::memory_order_acquire) & FAULT_SET) return EIO;
  const bool al = l.active_low.load(std::memory_order_relaxed) != 0;
  l.level.store((value != 0) != al ? 1 : 0, std::memory_order_release);
  file_->generation.fetch_add(1, std::memory_order_acq_rel);
  return 0;
}

// *value is written only on success. Stuck faults act on the physical level before inversion, so
// an active-low line stuck at 0 reads as 1.
int state::get_value(unsigned chip, unsigned line, int* value) const {
  if (line >= line_count(chip) || value == nullptr) return EINVAL;
  const line_rec_t& l = file_->chips[chip].lines[line];
  if (l.owner_pid.load(std::memory_order_acquire) != getpid()) return EPERM;
  if (l.faults.load(std::memory_order_acquire) & FAULT_READ) return EIO;
  const bool al = l.active_low.load(std::memory_order_relaxed) != 0;
  *value = (read_level(l) != 0) != al ? 1 : 0;
  return 0;
}

}  // namespace gpio_sim
}  // namespace zul
