// A bench for the leak check, drying, vessel test and SF6 zero: the controller's bench
// plus zul_mod's side of every slot with scripted readings and pressures, the module
// requests applied as zul_mod would (configuration fields, LEDs, averaging resets) and
// kept in order, short timings, and one control-loop pass = modules refreshed, then the
// state machine.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "function_states.h"
#include "state_test_rig.h"

namespace check_rig {

using MODULE_COMMON::module_t;

// zul_mod's side of one slot, with settable readings and pressure.
class scripted_module : public rig::fake_module {
 public:
  explicit scripted_module(uint8_t s) : rig::fake_module(s) {}

  // A connected module of that type: reading = rolling average, psi = its pressure (psia).
  void plug(module_t type, const std::string& sn, double reading, double psi) {
    plug_named(type, sn, 68.95, [&](MODULE_COMMON::module_sens_data_t& d) {
      d.rolling_average = reading;
      d.psi_rolling_average = psi;
    });
  }
  void set_reading(double reading) {
    data.rolling_average = reading;
    copy_local_data_to_shm();
  }
  void set_psi(double psi) {
    data.psi_rolling_average = psi;
    copy_local_data_to_shm();
  }
  void set_sf6_raw(double raw) {
    data.spec.sf6.sf6_raw = raw;
    copy_local_data_to_shm();
  }
  // The configuration as the module holds it, changed by the test.
  MODULE_COMMON::module_sens_cfg_t& cfg_rw() { return cfg; }
  void publish_cfg() { copy_local_cfg_to_shm(); }
};

// One configuration request as zul_mod received it.
struct cfg_request {
  unsigned slot;
  uint32_t offset;
  MODULE_COMMON::module_sens_cfg_t cfg;
};

class bench : public rig::bench {
 protected:
  void SetUp() override {
    rig::bench::SetUp();
    for (unsigned s = 0; s < ZUL_MODULE_SLOTS; ++s)
      mods.push_back(std::make_unique<scripted_module>(static_cast<uint8_t>(s)));
    ZUL_STATE_CFG& c = ctrl()->cfg.state_cfg;
    c.sol_open_time_ms = 200;
    c.sol_close_time_ms = 300;
    c.pump_turnoff_time_ms = 100;
    c.lc_pump_runtime = 1000;
    c.lc_pressure_settle_tm = 2000;
    c.ds_min_runtime = 3000;
    c.ds_max_runtime = 6000;
    c.vessel_test_flow_time_ms = 500;
    c.module_cfg[MODULE_COMMON::SF6].maxst_ms = 2000;
    c.module_cfg[MODULE_COMMON::SF6].max_gathertm_ms = 1000;
    c.heat_first_test_day = 0;
    c.bag.bag_fill_unknown = 0;
    c.bag.bag_fill_persistent_ms = 0;
    ctrl()->cfg.ID = "DORN";
    set_bag(0.05, true);
  }

  // Bag pressure and sensor flag on ADC channel 3.
  void set_bag(double psi, bool valid) { set_adc(ADC_BAG_CHANNEL, valid, psi); }

  void start_machine() {
    register_function_states(*sc());
    ASSERT_EQ(sc()->init(), IDLE);
    for (int i = 0; i < 5; ++i) step();  // IDLE settles
  }

  // Plugs a module and lets its controller see it at once.
  void put(unsigned slot, module_t type, const std::string& sn, double reading, double psi = 14.5) {
    mods[slot]->plug(type, sn, reading, psi);
    module_list[slot]->update_module(sc()->cur_state);
  }

  // zul_mod's handling of the controller's requests.
  void serve_requests() {
    serve_module_requests([this](const MODULE_COMMON::ZUL_MODULE_REQ& req) {
      scripted_module& m = *mods[req.slot];
      switch (req.kind) {
        case MODULE_COMMON::QUEUE_REQ_CFG_UPDATE:
          cfg_requests.push_back({req.slot, req.field_offset, req.cfg});
          m.cfg_rw().spec = req.cfg.spec;
          m.cfg_rw().a0 = req.cfg.a0;
          m.publish_cfg();
          break;
        case MODULE_COMMON::QUEUE_REQ_RESET_AVG:
          ++resets[req.slot];
          break;
        case MODULE_COMMON::QUEUE_REQ_TEST_LED:
          m.cfg_rw().test_led = req.led != 0;
          m.publish_cfg();
          break;
        case MODULE_COMMON::QUEUE_REQ_FAULT_LED:
          fault_led_requests.push_back({req.slot, req.led != 0});
          m.cfg_rw().fault_led = req.led != 0;
          m.publish_cfg();
          break;
        default:
          break;
      }
    });
  }

  // One control-loop pass after ms of instrument time.
  void step(int64_t ms = 100) {
    clock.advance_ms(ms);
    serve_requests();
    touch_records();
    modules_server_watch().check();
    adc->update_adc_data();
    for (ZUL_MODULE_CTRL* m : module_list) m->update_module(sc()->cur_state);
    sc()->run_pass();
    serve_requests();
  }

  // Requests state s and runs passes until the machine is back in IDLE after it (or max
  // passes); each pass in the state calls watch (when set). Substate names in order.
  std::vector<std::string> run(ZUL_STATE_T s, int max = 3000) {
    std::vector<std::string> names;
    sc()->prev_state = IDLE;
    EXPECT_EQ(sc()->try_set_next_state(s), ERR_NONE);
    bool entered = false;
    for (int i = 0; i < max; ++i) {
      step();
      if (sc()->cur_state == s) {
        entered = true;
        ZUL_STATE* st = sc()->get_state(s);
        const std::string n = st->get_substate_name();
        if (names.empty() || names.back() != n) names.push_back(n);
        if (watch) watch(n);
      } else if (entered || sc()->prev_state == s) {
        break;
      }
    }
    EXPECT_EQ(sc()->cur_state, IDLE);
    return names;
  }

  // An error record of source and code with that value (the slot, mostly).
  static bool has_value(const std::vector<_tav_err_t>& errs, const char* source, int code, int value) {
    for (const _tav_err_t& e : errs)
      if (std::string(e.source) == source && e.code == code && e.value == value) return true;
    return false;
  }

  // The results of the function that ended last.
  state_results_t results() {
    state_results_t r{};
    EXPECT_EQ(sc()->get_previous_state_results(&r), ERR_NONE);
    return r;
  }

  std::vector<std::unique_ptr<scripted_module>> mods;
  std::vector<cfg_request> cfg_requests;
  std::vector<std::pair<unsigned, bool>> fault_led_requests;
  unsigned resets[ZUL_MODULE_SLOTS] = {};
  std::function<void(const std::string&)> watch;
};

}  // namespace check_rig
