// A controller on a bench: fake clock, simulated GPIO chips with the controller's 30
// lines, the ADC area served by the test, twelve module slots served by the test, and
// the slot controllers reading them. Tests drive the state machine pass by pass.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ctrl_gpio.h"
#include "gpio_sim.h"
#include "modules_server_watch.h"
#include "tav_shm.h"
#include "zul_adc_controller.h"
#include "zul_adc_parent.h"
#include "zul_clock.h"
#include "zul_ctrl.h"
#include "zul_module_ctrl.h"
#include "zul_module_parent.h"
#include "zul_paths.h"
#include "zul_state.h"
#include "zul_state_controller.h"
#include "zul_test_env.h"

#include <sys/types.h>
#include <unistd.h>

namespace rig {

// zul_mod's side of one slot: fills the slot's records and publishes them.
class fake_module : public ZUL_MODULE_PARENT {
 public:
  explicit fake_module(uint8_t s) : ZUL_MODULE_PARENT(s, false) {}
  // Publishes a connected module of that type (psi: its pressure reading; counts: the PSI view).
  void plug(MODULE_COMMON::module_t type, double psi = 14.5, uint32_t counts = 0, uint32_t heatpin = 0) {
    data = {};
    data.is_connected = 1;
    data.psi_rolling_average = psi;
    if (type == MODULE_COMMON::PSI) data.spec.psi.counts = counts;
    copy_local_data_to_shm();
    cfg = {};
    cfg.module_type = type;
    if (type == MODULE_COMMON::H2O) cfg.spec.h2o.heatpin = heatpin;
    copy_local_cfg_to_shm();
  }
  // Lets f change the published readings, then publishes them.
  template <class F>
  void edit_data(F f) {
    f(data);
    copy_local_data_to_shm();
  }
  // Publishes a connected module of that type and serial number, fill(data) setting its
  // readings; an SF6 module gets no pressure compensation (its compensated value is the
  // rolling average) and the given psi-to-mbar factor.
  template <class F>
  void plug_named(MODULE_COMMON::module_t type, const std::string& sn, double sf6_psi2mbar, F fill) {
    data = {};
    data.is_connected = 1;
    fill(data);
    copy_local_data_to_shm();
    cfg = {};
    cfg.module_type = type;
    MODULE_COMMON::set_text(cfg.sn, sn);
    if (type == MODULE_COMMON::SF6) {
      cfg.spec.sf6.pfactor = 0.0;
      cfg.spec.sf6.pthous = 1000.0;
      cfg.spec.sf6.pnorm = 1000.0;
      cfg.spec.sf6.psi2mbar = sf6_psi2mbar;
    }
    copy_local_cfg_to_shm();
  }
  // zul_mod's poll of the slot: the record as it stands, published again (its refresh
  // sequence moves), whichever side object published it last.
  void touch() {
    if (sem_data->tav_sem_pend() != 0) return;
    ++shm_data->refresh_seq;
    sem_data->tav_sem_post();
  }
  // The module server's pid as the area shows it.
  void set_server_pid(int32_t pid) { shm->server_pid = pid; }
  // Publishes an empty slot.
  void unplug() {
    data = {};
    copy_local_data_to_shm();
    cfg = {};
    copy_local_cfg_to_shm();
  }
};

// A state whose substates and answers the test scripts.
class scripted_state : public ZUL_STATE {
 public:
  // n substates; each waits exit_ms (0: done on its first exit call).
  explicit scripted_state(unsigned n = 1, uint32_t exit_ms = 0) : exit_ms_(exit_ms) {
    names_.reserve(n);
    for (unsigned i = 0; i < n; ++i) names_.push_back("SCRIPT_" + std::to_string(i));
    for (unsigned i = 0; i < n; ++i) {
      add_substate(
          names_[i].c_str(),
          [this, i]() {
            ++substate_enters;
            return i == fail_enter_at ? fail_code : ERR_NONE;
          },
          [this, i](bool* done, unsigned timeout) {
            if (i == fail_exit_at) return fail_code;
            return generic_subsubstate_exit(done, timeout);
          },
          &exit_ms_);
    }
  }
  void set_state_results(bool cancelled) override {
    ++results_calls;
    last_results_cancelled = cancelled;
    clear_state_results(&state_results);
    state_results.press.success = reported_success(cancelled);
    state_results.press.err = static_cast<uint32_t>(result);
    state_results.press.cancelled = cancelled;
  }
  uint32_t get_substate_index() override { return index; }
  TAV_ERR_T enter() override {
    ++enters;
    index = 0;
    result = ERR_NONE;
    completed = false;
    substate_sw.running = false;
    clear_state_results(&state_results);
    return enter_code;
  }
  TAV_ERR_T child_cancel() override {
    ++cancels;
    return ERR_NONE;
  }
  const char* get_substate_name() override { return index < names_.size() ? names_[index].c_str() : nullptr; }
  TAV_ERR_T next_substate() override {
    if (index + 1 >= names_.size()) return ERR_GENERIC;
    ++index;
    return ERR_NONE;
  }

  TAV_ERR_T enter_code = ERR_NONE;  // what enter() answers
  unsigned fail_enter_at = ~0u;     // substate whose enter operation fails
  unsigned fail_exit_at = ~0u;      // substate whose exit operation fails
  TAV_ERR_T fail_code = ERR_SOLENOID;
  uint32_t index = 0;
  int enters = 0, substate_enters = 0, cancels = 0, results_calls = 0;
  bool last_results_cancelled = false;

 private:
  uint32_t exit_ms_;
  std::vector<std::string> names_;
};

class bench : public zul_test::env_fixture {
 protected:
  void SetUp() override { build(nullptr); }

  // Builds everything; before_gpio may inject faults into the simulated chips first.
  template <class F>
  void build(F before_gpio) {
    const std::string sim_path = env.use_gpio_sim("/run/gpio_sim.state");
    sim = zul::gpio_sim::state::create_fresh(sim_path);
    ASSERT_NE(sim, nullptr);
    if constexpr (!std::is_same<F, std::nullptr_t>::value) before_gpio(*sim);
    ZUL_CTRL_GPIO::getInstance()->initGPIO();
    adc_server = std::make_unique<ZUL_ADC_PARENT>(false);
    ASSERT_EQ(adc_server->status, 0);
    modules_queue = std::make_unique<TAV_QUEUE>(zul::MODULES_QUEUE, zul::MODULES_QUEUE_MSG,
                                                zul::MODULES_QUEUE_DEPTH, 1);
    modules_reader = std::make_unique<TAV_QUEUE>(zul::MODULES_QUEUE, zul::MODULES_QUEUE_MSG,
                                                 zul::MODULES_QUEUE_DEPTH, 0);
    for (unsigned s = 0; s < ZUL_MODULE_SLOTS; ++s) {
      servers.push_back(std::make_unique<fake_module>(static_cast<uint8_t>(s)));
      ZUL_GPIO* sa = s < ZUL_SOLENOID_SLOTS ? get_ctrl_gpio("SA" + std::to_string(s + 1)) : nullptr;
      ZUL_GPIO* sb = s < ZUL_SOLENOID_SLOTS ? get_ctrl_gpio("SB" + std::to_string(s + 1)) : nullptr;
      module_list[s] = new ZUL_MODULE_CTRL(static_cast<uint8_t>(s), sa, sb, modules_queue.get());
    }
    adc = ZUL_ADC_CONTROLLER::getInstance();
    ASSERT_EQ(adc->status, 0);
  }

  void TearDown() override {
    for (auto*& m : module_list) {
      delete m;
      m = nullptr;
    }
  }

  ZUL_STATE_CONTROLLER* sc() { return ZUL_STATE_CONTROLLER::getInstance(); }
  ZUL_CTRL* ctrl() { return ZUL_CTRL::getInstance(); }

  // Plugs a module into a slot and lets its controller see it.
  void plug(unsigned slot, MODULE_COMMON::module_t type, double psi = 14.5, uint32_t counts = 0,
            uint32_t heatpin = 0) {
    servers[slot]->plug(type, psi, counts, heatpin);
    refresh(slot);
  }
  void unplug(unsigned slot) {
    servers[slot]->unplug();
    refresh(slot);
  }
  void refresh(unsigned slot) {
    module_list[slot]->update_data();
    module_list[slot]->update_cfg();
  }

  // Publishes ADC channel ch and lets the controller's client see it.
  void set_adc(int ch, bool valid, double psi, bool is_guage = false, double guage_offset = 0.0) {
    adc_server->chan_data[ch].valid = valid ? 1 : 0;
    adc_server->chan_data[ch].psi.rolling_average = psi;
    adc_server->copy_local_data_to_shm(ch);
    adc_server->adc_cfg.chan_cfg[ch].is_guage = is_guage;
    adc_server->adc_cfg.chan_cfg[ch].guage_offset = guage_offset;
    adc_server->copy_local_cfg_to_shm();
    adc->refresh_cfg();
    adc->update_adc_data();
  }

  // zul_mod / zul_adc ended (as the control loop finds it), and started again.
  void end_module_service() {
    servers[0]->set_server_pid(static_cast<int32_t>(zul_test::ended_process()));
    modules_server_watch().check();
  }
  void restart_module_service() {
    servers[0]->set_server_pid(static_cast<int32_t>(getpid()));
    modules_server_watch().notice_started();
  }
  void end_adc_service() {
    const_cast<ZUL_ADC_SHM*>(adc_server->area())->server_pid = static_cast<int32_t>(zul_test::ended_process());
    adc->update_adc_data();
  }
  void restart_adc_service() {
    const_cast<ZUL_ADC_SHM*>(adc_server->area())->server_pid = static_cast<int32_t>(getpid());
    adc->refresh_cfg();
    adc->update_adc_data();
  }

  // Physical level of a named controller line (-1 when it is not held).
  int level(const std::string& name) {
    auto info = sim->find_consumer(name);
    return info ? info->level : -1;
  }
  // Index of a line in the simulated chips, by name.
  std::pair<unsigned, unsigned> where(const std::string& name) {
    for (const gpio_def_t& d : gpio_defs)
      if (d.name == name) return {d.chip, d.line};
    ADD_FAILURE() << "no line " << name;
    return {0, 0};
  }
  void fault(const std::string& name, uint32_t faults) {
    auto w = where(name);
    ASSERT_TRUE(sim->set_faults(w.first, w.second, faults));
  }

  // The services' polls: every module record and ADC channel refreshed as it stands.
  // A test that freezes a service (stopped, stuck) sets its flag.
  void touch_records() {
    if (!modules_frozen)
      for (auto& s : servers) s->touch();
    if (!adc_frozen) {
      ZUL_ADC_SHM* a = const_cast<ZUL_ADC_SHM*>(adc_server->area());
      for (auto& ch : a->chan) ++ch.refresh_seq;
    }
  }

  // One pass after ms of instrument time.
  void pass(int64_t ms = 100) {
    clock.advance_ms(ms);
    touch_records();
    sc()->run_pass();
  }
  // Passes of ms each until pred() holds; the number of passes, or -1 after max.
  template <class P>
  int passes_until(P pred, int max = 1000, int64_t ms = 100) {
    for (int i = 1; i <= max; ++i) {
      pass(ms);
      if (pred()) return i;
    }
    return -1;
  }

  // zul_mod's side of the request queue: each request for a slot handed to handle, in order.
  template <class F>
  void serve_module_requests(F handle) {
    MODULE_COMMON::ZUL_MODULE_REQ req{};
    while (modules_reader->peek() > 0) {
      req = MODULE_COMMON::ZUL_MODULE_REQ{};
      req.slot = MODULE_COMMON::MODULE_REQ_NO_SLOT;
      if (modules_reader->read_queue(&req, sizeof req) != 0 || req.slot >= ZUL_MODULE_SLOTS) break;
      handle(req);
    }
  }

  static bool has(const std::vector<_tav_err_t>& errs, const char* source, int line, int code) {
    return zul_test::test_env::has_error(errs, source, line, code);
  }

  zul::scoped_fake_clock clock;
  std::unique_ptr<zul::gpio_sim::state> sim;
  std::unique_ptr<ZUL_ADC_PARENT> adc_server;
  std::unique_ptr<TAV_QUEUE> modules_queue;
  std::unique_ptr<TAV_QUEUE> modules_reader;
  std::vector<std::unique_ptr<fake_module>> servers;
  ZUL_ADC_CONTROLLER* adc = nullptr;
  bool modules_frozen = false;  // zul_mod has stopped refreshing its records
  bool adc_frozen = false;      // zul_adc likewise
};

}  // namespace rig
