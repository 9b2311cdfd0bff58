/*
 * Keeps fault records in a ring in shared memory, where every attached process adds to and takes
 * from the same store. Constructing a TAV_ERR_SHM maps the area and sets the store pointer and its
 * lock; until then saving only prints to standard error and taking is refused. Records enter
 * through tav_err_record, which locks around _error_save, and leave oldest first through
 * error_get; error_put_back undoes such a take. Each of these first checks the indices, because
 * the ring arithmetic relies on at most TAV_ERR_CAPACITY unread records.
 */
#include "tav_err.h"

#include <cstdio>
#include <cstring>
#include <sys/mman.h>

#include "zul_paths.h"

TAV_SEM* tav_err_sem = nullptr;

namespace {

// The store area: one lock and a ring of records. head and tail only grow;
// all zero is a valid empty store, so there is nothing to initialise.
struct err_store_t {
  tav_sem_t lock;
  uint32_t head;     // records written
  uint32_t tail;     // records taken
  // Counts both the records overwritten by newer ones and those error_put_back had to refuse.
  uint32_t dropped;  // records lost to a full ring
  uint32_t spare;
  _tav_err_t ring[TAV_ERR_CAPACITY];
};
// Lock 16 bytes, four counters 16, then 48 a record: 6176 bytes for 128 records. All processes map
// the same bytes, so programs built with different layouts would misread each other.
static_assert(sizeof(err_store_t) == 16 + 16 + 48 * TAV_ERR_CAPACITY, "error store layout");

// Null means not attached; the functions below test it before they touch the area.
err_store_t* g_store = nullptr;
// Keeps the program's store object reachable: it is made with new and never freed.
TAV_ERR_SHM* g_instance = nullptr;

// Compares at most 31 characters, the length a saved source is cut to, so a longer name still
// matches its own earlier record.
bool same_record(const _tav_err_t& r, const char* source, int line, int code, int value) {
  return r.line == line && r.code == code && r.value == value && std::strncmp(r.source, source, sizeof r.source - 1) == 0;
}

// Unsigned subtraction stays right when an index wraps: head 2 and tail 4294967295 give 3. The
// slots follow on too, as 128 divides 2^32.
uint32_t used(const err_store_t* s) {
  return __atomic_load_n(&s->head, __ATOMIC_ACQUIRE) - __atomic_load_n(&s->tail, __ATOMIC_ACQUIRE);
}

constexpr const char* SRC = "tav_err";
constexpr int L_STORE_RESET = 40;
constexpr int L_LOCK_STUCK = 50;

// Call with the lock held (or without one). Indices that claim more records than the
// ring holds come from a damaged area: serving them would hand out garbage for ever,
// so the ring is emptied and that recorded once (the count found as the value).
void check_indices(err_store_t* s) {
  const uint32_t n = used(s);
  if (n <= TAV_ERR_CAPACITY) return;
  std::fprintf(stderr, "error store indices impossible (head %u, tail %u): store emptied\n", s->head, s->tail);
  // The indices must be zero before the save below, since _error_save calls this function again;
  // it then finds 0 records and returns at once.
  __atomic_store_n(&s->head, 0u, __ATOMIC_RELEASE);
  __atomic_store_n(&s->tail, 0u, __ATOMIC_RELEASE);
  s->dropped = 0;
  // The plain save is used because the caller may already hold the lock. The count is capped so
  // that it cannot turn negative as an int.
  _error_save(SRC, L_STORE_RESET, ERR_STORE_RESET, static_cast<int>(n > INT32_MAX ? INT32_MAX : n));
}

// A lock given up on while its live holder keeps it: recorded once per holder and lock.
void on_stuck_lock(const tav_sem_t* /*slot*/, int32_t owner_pid) {
  tav_err_record(SRC, L_LOCK_STUCK, ERR_SEM_LOCK, owner_pid);
}

}  // namespace

TAV_ERR_SHM::TAV_ERR_SHM() {
  g_instance = this;
  void* addr = nullptr;
  bool existed = false;
  status = init_shm(&addr, &existed, static_cast<int>(sizeof(err_store_t)), zul::ERR_SHM);
  // The store pointer stays null here, so later saves go to standard error and return
  // ERR_LIB_NOT_ATTACHED.
  if (status != 0) return;
  g_store = static_cast<err_store_t*>(addr);
  // Every process is a client of the store's lock: a fresh area is all zero, i.e. unlocked.
  tav_err_sem = new TAV_SEM(&g_store->lock, false);
  tav_sem_stuck_hook = &on_stuck_lock;
  // The indices are checked even if the lock was not obtained, but only a lock that was taken is
  // posted.
  const bool locked = tav_sem_pend(tav_err_sem) == 0;
  check_indices(g_store);
  if (locked) tav_sem_post(tav_err_sem);
}

int _error_save(const char* source, int line, TAV_ERR_T code, int value) {
  if (source == nullptr) source = "";
  if (g_store == nullptr) {
    std::fprintf(stderr, "error (store not attached): %s:%d code %d value %d\n", source, line, static_cast<int>(code),
                 value);
    return ERR_LIB_NOT_ATTACHED;
  }
  err_store_t* s = g_store;
  check_indices(s);
  if (used(s) > 0) {
    // The newest record sits just before head. After a put-back into a fresh store head is 0 and
    // tail 4294967295; head - 1 wraps to that same number, slot 127, where the record was put.
    _tav_err_t& newest = s->ring[(s->head - 1) % TAV_ERR_CAPACITY];
    if (same_record(newest, source, line, code, value)) {
      // The count stops at its maximum instead of wrapping to 0. Only the newest record is
      // compared, so faults A, B, A make three records.
      if (newest.count != UINT32_MAX) ++newest.count;
      return ERR_NONE;
    }
  }
  // The oldest record gives way: with head 128 and tail 0, tail becomes 1 and the new record goes
  // into slot 0.
  if (used(s) >= TAV_ERR_CAPACITY) {
    __atomic_store_n(&s->tail, s->tail + 1, __ATOMIC_RELEASE);
    ++s->dropped;
  }
  _tav_err_t& r = s->ring[s->head % TAV_ERR_CAPACITY];
  // Clearing the slot removes the former record's text and leaves the last byte of source zero,
  // which strncpy alone would not do for a long name.
  std::memset(&r, 0, sizeof r);
  std::strncpy(r.source, source, sizeof r.source - 1);
  r.line = line;
  r.code = code;
  r.value = value;
  r.count = 1;
  // Head moves last, with release order, so a reader that sees the new count also sees the
  // finished record.
  __atomic_store_n(&s->head, s->head + 1, __ATOMIC_RELEASE);
  return ERR_NONE;
}

int error_get(_tav_err_t* out) {
  if (out == nullptr) return ERR_BAD_ARG;
  if (g_store == nullptr) return ERR_LIB_NOT_ATTACHED;
  const int rc = tav_sem_pend(tav_err_sem);
  if (rc != 0) return rc;
  check_indices(g_store);
  int result = ERR_EMPTY;
  if (used(g_store) > 0) {
    *out = g_store->ring[g_store->tail % TAV_ERR_CAPACITY];
    out->source[sizeof out->source - 1] = '\0';  // never trust the area's terminator
    // Tail moves only after the copy, because from then on the slot may be filled again.
    __atomic_store_n(&g_store->tail, g_store->tail + 1, __ATOMIC_RELEASE);
    result = ERR_NONE;
  }
  tav_sem_post(tav_err_sem);
  return result;
}

int error_put_back(const _tav_err_t* rec) {
  if (rec == nullptr) return ERR_BAD_ARG;
  if (g_store == nullptr) return ERR_LIB_NOT_ATTACHED;
  const int rc = tav_sem_pend(tav_err_sem);
  if (rc != 0) return rc;
  check_indices(g_store);
  int result = ERR_FULL;
  if (used(g_store) < TAV_ERR_CAPACITY) {
    // One step before the oldest: with tail 5 the record goes to index 4 and tail becomes 4, so
    // the next error_get delivers it again.
    const uint32_t slot = g_store->tail - 1;
    _tav_err_t& r = g_store->ring[slot % TAV_ERR_CAPACITY];
    r = *rec;
    r.source[sizeof r.source - 1] = '\0';
    __atomic_store_n(&g_store->tail, slot, __ATOMIC_RELEASE);
    result = ERR_NONE;
  } else {
    // Newer records have filled the ring since the take; they stay, and the returned one is
    // counted as lost.
    ++g_store->dropped;
  }
  tav_sem_post(tav_err_sem);
  return result;
}

unsigned error_count() {
  if (g_store == nullptr) return 0;
  if (tav_sem_pend(tav_err_sem) != 0) {
    // Without the lock this is only a snapshot; an impossible count is answered as 0 and the ring
    // is left as it is.
    const unsigned n = used(g_store);
    return n <= TAV_ERR_CAPACITY ? n : 0;
  }
  check_indices(g_store);
  const unsigned n = used(g_store);
  tav_sem_post(tav_err_sem);
  return n;
}

void tav_err_record(const char* source, int line, TAV_ERR_T code, int value) {
  // A failed pend does not stop the save, so a fault is still recorded while another process keeps
  // the lock; the post is then left out.
  const bool locked = tav_err_sem != nullptr && tav_sem_pend(tav_err_sem) == 0;
  _error_save(source, line, code, value);
  if (locked) tav_sem_post(tav_err_sem);
}

void tav_err_detach_for_tests() {
  // Drops this process's mapping only; the named area is not removed here.
  if (g_store != nullptr) munmap(g_store, sizeof(err_store_t));
  g_store = nullptr;
  delete tav_err_sem;
  tav_err_sem = nullptr;
  delete g_instance;
  g_instance = nullptr;
  tav_sem_stuck_hook = nullptr;
}

const char* get_err_str(TAV_ERR_T code) {
  // There is no default case, so compilers that check enum switches can point out a new code
  // without a text.
  switch (code) {
    case ERR_NONE: return "No error";
    case ERR_GENERIC: return "Request refused or operation failed";
    case ERR_BAD_ARG: return "Missing argument or index out of range";
    case ERR_FULL: return "Buffer full";
    case ERR_EMPTY: return "Nothing to take";
    case ERR_GPIO_CHIP: return "GPIO chip could not be opened";
    case ERR_GPIO_OPEN: return "GPIO line could not be opened";
    case ERR_GPIO_SET: return "GPIO line could not be driven";
    case ERR_GPIO_MISSING: return "GPIO line missing";
    case ERR_GPIO_CONFIG: return "GPIO line request failed";
    case ERR_LIB_NOT_ATTACHED: return "Error store not attached";
    case ERR_PORT_CLOSED: return "Module serial port not open";
    case ERR_NO_COMMAND: return "No such command";
    case ERR_GPIO_GET: return "GPIO line could not be read";
    case ERR_STREAM: return "Data could not be written or converted";
    case ERR_FILE: return "File could not be opened or parsed";
    case ERR_NO_DATA: return "No data";
    case ERR_BAD_MSG: return "Unknown ADC request";
    case ERR_BAD_READING: return "Bad ADC reading";
    case ERR_SHM_OPEN: return "Shared memory could not be opened";
    case ERR_SHM_MAP: return "Shared memory could not be mapped";
    case ERR_SEM_INIT: return "Lock missing";
    case ERR_SEM_LOCK: return "Lock not obtained";
    case ERR_TIMEOUT: return "No reply in time";
    case ERR_RANGE: return "Reply out of range";
    case ERR_PORT_READ: return "Console port read failed";
    case ERR_QUEUE_OPEN: return "Queue could not be opened";
    case ERR_QUEUE_IO: return "Queue transfer failed";
    case ERR_QUEUE_SOFT_FAIL: return "Queue full";
    case ERR_NOTHING_WAITING: return "Nothing waiting";
    case ERR_NO_QUEUE: return "Queue not open";
    case ERR_ADC_GAIN: return "ADC gain could not be applied";
    case ERR_FLUSH: return "Serial port could not be flushed";
    case ERR_NO_SUBSTATE: return "Unknown substate";
    case ERR_NOT_CONSTRUCTED: return "State not constructed";
    case ERR_VESSEL_REQ: return "Vessel requirement not met";
    case ERR_HOSE_TIMEOUT: return "Hose evacuation timed out";
    case ERR_STOPWATCH: return "Stopwatch not running";
    case ERR_BAG_NOT_EMPTY: return "Bag not empty";
    case ERR_BAG_TIMEOUT: return "Bag evacuation timed out";
    case ERR_PUMPBACK_TIMEOUT: return "Pump back timed out";
    case ERR_SAMPLE_TIMING: return "Sample timing error";
    case ERR_LOG_FILE: return "Log file could not be written";
    case ERR_BAG_FULL: return "Bag full";
    case ERR_LOG_DIR: return "Log folder was missing";
    case ERR_SO2_SOLENOID: return "SO2 solenoid could not be controlled";
    case ERR_DRY_FAILED: return "Drying timed out";
    case ERR_LEAK_CHECK: return "Leak check failed";
    case ERR_SOLENOID: return "Solenoid could not be switched";
    case ERR_PUMP: return "Pump could not be switched";
    case ERR_NO_BAG_SENSOR: return "Bag sensor not detected";
    case ERR_NO_VESSEL_SENSOR: return "Vessel sensor not detected";
    case ERR_CAL_MISSING: return "Calibration date missing";
    case ERR_CAL_DUE: return "Calibration almost due";
    case ERR_CAL_PAST_DUE: return "Calibration past due";
    case ERR_LOW_VESSEL_PRESSURE: return "Low vessel pressure";
    case ERR_BAG_FILL_UNKNOWN: return "Bag fill unknown";
    case ERR_PUMP_SERVICE: return "Pump service due";
    case ERR_PRESSURE_HIGH: return "Pressure above maximum";
    case ERR_MODULE_LOST: return "Module disconnected during test";
    case ERR_NO_MODULE_PRESSURE: return "No pressure at module";
    case ERR_PUMPBACK_PRESSURE: return "Vessel pressure above pump-back maximum";
    case ERR_CFG_WRITE: return "Configuration could not be written";
    case ERR_CFG_READ: return "Configuration could not be read";
    case ERR_HOSE_LEAK: return "Hose leak";
    case ERR_O2_BATTERY: return "O2 sensor battery failed";
    case ERR_NOT_HANDLED: return "Not handled";
    case ERR_MODULE_SERVICE: return "Module service not running";
    case ERR_ADC_SERVICE: return "Pressure ADC service not running";
    case ERR_STORE_RESET: return "Error store damaged: emptied";
  }
  // Reached by numbers without an enumerator, such as 14, which a code read back from a record may
  // hold.
  return "Unknown error";
}
