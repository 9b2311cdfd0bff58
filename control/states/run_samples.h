// The sample run (state RUN_SAMPLES): vessel gas flows by its own pressure through
// the inlet valve, the selected modules' gas paths and into the sample bag while the
// results tracker watches every module until its reading is stable, gathers data and
// judges it. Contaminant modules (SO2) are tested first in a phase of their own, the
// regular modules afterwards, after an optional pre-heating of the H2O modules. The
// run ends with the test log; the pump is never switched on here.
#pragma once

#include <cstdint>

#include "function_state_base.h"
#include "module_common.h"
#include "sample_results.h"

class RUN_SAMPLES : public FUNCTION_STATE<class RUN_SAMPLES> {
 public:
  // Substate names (the table keys), in index order.
  static const char SS_RS_INIT[];
  static const char SS_RS_CONTAMINANTS[];
  static const char SS_RUN_SAMPLES_CLOSE_CONTAMINANTS[];
  static const char SS_RUN_SAMPLES_HEATER_BEFORE[];
  static const char SS_RS_REGULAR[];
  static const char SS_RUN_SAMPLES_CLOSE[];
  static const char SS_REPORT_RESULTS[];

  // More consecutive low vessel readings than this end a phase with 56.
  static constexpr uint32_t MAX_LOW_VESSEL_READINGS = 20;
  // More consecutive full-bag readings than this end a phase with 44.
  static constexpr uint32_t MAX_FULL_BAG_READINGS = 10;

  // Clears state_results: a sample run reports through its test log.
  void set_state_results(bool cancelled) override;
  // Entry checks in order: heat-before time, tracker start, a module to test (17), bag
  // sensor (51), vessel (56, 59), bag pressure (44), bag fill (57), predicted bag
  // overflow (44).
  TAV_ERR_T enter() override;
  // Heaters off, the tracker's cancelled flag; 0.
  TAV_ERR_T child_cancel() override;
  // The state controller's view of the run's bounds.
  uint32_t max_runtime_ms() override { return get_max_runtime(); }
  uint32_t max_flowtime_ms() override { return get_max_flowtime(); }

  // Time budget of the run for the progress display (ms).
  uint32_t get_max_runtime();
  // The longest gas flow into the bag for the modules under test (ms).
  uint32_t get_max_flowtime();

  // Vessel check: 56 below rs_min_vessel_psig (at once when first, else after 20 low
  // readings in a row), 59 at or above vpress_max, or the read's own code.
  TAV_ERR_T check_vpressure(bool first);
  // Bag check: 44 when the bag pressure reaches its limit (at once when first, else after
  // 10 such readings in a row); no test while the channel's press_limit is 0 (no limit).
  TAV_ERR_T check_bpressure(bool first);

  // Substate operations.
  TAV_ERR_T run_samples_contaminants_enter();
  TAV_ERR_T run_samples_contaminants_exit(bool* done, unsigned timeout);
  TAV_ERR_T h2o_heaters_before_enter();
  TAV_ERR_T h2o_heaters_before_exit(bool* done, unsigned timeout);
  TAV_ERR_T run_samples_regular_enter();
  TAV_ERR_T run_samples_regular_exit(bool* done, unsigned timeout);
  // Enter of SS_REPORT_RESULTS: complete flag, test log, the result code.
  TAV_ERR_T report_results();

  // Skips the phase when the tracker says so, else opens the phase's sample path.
  TAV_ERR_T prepare_modules_for_testing(bool contaminants);
  // SA and SB (SO2 solenoid closed first) and test LED of the phase's modules, then INLET_SOL, BAG_SOL.
  TAV_ERR_T open_sample_solenoids(bool contaminants);
  // Heat pins of the H2O modules under test on (failures recorded only).
  TAV_ERR_T h2o_heaters_on();
  // Heat pins off again when this state switched them on; the last failure's code.
  TAV_ERR_T h2o_heaters_off();

  // For the UI's start command: the SF6 carrier and the units of the next run.
  void set_run_carrier(MODULE_COMMON::sf6_carrier_t carrier) { sf6_carrier = carrier; }
  void set_pending_units(uint32_t h2o_units, uint32_t temp_units, uint32_t press_units);
  // UI command 9: forget the finished run (an empty record starts).
  void clear_test_complete();

  bool heaters_on = false;      // set when this state has (or may have) switched heaters on
  uint32_t heat_before_tm = 0;  // ms: longest remaining pre-test heating of the H2O modules
  SAMPLE_RESULTS sample_results;
  MODULE_COMMON::sf6_carrier_t sf6_carrier = MODULE_COMMON::NONE;

  // Consecutive low vessel / full bag readings; process-wide, shared by all runs.
  static uint32_t low_vessel_count;
  static uint32_t full_bag_count;

 private:
  friend class FUNCTION_STATE<RUN_SAMPLES>;
  RUN_SAMPLES();
  // One phase's pass: heaters (regular only), vessel and bag checks, then the tracker.
  TAV_ERR_T phase_exit(bool contaminants, bool* done);
};
