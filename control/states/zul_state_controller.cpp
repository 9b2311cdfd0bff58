#include "zul_state_controller.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>

#include "ctrl_gpio.h"
#include "idle.h"
#include "state_calc_env.h"
#include "zul_adc_controller.h"
#include "zul_clock.h"
#include "zul_ctrl.h"
#include "zul_module_ctrl.h"

namespace {

constexpr const char* SRC = "zul_state_controller";

// Registered accessors of the state singletons, by ZUL_STATE_T. IDLE is built in; the
// function states are added by register_function_states (and tests plug their own in).
ZUL_STATE* idle_getter() { return IDLE::getInstance(); }
ZUL_STATE_CONTROLLER::state_getter_t state_getters[ZUL_STATE_COUNT] = {&idle_getter};

// Names and record lines of the controller's lines, in the order they are looked up.
struct line_lookup_t {
  const char* name;
  int record_line;
};
constexpr line_lookup_t kPumpLookup = {"PP", 40};
constexpr line_lookup_t kSolLookups[ZUL_CTRL_SOLENOIDS] = {
    {"PUMP_SOL", 43}, {"BAG_SOL", 46}, {"ATM_SOL", 49},  {"CV_SOL", 52},
    {"INLET_SOL", 55}, {"BYPASSA", 58}, {"BYPASSB", 61}, {"BYPASS_SOL", 64},
};

// Line orders of the valve groups after the module slots.
constexpr ctrl_sol_t kOpenAllOrder[] = {SOL_PUMP, SOL_BAG, SOL_ATM_VENT, SOL_CV, SOL_INLET, SOL_BYPASSA, SOL_BYPASSB,
                                        SOL_BYPASS};
constexpr ctrl_sol_t kCloseAllOrder[] = {SOL_PUMP, SOL_INLET, SOL_BYPASSA, SOL_BYPASSB, SOL_BAG, SOL_ATM_VENT, SOL_CV,
                                         SOL_BYPASS};
constexpr ctrl_sol_t kCloseExceptBagOrder[] = {SOL_PUMP, SOL_INLET, SOL_BYPASSA, SOL_BYPASSB, SOL_ATM_VENT, SOL_CV,
                                               SOL_BYPASS};
constexpr ctrl_sol_t kBypassOrder[] = {SOL_BYPASSA, SOL_BYPASSB, SOL_BYPASS};
constexpr ctrl_sol_t kCvOrder[] = {SOL_CV, SOL_PUMP};

// First record line of each group: slot A/B failures, a missing slot, then one per line.
constexpr int L_OPEN_ALL = 700;
constexpr int L_CLOSE_ALL = 730;
constexpr int L_CLOSE_EXCEPT_BAG = 760;
constexpr int L_MODULE_SOLS = 790;
constexpr int L_VACUUMABLE = 810;
constexpr int L_BYPASS = 820;
constexpr int L_CV = 830;
constexpr int L_TRY_SOL = 840;

// Faults that persist pass after pass are recorded when they appear or change.
change_recorder rec_missing_state{SRC, 173};
change_recorder rec_run{SRC, 178};
change_recorder rec_no_bag_line{SRC, 130};
change_recorder rec_bag_read{SRC, 138};
uint32_t missing_slot_recorded = 0;  // bit per slot whose missing controller was recorded

// The states that lower the pressure themselves and so run on at the pressure limit.
bool spared_by_pressure_limit(unsigned s) { return s == EVAC_HOSE || s == EVAC_BAG || s == PUMP_BACK; }

bool counts_bag_fill(ZUL_STATE_T s) { return s == IDLE || s == RUN_SAMPLES || s == ZERO_SF6; }

bool line_is_on(ZUL_GPIO* line) {
  int v = 0;
  return line != nullptr && line->get_state(&v) == 0 && v == GPIO_STATE_ON;
}

// Off for sure: a line whose level cannot be read might be open. A missing line cannot be driven.
bool line_is_off(ZUL_GPIO* line) {
  int v = 0;
  return line == nullptr || (line->get_state(&v) == 0 && v == GPIO_STATE_OFF);
}

TAV_ERR_T first_failure(TAV_ERR_T sofar, TAV_ERR_T r) { return sofar != ERR_NONE ? sofar : r; }

// A valve or the pump that keeps failing is met again on every pass while IDLE retries
// its settle step: each record site (per slot) records when its fault appears or changes.
void note_line(int line, TAV_ERR_T code, int value, unsigned slot = 0) {
  static std::map<std::pair<int, unsigned>, change_recorder> sites;
  sites.try_emplace({line, slot}, SRC, line).first->second.note(code, value);
}

}  // namespace

ZUL_STATE_CONTROLLER* ZUL_STATE_CONTROLLER::getInstance() {
  static ZUL_STATE_CONTROLLER* instance = new ZUL_STATE_CONTROLLER();
  return instance;
}

void ZUL_STATE_CONTROLLER::register_state(ZUL_STATE_T s, state_getter_t getter) {
  if (s < ZUL_STATE_COUNT) state_getters[s] = getter;
}

ZUL_STATE_CONTROLLER::ZUL_STATE_CONTROLLER() {
  adc_controller = ZUL_ADC_CONTROLLER::getInstance();
  TAV_ERR_T err = ERR_NONE;
  // A missing line disables every state (construct_err), so none drives a half-present gas path.
  pump = get_gpio(kPumpLookup.name, &err);
  if (pump == nullptr) {
    tav_err_record(SRC, kPumpLookup.record_line, err, 0);
    gpio_err = err;
  }
  for (unsigned i = 0; i < ZUL_CTRL_SOLENOIDS; ++i) {
    solenoids[i] = get_gpio(kSolLookups[i].name, &err);
    if (solenoids[i] == nullptr) {
      tav_err_record(SRC, kSolLookups[i].record_line, err, 0);
      gpio_err = err;
    }
  }
  config = ZUL_CTRL::getInstance();
  stopwatch_start(&bag_fill_timer_);
  install_state_calc_env(this);
}

ZUL_STATE* ZUL_STATE_CONTROLLER::get_state(ZUL_STATE_T s) const { return s < ZUL_STATE_COUNT ? states[s] : nullptr; }

void ZUL_STATE_CONTROLLER::set_state(ZUL_STATE_T s, ZUL_STATE* state) {
  if (s < ZUL_STATE_COUNT) states[s] = state;
}

ZUL_MODULE_CTRL* ZUL_STATE_CONTROLLER::module_at(unsigned slot) {
  return slot < ZUL_MODULE_SLOTS ? module_list[slot] : nullptr;
}

uint32_t ZUL_STATE_CONTROLLER::get_state_elapsed_ms() const {
  uint32_t ms = 0;
  stopwatch_elapsed_ms(&state_clock, &ms);
  return ms;
}

ZUL_STATE_T ZUL_STATE_CONTROLLER::init() {
  for (unsigned s = 0; s < ZUL_STATE_COUNT; ++s) {
    // Each state goes to its own number, whatever order the states are built in.
    if (states[s] == nullptr && state_getters[s] != nullptr) states[s] = state_getters[s]();
    if (states[s] != nullptr && states[s]->construct_err != ERR_NONE)
      tav_err_record(SRC, 93, states[s]->construct_err, static_cast<int>(s));
  }
  cur_state = enter_state(IDLE, false, false);
  // cur_state is already IDLE, so the transition above is no change: enter IDLE for real,
  // so its clock and heater reset run at start-up too.
  if (cur_state == IDLE && states[IDLE] != nullptr) {
    stopwatch_start(&state_clock);
    const TAV_ERR_T r = states[IDLE]->enter();
    if (r != ERR_NONE) tav_err_record(SRC, 302, r, IDLE);
  }
  return cur_state;
}

TAV_ERR_T ZUL_STATE_CONTROLLER::try_set_next_state(unsigned s) {
  if (s >= ZUL_STATE_COUNT) return ERR_GENERIC;
  if (pressure_limit && !spared_by_pressure_limit(s)) {
    tav_err_record(SRC, 196, ERR_BAG_FULL, static_cast<int>(s));
    return ERR_BAG_FULL;
  }
  if (s != cur_state && (s == IDLE || cur_state == IDLE)) next_state = static_cast<ZUL_STATE_T>(s);
  return ERR_NONE;
}

void ZUL_STATE_CONTROLLER::run_machinations() {
  ZUL_STATE* state = get_state(cur_state);
  if (state == nullptr) {
    rec_missing_state.note(ERR_BAD_ARG, static_cast<int>(cur_state));
    return;
  }
  rec_missing_state.note(ERR_NONE, 0);
  bool done = false;
  const TAV_ERR_T r = state->run(&done);
  rec_run.note(r, static_cast<int>(cur_state));
  if (done) cur_state = enter_state(next_state, r != ERR_NONE, false);
}

void ZUL_STATE_CONTROLLER::run_pass() {
  update_bag_fill();
  run_machinations();
}

void ZUL_STATE_CONTROLLER::copy_cfg_to_states() {
  state_cfg = config->cfg.state_cfg;
  for (ZUL_STATE* s : states)
    if (s != nullptr) s->state_cfg = state_cfg;
}

ZUL_STATE_T ZUL_STATE_CONTROLLER::fail_to_idle(int line_cancel, int line_enter) {
  next_state = IDLE;
  if (ZUL_STATE* running = get_state(cur_state)) {
    const TAV_ERR_T r = running->cancel_state();
    if (r != ERR_NONE) tav_err_record(SRC, line_cancel, r, 0);
  }
  if (states[IDLE] == nullptr) {
    tav_err_record(SRC, 250, ERR_BAD_ARG, IDLE);
  } else {
    const TAV_ERR_T r = states[IDLE]->enter();
    if (r != ERR_NONE) tav_err_record(SRC, line_enter, r, 0);
  }
  prev_state = cur_state;
  cur_state = IDLE;
  return IDLE;
}

ZUL_STATE_T ZUL_STATE_CONTROLLER::enter_state(ZUL_STATE_T target, bool failed, bool cancelled) {
  for (;;) {
    // The states always run on the newest configuration.
    copy_cfg_to_states();
    if (cur_state == target) return cur_state;
    // Every transition passes through IDLE.
    if (cur_state != IDLE && target != IDLE) return cur_state;
    if (get_state(target) == nullptr) {
      tav_err_record(SRC, 250, ERR_BAD_ARG, static_cast<int>(target));
      // The request is answered: IDLE would otherwise offer it again on every pass.
      if (next_state == target) next_state = IDLE;
      if (target == IDLE) {
        cur_state = IDLE;
        return IDLE;
      }
      target = IDLE;
      failed = false;
      cancelled = false;
      continue;
    }
    next_state = target;
    if (failed) return fail_to_idle(268, 270);
    if (cancelled && target == IDLE) return fail_to_idle(281, 283);

    ZUL_STATE* running = get_state(cur_state);
    if (running != nullptr) {
      running->set_state_results(false);
      // A state that has not completed is left only by failure or cancel.
      if (!running->completed) return cur_state;
    }
    stopwatch_stop(&state_clock);
    stopwatch_start(&state_clock);
    const TAV_ERR_T r = states[target]->enter();
    if (r == ERR_NONE) {
      prev_state = cur_state;
      cur_state = target;
      next_state = IDLE;
      std::printf("Entering a new state %s\n", state_name(target));
      return target;
    }
    tav_err_record(SRC, 302, r, static_cast<int>(target));
    if (target == IDLE) {
      prev_state = cur_state;
      cur_state = IDLE;
      next_state = IDLE;
      std::printf("Entering a new state %s\n", state_name(IDLE));
      return IDLE;
    }
    // The refused state keeps its code, so its results and the UI show why it did not run.
    states[target]->result = r;
    cur_state = target;
    target = IDLE;
    failed = true;
  }
}

TAV_ERR_T ZUL_STATE_CONTROLLER::cancel() {
  std::printf("Calling cancel\n");
  return hard_cancel(true, ERR_NONE);
}

bool ZUL_STATE_CONTROLLER::idle_at_rest() {
  if (cur_state != IDLE || pump_running_ || !line_is_off(pump)) return false;
  for (ZUL_GPIO* line : solenoids)
    if (!line_is_off(line)) return false;
  for (unsigned slot = 0; slot < ZUL_SOLENOID_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = module_at(slot);
    if (m != nullptr && (!line_is_off(m->sol_a) || !line_is_off(m->sol_b))) return false;
  }
  return true;
}

bool ZUL_STATE_CONTROLLER::note_pressure_limit_cancel() {
  const int64_t now_ms = zul::mono_ms();
  const bool news = !idle_at_rest() || !limit_seen_ || now_ms - last_limit_ms_ >= PRESSURE_LIMIT_QUIET_MS;
  limit_seen_ = true;
  last_limit_ms_ = now_ms;
  return news;
}

TAV_ERR_T ZUL_STATE_CONTROLLER::hard_cancel(bool user, TAV_ERR_T code) {
  // A request waiting in IDLE dies with the cancel, so the function does not start on the
  // next pass. The pressure limit spares the evacuations and the pump-back: they relieve it.
  if (cur_state == IDLE && (user || !spared_by_pressure_limit(next_state))) next_state = IDLE;
  // The pressure limit repeats its cancel on every conversion while the bag stays full;
  // with nothing running there is nothing to stop, and the module line must stay free.
  if (idle_at_rest()) return ERR_NONE;
  TAV_ERR_T r = control_pump(PUMP_OFF);
  if (r != ERR_NONE) tav_err_record(SRC, 624, r, 0);
  r = close_all_sols();
  if (r != ERR_NONE) tav_err_record(SRC, 627, r, 0);
  if (code != ERR_NONE && cur_state != IDLE) {
    if (cur_state >= ZUL_STATE_COUNT)
      tav_err_record(SRC, 633, ERR_BAD_ARG, static_cast<int>(cur_state));
    else if (states[cur_state] == nullptr)
      tav_err_record(SRC, 640, ERR_BAD_ARG, static_cast<int>(cur_state));
    else
      states[cur_state]->result = code;
  }
  cur_state = enter_state(IDLE, !user, user);
  return ERR_NONE;
}

TAV_ERR_T ZUL_STATE_CONTROLLER::control_pump(pump_state_t s) {
  if (s == PUMP_ON) {
    const TAV_ERR_T r = open_sol(pump);
    note_line(869, r, 0);
    // Switching on while it runs keeps the first start, so no run time is lost.
    if (!pump_running_) {
      pump_start_s_ = zul::mono_ms() / 1000;
      pump_running_ = true;
    }
    return r;
  }
  if (s != PUMP_OFF) return ERR_NONE;
  // The line is driven off even when the pump was not switched on here (the console can
  // drive "PP" by name): a cancel must leave the pump stopped. Only run time needs the mark.
  const TAV_ERR_T r = close_sol(pump);
  note_line(877, r, 0);
  if (!pump_running_) return r;
  pump_running_ = false;
  const int64_t now_s = zul::mono_ms() / 1000;
  if (now_s > pump_start_s_) {
    const int64_t ran = now_s - pump_start_s_;
    const TAV_ERR_T u = config->update_pump_run_time(ran > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(ran));
    if (u != ERR_NONE) tav_err_record(SRC, 889, u, 0);
    // The service reminder is not a switching failure; a line that did not switch is.
    return r;
  }
  tav_err_record(SRC, 899, ERR_NOT_HANDLED, 0);
  return r;
}

TAV_ERR_T ZUL_STATE_CONTROLLER::open_sol(ZUL_GPIO* line) {
  if (line == nullptr) return ERR_GPIO_MISSING;
  return static_cast<TAV_ERR_T>(line->set_state(GPIO_STATE_ON));
}

TAV_ERR_T ZUL_STATE_CONTROLLER::close_sol(ZUL_GPIO* line) {
  if (line == nullptr) return ERR_GPIO_MISSING;
  return static_cast<TAV_ERR_T>(line->set_state(GPIO_STATE_OFF));
}

TAV_ERR_T ZUL_STATE_CONTROLLER::drive_lines(const ctrl_sol_t* order, unsigned n, bool open, int first_line) {
  TAV_ERR_T first = ERR_NONE;
  for (unsigned i = 0; i < n; ++i) {
    ZUL_GPIO* line = solenoids[order[i]];
    const TAV_ERR_T r = open ? open_sol(line) : close_sol(line);
    note_line(first_line + static_cast<int>(order[i]), r, 0);
    first = first_failure(first, r);
  }
  return first;
}

TAV_ERR_T ZUL_STATE_CONTROLLER::drive_slots(bool open, bool leds) {
  TAV_ERR_T first = ERR_NONE;
  for (unsigned slot = 0; slot < ZUL_SOLENOID_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = module_at(slot);
    if (m == nullptr) {
      note_line(L_MODULE_SOLS + 2, ERR_BAD_ARG, static_cast<int>(slot), slot);
      continue;
    }
    const TAV_ERR_T a = open ? m->openSA() : m->closeSA();
    note_line(L_MODULE_SOLS, a, static_cast<int>(slot), slot);
    const TAV_ERR_T b = open ? m->openSB() : m->closeSB();
    note_line(L_MODULE_SOLS + 1, b, static_cast<int>(slot), slot);
    first = first_failure(first_failure(first, a), b);
    if (leds && m->is_connected() && m->ready_to_test) {
      const TAV_ERR_T l = m->set_test_led(false);
      note_line(L_MODULE_SOLS + 3, l, static_cast<int>(slot), slot);
    }
  }
  return first;
}

TAV_ERR_T ZUL_STATE_CONTROLLER::drive_lines_until_failure(const ctrl_sol_t* order, unsigned n, bool open,
                                                          int first_line) {
  for (unsigned i = 0; i < n; ++i) {
    const TAV_ERR_T r = open ? open_sol(solenoids[order[i]]) : close_sol(solenoids[order[i]]);
    if (r != ERR_NONE) {
      tav_err_record(SRC, first_line + static_cast<int>(order[i]), r, 0);
      return r;
    }
  }
  return ERR_NONE;
}

TAV_ERR_T ZUL_STATE_CONTROLLER::open_bypass() {
  return drive_lines_until_failure(kBypassOrder, std::size(kBypassOrder), true, L_BYPASS);
}

TAV_ERR_T ZUL_STATE_CONTROLLER::close_bypass() {
  return drive_lines_until_failure(kBypassOrder, std::size(kBypassOrder), false, L_BYPASS + 5);
}

TAV_ERR_T ZUL_STATE_CONTROLLER::open_cv_sol() {
  return drive_lines_until_failure(kCvOrder, std::size(kCvOrder), true, L_CV);
}

TAV_ERR_T ZUL_STATE_CONTROLLER::close_cv_sol() {
  return drive_lines_until_failure(kCvOrder, std::size(kCvOrder), false, L_CV + 5);
}

void ZUL_STATE_CONTROLLER::open_all_module_sols() { drive_slots(true, false); }

void ZUL_STATE_CONTROLLER::close_all_module_sols() { drive_slots(false, false); }

TAV_ERR_T ZUL_STATE_CONTROLLER::open_vacuumable_modules() {
  for (unsigned slot = 0; slot < ZUL_SOLENOID_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = module_at(slot);
    // Only a module with a calculation can say whether it stands vacuum.
    if (m == nullptr || m->get_active_module() == nullptr || !m->get_is_vacuumable()) continue;
    TAV_ERR_T r = m->openSA();
    if (r == ERR_NONE) r = m->openSB();
    if (r != ERR_NONE) {
      tav_err_record(SRC, L_VACUUMABLE, r, static_cast<int>(slot));
      return r;
    }
  }
  return ERR_NONE;
}

TAV_ERR_T ZUL_STATE_CONTROLLER::open_all_sols() {
  const TAV_ERR_T slots = drive_slots(true, false);
  const TAV_ERR_T lines = drive_lines(kOpenAllOrder, std::size(kOpenAllOrder), true, L_OPEN_ALL);
  return first_failure(slots, lines);
}

TAV_ERR_T ZUL_STATE_CONTROLLER::close_all_sols() {
  const TAV_ERR_T slots = drive_slots(false, true);
  const TAV_ERR_T lines = drive_lines(kCloseAllOrder, std::size(kCloseAllOrder), false, L_CLOSE_ALL);
  return first_failure(slots, lines);
}

TAV_ERR_T ZUL_STATE_CONTROLLER::close_all_sols_except_bag() {
  const TAV_ERR_T slots = drive_slots(false, true);
  const TAV_ERR_T lines =
      drive_lines(kCloseExceptBagOrder, std::size(kCloseExceptBagOrder), false, L_CLOSE_EXCEPT_BAG);
  return first_failure(slots, lines);
}

TAV_ERR_T ZUL_STATE_CONTROLLER::try_drive_sol(const char* name, bool open) {
  // Opening records at L_TRY_SOL and the next line, closing at the two after.
  const int line = L_TRY_SOL + (open ? 0 : 2);
  if (cur_state != IDLE) {
    tav_err_record(SRC, line, ERR_GENERIC, static_cast<int>(cur_state));
    return ERR_GENERIC;
  }
  if (name == nullptr) return ERR_GENERIC;
  TAV_ERR_T err = ERR_NONE;
  ZUL_GPIO* gpio = get_gpio(name, &err);
  if (gpio == nullptr) {
    tav_err_record(SRC, line + 1, err, 0);
    return err;
  }
  return open ? open_sol(gpio) : close_sol(gpio);
}

TAV_ERR_T ZUL_STATE_CONTROLLER::try_open_sol(const char* name) { return try_drive_sol(name, true); }

TAV_ERR_T ZUL_STATE_CONTROLLER::try_close_sol(const char* name) { return try_drive_sol(name, false); }

ZUL_GPIO* ZUL_STATE_CONTROLLER::get_gpio(const char* name, TAV_ERR_T* err) {
  ZUL_GPIO* line = name != nullptr ? get_ctrl_gpio(name) : nullptr;
  if (line == nullptr && err != nullptr) *err = ERR_GPIO_MISSING;
  return line;
}

bool ZUL_STATE_CONTROLLER::vessel_module_sensing() {
  ZUL_MODULE_CTRL* vessel = module_at(VESSEL_MODULE_SLOT);
  return vessel != nullptr && vessel->is_connected() && vessel->module_type() == MODULE_COMMON::PSI &&
         vessel->local_data().spec.psi.counts > state_cfg.module_vessel_dc_counts;
}

TAV_ERR_T ZUL_STATE_CONTROLLER::get_vessel_pressure(double* out, bool gauge) {
  if (out == nullptr) return ERR_BAD_ARG;
  // The slot-9 module supplies the pressure only while its sensor reads: a module whose
  // sensor is dead must not pass its stale or zero reading for the vessel's.
  if (vessel_module_sensing()) {
    const double psia = module_at(VESSEL_MODULE_SLOT)->local_data().psi_rolling_average;
    *out = gauge ? psia - ATM_PSI : psia;
    // No verdict on a value that is no pressure: every comparison with NaN says "fine".
    if (!std::isfinite(*out)) {
      *out = 0.0;
      return ERR_BAD_READING;
    }
    return ERR_NONE;
  }
  // Without a sensor there is no pressure: callers must not take 0 psi for a reading. A
  // channel zul_adc no longer refreshes counts as its service lost.
  if (adc_controller != nullptr && !adc_controller->chan_fresh(ADC_VESSEL_CHANNEL)) {
    *out = 0.0;
    return ERR_ADC_SERVICE;
  }
  if (adc_controller == nullptr || !adc_controller->chan_valid(ADC_VESSEL_CHANNEL)) {
    *out = 0.0;
    return ERR_NO_VESSEL_SENSOR;
  }
  double v = adc_controller->chan_pressure(ADC_VESSEL_CHANNEL);
  const auto& cc = adc_controller->local_cfg().chan_cfg[ADC_VESSEL_CHANNEL];
  // A gauge sensor reads above the atmosphere: absolute is that plus the offset. An
  // absolute sensor's gauge reading is its value less the offset.
  if (cc.is_guage) {
    if (!gauge) v += cc.guage_offset;
  } else if (gauge) {
    v -= cc.guage_offset;
  }
  if (!std::isfinite(v)) {
    *out = 0.0;
    return ERR_BAD_READING;
  }
  *out = v;
  return ERR_NONE;
}

bool ZUL_STATE_CONTROLLER::get_vessel_sensor_connected() {
  if (vessel_module_sensing()) return true;
  return adc_controller != nullptr && adc_controller->chan_valid(ADC_VESSEL_CHANNEL);
}

TAV_ERR_T ZUL_STATE_CONTROLLER::get_bag_fill_perc(double* out) {
  if (out == nullptr) {
    tav_err_record(SRC, 847, ERR_BAD_ARG, 0);
    return ERR_BAD_ARG;
  }
  const ZUL_BAG_CFG& bag = config->cfg.state_cfg.bag;
  if (bag.bag_fill_unknown != 0) {
    *out = -1.0;
    return ERR_BAG_FILL_UNKNOWN;
  }
  const uint32_t capacity = config->calc_max_bag_capacity_ms();
  // No bag capacity: nothing fits, which is what predict_bag_full says too.
  *out = capacity == 0 ? 1.0 : static_cast<double>(bag.bag_fill_persistent_ms) / capacity;
  return ERR_NONE;
}

void ZUL_STATE_CONTROLLER::update_bag_fill() {
  const int64_t now_ms = zul::mono_ms();
  if (!counts_bag_fill(cur_state)) {
    if (bag_dirty_) {
      config->write_cfg_to_json();
      bag_dirty_ = false;
      bag_saved_ms_ = now_ms;
    }
    stopwatch_start(&bag_fill_timer_);
    return;
  }
  if (!bag_fill_timer_.running) return;
  uint32_t t = 0;
  stopwatch_elapsed_ms(&bag_fill_timer_, &t);
  if (t == 0) return;  // short passes add up
  ZUL_GPIO* bag_line = get_ctrl_gpio("BAG_SOL");
  rec_no_bag_line.note(bag_line == nullptr ? ERR_NOT_HANDLED : ERR_NONE, ERR_GPIO_MISSING);
  if (bag_line == nullptr) return;
  int bag_open = 0;
  const int rr = bag_line->get_state(&bag_open);
  rec_bag_read.note(static_cast<TAV_ERR_T>(rr), 0);
  if (rr != 0) {
    if (config->cfg.state_cfg.bag.bag_fill_unknown == 0) config->set_bag_fill_unknown();
    return;
  }
  unsigned n = 0;
  if (bag_open == GPIO_STATE_ON) {
    for (unsigned slot = 0; slot < ZUL_SOLENOID_SLOTS; ++slot) {
      ZUL_MODULE_CTRL* m = module_at(slot);
      if (m == nullptr) {
        if (!(missing_slot_recorded & (1u << slot))) tav_err_record(SRC, 149, ERR_BAD_ARG, static_cast<int>(slot));
        missing_slot_recorded |= 1u << slot;
        continue;
      }
      if (m->is_connected() && line_is_on(m->sol_a) && line_is_on(m->sol_b)) ++n;
    }
  }
  if (n > 0) {
    const uint64_t fill = uint64_t(config->cfg.state_cfg.bag.bag_fill_persistent_ms) + uint64_t(t) * n;
    config->set_current_bag_fill(fill > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(fill), false);
    bag_dirty_ = true;
  }
  // The running sum lives in memory; the file gets it every few seconds while gas flows
  // and once when the flow stops.
  if (bag_dirty_ && (n == 0 || now_ms - bag_saved_ms_ >= BAG_FILL_SAVE_PERIOD_MS)) {
    config->write_cfg_to_json();
    bag_dirty_ = false;
    bag_saved_ms_ = now_ms;
  }
  stopwatch_start(&bag_fill_timer_);
}

uint32_t ZUL_STATE_CONTROLLER::get_max_runtime() {
  uint64_t ms = 0;
  switch (cur_state) {
    case EVAC_HOSE:
      ms = uint64_t(state_cfg.eh_timeout_ms) + state_cfg.eh_settle_tm;
      break;
    case EVAC_BAG:
      ms = state_cfg.eb_timeout_ms;
      break;
    case RUN_SAMPLES:
      ms = states[RUN_SAMPLES] != nullptr ? states[RUN_SAMPLES]->max_runtime_ms() : 0;
      break;
    case PUMP_BACK:
      ms = state_cfg.pb_timeout_ms;
      break;
    case LEAK_CHECK:
      ms = uint64_t(state_cfg.lc_pump_runtime) + state_cfg.lc_pressure_settle_tm;
      break;
    case DRY_SYSTEM:
      ms = state_cfg.ds_max_runtime;
      break;
    case ZERO_SF6:
      if (states[ZERO_SF6] != nullptr) {
        const MODULE_TEST_CFG& sf6 = states[ZERO_SF6]->state_cfg.module_cfg[MODULE_COMMON::SF6];
        ms = uint64_t(sf6.maxst_ms) + 2 * uint64_t(sf6.max_gathertm_ms);
      }
      break;
    default:
      break;
  }
  return ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}

uint32_t ZUL_STATE_CONTROLLER::get_max_flowtime() {
  return states[RUN_SAMPLES] != nullptr ? states[RUN_SAMPLES]->max_flowtime_ms() : 0;
}

TAV_ERR_T ZUL_STATE_CONTROLLER::get_state_err() {
  ZUL_STATE* prev = get_state(prev_state);
  return prev != nullptr ? prev->result : ERR_BAD_ARG;
}

TAV_ERR_T ZUL_STATE_CONTROLLER::get_previous_state_results(state_results_t* out) {
  ZUL_STATE* prev = get_state(prev_state);
  if (out == nullptr || prev == nullptr) return ERR_BAD_ARG;
  *out = prev->state_results;
  return ERR_NONE;
}

bool ZUL_STATE_CONTROLLER::is_new_day() {
  // The whole UTC date: the same day of another year is a new day too.
  const int64_t last_day = int64_t(config->cfg.state_cfg.last_test_heat_tm) / 86400;
  const int64_t today = int64_t(zul::wall_time()) / 86400;
  return last_day != today;
}

void ZUL_STATE_CONTROLLER::set_new_day() { config->set_new_day(); }
