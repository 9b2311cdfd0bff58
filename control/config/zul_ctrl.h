// The controller's configuration service: the one ZUL_CTRL_CFG of zul_ctrl, its file,
// the by-offset access of the console, and the bag-fill and pump run-time bookkeeping.
//
// Single-threaded by design (the controller's one loop); no lock.
#pragma once

#include <cstdint>
#include <string>

#include "tav_err.h"
#include "zul_ctrl_cfg.h"

// 114000 ms of sample flow fill one litre of bag.
inline constexpr double BAG_MS_PER_LITRE = 114000.0;

class ZUL_CTRL {
 public:
  // The instance, created (and the file loaded) on the first call; never destroyed.
  static ZUL_CTRL* getInstance();

  // The u32 / double member of state_cfg at that byte offset; 0 (recorded, code 2) for an unknown or mistyped offset.
  uint32_t get_cfg_uint32(uint32_t offset);
  double get_cfg_double(uint32_t offset);
  // Store a member of state_cfg by offset and save: 2 for an unknown or mistyped offset,
  // 1 for a non-finite double, else the save result (0 or 63).
  TAV_ERR_T set_cfg_uint32(uint32_t value, uint32_t offset);
  TAV_ERR_T set_cfg_double(double value, uint32_t offset);
  // Store one double member of the record (the H2O and SF6 settings) and save; 1 for a non-finite value.
  TAV_ERR_T set_cfg_member(double ZUL_CTRL_CFG::*member, double value);

  // The bag capacity expressed as ms of sample flow (internal + external when enabled).
  uint32_t calc_max_bag_capacity_ms();
  // Would the bag be full after ms more of flow (always true while the fill is unknown).
  bool predict_bag_full(uint32_t ms);
  // bag_fill_persistent_ms = ms, fill known, saved.
  TAV_ERR_T set_current_bag_fill(uint32_t ms);
  // As set_current_bag_fill, but only saves when save is true (the state controller throttles its saves).
  TAV_ERR_T set_current_bag_fill(uint32_t ms, bool save);
  // bag_fill_unknown = 1, saved.
  TAV_ERR_T set_bag_fill_unknown();
  // state_cfg back to the defaults, keeping the bag fill time and its unknown flag; saved.
  TAV_ERR_T reset_statecfg_to_defaults();
  // Adds seconds of pump run time and saves; 58 once the total reaches pump_max_run_time_s.
  TAV_ERR_T update_pump_run_time(uint32_t seconds);
  // last_test_heat_tm = now (s since 1970, truncated to 32 bits), saved.
  TAV_ERR_T set_new_day();

  // Loads the file into cfg: 0, or 64 with cfg unchanged.
  TAV_ERR_T read_cfg();
  // Saves cfg: 0, or 63.
  TAV_ERR_T write_cfg_to_json();

  // The board path of the file, resolved through ZUL_ROOT.
  static std::string cfg_path();

  ZUL_CTRL_CFG cfg;

  ZUL_CTRL(const ZUL_CTRL&) = delete;
  ZUL_CTRL& operator=(const ZUL_CTRL&) = delete;

 private:
  ZUL_CTRL();
  // The raw result of the last load (0, or TAV_CFG's code).
  int load_file();
};
