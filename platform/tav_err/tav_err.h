// Error codes and the shared error store.
//
// Every program records its failures here as (source, line, code, value); the
// controller forwards them one by one to the touch screen. The store is one
// shared area holding a ring of records under one lock.
#pragma once

#include <cstdint>

#include "tav_shm.h"

// One numbering for all programs: a code recorded by any of them means the same.
enum TAV_ERR_T : int32_t {
  ERR_NONE = 0,
  ERR_GENERIC = 1,
  ERR_BAD_ARG = 2,
  ERR_FULL = 3,
  ERR_EMPTY = 4,
  ERR_GPIO_CHIP = 5,
  ERR_GPIO_OPEN = 6,
  ERR_GPIO_SET = 7,
  ERR_GPIO_MISSING = 8,
  ERR_GPIO_CONFIG = 9,
  ERR_LIB_NOT_ATTACHED = 10,  // error store not attached (library)
  ERR_PORT_CLOSED = 11,
  ERR_NO_COMMAND = 12,
  ERR_GPIO_GET = 13,
  ERR_STREAM = 15,
  ERR_FILE = 16,
  ERR_NO_DATA = 17,
  ERR_BAD_MSG = 18,
  ERR_BAD_READING = 19,
  ERR_SHM_OPEN = 20,    // shared area could not be opened (library)
  ERR_SHM_MAP = 21,     // shared area of another size, or not mappable (library)
  ERR_SEM_INIT = 22,    // lock slot missing (library)
  ERR_SEM_LOCK = 23,    // lock not taken in time or released unheld (library)
  ERR_TIMEOUT = 24,
  ERR_RANGE = 25,
  ERR_PORT_READ = 26,
  ERR_QUEUE_OPEN = 27,  // queue could not be opened or has other attributes (library)
  ERR_QUEUE_IO = 28,    // queue send or receive failed (library)
  ERR_QUEUE_SOFT_FAIL = 29,
  ERR_NOTHING_WAITING = 30,
  ERR_NO_QUEUE = 31,
  ERR_ADC_GAIN = 32,
  ERR_FLUSH = 33,
  ERR_NO_SUBSTATE = 34,
  ERR_NOT_CONSTRUCTED = 35,
  ERR_VESSEL_REQ = 36,
  ERR_HOSE_TIMEOUT = 37,
  ERR_STOPWATCH = 38,
  ERR_BAG_NOT_EMPTY = 39,
  ERR_BAG_TIMEOUT = 40,
  ERR_PUMPBACK_TIMEOUT = 41,
  ERR_SAMPLE_TIMING = 42,
  ERR_LOG_FILE = 43,
  ERR_BAG_FULL = 44,
  ERR_LOG_DIR = 45,
  ERR_SO2_SOLENOID = 46,
  ERR_DRY_FAILED = 47,
  ERR_LEAK_CHECK = 48,
  ERR_SOLENOID = 49,
  ERR_PUMP = 50,
  ERR_NO_BAG_SENSOR = 51,
  ERR_NO_VESSEL_SENSOR = 52,
  ERR_CAL_MISSING = 53,
  ERR_CAL_DUE = 54,
  ERR_CAL_PAST_DUE = 55,
  ERR_LOW_VESSEL_PRESSURE = 56,
  ERR_BAG_FILL_UNKNOWN = 57,
  ERR_PUMP_SERVICE = 58,
  ERR_PRESSURE_HIGH = 59,
  ERR_MODULE_LOST = 60,
  ERR_NO_MODULE_PRESSURE = 61,
  ERR_PUMPBACK_PRESSURE = 62,
  ERR_CFG_WRITE = 63,
  ERR_CFG_READ = 64,
  ERR_HOSE_LEAK = 65,
  ERR_O2_BATTERY = 66,
  ERR_NOT_HANDLED = 67,
  ERR_MODULE_SERVICE = 68,  // zul_mod is not running
  ERR_ADC_SERVICE = 69,     // zul_adc is not running
  ERR_STORE_RESET = 70,     // the error store's indices were impossible: emptied
};

// A record as error_get delivers it (48 bytes).
struct _tav_err_t {
  char source[32];  // recording module, NUL-terminated, at most 31 characters
  int32_t line;     // fixed number per call site
  int32_t code;     // TAV_ERR_T
  int32_t value;    // detail: slot, channel, errno or 0
  uint32_t count;   // how many times this record was saved in a row
};
static_assert(sizeof(_tav_err_t) == 48, "_tav_err_t is 48 bytes");

// Attaches this process to the shared error store (and checks its indices: a ring
// whose indices are impossible is emptied and that is recorded once, code 70 with
// the count found). Created once with new, never freed.
class TAV_ERR_SHM {
 public:
  TAV_ERR_SHM();
  TAV_ERR_SHM(const TAV_ERR_SHM&) = delete;
  TAV_ERR_SHM& operator=(const TAV_ERR_SHM&) = delete;

  int32_t reserved = 0;
  int32_t status = 0;  // 0 = attached
};

// Lock of the store; null until a TAV_ERR_SHM is attached.
extern TAV_SEM* tav_err_sem;

// Number of records the store holds before the oldest goes.
inline constexpr unsigned TAV_ERR_CAPACITY = 128;

// Adds one record. Does not lock: callers bracket it with pend/post on
// tav_err_sem (tav_err_record does that). A record equal to the newest unread
// one (source, line, code, value) raises its count instead. 10 when not attached.
int _error_save(const char* source, int line, TAV_ERR_T code, int value);

// Takes the oldest record out (locks internally); the indices are checked first, as
// on attaching. 0 delivered, 4 empty, 2 null, 10 not attached.
int error_get(_tav_err_t* out);

// Returns a record taken by error_get to the oldest position, count kept, so a
// record that could not be delivered is not lost (locks internally). 0 done,
// 3 store full (the record is dropped), 2 null, 10 not attached.
int error_put_back(const _tav_err_t* rec);

// Number of unread records (locks internally).
unsigned error_count();

// Short English text of a code; never null.
const char* get_err_str(TAV_ERR_T code);

// The one recording helper: pend, _error_save, post.
void tav_err_record(const char* source, int line, TAV_ERR_T code, int value);

// Detaches (tests only): forget the store so a new TAV_ERR_SHM can attach under another prefix.
void tav_err_detach_for_tests();
