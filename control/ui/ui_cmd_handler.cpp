#include "ui_cmd_handler.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ctrl_gpio.h"
#include "gpio_control.h"
#include "tav_cfg.h"
#include "ui_run_link.h"
#include "zul_clock.h"
#include "zul_ctrl.h"
#include "zul_ctrl_cfg.h"
#include "zul_files.h"
#include "zul_module_ctrl.h"
#include "zul_paths.h"
#include "zul_state.h"
#include "zul_state_controller.h"

namespace {

const char* const SRC = UI_CMD_HANDLER_SRC;

// Call sites of our own (the others carry the numbers the link has always used).
constexpr int LINE_CMD_QUEUE_OPEN = 230;
constexpr int LINE_DATA_QUEUE_OPEN = 370;
constexpr int LINE_RESET_FILE = 185;

// Bounded copy of a text into a fixed field: at most N bytes, the rest zero, no
// terminator when the text fills the field.
template <size_t N>
void copy_text(char (&dst)[N], const char* src, size_t src_max) {
  std::memset(dst, 0, N);
  if (src == nullptr) return;
  const size_t n = strnlen(src, src_max < N ? src_max : N);
  std::memcpy(dst, src, n);
}
template <size_t N>
void copy_text(char (&dst)[N], const std::string& src) {
  copy_text(dst, src.c_str(), src.size());
}

// Returns an error record taken for a status record that was not sent, to be carried by the next.
void return_error(const _tav_err_t& e) {
  if (e.code != ERR_NONE) error_put_back(&e);
}

// The function a plain state request asks for; IDLE for every other command.
ZUL_STATE_T requested_state(int32_t id) {
  switch (id) {
    case CMD_PUMP_BACK: return PUMP_BACK;
    case CMD_EVAC_HOSE: return EVAC_HOSE;
    case CMD_EVAC_BAG: return EVAC_BAG;
    case CMD_LEAK_CHECK: return LEAK_CHECK;
    case CMD_DRY_SYSTEM: return DRY_SYSTEM;
    default: return IDLE;
  }
}

// The fields of a sample-run command lie inside their enumerations.
bool run_fields_valid(const UI_CMD& c) {
  return c.h2o_units >= 0 && c.h2o_units < static_cast<int32_t>(MODULE_COMMON::H2OUnitsSize) && c.temp_units >= 0 &&
         c.temp_units < UI_TEMP_UNITS_COUNT && c.press_units >= 0 && c.press_units < UI_PRESS_UNITS_COUNT &&
         c.sf6_carrier >= 0 && c.sf6_carrier < static_cast<int32_t>(MODULE_COMMON::SF6_CARRIER_SIZE);
}

}  // namespace

UI_CMD_HANDLER* UI_CMD_HANDLER::getInstance() {
  static UI_CMD_HANDLER* instance = new UI_CMD_HANDLER();  // lives as long as the process
  return instance;
}

UI_CMD_HANDLER::UI_CMD_HANDLER() {
  command_queue_ready();
  data_queue_ready();
}

bool UI_CMD_HANDLER::queue_ready(queue_slot& q, const char* name, unsigned msg_size, long depth, int writer,
                                 int line) {
  if (q.queue && q.queue->status == 0) return true;
  const int64_t now = zul::mono_ms();
  if (q.queue && now - q.tried_ms < UI_QUEUE_RETRY_MS) return false;
  q.tried_ms = now;
  q.queue = std::make_unique<TAV_QUEUE>(name, msg_size, depth, writer);
  if (q.queue->status == 0) {
    q.reported = false;
    return true;
  }
  // Retried every few seconds: reported once until it opens.
  if (!q.reported) tav_err_record(SRC, line, static_cast<TAV_ERR_T>(q.queue->status), q.queue->status_info);
  q.reported = true;
  return false;
}

bool UI_CMD_HANDLER::command_queue_ready() {
  return queue_ready(cmd_, zul::UI_COMMAND_QUEUE, zul::UI_COMMAND_MSG, zul::UI_COMMAND_DEPTH, 0, LINE_CMD_QUEUE_OPEN);
}

bool UI_CMD_HANDLER::data_queue_ready() {
  return queue_ready(data_, zul::UI_DATA_QUEUE, zul::UI_DATA_MSG, zul::UI_DATA_DEPTH, 1, LINE_DATA_QUEUE_OPEN);
}

int UI_CMD_HANDLER::discard_waiting_commands() {
  if (!command_queue_ready()) return 0;
  int n = 0;
  UI_CMD stale{};
  // Bounded: a writer that keeps sending cannot hold the start-up here.
  while (n < static_cast<int>(zul::UI_COMMAND_DEPTH) * 2 && cmd_.queue->read_queue(&stale, sizeof stale) == 0) ++n;
  return n;
}

TAV_ERR_T UI_CMD_HANDLER::gather_data() {
  if (!data_queue_ready()) return static_cast<TAV_ERR_T>(data_.queue->status);
  // The interface has read none of the last records: publishing more would only fill the queue.
  if (data_.queue->peek() >= static_cast<int>(zul::UI_DATA_DEPTH)) return ERR_NONE;
  return inform_ui_of_main_screen_data();
}

TAV_ERR_T UI_CMD_HANDLER::inform_ui_of_main_screen_data() {
  if (!data_queue_ready()) return static_cast<TAV_ERR_T>(data_.queue->status);
  UI_DATA d;
  fill_ui_data(&d, ZUL_STATE_CONTROLLER::getInstance(), true);
  const int r = data_.queue->write_queue(&d, sizeof d);
  if (r == ERR_NONE) {
    rec_send_.note(ERR_NONE, 0);
    return ERR_NONE;
  }
  // The record is dropped and the next one carries fresh data; its error record is not lost.
  return_error(d.error);
  if (r == ERR_QUEUE_SOFT_FAIL) return ERR_NONE;
  rec_send_.note(static_cast<TAV_ERR_T>(r), 0);
  return static_cast<TAV_ERR_T>(r);
}

void UI_CMD_HANDLER::fill_ui_data(UI_DATA* out, ZUL_STATE_CONTROLLER* sc, bool take_error) {
  std::memset(static_cast<void*>(out), 0, sizeof *out);  // gaps too
  ui_run_snapshot_t run;
  ui_run_link()->get_test_progress(&run);

  ZUL_CTRL* ctrl = ZUL_CTRL::getInstance();
  out->cf4_gain = ctrl->cfg.cf4_gain;
  out->cf4_off = ctrl->cfg.cf4_off;
  copy_text(out->ctrl_sn, ctrl->cfg.SN);
  copy_text(out->log_path, run.log_name);

  if (sc != nullptr) {
    out->prev_state = static_cast<int32_t>(sc->prev_state);
    out->cur_state = static_cast<int32_t>(sc->cur_state);
    out->next_state = static_cast<int32_t>(sc->next_state);
    if (ZUL_STATE* st = sc->get_state(sc->cur_state)) copy_text(out->substate_name, st->get_substate_name(), 32);
    out->state_elapsed_ms = sc->get_state_elapsed_ms();
    out->state_err = static_cast<int32_t>(sc->get_state_err());
  }
  out->test_complete = run.complete;
  out->module_lost = run.module_lost;
  if (sc != nullptr) {
    const TAV_ERR_T r = sc->get_previous_state_results(&out->state_results);
    // Recorded on change: the record is built every 50 ms.
    rec_results_.note(r, 0);
    if (r != ERR_NONE) clear_state_results(&out->state_results);
    out->state_max_runtime_ms = sc->get_max_runtime();
    double fill = 0.0;
    sc->get_bag_fill_perc(&fill);  // 57 while unknown: the flag below tells the interface
    out->bag_fill = fill;
    double psi = 0.0;
    sc->get_vessel_pressure(&psi, true);  // 0.0 without a sensor, as the interface expects
    out->vessel_psi = psi;
  }
  out->bag_fill_unknown = ctrl->cfg.state_cfg.bag.bag_fill_unknown != 0;

  if (ZUL_MODULE_CTRL* vessel = module_list[VESSEL_MODULE_SLOT]) {
    const MODULE_COMMON::module_sens_cfg_t& c = vessel->local_cfg();
    copy_text(out->vessel_sn, c.sn, sizeof c.sn);
    copy_text(out->vessel_version, c.version, sizeof c.version);
    copy_text(out->vessel_caldate, c.caldate, sizeof c.caldate);
  }

  if (take_error) {
    _tav_err_t e{};
    const int r = error_get(&e);
    if (r == ERR_NONE)
      out->error = e;
    else if (r != ERR_EMPTY)
      tav_err_record(SRC, 320, static_cast<TAV_ERR_T>(r), 0);
  }

  for (unsigned slot = 0; slot < UI_MODULE_SLOTS; ++slot) {
    ui_module_block_t& b = out->modules[slot];
    ZUL_MODULE_CTRL* m = module_list[slot];
    if (m == nullptr) {
      // Recorded once per slot: the record is built every 50 ms.
      if (!missing_slot_reported_[slot]) tav_err_record(SRC, 337, ERR_NOT_HANDLED, 0);
      missing_slot_reported_[slot] = true;
    } else {
      missing_slot_reported_[slot] = false;
      const MODULE_COMMON::module_sens_data_t& d = m->local_data();
      const MODULE_COMMON::module_sens_cfg_t& c = m->local_cfg();
      b.connected = d.is_connected != 0;
      copy_text(b.sn, c.sn, sizeof c.sn);
      copy_text(b.version, c.version, sizeof c.version);
      copy_text(b.caldate, c.caldate, sizeof c.caldate);
      b.type = static_cast<int32_t>(c.module_type);
      std::memcpy(&b.sens_data, &d.spec, sizeof b.sens_data);
      std::memcpy(&b.sens_cfg, &c.spec, sizeof b.sens_cfg);
    }
    if (run.slots[slot].selected) {
      b.reading = run.slots[slot].reading;
      b.progress = run.slots[slot].progress;
      b.sample_state = run.slots[slot].sample_state;
    }
  }
}

TAV_ERR_T UI_CMD_HANDLER::check_for_cmd(ZUL_STATE_CONTROLLER* sc) {
  if (!command_queue_ready() || cmd_.queue->peek() <= 0) return ERR_NOTHING_WAITING;
  // At most one queue's worth per call: a peer that keeps sending cannot hold the control loop.
  for (unsigned n = 0; n < zul::UI_COMMAND_DEPTH && cmd_.queue->peek() > 0; ++n) {
    // A failed read must not leave the previous command in place to be acted on.
    std::memset(&cmd, 0, sizeof cmd);
    const int r = cmd_.queue->read_queue(&cmd, sizeof cmd);
    if (r == ERR_NOTHING_WAITING) break;
    if (r != ERR_NONE) {
      tav_err_record(SRC, 238, static_cast<TAV_ERR_T>(r), 0);
      return static_cast<TAV_ERR_T>(r);
    }
    const TAV_ERR_T p = process_cmd(sc);
    if (p != ERR_NONE) {
      tav_err_record(SRC, 240, p, 0);
      return p;
    }
  }
  return ERR_NONE;
}

TAV_ERR_T UI_CMD_HANDLER::process_cmd(ZUL_STATE_CONTROLLER* sc) {
  ZUL_CTRL* ctrl = ZUL_CTRL::getInstance();
  if (ctrl == nullptr || sc == nullptr) return ERR_BAD_ARG;
  if (cmd.id < UI_CMD_FIRST || cmd.id > UI_CMD_LAST) return ERR_NONE;
  UI_RUN_LINK* run = ui_run_link();

  const ZUL_STATE_T requested = requested_state(cmd.id);
  if (requested != IDLE) {
    sc->try_set_next_state(requested);  // the outcome shows in the status records
    return ERR_NONE;
  }
  switch (cmd.id) {
    case CMD_RUN_SAMPLES: {
      if (!run_fields_valid(cmd)) return ERR_GENERIC;
      // Changing the selection under a running function would stall its sample phases.
      if (sc->cur_state != IDLE) {
        std::printf("Sample run request ignored: %s is running\n", state_name(sc->cur_state));
        return ERR_NONE;
      }
      for (unsigned slot = 0; slot < UI_MODULE_SLOTS; ++slot)
        if (ZUL_MODULE_CTRL* m = module_list[slot]) m->set_ready_to_test((cmd.arg >> slot) & 1u);
      run->set_run_carrier(static_cast<MODULE_COMMON::sf6_carrier_t>(cmd.sf6_carrier));
      run->set_pending_units(static_cast<uint32_t>(cmd.h2o_units), static_cast<uint32_t>(cmd.temp_units),
                             static_cast<uint32_t>(cmd.press_units));
      sc->try_set_next_state(RUN_SAMPLES);
      return ERR_NONE;
    }
    case CMD_CANCEL:
      sc->cancel();
      return ERR_NONE;
    case CMD_ZERO_SF6: {
      // Only a request that starts a run sets its reference: a running zero keeps its own.
      const bool idle = sc->cur_state == IDLE;
      if (sc->try_set_next_state(ZERO_SF6) == ERR_NONE && idle) {
        run->set_zero_adjust(cmd.arg == 0);
      } else if (!idle) {
        std::printf("SF6 zero request ignored: %s is running\n", state_name(sc->cur_state));
      }
      return ERR_NONE;
    }
    case CMD_CLEAR_TEST: {
      // Clearing in the middle of a run would wipe its record; once complete it is the normal case.
      if (sc->cur_state == RUN_SAMPLES) {
        ui_run_snapshot_t snap;
        run->get_test_progress(&snap);
        if (!snap.complete) return ERR_NONE;
      }
      run->clear_test_complete();
      return ERR_NONE;
    }
    case CMD_MODULE_AVG_COUNT:
    case CMD_MODULE_AVG_BAND:
    case CMD_MODULE_TEST_MIN:
    case CMD_MODULE_TEST_MAX:
    case CMD_MODULE_STABILITY_THRESH:
      return ERR_NOT_HANDLED;  // the record names no module type
    case CMD_RESET_BAG_FILL: {
      const TAV_ERR_T r = ctrl->set_current_bag_fill(10);
      if (r != ERR_NONE) tav_err_record(SRC, 180, r, 0);
      return ERR_NONE;
    }
    case CMD_STATE_CFG_CHANGED: {
      // The interface's copy may be old: the controller's own bookkeeping stays as it is.
      const ZUL_CTRL_CFG before = ctrl->cfg;
      const TAV_ERR_T r = ctrl->read_cfg();
      if (r != ERR_NONE) {
        tav_err_record(SRC, 171, r, 0);
        return ERR_NONE;
      }
      ZUL_STATE_CFG& s = ctrl->cfg.state_cfg;
      const bool stale = s.bag.bag_fill_persistent_ms != before.state_cfg.bag.bag_fill_persistent_ms ||
                         s.bag.bag_fill_unknown != before.state_cfg.bag.bag_fill_unknown ||
                         s.last_test_heat_tm != before.state_cfg.last_test_heat_tm ||
                         ctrl->cfg.pump_run_time_s != before.pump_run_time_s;
      s.bag.bag_fill_persistent_ms = before.state_cfg.bag.bag_fill_persistent_ms;
      s.bag.bag_fill_unknown = before.state_cfg.bag.bag_fill_unknown;
      s.last_test_heat_tm = before.state_cfg.last_test_heat_tm;
      ctrl->cfg.pump_run_time_s = before.pump_run_time_s;
      if (stale) {
        const TAV_ERR_T w = ctrl->write_cfg_to_json();
        if (w != ERR_NONE) tav_err_record(SRC, 171, w, 1);
      }
      return ERR_NONE;
    }
    case CMD_SET_CF4_GAIN:
    case CMD_SET_CF4_OFFSET: {
      // NaN or infinity would be saved as null and make the whole file unreadable.
      if (!std::isfinite(cmd.value)) return ERR_GENERIC;
      const bool gain = cmd.id == CMD_SET_CF4_GAIN;
      (gain ? ctrl->cfg.cf4_gain : ctrl->cfg.cf4_off) = cmd.value;
      const TAV_ERR_T r = ctrl->write_cfg_to_json();
      if (r != ERR_NONE) tav_err_record(SRC, gain ? 163 : 167, r, 0);
      return ERR_NONE;
    }
    case CMD_RESET_SYSTEM: {
      const TAV_ERR_T r = ctrl->reset_statecfg_to_defaults();
      if (r != ERR_NONE) tav_err_record(SRC, 175, r, 0);
      full_system_reset();
      return ERR_NONE;
    }
    case CMD_RESET_SF6_ZERO:
      run->reset_sf6_zeros();
      return ERR_NONE;
    case CMD_TOGGLE_SF6_LIMITS:
      // Sent on every raise to the advanced user: a toggle would undo a second login.
      for (unsigned slot = 0; slot < UI_MODULE_SLOTS; ++slot)
        if (ZUL_MODULE_CTRL* m = module_list[slot]) m->sf6_unclamped = true;
      return ERR_NONE;
    case CMD_REWRITE_SYSTEM_CFGS:
      full_system_reset();
      return ERR_NONE;
    default:
      return ERR_NONE;
  }
}

ZUL_CTRL_CFG make_reset_cfg(const ZUL_CTRL_CFG& running) {
  ZUL_CTRL_CFG c;
  c.ID = "DORN";
  c.SN = running.SN;
  c.pump_run_time_s = running.pump_run_time_s;
  c.state_cfg.bag = running.state_cfg.bag;
  return c;
}

void UI_CMD_HANDLER::full_system_reset() {
  const ZUL_CTRL_CFG rec = make_reset_cfg(ZUL_CTRL::getInstance()->cfg);
  const std::string cfg_dir = zul::root_path(zul::CFG_DIR);
  const std::string ctrl_path = zul::root_path(zul::CTRL_CFG_FILE);
  zul::make_dirs(cfg_dir);
  zul::sync_fs_of(cfg_dir);
  std::remove(zul::root_path(zul::ADC_CFG_FILE).c_str());  // a missing file is no failure
  zul::sync_fs_of(cfg_dir);
  // Replaced in one step rather than removed first: a power loss leaves the old file or the new one.
  const int r = TAV_CFG::write_cfg(ctrl_path, rec, true);
  zul::sync_fs_of(cfg_dir);
  if (r != 0) {
    std::printf("We did not succeed why\n");
    tav_err_record(SRC, LINE_RESET_FILE, ERR_CFG_WRITE, r);
  }
}

void UI_CMD_HANDLER::set_module_selected(MODULE_COMMON::module_t type, bool selected) {
  for (unsigned slot = 0; slot < UI_MODULE_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = module_list[slot];
    if (m != nullptr && m->module_type() == type) m->set_ready_to_test(selected);
  }
}

TAV_ERR_T UI_CMD_HANDLER::set_module_limit(MODULE_COMMON::module_t type, uint32_t field_offset, double value) {
  if (static_cast<unsigned>(type) >= ZUL_NUM_MODULE_TYPES) return ERR_BAD_ARG;
  return ZUL_CTRL::getInstance()->set_cfg_double(value, module_cfg_offset(type) + field_offset);
}

TAV_ERR_T UI_CMD_HANDLER::set_pass_min(MODULE_COMMON::module_t type, double value) {
  return set_module_limit(type, MODULE_TEST_CFG_AVG_MIN, value);
}

TAV_ERR_T UI_CMD_HANDLER::set_pass_max(MODULE_COMMON::module_t type, double value) {
  return set_module_limit(type, MODULE_TEST_CFG_AVG_MAX, value);
}

TAV_ERR_T UI_CMD_HANDLER::set_stability_thresh(MODULE_COMMON::module_t type, double value) {
  return set_module_limit(type, MODULE_TEST_CFG_STDDEV, value);
}

bool get_gpio(const char* name) {
  if (name == nullptr) return false;
  ZUL_GPIO* line = ZUL_CTRL_GPIO::getInstance()->get_gpio(name);
  if (line == nullptr) return false;
  int value = 0;
  line->get_state(&value);
  return value != 0;
}
