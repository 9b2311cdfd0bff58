// A bench for sample runs: the controller's bench plus zul_mod's side of every slot
// with live readings (average, standard deviation, pressure), the module requests
// applied as zul_mod would (heat pin, SO2 solenoid, LEDs, averaging resets), short
// test timings, and one control-loop pass = modules refreshed, then the state machine.
#pragma once

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "state_test_rig.h"

namespace sample_rig {

using MODULE_COMMON::module_t;

// zul_mod's side of one slot, with settable readings.
class live_module : public rig::fake_module {
 public:
  explicit live_module(uint8_t s) : rig::fake_module(s) {}

  // A connected module of that type with a serial number and a usable configuration.
  void plug(module_t type, const std::string& sn, double reading, double std_dev) {
    plug_named(type, sn, 68.9476, [&](MODULE_COMMON::module_sens_data_t& d) {
      d.rolling_average = reading;
      d.rolling_std_dev = std_dev;
      d.psi_rolling_average = 14.50377;  // one bar at the sensor: the H2O reading is the dew point itself
    });
  }
  // New readings of a plugged module.
  void set(double reading, double std_dev) {
    data.rolling_average = reading;
    data.rolling_std_dev = std_dev;
    copy_local_data_to_shm();
  }
  // Not answering any more but still typed.
  void drop_connection() {
    data.is_connected = 0;
    copy_local_data_to_shm();
  }
  void set_so2_ppm(uint32_t ppm) {
    cfg.spec.so2.so2_ppm = ppm;
    copy_local_cfg_to_shm();
  }
  // A configuration request from the controller (the field at offset 384 is the type's word).
  void apply_cfg(const MODULE_COMMON::module_sens_cfg_t& c) {
    cfg.spec = c.spec;
    copy_local_cfg_to_shm();
  }
  void apply_led(bool on) {
    cfg.test_led = on ? 1 : 0;
    copy_local_cfg_to_shm();
  }
  const MODULE_COMMON::module_sens_cfg_t& published_cfg() const { return cfg; }

  int resets = 0;
  std::vector<bool> led_changes;  // test LED requests in order
};

class bench : public rig::bench {
 protected:
  void SetUp() override {
    rig::bench::SetUp();
    for (unsigned s = 0; s < ZUL_MODULE_SLOTS; ++s) live.push_back(std::make_unique<live_module>(static_cast<uint8_t>(s)));
    ZUL_STATE_CFG& c = ctrl()->cfg.state_cfg;
    c.sol_close_time_ms = 300;
    c.pump_turnoff_time_ms = 100;
    c.module_cfg[MODULE_COMMON::H2O] = {2000, 5000, 1000, 0.01, DBL_MAX, -36.0};
    c.module_cfg[MODULE_COMMON::SF6] = {2000, 5000, 1000, 0.05, 97.0, DBL_MAX};
    c.module_cfg[MODULE_COMMON::SO2] = {1000, 3000, 1000, 0.05, DBL_MAX, 12.0};
    c.module_cfg[MODULE_COMMON::O2] = {1000, 3000, 1000, 0.05, DBL_MAX, 22.0};
    c.heat_first_test_day = 0;  // no heating before the test unless a test asks for it
    c.heat_dt_tm = 0;
    c.bag.bag_fill_unknown = 0;
    c.bag.bag_fill_persistent_ms = 0;
    c.rs_min_vessel_psig = 5.0;
    c.vpress_max = 400.0;
    sc()->state_cfg = c;  // the calculations read the controller's working copy
    ctrl()->cfg.ID = "DORN";
    ctrl()->cfg.SN = "0123456789";
    set_vessel(48.0);
    set_bag(0.05, true, 1.8);
  }

  // Vessel gauge pressure on ADC channel 1.
  void set_vessel(double psig) { set_adc(ADC_VESSEL_CHANNEL, true, psig, /*is_guage=*/true); }
  // Bag pressure, sensor flag and pressure limit on ADC channel 3.
  void set_bag(double psi, bool valid, double press_limit) {
    adc_server->adc_cfg.chan_cfg[ADC_BAG_CHANNEL].press_limit = press_limit;
    set_adc(ADC_BAG_CHANNEL, valid, psi);
  }

  // Plugs a module and lets its controller see it at once.
  void put(unsigned slot, module_t type, const std::string& sn, double reading, double std_dev) {
    live[slot]->plug(type, sn, reading, std_dev);
    module_list[slot]->update_module(sc()->cur_state);
    module_list[slot]->set_ready_to_test(true);  // an earlier empty slot left it cleared
  }

  // zul_mod's handling of the controller's requests.
  void serve_requests() {
    serve_module_requests([this](const MODULE_COMMON::ZUL_MODULE_REQ& req) {
      live_module& m = *live[req.slot];
      switch (req.kind) {
        case MODULE_COMMON::QUEUE_REQ_CFG_UPDATE:
          m.apply_cfg(req.cfg);
          break;
        case MODULE_COMMON::QUEUE_REQ_RESET_AVG:
          ++m.resets;
          break;
        case MODULE_COMMON::QUEUE_REQ_TEST_LED:
          m.led_changes.push_back(req.led != 0);
          m.apply_led(req.led != 0);
          break;
        default:
          break;
      }
    });
  }

  // Every slot refreshed from the area, as the control loop does before the state machine.
  void refresh_modules() {
    touch_records();  // zul_mod's and zul_adc's polls come first
    for (ZUL_MODULE_CTRL* m : module_list) m->update_module(sc()->cur_state);
  }

  // One control-loop pass after ms of instrument time.
  void loop_pass(int64_t ms = 100) {
    clock.advance_ms(ms);
    serve_requests();
    modules_server_watch().check();
    adc->update_adc_data();
    refresh_modules();
    sc()->run_pass();
    serve_requests();
  }

  std::vector<std::unique_ptr<live_module>> live;
};

}  // namespace sample_rig
