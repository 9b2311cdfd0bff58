/*
 * Runs the life of one module slot: each pass copies the slot's records, judges them, and lets the
 * calculator of the module's type turn them into a reading. The local data and cfg copies are the
 * shared state; nearly every query and command goes by the connected flag and type held there, so
 * answers change only when a pass or a setter changes those copies. Commands leave by two routes:
 * solenoid lines are driven directly, everything else becomes a request on the queue to zul_mod.
 * Conditions checked on every pass are mostly recorded on change only, to keep repeated faults
 * from filling the error log.
 */
#include "zul_module_ctrl.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>

#include "tav_shm.h"
#include "zul_clock.h"
#include "zul_module_calc.h"

using namespace MODULE_COMMON;

// Every entry is null until start-up code fills it.
ZUL_MODULE_CTRL* module_list[ZUL_MODULE_SLOTS] = {};

namespace {

constexpr const char* SRC = "zul_module_ctrl";

// Call sites of the error records.
enum err_line : int {
  L_UPDATE_DATA = 101,
  L_UPDATE_CFG_COPY = 111,
  L_CAL_FAULT = 121,
  L_CONFIG_UPDATED = 131,
  L_CAL_NO_MODULE = 141,
  L_ACTIVE_UNKNOWN = 151,
  L_RUN_CALC_FAIL = 161,
  L_RUN_CALC_NO_MODULE = 171,
  L_CONTAMINANT = 181,
  L_VACUUMABLE = 191,
  L_TIMING = 201,
  L_HEATER = 211,
  L_FILL_TEST = 221,
  L_SOL_MISSING = 231,
  L_SO2_READ_A = 241,
  L_SO2_READ_B = 251,
  L_NO_QUEUE = 261,
  L_WRITE = 271,
  L_CFG_OFFSET = 281,
  L_CFG_VALUE = 291,
  L_STALE = 301,
};

// 30 x 86400 s and 90 x 86400 s, both counted from the day the calibration falls due, not from the
// calibration itself.
constexpr int64_t DAYS_30_S = 2592000;
constexpr int64_t DAYS_90_S = 7776000;

// Fields of module_sens_cfg_t that the by-offset setters may change.
struct cfg_field {
  uint32_t offset;
  bool is_double;
};
// Offset and width are matched as a pair, since the type views share bytes: offset 400 (384 + 16)
// is accepted both as a 32-bit battery_good and as a double pnorm, while 388 is accepted only as
// 32-bit.
constexpr cfg_field known_cfg_fields[] = {
    {offsetof(module_sens_cfg_t, module_type), false},
    {offsetof(module_sens_cfg_t, avg_count), false},
    {offsetof(module_sens_cfg_t, avg_band), true},
    {offsetof(module_sens_cfg_t, a0), true},
    {offsetof(module_sens_cfg_t, a1), true},
    {offsetof(module_sens_cfg_t, a2), true},
    {offsetof(module_sens_cfg_t, a3), true},
    {offsetof(module_sens_cfg_t, stable_avg_count), false},
    {offsetof(module_sens_cfg_t, stable_entry_thresh), true},
    {offsetof(module_sens_cfg_t, stable_exit_thresh), true},
    // The type views overlap: word 0 is heatpin / so2_sol, the doubles are the SF6, PSI and O2 settings.
    {MODULE_CFG_OFS_SPEC + 0, false},   // heatpin, so2_sol
    {MODULE_CFG_OFS_SPEC + 4, false},   // so2_ppm
    {MODULE_CFG_OFS_SPEC + 16, false},  // battery_good
    {MODULE_CFG_OFS_SPEC + 0, true},    // pfactor, hpa2psi, o2temp_a0
    {MODULE_CFG_OFS_SPEC + 8, true},    // pthous, ohms, o2temp_a1
    {MODULE_CFG_OFS_SPEC + 16, true},   // pnorm, cnt2psi_a0
    {MODULE_CFG_OFS_SPEC + 24, true},   // psi2mbar, cnt2psi_a1
};

// Demands an exact match, because the setters write at cfg + offset without any other bound: an
// offset inside a field, or past the structure, must be refused here.
bool is_known_field(uint32_t offset, bool is_double) {
  for (const cfg_field& f : known_cfg_fields)
    if (f.offset == offset && f.is_double == is_double) return true;
  return false;
}

}  // namespace

// DC gets no calculator, so a lookup for it can never succeed. The calculators are handed this
// object's address, one reason the controller must not be copied or moved.
ZUL_MODULE_CTRL::ZUL_MODULE_CTRL(uint8_t slot_index, ZUL_GPIO* sa, ZUL_GPIO* sb, TAV_QUEUE* queue)
    : ZUL_MODULE_PARENT(slot_index, true),
      sol_a(sa),
      sol_b(sb),
      module_queue(queue),
      data_fault_(SRC, L_UPDATE_DATA),
      cfg_fault_(SRC, L_UPDATE_CFG_COPY),
      unknown_type_fault_(SRC, L_ACTIVE_UNKNOWN),
      cal_no_module_fault_(SRC, L_CAL_NO_MODULE) {
  // Until the first update_data the slot reads as unplugged.
  data.is_connected = 0;
  calculators[H2O] = std::make_unique<H2O_MODULE>(this);
  calculators[SF6] = std::make_unique<SF6_MODULE>(this);
  calculators[SO2] = std::make_unique<SO2_MODULE>(this);
  calculators[PSI] = std::make_unique<PSI_MODULE>(this);
  calculators[O2] = std::make_unique<O2_MODULE>(this);
}

// Defined here because the map owns ABSTRACT_MODULE objects through unique_ptr, and the header
// only forward-declares that class; destroying them needs the full type.
ZUL_MODULE_CTRL::~ZUL_MODULE_CTRL() = default;

bool ZUL_MODULE_CTRL::is_connected() const { return data.is_connected != 0; }

// The cast checks no range: a stored 9 stays 9 and is caught by the lookup in get_active_module.
module_t ZUL_MODULE_CTRL::module_type() const { return static_cast<module_t>(cfg.module_type); }

void ZUL_MODULE_CTRL::note_error(int line, TAV_ERR_T code, int value) { tav_err_record(SRC, line, code, value); }

// Keeps the last code, whichever call site gave it. The sequence ERR_GENERIC, ERR_GENERIC,
// ERR_NONE, ERR_GENERIC yields two records: the good pass in between arms it again.
void ZUL_MODULE_CTRL::note_calc(int line, TAV_ERR_T code) {
  if (code == last_calc_code_) return;
  last_calc_code_ = code;
  if (code != ERR_NONE) note_error(line, code, slot);
}

// ---- one pass ----------------------------------------------------------------

void ZUL_MODULE_CTRL::update_module(ZUL_STATE_T) {
  // The order matters: update_cfg needs the connected flag this step settles, and run_calc needs
  // both records. Return codes are dropped here because each step records its own failures.
  update_data();
  update_cfg();
  run_calc();
}

TAV_ERR_T ZUL_MODULE_CTRL::update_data() {
  if (server_lost) {
    // The area's record was left by a server that ended: what zul_mod shows for an unplugged module.
    data = module_sens_data_t{};
    // The next server's record starts a new watch instead of being compared with the old counter.
    refresh_.forget();
    return ERR_NONE;
  }
  const TAV_ERR_T r = static_cast<TAV_ERR_T>(copy_shm_to_local_data());
  // Called every pass: a copy that keeps failing is recorded once, until it succeeds again.
  data_fault_.note(r, slot);
  // A reading not taken under its lock, or one zul_mod has stopped refreshing (stopped,
  // stuck), is no reading: the slot reads as unplugged, as for a module that went away.
  bool fresh = r == ERR_NONE;
  if (fresh && data.is_connected != 0) {
    // Monotonic time, so setting the wall clock can neither age a reading nor keep it alive.
    fresh = refresh_.note(data.refresh_seq, zul::mono_ms());
  } else if (fresh) {
    refresh_.forget();  // an empty slot: the next module starts a new watch
  }
  if (!fresh) data = module_sens_data_t{};
  if (fresh != fresh_recorded_) {
    fresh_recorded_ = fresh;
    // A failed copy is recorded above already.
    if (!fresh && r == ERR_NONE) {
      note_error(L_STALE, ERR_NO_DATA, slot);
      std::printf("Module %u: no fresh reading from zul_mod: counts as unplugged\n", static_cast<unsigned>(slot));
      std::fflush(stdout);
    }
  }
  // Only the copy's own result: a stale record still returns ERR_NONE, so callers must look at
  // is_connected() for the verdict.
  return r;
}

TAV_ERR_T ZUL_MODULE_CTRL::update_cfg() {
  // Taken before the copy overwrites cfg.caldate, so the comparison below sees a changed date one
  // pass later.
  const std::string previous_date = get_text(cfg.caldate);
  const TAV_ERR_T r = static_cast<TAV_ERR_T>(copy_shm_to_local_cfg());
  cfg_fault_.note(r, 0);
  if (r != ERR_NONE) return r;

  if (!is_connected() || module_type() == DC) {
    cal_fault_count = 0;
    // Stays false when the slot later gets a real type, until set_ready_to_test(true) is called.
    // Merely unplugging a module of another type keeps the selection.
    if (module_type() == DC) ready_to_test = false;
    return ERR_NONE;
  }

  const TAV_ERR_T cal = check_cal_dates();
  if (cal == ERR_NONE) {
    last_cal_date = previous_date;
    last_cal_code_ = ERR_NONE;
    cal_fault_count = 0;
  } else {
    // Reported once the fault has lasted more than five passes, and again only when the
    // date text or the verdict changes (a date that falls due while connected is reported).
    if (cal_fault_count > 4 && (last_cal_date != previous_date || last_cal_code_ != cal)) {
      // The five passes that find a count of 0 to 4 stay silent; the sixth finds 5 and records.
      // Unplugging restarts the count but keeps the remembered date and verdict, so the same
      // module plugged back with the same fault is not recorded again.
      note_error(L_CAL_FAULT, cal, slot);
      last_cal_date = previous_date;
      last_cal_code_ = cal;
    }
    ++cal_fault_count;
  }

  if (ABSTRACT_MODULE* m = get_active_module()) {
    // Called on every pass, not only after a change, and before run_calc uses the calculator.
    const TAV_ERR_T u = m->config_updated(cfg.spec);
    if (u != ERR_NONE) note_error(L_CONFIG_UPDATED, u, slot);
  }
  return ERR_NONE;
}

void ZUL_MODULE_CTRL::run_calc() {
  ABSTRACT_MODULE* m = get_active_module();
  if (m) {
    const TAV_ERR_T r = m->run_calc(reading, data.spec, data_good);
    if (r != ERR_NONE) {
      // A failed calculation must not leave a value from an earlier pass, or a half-made one, on
      // show.
      reading = 0.0;
      data_good = false;
      stable = false;
    }
    note_calc(L_RUN_CALC_FAIL, r);
    stable = m->is_module_stable();
    return;
  }
  // Results of the module that was here before must not outlive it.
  reading = 0.0;
  data_good = false;
  stable = false;
  // A connected module of an unknown type; an empty or DC slot is no error.
  const bool fault = is_connected() && module_type() != DC;
  note_calc(L_RUN_CALC_NO_MODULE, fault ? ERR_GENERIC : ERR_NONE);
}

// ---- queries -------------------------------------------------------------------

ABSTRACT_MODULE* ZUL_MODULE_CTRL::get_active_module() {
  // Connection is tested first, since cfg may still hold the type of a module that has gone. The
  // returned pointer belongs to the calculators map: callers must not delete it, and should ask
  // again after each pass, as another type may be active by then.
  if (!is_connected() || module_type() == DC) return nullptr;
  auto it = calculators.find(module_type());
  if (it == calculators.end()) {
    // Type 7, for example, is recorded with value 7 and gives null; run_calc then treats the slot
    // as a fault, not as empty.
    unknown_type_fault_.note(ERR_GENERIC, static_cast<int>(cfg.module_type));
    return nullptr;
  }
  unknown_type_fault_.note(ERR_NONE, 0);
  return it->second.get();
}

TAV_ERR_T ZUL_MODULE_CTRL::get_module_data(module_sens_data_t* out) {
  if (!out) return ERR_GENERIC;
  std::memcpy(out, &data, sizeof data);
  return ERR_NONE;
}

std::string ZUL_MODULE_CTRL::get_type_as_string() { return module_type_name(cfg.module_type); }
std::string ZUL_MODULE_CTRL::get_sn() { return get_text(cfg.sn); }
std::string ZUL_MODULE_CTRL::get_version() { return get_text(cfg.version); }
std::string ZUL_MODULE_CTRL::get_caldate() { return get_text(cfg.caldate); }

bool ZUL_MODULE_CTRL::get_is_contaminant() {
  if (ABSTRACT_MODULE* m = get_active_module()) return m->get_is_contaminant();
  note_error(L_CONTAMINANT, ERR_GENERIC, slot);
  return false;
}

bool ZUL_MODULE_CTRL::get_is_vacuumable() {
  if (ABSTRACT_MODULE* m = get_active_module()) return m->get_is_vacuumable();
  note_error(L_VACUUMABLE, ERR_GENERIC, slot);
  return false;
}

// Takes the getter as a member pointer so that all the timing queries share one null check. A
// caller that must tell a missing module from a timing of 0 has to check get_active_module itself.
uint32_t ZUL_MODULE_CTRL::timing(uint32_t (ABSTRACT_MODULE::*get)()) {
  if (ABSTRACT_MODULE* m = get_active_module()) return (m->*get)();
  note_error(L_TIMING, ERR_BAD_ARG, slot);
  return 0;
}

uint32_t ZUL_MODULE_CTRL::get_data_gather_tmout() { return timing(&ABSTRACT_MODULE::get_data_gather_tmout); }
uint32_t ZUL_MODULE_CTRL::get_min_stability_runtime() { return timing(&ABSTRACT_MODULE::get_min_stability_runtime); }
uint32_t ZUL_MODULE_CTRL::get_max_stability_runtime() { return timing(&ABSTRACT_MODULE::get_max_stability_runtime); }
uint32_t ZUL_MODULE_CTRL::get_max_runtime() { return timing(&ABSTRACT_MODULE::get_max_runtime); }
uint32_t ZUL_MODULE_CTRL::get_max_flowtime() { return timing(&ABSTRACT_MODULE::get_max_flowtime); }

uint32_t ZUL_MODULE_CTRL::get_heater_runtime() {
  if (module_type() == H2O) {
    // dynamic_cast of a null pointer gives null, so an unplugged slot whose cfg still says H2O
    // falls through to the error below.
    if (auto* h = dynamic_cast<H2O_MODULE*>(get_active_module())) return h->get_heat_before_tm();
  }
  note_error(L_HEATER, ERR_GENERIC, 0);
  return 0;
}

unsigned ZUL_MODULE_CTRL::cal_conversions = 0;

int64_t ZUL_MODULE_CTRL::cal_date_start(const std::string& text) {
  // Six digits, year month day, read as local midnight; -1 when it is not such a date.
  bool parsed = text.size() == 6;
  // Checked digit by digit because strptime alone is more lenient, for instance about blanks.
  for (char c : text) parsed = parsed && std::isdigit(static_cast<unsigned char>(c));
  if (!parsed) return -1;
  struct tm tmv;
  // strptime sets only what it parses; the zeroed hour, minute and second make the result
  // midnight. "240315" becomes 15 March 2024, 00:00 local time.
  std::memset(&tmv, 0, sizeof tmv);
  const char* end = strptime(text.c_str(), "%y%m%d", &tmv);
  if (!end || *end != '\0') return -1;
  return static_cast<int64_t>(mktime(&tmv));
}

TAV_ERR_T ZUL_MODULE_CTRL::check_cal_dates() {
  // Wall time, since the result is compared with a calendar date.
  const int64_t now = static_cast<int64_t>(zul::wall_time());
  const std::string text = get_text(cfg.caldate);

  // mktime reads the time zone each time, and this runs for every slot on every pass: the
  // date is converted when its text changes, and once a day (a new zone takes effect then).
  const int64_t day = now / 86400;
  // cal_day_ starts at INT64_MIN, so the first call always converts.
  if (text != cal_text_ || day != cal_day_) {
    cal_text_ = text;
    cal_day_ = day;
    cal_start_ = cal_date_start(text);
    ++cal_conversions;
  }

  ABSTRACT_MODULE* m = get_active_module();
  // True for a connected DC slot too; update_cfg returns before calling this for DC, so there it
  // means an unknown type.
  const bool no_calc = !m && is_connected();
  // Checked every pass: a connected module without a calculation is recorded once.
  cal_no_module_fault_.note(no_calc ? ERR_GENERIC : ERR_NONE, slot);
  if (!m) return no_calc ? ERR_GENERIC : ERR_NONE;
  const int64_t t = cal_start_;
  // Covers the -1 of an unreadable date as well as a failed mktime.
  if (t <= 0) return ERR_CAL_MISSING;
  if (now < t) return ERR_NONE;
  const int64_t due = t + static_cast<int64_t>(m->get_cal_length_seconds());
  // The longer limit is tested first, or it would never be reached. With a calibration length of
  // 100 days, day 129 gives ERR_NONE, day 130 ERR_CAL_DUE and day 190 ERR_CAL_PAST_DUE. A start
  // date in the future has already passed as good.
  if (now >= due + DAYS_90_S) return ERR_CAL_PAST_DUE;
  if (now >= due + DAYS_30_S) return ERR_CAL_DUE;
  return ERR_NONE;
}

// Non-template half of fill_test_data: the header cannot call the calculator, whose class is
// incomplete there. The module is checked before anything is written, so on false the output is
// untouched.
bool ZUL_MODULE_CTRL::get_static_test_data(static_test_data& out) {
  ABSTRACT_MODULE* m = get_active_module();
  if (!m) {
    note_error(L_FILL_TEST, ERR_BAD_ARG, slot);
    return false;
  }
  out.channel = slot;
  out.module_type = cfg.module_type;
  std::memcpy(out.sn, cfg.sn, sizeof out.sn);
  get_cfg(&out.cfg);
  out.min_threshold = m->get_min_threshold();
  out.max_threshold = m->get_max_threshold();
  out.stddev_threshold = m->get_stability_threshold();
  out.max_runtime = m->get_max_runtime();
  return true;
}

void ZUL_MODULE_CTRL::set_ready_to_test(bool ready) {
  // Ignores false as well as true; update_cfg already holds the flag at false for DC.
  if (module_type() == DC) return;
  ready_to_test = ready;
}

// ---- solenoids -----------------------------------------------------------------

TAV_ERR_T ZUL_MODULE_CTRL::openSA() { return module_ctrl_solenoid(sol_a, GPIO_STATE_ON); }
TAV_ERR_T ZUL_MODULE_CTRL::closeSA() { return module_ctrl_solenoid(sol_a, GPIO_STATE_OFF); }
TAV_ERR_T ZUL_MODULE_CTRL::openSB() { return module_ctrl_solenoid(sol_b, GPIO_STATE_ON); }
TAV_ERR_T ZUL_MODULE_CTRL::closeSB() { return module_ctrl_solenoid(sol_b, GPIO_STATE_OFF); }

TAV_ERR_T ZUL_MODULE_CTRL::module_ctrl_solenoid(ZUL_GPIO* line, ZUL_GPIO_STATE state) {
  if (!line) {
    // Carries slot + 1, where the other slot records carry the slot itself.
    note_error(L_SOL_MISSING, ERR_GPIO_MISSING, slot + 1);
    return ERR_GPIO_MISSING;
  }
  // The interlock sees the valve states from before this change.
  if (module_type() == SO2) check_so2_solenoid();
  return static_cast<TAV_ERR_T>(line->set_state(state));
}

TAV_ERR_T ZUL_MODULE_CTRL::check_so2_solenoid() {
  // Both lines are needed to judge the state; with one missing, no request is sent.
  if (!sol_a || !sol_b) return ERR_GENERIC;
  int a = 0, b = 0;
  const int ra = sol_a->get_state(&a);
  if (ra != 0) note_error(L_SO2_READ_A, static_cast<TAV_ERR_T>(ra), slot);
  const int rb = sol_b->get_state(&b);
  if (rb != 0) note_error(L_SO2_READ_B, static_cast<TAV_ERR_T>(rb), slot);
  // Both lines are read before deciding, so each failure gets its record. A state that cannot be
  // read counts as open, hence the close; the caller gets ERR_SO2_SOLENOID whatever the close
  // returned.
  if (ra != 0 || rb != 0) {
    close_so2_solenoid();
    return ERR_SO2_SOLENOID;
  }
  // SA open and SB closed (1, 0) requests so2_sol 1; both closed (0, 0) requests 0.
  if (a != 0 || b != 0) return close_so2_solenoid();
  return open_so2_solenoid();
}

TAV_ERR_T ZUL_MODULE_CTRL::set_so2_solenoid(uint32_t value) {
  if (cfg.spec.so2.so2_sol == value) return ERR_NONE;
  // Changed locally before sending, because send_req_cfg sends the whole local cfg. It also makes
  // a repeated call a no-op while the local copy holds the value.
  cfg.spec.so2.so2_sol = value;
  return send_req_cfg(MODULE_CFG_OFS_SPEC);
}

TAV_ERR_T ZUL_MODULE_CTRL::open_so2_solenoid() { return set_so2_solenoid(0); }
TAV_ERR_T ZUL_MODULE_CTRL::close_so2_solenoid() { return set_so2_solenoid(1); }

TAV_ERR_T ZUL_MODULE_CTRL::set_heatpin(bool on) {
  // More than a convenience: heatpin shares word 0 of the type settings with so2_sol, so writing
  // it for an SO2 module would move that module's solenoid.
  if (module_type() != H2O) return ERR_NONE;
  const uint32_t value = on ? 1 : 0;
  if (cfg.spec.h2o.heatpin == value) return ERR_NONE;
  cfg.spec.h2o.heatpin = value;
  return send_req_cfg(MODULE_CFG_OFS_SPEC);
}

// ---- requests to zul_mod -------------------------------------------------------------

TAV_ERR_T ZUL_MODULE_CTRL::send_request(ZUL_MODULE_REQ& req) {
  if (!module_queue) {
    note_error(L_NO_QUEUE, ERR_NO_QUEUE, 0);
    return ERR_NO_QUEUE;
  }
  // Stamped here for every kind of request, so the builders below leave it unset.
  req.slot = slot;
  const TAV_ERR_T r = static_cast<TAV_ERR_T>(module_queue->write_queue(&req, sizeof req));
  if (r != ERR_NONE) note_error(L_WRITE, r, slot);
  return r;
}

TAV_ERR_T ZUL_MODULE_CTRL::send_req_cfg(uint32_t offset) {
  // Value-initialised, so fields this kind of request does not use go out as zero.
  ZUL_MODULE_REQ req{};
  req.kind = QUEUE_REQ_CFG_UPDATE;
  // The whole configuration travels; field_offset tells which field the request is about.
  req.cfg = cfg;
  req.field_offset = offset;
  return send_request(req);
}

void ZUL_MODULE_CTRL::send_passthrough(const std::string& text) {
  ZUL_MODULE_REQ req{};
  req.kind = QUEUE_REQ_PASSTHROUGH;
  set_text(req.passthrough, text);
  // The result is dropped: a failure shows only in the error record.
  send_request(req);
}

TAV_ERR_T ZUL_MODULE_CTRL::send_reset_avg() {
  ZUL_MODULE_REQ req{};
  req.kind = QUEUE_REQ_RESET_AVG;
  return send_request(req);
}

TAV_ERR_T ZUL_MODULE_CTRL::set_test_led(bool on) {
  ZUL_MODULE_REQ req{};
  req.kind = QUEUE_REQ_TEST_LED;
  req.led = on ? 1 : 0;
  return send_request(req);
}

TAV_ERR_T ZUL_MODULE_CTRL::set_fault_led(bool on) {
  ZUL_MODULE_REQ req{};
  req.kind = QUEUE_REQ_FAULT_LED;
  req.led = on ? 1 : 0;
  return send_request(req);
}

// ---- setters -------------------------------------------------------------------

TAV_ERR_T ZUL_MODULE_CTRL::set_sn(const std::string& sn) {
  // Kept terminated: zul_mod and every reader may treat the field as a C string.
  set_text(cfg.sn, sn);
  return send_req_cfg(MODULE_CFG_OFS_SN);
}

TAV_ERR_T ZUL_MODULE_CTRL::set_caldate(const std::string& caldate) {
  set_text(cfg.caldate, caldate);
  return send_req_cfg(MODULE_CFG_OFS_CALDATE);
}

TAV_ERR_T ZUL_MODULE_CTRL::set_module_type(const std::string& name) {
  module_t t = DC;
  // An unknown name is not refused: it turns the slot to DC at once in the local copy, so
  // get_active_module gives null from here on.
  if (!module_type_from_name(name, &t)) t = DC;
  cfg.module_type = t;
  return send_req_cfg(MODULE_CFG_OFS_TYPE);
}

TAV_ERR_T ZUL_MODULE_CTRL::set_cfg_uint32(uint32_t value, uint32_t offset) {
  if (!is_known_field(offset, false)) {
    note_error(L_CFG_OFFSET, ERR_BAD_ARG, static_cast<int>(offset));
    return ERR_BAD_ARG;
  }
  // memcpy instead of a cast pointer avoids alignment and aliasing trouble. The module type is not
  // consulted: offset 384 sets heatpin or so2_sol, whichever the module reads there, and the
  // request goes out even if the value is unchanged.
  std::memcpy(reinterpret_cast<unsigned char*>(&cfg) + offset, &value, sizeof value);
  return send_req_cfg(offset);
}

TAV_ERR_T ZUL_MODULE_CTRL::set_cfg_double(double value, uint32_t offset) {
  // Both checks come before the write, so a refused call leaves cfg as it was and sends nothing.
  if (!is_known_field(offset, true)) {
    note_error(L_CFG_OFFSET, ERR_BAD_ARG, static_cast<int>(offset));
    return ERR_BAD_ARG;
  }
  // NaN or infinity would reach the module as "nan"/"inf" and its stored configuration.
  if (!std::isfinite(value)) {
    note_error(L_CFG_VALUE, ERR_GENERIC, slot);
    return ERR_GENERIC;
  }
  std::memcpy(reinterpret_cast<unsigned char*>(&cfg) + offset, &value, sizeof value);
  return send_req_cfg(offset);
}
