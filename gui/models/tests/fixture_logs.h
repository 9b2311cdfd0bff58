/*
 * Builds test records in memory and turns them into log text, so a caller needs no recorded log on
 * disk. module() makes one slot's result from its arguments and fixed timings; sample_run_log()
 * puts three of these into a run, adds the labels and serializes the lot. No state is kept between
 * calls, and the functions are inline so that several sources can include the header.
 */
#pragma once
// Saved test logs as the controller writes them (through its own log writer), for the
// tests and the pictures.
#include <cmath>
#include <ctime>
#include <string>

#include "tav_cfg.h"
#include "test_log.h"

namespace fixture_logs {

// Nothing is judged here: state, reading and bounds are stored as given, so the caller must pick
// values that agree, such as 96.1 under a minimum of 97.0 for a failed SF6.
inline ZUL_LOG_FILE::module_test_results_t module(MODULE_COMMON::module_t type, sample_state_t state, double reading,
                                                  uint8_t slot, const char *sn, double min, double max,
                                                  const char *caldate = "260105")
{
    ZUL_LOG_FILE::module_test_results_t m;
    m.selected = true;
    m.module_type = type;
    m.state = state;
    m.reading = reading;
    m.channel = slot;
    MODULE_COMMON::set_text(m.sn, sn);
    m.cfg.module_type = type;
    MODULE_COMMON::set_text(m.cfg.sn, sn);
    MODULE_COMMON::set_text(m.cfg.caldate, caldate);
    m.min_threshold = min;
    m.max_threshold = max;
    m.stddev_threshold = 0.05;
    m.runtime = 61000;
    m.max_runtime = 90000;
    return m;
}

// A run of three modules (SO2 passed, SF6 failed, H2O passed) started at start (UTC s).
inline std::string sample_run_log(std::time_t start, const std::string &user, const std::string &location,
                                  const std::string &notes)
{
    ZUL_LOG_FILE::test_results_t t;
    MODULE_COMMON::set_text(t.id, "DORN-7");
    MODULE_COMMON::set_text(t.sn, "SN123456");
    t.start_time = start;
    t.sf6_carrier = MODULE_COMMON::NONE;
    t.vessel_psi_start = 42.5;
    t.vessel_psi_end = 40.25;
    t.bag_psi_start = 0.5;
    t.bag_psi_end = 1.25;
    t.metadata.user = user;
    t.metadata.location = location;
    t.metadata.notes = notes;
    t.results[0] = module(MODULE_COMMON::SO2, SAMPLE_PASSED, 3.25, 0, "SO2-3003", 0, 12.0);
    // JSON cannot hold infinity, so 1e308 serves as an upper bound that no reading reaches.
    t.results[1] = module(MODULE_COMMON::SF6, SAMPLE_FAILED, 96.1, 1, "SF6-2002", 97.0, 1e308);
    t.results[2] = module(MODULE_COMMON::H2O, SAMPLE_PASSED, -40.0, 2, "H2O-1001", 0, -36.0);
    t.results[2].data.spec.h2o.fp_ambient = -40.0;
    t.results[2].data.spec.h2o.fp_vessel = -20.25;
    t.results[2].data.spec.h2o.ppmv = 120.0;
    return TAV_CFG::dump(ZUL_LOG_FILE::test_log_json(t));
}

}  // namespace fixture_logs
