/*
 * Tracks one sample run: which modules take part, how far each has got, and the record that
 * becomes the test log. init selects the modules and fixes each slot's group; test_modules, called
 * once per pass, moves them from selected through stabilising and gathering to a verdict.
 * module_complete shuts a module's valves as soon as it is judged. The group flags decide in
 * should_we_skip_test whether the regular modules are tested at all. write_test_log adds the end
 * pressures and stores the record under a free name.
 */
#include "sample_results.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "tav_cfg.h"
#include "test_log.h"
#include "zul_adc_controller.h"
#include "zul_clock.h"
#include "zul_ctrl.h"
#include "zul_files.h"
#include "zul_module_ctrl.h"
#include "zul_paths.h"
#include "zul_state_controller.h"

using namespace MODULE_COMMON;
using ZUL_LOG_FILE::module_test_results_t;

namespace {

constexpr const char* SRC = "sample_results";

// Fixed record lines, one per call site.
constexpr int L_TIMING = 120;
constexpr int L_BAD_SLOT_FILL = 140;
constexpr int L_MODULE_LOST = 160;
constexpr int L_BAD_SLOT_COMPLETE = 180;
constexpr int L_CLOSE_SA = 182;
constexpr int L_CLOSE_SB = 184;
constexpr int L_TEST_LED = 186;
constexpr int L_LOG_DIR = 200;
constexpr int L_LOG_CREATE = 210;
constexpr int L_LOG_WRITE = 212;
constexpr int L_LOG_JSON = 214;

// A name taken already (two runs in one second) gets "-1", "-2", ... before ".log".
constexpr unsigned MAX_LOG_NAME_TRIES = 1000;

// Copies the first 16 bytes of a text into a fixed field (zero-filled, not necessarily terminated).
void copy_16(char (&dst)[16], const std::string& src) {
  std::memset(dst, 0, sizeof dst);
  std::memcpy(dst, src.data(), src.size() < sizeof dst ? src.size() : sizeof dst);
}

// A module the run can test: connected, typed, with a calculation, and not a PSI module
// (it can never pass, and as a contaminant it would fail every regular module).
bool testable(ZUL_MODULE_CTRL* m) {
  if (m == nullptr || !m->ready_to_test || !m->is_connected()) return false;
  const module_t type = m->module_type();
  if (type == DC || type == PSI) return false;
  return m->get_active_module() != nullptr;
}

std::string saved_dir() { return zul::root_path(zul::SAVED_LOGS_DIR); }

}  // namespace

SAMPLE_RESULTS::SAMPLE_RESULTS(const ZUL_STATE_CFG* cfg) {
  if (cfg != nullptr) state_cfg = *cfg;
  init(NONE, true);
  // init has just stamped the current time, so this must come after it.
  test.start_time = 0;  // no run has taken place yet
}

TAV_ERR_T SAMPLE_RESULTS::set_cfg(const ZUL_STATE_CFG* cfg, sf6_carrier_t carrier, bool verbose) {
  if (cfg != nullptr) state_cfg = *cfg;
  return init(carrier, verbose);
}

TAV_ERR_T SAMPLE_RESULTS::init(sf6_carrier_t carrier, bool verbose) {
  contam_count = 0;
  regular_count = 0;
  contaminants_passed = false;
  regular_passed = false;
  cancelled = false;
  for (unsigned i = 0; i < SAMPLE_SLOTS; ++i) {
    stable_time[i] = 0;
    refreshes_at_start_[i] = 0;
    test_modules_of[i] = nullptr;
    contaminant_slot_[i] = false;
  }
  // Clears the whole record, so everything that goes into it has to be set below this line.
  // pending_units lives outside the record and survives.
  test = ZUL_LOG_FILE::test_results_t{};
  test.metadata.h2o_units = pending_units[0];
  test.metadata.temp_units = pending_units[1];
  test.metadata.press_units = pending_units[2];
  test.start_time = zul::wall_time();

  const ZUL_CTRL_CFG& cc = ZUL_CTRL::getInstance()->cfg;
  copy_16(test.id, cc.ID);
  copy_16(test.sn, cc.SN);

  double vessel = 0.0;
  // A failed read does not stop the selection; its code is kept and returned at the end, when the
  // record is complete.
  const TAV_ERR_T r = ZUL_STATE_CONTROLLER::getInstance()->get_vessel_pressure(&vessel, true);
  test.vessel_psi_start = vessel;
  test.bag_psi_start = ZUL_ADC_CONTROLLER::getInstance()->chan_pressure(ADC_BAG_CHANNEL);
  test.complete = false;
  test.module_lost = false;
  test.sf6_carrier = carrier;

  for (unsigned slot = 0; slot < SAMPLE_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = ZUL_STATE_CONTROLLER::module_at(slot);
    if (!testable(m)) continue;
    module_test_results_t& rec = test.results[slot];
    test_modules_of[slot] = m;
    rec.selected = true;
    rec.state = SAMPLE_SELECTED;
    rec.channel = static_cast<uint8_t>(slot);
    m->fill_test_data(rec);
    // The group is fixed now: a module lost later still belongs to its phase.
    contaminant_slot_[slot] = m->get_is_contaminant();
    if (contaminant_slot_[slot])
      ++contam_count;
    else
      ++regular_count;
  }
  if (verbose) std::printf("Testing regular modules %d contam modules %d\n", regular_count, contam_count);
  // A group without modules counts as passed. With no contaminant and three regular modules the
  // flags become true and false, which lets the regular phase go ahead.
  contaminants_passed = contam_count == 0;
  regular_passed = regular_count == 0;
  return r;
}

// More than a question: it also settles the group flags, and it can end the regular modules'
// tests. Contaminants are skipped only when there are none.
bool SAMPLE_RESULTS::should_we_skip_test(bool contaminant) {
  if (contaminant) {
    if (contam_count > 0) return false;
    contaminants_passed = true;
    return true;
  }
  if (regular_count == 0) {
    // Without regular modules the contaminants' result stands for both groups.
    regular_passed = contaminants_passed;
    return true;
  }
  if (contaminants_passed) return false;
  regular_passed = false;
  // A contaminant module did not pass, so no gas is sent through the regular ones. Each is marked
  // and completed here, which also closes its valves. With one failed SO2 module and two regular
  // ones, both regular ones end as SAMPLE_CONTAM_FAILED.
  for (unsigned slot = 0; slot < SAMPLE_SLOTS; ++slot) {
    if (test_modules_of[slot] == nullptr || contaminant_slot_[slot]) continue;
    test.results[slot].state = SAMPLE_CONTAM_FAILED;
    module_complete(static_cast<uint8_t>(slot));
  }
  return true;
}

TAV_ERR_T SAMPLE_RESULTS::test_modules(bool contaminant, uint32_t elapsed_ms, bool* done) {
  if (done == nullptr) return ERR_BAD_ARG;
  unsigned finished = 0;
  unsigned faults = 0;
  for (unsigned slot = 0; slot < SAMPLE_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = test_modules_of[slot];
    if (m == nullptr || contaminant_slot_[slot] != contaminant) continue;
    module_test_results_t& r = test.results[slot];
    // The selection is frozen for the run; a module that went away before its verdict
    // (zul_mod clears the slot to an unconnected DC record) ends the run instead of
    // stalling its phase. A module already judged keeps its verdict.
    const bool judging = r.state >= SAMPLE_SELECTED && r.state <= SAMPLE_GATHERING;
    // A verdict needs a reading zul_mod refreshed after the test began: a frozen record
    // (zul_mod stopped, its lock held) holds whatever it held before the gas came.
    const bool verdict_due = r.state == SAMPLE_GATHERING && elapsed_ms >= stable_time[slot] &&
                             elapsed_ms - stable_time[slot] > m->get_data_gather_tmout();
    // A count of 40 at the start and still 40 when the verdict is due means no new reading
    // arrived, and the module is treated as lost.
    const bool unrefreshed = verdict_due && m->refresh_count() <= refreshes_at_start_[slot];
    if (judging && (!m->is_connected() || m->module_type() == DC || unrefreshed)) {
      r.state = SAMPLE_INTERNAL_ERROR;
      r.error = ERR_MODULE_LOST;
      module_complete(static_cast<uint8_t>(slot));
      test.module_lost = true;
      tav_err_record(SRC, L_MODULE_LOST, ERR_MODULE_LOST, static_cast<int>(slot));
      // Ends the pass at once; the slots after this one are not advanced.
      return ERR_MODULE_LOST;
    }
    bool slot_done = false;
    switch (r.state) {
      // The first pass only notes the refresh count that later readings must exceed; data is taken
      // from the next pass on.
      case SAMPLE_SELECTED:
        r.state = SAMPLE_STABILISING;
        refreshes_at_start_[slot] = m->refresh_count();
        break;
      case SAMPLE_STABILISING:
        m->get_module_data(&r.data);
        fill_test_data(static_cast<uint8_t>(slot));
        r.runtime = elapsed_ms;
        // A stable reading counts only after the minimum time, and the maximum time ends the wait
        // in any case. With 10000 and 60000 ms, a module stable at 4000 moves on at 10000, and one
        // that never settles moves on at the first pass after 60000.
        if ((m->stable && elapsed_ms >= m->get_min_stability_runtime()) ||
            elapsed_ms > m->get_max_stability_runtime()) {
          if (state_cfg.reset_on_stable != 0) m->send_reset_avg();
          r.state = SAMPLE_GATHERING;
          stable_time[slot] = elapsed_ms;
        }
        break;
      case SAMPLE_GATHERING: {
        m->get_module_data(&r.data);
        fill_test_data(static_cast<uint8_t>(slot));
        r.runtime = elapsed_ms;
        uint32_t gathered = 0;
        // The time ran backwards for this slot. gathered stays 0, so no verdict falls, and the
        // pass returns ERR_SAMPLE_TIMING once the other slots have been handled.
        if (stable_time[slot] > elapsed_ms) {
          tav_err_record(SRC, L_TIMING, ERR_GENERIC, 0);
          ++faults;
        } else {
          gathered = elapsed_ms - stable_time[slot];
        }
        // Stable at 30000 with a 20000 ms gathering time, the verdict falls on the first pass
        // later than 50000.
        if (gathered > m->get_data_gather_tmout()) {
          // The verdict is the reading at the moment the gathering time runs out.
          r.state = m->data_good ? SAMPLE_PASSED : SAMPLE_FAILED;
          module_complete(static_cast<uint8_t>(slot));
          slot_done = true;
        }
        break;
      }
      // Modules judged earlier are counted again on each pass, because finished starts from 0
      // every time.
      default:
        slot_done = true;
        break;
    }
    if (slot_done) {
      ++finished;
    } else if (r.state == SAMPLE_STABILISING || r.state == SAMPLE_GATHERING) {
      r.progress = get_perc_complete(r.runtime, r.max_runtime);
    }
  }
  if (faults > 0) return ERR_SAMPLE_TIMING;
  // Recalculated on every pass, so the flag is final only when the whole group is finished.
  set_modules_pass_state(contaminant);
  // Never written as false, so the caller has to clear it first.
  if (finished == (contaminant ? contam_count : regular_count)) *done = true;
  return ERR_NONE;
}

void SAMPLE_RESULTS::set_modules_pass_state(bool contaminant) {
  bool all = true;
  for (unsigned slot = 0; slot < SAMPLE_SLOTS; ++slot) {
    if (test_modules_of[slot] == nullptr || contaminant_slot_[slot] != contaminant) continue;
    // A module still under test counts as not passed.
    if (test.results[slot].state != SAMPLE_PASSED) all = false;
  }
  (contaminant ? contaminants_passed : regular_passed) = all;
}

// Closes SB even when closing SA failed. Each failure is recorded; if both fail, SB's code is
// returned. An LED failure is recorded but not returned.
TAV_ERR_T SAMPLE_RESULTS::module_complete(uint8_t slot) {
  if (slot >= SAMPLE_SLOTS || test_modules_of[slot] == nullptr) {
    tav_err_record(SRC, L_BAD_SLOT_COMPLETE, ERR_BAD_ARG, 0);
    return ERR_BAD_ARG;
  }
  ZUL_MODULE_CTRL* m = test_modules_of[slot];
  m->test_complete = true;
  test.results[slot].progress = 1.0;
  const TAV_ERR_T a = m->closeSA();
  if (a != ERR_NONE) tav_err_record(SRC, L_CLOSE_SA, a, 0);
  const TAV_ERR_T b = m->closeSB();
  if (b != ERR_NONE) tav_err_record(SRC, L_CLOSE_SB, b, 0);
  const TAV_ERR_T led = m->set_test_led(false);
  if (led != ERR_NONE) tav_err_record(SRC, L_TEST_LED, led, 0);
  return b != ERR_NONE ? b : a;
}

double SAMPLE_RESULTS::fill_test_data(uint8_t slot) {
  if (slot >= SAMPLE_SLOTS || test_modules_of[slot] == nullptr) {
    tav_err_record(SRC, L_BAD_SLOT_FILL, ERR_BAD_ARG, 0);
    return 0.0;
  }
  ZUL_MODULE_CTRL* m = test_modules_of[slot];
  module_test_results_t& r = test.results[slot];
  r.reading = m->reading;
  // The calculated values (dew points, ppm, carrier shares) live in the data record's views.
  r.data.spec = m->local_data().spec;
  return r.reading;
}

TAV_ERR_T SAMPLE_RESULTS::get_test_progress(ZUL_LOG_FILE::test_results_t* out) const {
  if (out == nullptr) return ERR_GENERIC;
  *out = test;
  return ERR_NONE;
}

// Sets the group's passed flag directly. A false value for the contaminants makes
// should_we_skip_test drop the regular phase; init sets both flags anew.
void SAMPLE_RESULTS::set_skip_test(bool contaminant, bool value) {
  (contaminant ? contaminants_passed : regular_passed) = value;
}

double SAMPLE_RESULTS::get_perc_complete(uint32_t a, uint32_t b) {
  // A fraction, not a percentage: 30000 of 120000 gives 0.25. An unknown total of 0 gives 0
  // instead of a division by zero.
  return b == 0 ? 0.0 : static_cast<double>(a) / static_cast<double>(b);
}

TAV_ERR_T SAMPLE_RESULTS::create_log_directories() {
  const int rc = zul::make_dirs(saved_dir());
  if (rc == 0) return ERR_NONE;
  tav_err_record(SRC, L_LOG_DIR, ERR_LOG_DIR, rc);
  return ERR_LOG_DIR;
}

TAV_ERR_T SAMPLE_RESULTS::create_log_file(const std::string& document) {
  const TAV_ERR_T d = create_log_directories();
  if (d != ERR_NONE) return d;
  const std::string dir = saved_dir();
  for (unsigned n = 0; n < MAX_LOG_NAME_TRIES; ++n) {
    const std::string name = ZUL_LOG_FILE::log_file_name(test, n);
    const std::string path = dir + "/" + name;
    // Written whole and linked in only under a name nobody has: an earlier log is never touched.
    const int rc = zul::write_file_exclusive(path, document);
    // Only a name already taken leads to another try; any other error ends the attempt.
    if (rc == EEXIST) continue;
    if (rc != 0) {
      std::printf("Results %s time %s full %s\n", name.c_str(), ZUL_LOG_FILE::log_name_stamp(test.start_time).c_str(),
                  path.c_str());
      std::printf("err log %s\n", path.c_str());
      return ERR_LOG_FILE;
    }
    // The name is stored only once the file exists, and the last byte stays zero so that it is
    // always terminated.
    std::memset(test.log_name, 0, sizeof test.log_name);
    std::memcpy(test.log_name, name.data(), name.size() < sizeof test.log_name ? name.size() : sizeof test.log_name - 1);
    return ERR_NONE;
  }
  std::printf("err log %s/%s\n", dir.c_str(), ZUL_LOG_FILE::log_file_name(test, 0).c_str());
  return ERR_LOG_FILE;
}

TAV_ERR_T SAMPLE_RESULTS::write_test_log() {
  double vessel = 0.0;
  // The result is ignored on purpose of the log: a failed pressure read must not cost the run its
  // record.
  ZUL_STATE_CONTROLLER::getInstance()->get_vessel_pressure(&vessel, true);
  test.vessel_psi_end = vessel;
  test.bag_psi_end = ZUL_ADC_CONTROLLER::getInstance()->chan_pressure(ADC_BAG_CHANNEL);
  // Removes any earlier name, so after a failed write the record does not point to a log.
  std::memset(test.log_name, 0, sizeof test.log_name);

  std::string document;
  try {
    document = TAV_CFG::dump(ZUL_LOG_FILE::test_log_json(test));
  } catch (const nlohmann::json::exception& e) {
    std::cerr << "message: " << e.what() << "\n"
              << "exception id: " << e.id << std::endl;
    tav_err_record(SRC, L_LOG_JSON, ERR_STREAM, e.id);
    return ERR_STREAM;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    tav_err_record(SRC, L_LOG_WRITE, ERR_LOG_FILE, 0);
    return ERR_LOG_FILE;
  }
  const TAV_ERR_T r = create_log_file(document);
  // A directory failure was already recorded by create_log_directories, so only the file error is
  // recorded here.
  if (r == ERR_LOG_FILE) tav_err_record(SRC, L_LOG_CREATE, r, 0);
  return r;
}
