// Test stand-ins around a slot controller: the modules area written as zul_mod would,
// the request queue read as zul_mod would, simulated solenoid lines, and a
// calculation environment whose configuration and vessel pressure the test sets.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "gpio_control.h"
#include "gpio_sim.h"
#include "module_calc_env.h"
#include "tav_shm.h"
#include "zul_clock.h"
#include "zul_module_ctrl.h"
#include "zul_paths.h"
#include "zul_test_env.h"

namespace zul_test {

// A calculation environment held by the test.
class fake_calc_env : public module_calc_env {
 public:
  TAV_ERR_T get_vessel_pressure(double* out, bool gauge) override {
    ++vessel_reads;
    *out = gauge ? vessel_psia - 14.50377 : vessel_psia;
    return vessel_err;
  }
  bool is_new_day() override { return new_day; }
  const ZUL_STATE_CFG& state_cfg() override { return sc; }
  const ZUL_CTRL_CFG& ctrl_cfg() override { return cc; }

  ZUL_STATE_CFG sc;
  ZUL_CTRL_CFG cc;
  double vessel_psia = 14.50377;
  TAV_ERR_T vessel_err = ERR_NONE;
  bool new_day = false;
  int vessel_reads = 0;
};

// The modules area, written as the server writes it (the test runs single-threaded,
// so the record locks stay free).
class module_area {
 public:
  module_area() {
    void* p = nullptr;
    bool existed = false;
    EXPECT_EQ(init_shm(&p, &existed, static_cast<int>(sizeof(ZUL_MODULES_SHM)), zul::MODULES_SHM), 0);
    shm = static_cast<ZUL_MODULES_SHM*>(p);
  }
  MODULE_COMMON::module_sens_data_t& data(unsigned slot) { return shm->data[slot]; }
  MODULE_COMMON::module_sens_cfg_t& cfg(unsigned slot) { return shm->cfg[slot]; }
  // A connected module of a type in a slot, with a valid calibration date.
  void plug(unsigned slot, MODULE_COMMON::module_t type, const char* caldate = "250101") {
    data(slot) = MODULE_COMMON::module_sens_data_t{};
    cfg(slot) = MODULE_COMMON::module_sens_cfg_t{};
    data(slot).is_connected = 1;
    cfg(slot).module_type = type;
    MODULE_COMMON::set_text(cfg(slot).caldate, caldate);
  }
  // zul_mod's poll: every slot's record published again as it stands.
  void touch_all() {
    for (auto& d : shm->data) ++d.refresh_seq;
  }

  ZUL_MODULES_SHM* shm = nullptr;
};

// The reading end of "/zul_modules_queue", as zul_mod holds it.
class request_reader {
 public:
  request_reader() : q(zul::MODULES_QUEUE, zul::MODULES_QUEUE_MSG, zul::MODULES_QUEUE_DEPTH, 0) {
    EXPECT_EQ(q.status, 0);
  }
  // Every request waiting, as raw 688-byte images.
  std::vector<std::array<unsigned char, 688>> take() {
    std::vector<std::array<unsigned char, 688>> out;
    std::array<unsigned char, 688> buf{};
    while (q.read_queue(buf.data(), buf.size()) == 0) out.push_back(buf);
    return out;
  }
  TAV_QUEUE q;
};

// Error records of the store with this source and code.
inline int count_errors(const std::vector<_tav_err_t>& errs, const char* source, int code) {
  int n = 0;
  for (const _tav_err_t& e : errs)
    if (std::strcmp(e.source, source) == 0 && e.code == code) n += static_cast<int>(e.count ? e.count : 1);
  return n;
}

// A slot controller of slot 0 with simulated SA1/SB1 lines, over the fixtures above.
class module_fixture : public env_fixture {
 protected:
  void SetUp() override {
    // Calendar dates are read as local time; fix the zone so the bounds are exact.
    setenv("TZ", "UTC0", 1);
    tzset();
    sim_path = env.use_gpio_sim("/run/gpio_sim");
    sim = zul::gpio_sim::state::open(sim_path);
    ASSERT_NE(sim, nullptr);
    chips = std::make_unique<ZUL_GPIO_CHIPS>();
    sa = std::make_unique<ZUL_GPIO>(chips->get(GPIO_CHIP_0_31), SA_LINE, "SA1", true);
    sb = std::make_unique<ZUL_GPIO>(chips->get(GPIO_CHIP_0_31), SB_LINE, "SB1", true);
    ASSERT_EQ(sa->open(), 0);
    ASSERT_EQ(sb->open(), 0);
    writer = std::make_unique<TAV_QUEUE>(zul::MODULES_QUEUE, zul::MODULES_QUEUE_MSG, zul::MODULES_QUEUE_DEPTH, 1);
    ASSERT_EQ(writer->status, 0);
    set_module_calc_env(&calc);
  }
  void TearDown() override { set_module_calc_env(nullptr); }

  // A controller of a slot with the fixture's lines (slots 0 to 8) or none.
  std::unique_ptr<ZUL_MODULE_CTRL> make_ctrl(uint8_t slot = 0, bool with_queue = true) {
    const bool lines = slot < ZUL_SOLENOID_SLOTS;
    return std::make_unique<ZUL_MODULE_CTRL>(slot, lines ? sa.get() : nullptr, lines ? sb.get() : nullptr,
                                             with_queue ? writer.get() : nullptr);
  }

  // Midnight UTC of 1 January 2025, the date "250101".
  static constexpr std::time_t JAN_1_2025 = 1735689600;
  static constexpr int64_t DAY_S = 86400;
  static constexpr unsigned SA_LINE = 3, SB_LINE = 4;

  // Ten days after the calibration date that plug() writes.
  zul::scoped_fake_clock clock{1000000, JAN_1_2025 + 10 * DAY_S};
  fake_calc_env calc;
  module_area area;
  request_reader reader;
  std::string sim_path;
  std::unique_ptr<zul::gpio_sim::state> sim;
  std::unique_ptr<ZUL_GPIO_CHIPS> chips;
  std::unique_ptr<ZUL_GPIO> sa, sb;
  std::unique_ptr<TAV_QUEUE> writer;
};

}  // namespace zul_test
