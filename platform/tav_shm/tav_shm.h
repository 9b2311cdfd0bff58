// Queues, shared areas and their locks.
//
// Names pass through zul::ipc_name (ZUL_IPC_PREFIX). Queues are POSIX message
// queues opened non-blocking; areas are POSIX shared memory; locks are 16-byte
// process-shared futex words that live inside the areas, so every area has the
// same layout on the 32-bit board and on a 64-bit build machine.
#pragma once

#include <cstdint>
#include <mqueue.h>
#include <string>

// The lock slot inside a shared area. All zero means unlocked.
struct tav_sem_t {
  uint32_t word;       // 0 free, 1 held, 2 held with waiters
  int32_t owner_pid;   // holder, 0 when free
  // The holder's start time (clock ticks after boot, split in halves), so that a
  // holder that died and whose pid now names another process is told apart.
  uint32_t owner_start_lo;
  uint32_t owner_start_hi;
};
static_assert(sizeof(tav_sem_t) == 16, "lock slots are 16 bytes");

// Maps the named area of size bytes, creating it zero-filled (mode 0660) when
// absent. *existed tells whether it was there before. An existing area of
// another nonzero size is refused (21) and never mapped; one owned by another
// user (not root) or open beyond 0660 is refused (20). 0 or a TAV_ERR_T code.
int init_shm(void** addr, bool* existed, int size, const char* name);

// A lock inside a shared area. The serving process passes create = true (the
// slot is reset unless a live process holds it), clients false.
class TAV_SEM {
 public:
  TAV_SEM(tav_sem_t* slot, bool create);
  TAV_SEM(const TAV_SEM&) = delete;
  TAV_SEM& operator=(const TAV_SEM&) = delete;

  // Takes the lock. Retries after signals, waits in slices of 100 ms, takes
  // over a lock whose holder died (also when its pid now names another process),
  // gives up with 23 after about 2 s of a live holder. Once given up on a holder,
  // later pends give up at once while that same holder keeps the lock.
  int tav_sem_pend();
  // Releases the lock; 23 when this process does not hold it.
  int tav_sem_post();

  int status = 0;  // 0 ready, 22 no slot

 private:
  // Records this process as the holder.
  void set_owner();
  // The recorded holder is still the live process that took the lock.
  bool owner_alive(int32_t pid) const;

  tav_sem_t* slot_;
  // The holder a pend last gave up on (pid and start time); 0: none.
  int32_t stuck_pid_ = 0;
  uint64_t stuck_start_ = 0;
};

// Called once when a pend gives up on a live holder (the lock's slot and the holder's
// pid); the error store installs one that records it. Null: nothing is called.
extern void (*tav_sem_stuck_hook)(const tav_sem_t* slot, int32_t owner_pid);

// Null-safe forms: a null lock counts as taken and released.
int tav_sem_pend(TAV_SEM* sem);
int tav_sem_post(TAV_SEM* sem);

// A named queue of fixed-size messages, opened for sending (writer 1) or
// receiving (0); either side may start first. Never blocks. An existing queue
// owned by another user (not root) or open beyond 0660 is refused (27, EPERM).
class TAV_QUEUE {
 public:
  TAV_QUEUE(const char* name, unsigned msg_size, long depth, int writer);
  ~TAV_QUEUE();
  TAV_QUEUE(const TAV_QUEUE&) = delete;
  TAV_QUEUE& operator=(const TAV_QUEUE&) = delete;

  // Sends one message (shorter ones are zero-padded). 0 sent, 29 full, 27 not
  // open, 28 failed or too long.
  int write_queue(void* msg, unsigned size);
  // Number of messages waiting (0 on failure).
  int peek();
  // Takes the oldest message. 0 done, 30 nothing waiting, 27 not open, 28 failed.
  int read_queue(void* msg, unsigned size);

  int status = 0;       // 0 open, else a TAV_ERR_T code
  int status_info = 0;  // errno or the size found, recorded as the error's value

 private:
  std::string name_;
  unsigned msg_size_;
  mqd_t mq_ = static_cast<mqd_t>(-1);
  char* buf_ = nullptr;
};

// True when pid names a running process (one that has ended but is not reaped yet counts as ended).
bool tav_process_alive(int32_t pid);
// Start time of process pid in clock ticks after boot; 0 when it is not running or unknown.
uint64_t tav_process_start_time(int32_t pid);
// This process's pid without a system call: read once, and again in the child after a
// fork() (a child of a raw clone or vfork that runs our code before exec is not covered).
int32_t tav_own_pid();
// Copies the whole existing area of size bytes into out without creating it or
// keeping it mapped. 0, 20 when the area does not exist, 21 when it has another size.
int peek_shm(const char* name, int size, void* out);

// Removes the queues and areas of the system for a prefix; returns how many were removed.
int tav_ipc_clean(const std::string& prefix);

// Bytes the kernel charges against RLIMIT_MSGQUEUE for one queue (an estimate from above).
long tav_queue_bytes(long depth, unsigned msg_size);
// The same for the five queues of one instrument.
long tav_instrument_queue_bytes();
