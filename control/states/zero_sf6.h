// The SF6 zero calibration (state ZERO_SF6): vessel gas flows through every SF6 module
// into the empty bag; once the readings have settled, each module's zero offset (a0) is
// recomputed so that it reads the reference (99.99 % when adjusting, 0.0 % at the zero
// point), sent to the module, the readings taken again, and the run added to the zero
// history. Each module's offset at entry is kept, and sent back when the run fails or
// is cancelled before its history is written, so no calibration is lost.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "function_state_base.h"
#include "zero_sf6_history.h"

class ZUL_MODULE_CTRL;

class ZERO_SF6 : public FUNCTION_STATE<class ZERO_SF6> {
 public:
  static const char ZSF6_INIT[];
  static const char ZSF6_OPEN_SOLS[];
  static const char ZSF6_FLOWING[];
  static const char ZSF6_COLLECT_DATA[];
  static const char ZSF6_VERIFY_DATA[];
  static const char ZSF6_CLOSING[];
  static const char ZSF6_COMPLETE[];

  // The references of the two modes (%).
  static constexpr double ADJUST_REFERENCE = 99.99;
  static constexpr double ZERO_REFERENCE = 0.0;

  // success, err, cancelled and the calibration time.
  void set_state_results(bool cancelled) override;
  // 1 without an SF6 module, 39 unless the bag is empty; keeps every a0, then zeroes them.
  TAV_ERR_T enter() override;
  // Sends the kept offsets back unless this run's history is written.
  TAV_ERR_T child_cancel() override;
  uint32_t max_runtime_ms() override;

  // a0 = 0.0 on every SF6 module (also the UI's reset command); the first failure's code.
  TAV_ERR_T reset_zeros();
  // Loads / stores the history file.
  TAV_ERR_T read_zsf6_history();
  TAV_ERR_T write_zsf6_history();

  // SA, SB and test LED of each SF6 module, then INLET_SOL and BAG_SOL.
  TAV_ERR_T zsf6_open_sols();
  // Restarts every SF6 module's averaging.
  TAV_ERR_T zsf6_send_reset();
  // After the gathering time: the new zeros computed and sent.
  TAV_ERR_T zsf6_collect_exit(bool* done, unsigned timeout);
  // After the gathering time: final readings, module valves closed, history written.
  TAV_ERR_T zsf6_verify_data_exit(bool* done, unsigned timeout);
  // The adjust mode again for the next run.
  TAV_ERR_T zsf6_complete_exit(bool* done, unsigned timeout);

  // The new zero of one module: psi x psi2mbar x (ref - pcomp) / pnorm.
  static double new_zero_for(double psi, double psi2mbar, double pnorm, double ref, double pcomp);
  // The module's unclamped compensated SF6 reading (NaN when it cannot be had).
  static double pcomp_of(ZUL_MODULE_CTRL* m);

  int32_t cal_time = 0;  // s since 1970: at collection, then at verification (the history key)
  zsf6_history_t history;
  std::vector<zsf6_map_value_t> current_run;
  bool adjust = true;                          // reference 99.99; false: 0.0
  std::map<std::string, double> kept_zeros;    // a0 at entry, by serial number
  bool restore_pending = false;                // the kept offsets go back on a failure or cancel

 private:
  friend class FUNCTION_STATE<ZERO_SF6>;
  ZERO_SF6();
  TAV_ERR_T fill_initial_data();
  void fill_final_data();
};
