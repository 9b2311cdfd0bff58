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
  uint32_t spare[2];
};
static_assert(sizeof(tav_sem_t) == 16, "lock slots are 16 bytes");

// Maps the named area of size bytes, creating it zero-filled (mode 0660) when
// absent. *existed tells whether it was there before. An existing area of
// another nonzero size is refused (21) and never mapped. 0 or a TAV_ERR_T code.
int init_shm(void** addr, bool* existed, int size, const char* name);

// A lock inside a shared area. The serving process passes create = true (the
// slot is reset unless a live process holds it), clients false.
class TAV_SEM {
 public:
  TAV_SEM(tav_sem_t* slot, bool create);
  TAV_SEM(const TAV_SEM&) = delete;
  TAV_SEM& operator=(const TAV_SEM&) = delete;

  // Takes the lock. Retries after signals, waits in slices of 100 ms, takes
  // over a lock whose holder died, gives up with 23 after about 2 s of a live holder.
  int tav_sem_pend();
  // Releases the lock; 23 when this process does not hold it.
  int tav_sem_post();

  int status = 0;  // 0 ready, 22 no slot

 private:
  tav_sem_t* slot_;
};

// Null-safe forms: a null lock counts as taken and released.
int tav_sem_pend(TAV_SEM* sem);
int tav_sem_post(TAV_SEM* sem);

// A named queue of fixed-size messages, opened for sending (writer 1) or
// receiving (0); either side may start first. Never blocks.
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

// Removes the queues and areas of the system for a prefix; returns how many were removed.
int tav_ipc_clean(const std::string& prefix);
