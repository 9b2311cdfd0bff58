#include "sim_setup.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "adc_common.h"
#include "module_common.h"
#include "tav_cfg.h"
#include "zul_ctrl_cfg.h"
#include "zul_files.h"
#include "zul_paths.h"

namespace zul_sim {

nlohmann::json demo_ctrl_cfg() {
  ZUL_CTRL_CFG c;
  ZUL_STATE_CFG& s = c.state_cfg;
  s.sol_open_time_ms = 300;
  s.sol_close_time_ms = 300;
  s.pump_turnoff_time_ms = 200;
  // The hose evacuation reads the vessel module, whose reading is fresh once per round of
  // zul_mod (a few seconds): the time-out and the settling each span at least two rounds,
  // so a threshold is seen in time and a leaking hose shows its rise before the verdict.
  s.eh_timeout_ms = 12000;
  s.eh_min_runtime_ms = 1000;
  s.eh_settle_tm = 8000;
  s.eb_timeout_ms = 30000;
  s.eb_min_runtime_ms = 1000;
  s.pb_timeout_ms = 30000;
  s.pb_min_runtime_ms = 1000;
  s.pressure_equalize_time_ms = 1000;
  // zul_mod reads each bay once per round of all slots (a few seconds with empty bays),
  // so the leak check pumps and settles long enough for fresh cell pressures.
  s.lc_pump_runtime = 5000;
  s.lc_pressure_settle_tm = 10000;
  s.ds_min_runtime = 3000;
  s.ds_max_runtime = 6000;
  // No pre-test heating: the first test of a day would otherwise heat for minutes.
  s.heat_bt_tm = 0;
  s.heat_dt_tm = 0;
  s.heat_bft_tm = 0;
  s.heat_first_test_day = 0;
  s.zsf6_cfg.flow_time_ms = 5000;
  // Stabilise, wait and gather in seconds; the pass limits stay the built-in ones. The
  // minimum stabilising time is longer than zul_mod's round of the nine bays (one bay
  // per pass, 500 ms for each empty one), so a reading is judged only once it is fresh.
  auto shorten = [&](MODULE_COMMON::module_t type, uint32_t minst, uint32_t maxst, uint32_t gather) {
    MODULE_TEST_CFG& m = s.module_cfg[type];
    m.minst_ms = minst;
    m.maxst_ms = maxst;
    m.max_gathertm_ms = gather;
  };
  for (MODULE_COMMON::module_t t : {MODULE_COMMON::H2O, MODULE_COMMON::SF6, MODULE_COMMON::SO2, MODULE_COMMON::O2})
    shorten(t, 10000, 25000, 3000);
  nlohmann::json j;
  to_json(j, c);
  return j;
}

nlohmann::json demo_adc_cfg() {
  ADC_COMMON::ZUL_ADC_CFG c = ADC_COMMON::fallback_adc_cfg();
  c.nbits = ADC_COMMON::MCP_RES_16_BIT;
  c.chan_cfg[1].is_guage = true;   // vessel side, gauge psi
  c.chan_cfg[1].press_limit = 0.0;
  c.chan_cfg[3].is_guage = true;   // bag, gauge psi
  c.chan_cfg[3].press_limit = 1.8;
  nlohmann::json j;
  to_json(j, c);
  return j;
}

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

int write_json_file(const std::string& board_path, const nlohmann::json& j, bool replace, std::string* error) {
  const std::string path = zul::root_path(board_path);
  if (!replace && exists(path)) return 0;
  const int rc = zul::write_file_atomic(path, TAV_CFG::dump(j));
  if (rc != 0 && error) *error = "cannot write " + path;
  return rc;
}

}  // namespace

int prepare_root(const setup_options& opts, std::string* error) {
  if (zul::root_dir().empty()) {
    if (error) *error = "ZUL_ROOT is not set: the simulator never writes the board's own paths";
    return EINVAL;
  }
  for (const char* dir : {zul::CFG_DIR, zul::SAVED_LOGS_DIR, "/dev", SIM_RUN_DIR, "/etc", "/tmp"}) {
    const std::string path = zul::root_path(dir);
    const int rc = zul::make_dirs(path);
    if (rc != 0) {
      if (error) *error = "cannot create " + path;
      return rc;
    }
  }
  int rc = write_json_file(zul::CTRL_CFG_FILE, demo_ctrl_cfg(), opts.replace_cfg, error);
  if (rc == 0) rc = write_json_file(zul::ADC_CFG_FILE, demo_adc_cfg(), opts.replace_cfg, error);
  return rc;
}

int load_scenario(const std::string& path, std::time_t now, nlohmann::json* out, std::string* error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    if (error) *error = "cannot read " + path;
    return 16;
  }
  std::ostringstream text;
  text << f.rdbuf();
  nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    if (error) *error = path + ": not a JSON object";
    return 1;
  }
  struct tm utc;
  gmtime_r(&now, &utc);
  char today[32];
  std::snprintf(today, sizeof today, "%02d%02d%02d", (utc.tm_year % 100 + 100) % 100, (utc.tm_mon + 1) % 100,
                utc.tm_mday % 100);
  if (j.contains("modules") && j["modules"].is_array()) {
    for (auto& m : j["modules"])
      if (m.is_object() && m.contains("caldate") && m["caldate"] == "today") m["caldate"] = today;
  }
  *out = std::move(j);
  return 0;
}

}  // namespace zul_sim
