#include "tav_shm.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "zul_paths.h"

// The library's own codes (the error header builds on this one, so they are repeated here).
namespace {

constexpr int kOk = 0;
constexpr int kBadArg = 2;
constexpr int kShmOpen = 20;
constexpr int kShmMap = 21;
constexpr int kSemInit = 22;
constexpr int kSemLock = 23;
constexpr int kQueueOpen = 27;
constexpr int kQueueIo = 28;
constexpr int kQueueFull = 29;
constexpr int kQueueEmpty = 30;

constexpr int kPendSliceMs = 100;      // one futex wait
constexpr int kPendBoundMs = 2000;     // a live holder is waited for this long
constexpr int kStuckSliceMs = 20;      // a holder already given up on is waited for this long

constexpr uint32_t kFree = 0, kHeld = 1, kContended = 2;

// An object that already exists is used only when this user or root made it and nobody
// else may write it: otherwise any local user could send commands or forge readings.
bool trusted_object(int fd, const char* kind, const std::string& name) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    std::fprintf(stderr, "%s %s: %s\n", kind, name.c_str(), std::strerror(errno));
    return false;
  }
  const unsigned mode = st.st_mode & 07777;
  const bool owner_ok = st.st_uid == geteuid() || st.st_uid == 0;
  if (owner_ok && (mode & ~0660u) == 0) return true;
  std::fprintf(stderr,
               "%s %s belongs to uid %u with mode %04o: refused (only this user's or root's, mode 0660 or "
               "tighter); if it is stale, remove it (zul_ipc_clean)\n",
               kind, name.c_str(), static_cast<unsigned>(st.st_uid), mode);
  return false;
}


uint32_t load(const uint32_t* w) { return __atomic_load_n(w, __ATOMIC_ACQUIRE); }
bool cas(uint32_t* w, uint32_t expected, uint32_t desired) {
  return __atomic_compare_exchange_n(w, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}
uint32_t exchange(uint32_t* w, uint32_t v) { return __atomic_exchange_n(w, v, __ATOMIC_ACQ_REL); }

int32_t load_pid(const int32_t* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
void store_pid(int32_t* p, int32_t v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }
bool cas_pid(int32_t* p, int32_t expected, int32_t desired) {
  return __atomic_compare_exchange_n(p, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

// Shared (not private) futex: the word lives in memory that several processes map.
long futex_wait(uint32_t* w, uint32_t val, int timeout_ms) {
  struct timespec ts {};
  ts.tv_sec = timeout_ms / 1000;
  ts.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L;
  return syscall(SYS_futex, w, FUTEX_WAIT, val, &ts, nullptr, 0);
}
void futex_wake(uint32_t* w, int n) { syscall(SYS_futex, w, FUTEX_WAKE, n, nullptr, nullptr, 0); }

// The lock's patience is real time, even while a test drives the program's clock by hand.
int64_t real_mono_ms() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// State letter and start time of a process from its main thread's stat file
// (/proc/<pid>/task/<pid>/stat: the same values as /proc/<pid>/stat, and one that an
// emulator running the process does not replace with its own); false when unreadable.
bool read_proc_stat(int32_t pid, char* state, uint64_t* start) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task/%d/stat", static_cast<int>(pid), static_cast<int>(pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  const ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  // The command name may hold spaces and parentheses: the fields follow the last ')'.
  const char* p = std::strrchr(buf, ')');
  if (p == nullptr || p[1] != ' ') return false;
  p += 2;
  *state = *p;
  // Field 22 (starttime) is the 20th field after the name.
  for (int field = 0; field < 19; ++field) {
    p = std::strchr(p, ' ');
    if (p == nullptr) return false;
    ++p;
  }
  *start = std::strtoull(p, nullptr, 10);
  return true;
}

bool process_alive(int32_t pid) { return tav_process_alive(pid); }

// getpid is a system call on every call (glibc keeps no copy), and every lock names its
// holder: the pid is kept here, and a forked child forgets it in its first moment.
std::atomic<int32_t> g_own_pid{0};

void forget_own_pid() { g_own_pid.store(0, std::memory_order_relaxed); }

// This process's start time, read once per process (a forked child reads its own).
uint64_t own_start_time() {
  static std::atomic<int32_t> cached_pid{0};
  static std::atomic<uint64_t> cached{0};
  const int32_t self = tav_own_pid();
  if (cached_pid.load(std::memory_order_acquire) != self) {
    cached.store(tav_process_start_time(self), std::memory_order_relaxed);
    cached_pid.store(self, std::memory_order_release);
  }
  return cached.load(std::memory_order_relaxed);
}

uint64_t load_start(const tav_sem_t* s) {
  const uint64_t lo = __atomic_load_n(&s->owner_start_lo, __ATOMIC_ACQUIRE);
  const uint64_t hi = __atomic_load_n(&s->owner_start_hi, __ATOMIC_ACQUIRE);
  return (hi << 32) | lo;
}
void store_start(tav_sem_t* s, uint64_t v) {
  __atomic_store_n(&s->owner_start_lo, static_cast<uint32_t>(v), __ATOMIC_RELEASE);
  __atomic_store_n(&s->owner_start_hi, static_cast<uint32_t>(v >> 32), __ATOMIC_RELEASE);
}

}  // namespace

void (*tav_sem_stuck_hook)(const tav_sem_t* slot, int32_t owner_pid) = nullptr;

int32_t tav_own_pid() {
  const int32_t known = g_own_pid.load(std::memory_order_relaxed);
  if (known != 0) return known;
  // The fork handler goes in before any pid is kept, so no child can inherit one unseen.
  static std::once_flag handler;
  std::call_once(handler, [] { pthread_atfork(nullptr, nullptr, forget_own_pid); });
  const int32_t self = static_cast<int32_t>(getpid());
  g_own_pid.store(self, std::memory_order_relaxed);
  return self;
}

bool tav_process_alive(int32_t pid) {
  if (pid <= 0) return false;
  if (kill(pid, 0) != 0 && errno == ESRCH) return false;
  char state = 0;
  uint64_t start = 0;
  // Killed but not yet reaped by its parent: it holds nothing and serves nothing any more.
  if (read_proc_stat(pid, &state, &start) && (state == 'Z' || state == 'X')) return false;
  return true;
}

uint64_t tav_process_start_time(int32_t pid) {
  char state = 0;
  uint64_t start = 0;
  if (pid <= 0 || !read_proc_stat(pid, &state, &start)) return 0;
  return start;
}

int peek_shm(const char* name, int size, void* out) {
  if (name == nullptr || out == nullptr || size <= 0) return kBadArg;
  const std::string full = zul::ipc_name(name);
  const int fd = shm_open(full.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return kShmOpen;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size != size) {
    close(fd);
    return kShmMap;
  }
  void* p = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (p == MAP_FAILED) return kShmMap;
  std::memcpy(out, p, static_cast<size_t>(size));
  munmap(p, static_cast<size_t>(size));
  return kOk;
}

int init_shm(void** addr, bool* existed, int size, const char* name) {
  if (addr == nullptr || existed == nullptr || name == nullptr || size <= 0) return kBadArg;
  const std::string full = zul::ipc_name(name);
  bool created = false;
  int fd = shm_open(full.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
  if (fd >= 0) {
    created = true;
    fchmod(fd, 0660);
  } else if (errno == EEXIST) {
    fd = shm_open(full.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0660);
  }
  if (fd < 0) {
    std::fprintf(stderr, "shm_open %s: %s\n", full.c_str(), std::strerror(errno));
    return kShmOpen;
  }
  if (!created && !trusted_object(fd, "shared area", full)) {
    close(fd);
    return kShmOpen;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    close(fd);
    return kShmMap;
  }
  // A size of 0 is an area whose creator has not sized it yet: size it ourselves.
  if (st.st_size == 0) {
    if (ftruncate(fd, size) != 0) {
      std::fprintf(stderr, "ftruncate %s: %s\n", full.c_str(), std::strerror(errno));
      close(fd);
      return kShmMap;
    }
  } else if (st.st_size != size) {
    std::fprintf(stderr, "shared area %s has %lld bytes, expected %d: left by another build? remove it (zul_ipc_clean)\n",
                 full.c_str(), static_cast<long long>(st.st_size), size);
    close(fd);
    return kShmMap;
  }
  void* p = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p == MAP_FAILED) {
    std::fprintf(stderr, "mmap %s: %s\n", full.c_str(), std::strerror(errno));
    return kShmMap;
  }
  *addr = p;
  *existed = !created;
  return kOk;
}

TAV_SEM::TAV_SEM(tav_sem_t* slot, bool create) : slot_(slot) {
  if (slot_ == nullptr) {
    status = kSemInit;
    return;
  }
  // The serving process starts with a free lock, unless a live process holds it now.
  if (create && !owner_alive(load_pid(&slot_->owner_pid))) {
    store_pid(&slot_->owner_pid, 0);
    store_start(slot_, 0);
    __atomic_store_n(&slot_->word, kFree, __ATOMIC_RELEASE);
  }
}

void TAV_SEM::set_owner() {
  store_pid(&slot_->owner_pid, tav_own_pid());
  store_start(slot_, own_start_time());
}

bool TAV_SEM::owner_alive(int32_t pid) const {
  if (!process_alive(pid)) return false;
  // A pid recorded with its start time names the same process only while the times agree.
  const uint64_t recorded = load_start(slot_);
  if (recorded == 0) return true;
  const uint64_t now = tav_process_start_time(pid);
  return now == 0 || now == recorded;
}

int TAV_SEM::tav_sem_pend() {
  if (slot_ == nullptr) return kSemInit;
  uint32_t* w = &slot_->word;
  const int32_t self = tav_own_pid();
  if (cas(w, kFree, kHeld)) {
    set_owner();
    stuck_pid_ = 0;
    return kOk;
  }
  // The holder this object gave up on still holds the lock: give up at once, so one
  // stuck lock cannot cost every caller the whole wait again.
  // A short wait first, so that a holder that merely took the lock again for one
  // copy is not mistaken for the stuck one.
  if (stuck_pid_ != 0) {
    if (load(w) != kFree) futex_wait(w, load(w), kStuckSliceMs);
    if (cas(w, kFree, kHeld)) {
      set_owner();
      stuck_pid_ = 0;
      return kOk;
    }
    if (load_pid(&slot_->owner_pid) == stuck_pid_ && load_start(slot_) == stuck_start_ && owner_alive(stuck_pid_))
      return kSemLock;
    stuck_pid_ = 0;
  }
  const int64_t start = real_mono_ms();
  for (;;) {
    // Mark the lock contended; if it was free meanwhile, we own it.
    if (exchange(w, kContended) == kFree) {
      set_owner();
      return kOk;
    }
    // EINTR and EAGAIN simply go round again.
    futex_wait(w, kContended, kPendSliceMs);
    if (real_mono_ms() - start < kPendBoundMs) continue;
    const int32_t owner = load_pid(&slot_->owner_pid);
    if (owner != 0 && owner != self && !owner_alive(owner)) {
      // The holder died inside its critical section (or its pid was reused since):
      // take the lock over. Only one waiter wins the owner field; the word stays held.
      if (cas_pid(&slot_->owner_pid, owner, self)) {
        store_start(slot_, own_start_time());
        exchange(w, kContended);
        return kOk;
      }
      continue;
    }
    if (owner == self) return kSemLock;  // would deadlock on ourselves
    if (owner == 0 && real_mono_ms() - start < 2 * kPendBoundMs) continue;
    if (owner == 0 && cas_pid(&slot_->owner_pid, 0, self)) {
      // Held for a long time with no owner recorded: its holder died between
      // taking the word and recording itself.
      store_start(slot_, own_start_time());
      exchange(w, kContended);
      return kOk;
    }
    if (owner != 0) {
      stuck_pid_ = owner;
      stuck_start_ = load_start(slot_);
      std::fprintf(stderr, "lock held by live process %d for more than %d ms: giving up on it while it holds it\n",
                   static_cast<int>(owner), kPendBoundMs);
      if (tav_sem_stuck_hook != nullptr) tav_sem_stuck_hook(slot_, owner);
    }
    return kSemLock;
  }
}

int TAV_SEM::tav_sem_post() {
  if (slot_ == nullptr) return kSemInit;
  const int32_t self = tav_own_pid();
  if (load_pid(&slot_->owner_pid) != self || load(&slot_->word) == kFree) return kSemLock;
  store_pid(&slot_->owner_pid, 0);
  store_start(slot_, 0);
  if (exchange(&slot_->word, kFree) == kContended) futex_wake(&slot_->word, 1);
  return kOk;
}

int tav_sem_pend(TAV_SEM* sem) { return sem ? sem->tav_sem_pend() : kOk; }
int tav_sem_post(TAV_SEM* sem) { return sem ? sem->tav_sem_post() : kOk; }

namespace {

long read_msg_max() {
  long v = -1;
  if (FILE* f = std::fopen("/proc/sys/fs/mqueue/msg_max", "r")) {
    if (std::fscanf(f, "%ld", &v) != 1) v = -1;
    std::fclose(f);
  }
  return v;
}

}  // namespace

TAV_QUEUE::TAV_QUEUE(const char* name, unsigned msg_size, long depth, int writer)
    : name_(zul::ipc_name(name ? name : "")), msg_size_(msg_size) {
  if (name == nullptr || msg_size == 0 || depth <= 0) {
    status = kQueueOpen;
    status_info = EINVAL;
    return;
  }
  struct mq_attr attr {};
  attr.mq_maxmsg = depth;
  attr.mq_msgsize = static_cast<long>(msg_size);
  const int mode = (writer ? O_WRONLY : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
  mq_ = mq_open(name_.c_str(), mode | O_CREAT | O_EXCL, 0660, &attr);
  if (mq_ != static_cast<mqd_t>(-1)) {
    fchmod(mq_, 0660);  // the umask must not decide who may write commands
  } else if (errno == EEXIST) {
    mq_ = mq_open(name_.c_str(), mode);
    if (mq_ != static_cast<mqd_t>(-1) && !trusted_object(mq_, "queue", name_)) {
      mq_close(mq_);
      mq_ = static_cast<mqd_t>(-1);
      status = kQueueOpen;
      status_info = EPERM;
      return;
    }
  }
  if (mq_ == static_cast<mqd_t>(-1)) {
    status = kQueueOpen;
    status_info = errno;
    if (errno == EINVAL && depth > read_msg_max()) {
      std::printf("queue %s: depth %ld exceeds fs.mqueue.msg_max (%ld); raise it: sysctl -w fs.mqueue.msg_max=64\n",
                  name_.c_str(), depth, read_msg_max());
    } else if (errno == EMFILE) {
      struct rlimit rl {};
      getrlimit(RLIMIT_MSGQUEUE, &rl);
      if (rl.rlim_cur == RLIM_INFINITY) {
        std::printf("queue %s: %s\n", name_.c_str(), std::strerror(status_info));
      } else {
        std::printf("queue %s: this user's queue-memory limit (RLIMIT_MSGQUEUE, ulimit -q) of %llu bytes is used "
                    "up; this queue needs about %ld bytes. Remove stale queues (zul_ipc_clean) or raise the limit "
                    "(root may not be allowed to)\n",
                    name_.c_str(), static_cast<unsigned long long>(rl.rlim_cur), tav_queue_bytes(depth, msg_size));
      }
    } else {
      std::printf("queue %s: %s\n", name_.c_str(), std::strerror(status_info));
    }
    std::fflush(stdout);
    return;
  }
  struct mq_attr found {};
  if (mq_getattr(mq_, &found) != 0 || found.mq_msgsize != static_cast<long>(msg_size) || found.mq_maxmsg != depth) {
    status = kQueueOpen;
    status_info = static_cast<int>(found.mq_msgsize);
    std::printf("queue %s exists with %ld-byte messages and depth %ld, expected %u and %ld: remove it (zul_ipc_clean)\n",
                name_.c_str(), static_cast<long>(found.mq_msgsize), static_cast<long>(found.mq_maxmsg), msg_size, depth);
    std::fflush(stdout);
    mq_close(mq_);
    mq_ = static_cast<mqd_t>(-1);
    return;
  }
  buf_ = new char[msg_size_];
}

TAV_QUEUE::~TAV_QUEUE() {
  if (mq_ != static_cast<mqd_t>(-1)) mq_close(mq_);
  delete[] buf_;
}

int TAV_QUEUE::write_queue(void* msg, unsigned size) {
  if (status != 0 || mq_ == static_cast<mqd_t>(-1)) return kQueueOpen;
  if (msg == nullptr || size > msg_size_) return kQueueIo;
  std::memset(buf_, 0, msg_size_);
  std::memcpy(buf_, msg, size);
  for (;;) {
    if (mq_send(mq_, buf_, msg_size_, 0) == 0) return kOk;
    if (errno == EINTR) continue;
    return errno == EAGAIN ? kQueueFull : kQueueIo;
  }
}

int TAV_QUEUE::peek() {
  if (status != 0 || mq_ == static_cast<mqd_t>(-1)) return 0;
  struct mq_attr a {};
  if (mq_getattr(mq_, &a) != 0) return 0;
  return static_cast<int>(a.mq_curmsgs);
}

int TAV_QUEUE::read_queue(void* msg, unsigned size) {
  if (status != 0 || mq_ == static_cast<mqd_t>(-1)) return kQueueOpen;
  if (msg == nullptr || size > msg_size_) return kQueueIo;
  for (;;) {
    const ssize_t n = mq_receive(mq_, buf_, msg_size_, nullptr);
    if (n >= 0) {
      if (static_cast<unsigned>(n) < size) return kQueueIo;
      std::memcpy(msg, buf_, size);
      return kOk;
    }
    if (errno == EINTR) continue;
    return errno == EAGAIN ? kQueueEmpty : kQueueIo;
  }
}

// The messages and, per message, its header and a tree node (about twelve pointers).
long tav_queue_bytes(long depth, unsigned msg_size) {
  return depth * (static_cast<long>(msg_size) + 12 * static_cast<long>(sizeof(void*)));
}

long tav_instrument_queue_bytes() {
  return tav_queue_bytes(zul::CTRL_QUEUE_DEPTH, zul::CTRL_QUEUE_MSG) + tav_queue_bytes(zul::ADC_QUEUE_DEPTH, zul::ADC_QUEUE_MSG) +
         tav_queue_bytes(zul::MODULES_QUEUE_DEPTH, zul::MODULES_QUEUE_MSG) +
         tav_queue_bytes(zul::UI_COMMAND_DEPTH, zul::UI_COMMAND_MSG) + tav_queue_bytes(zul::UI_DATA_DEPTH, zul::UI_DATA_MSG);
}

int tav_ipc_clean(const std::string& prefix) {
  int removed = 0;
  for (const char* q : {zul::CTRL_QUEUE, zul::ADC_QUEUE, zul::MODULES_QUEUE, zul::UI_COMMAND_QUEUE, zul::UI_DATA_QUEUE}) {
    if (mq_unlink(zul::ipc_name_with_prefix(prefix, q).c_str()) == 0) ++removed;
  }
  for (const char* a : {zul::MODULES_SHM, zul::ADC_SHM, zul::ERR_SHM}) {
    if (shm_unlink(zul::ipc_name_with_prefix(prefix, a).c_str()) == 0) ++removed;
  }
  return removed;
}
