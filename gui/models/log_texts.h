#pragma once
// The texts of a saved log's modules, in units given by the caller: the log
// screen's rows and the CSV export share them.
#include <QString>

#include <functional>

#include "file_models.h"

namespace log_texts {

// The SF6 share of a CF4 mixture counts only up to this CF4 reading (% volume).
inline constexpr double cf4_limit = 85.0;

// Fixed notation; "N/A" for the largest double or a non-finite value; no "-0.0".
QString number(double v, int precision);
// Degrees Celsius in the temperature unit (0 C, 1 F, 2 K).
QString temp_text(double celsius, int temp_unit, int precision, bool delta = false);
QString temp_label(int temp_unit);
// psi in the pressure unit (0 PSI, 1 Bar, 2 KPa, 3 MPa).
QString pressure_text(double psi, int press_unit, int precision);
QString pressure_label(int press_unit);
// "DP <temp> atm", "DP <temp> vessel" or "PPMV".
QString h2o_label(int h2o_unit, int temp_unit);
// The H2O module's reading in a unit, without the label.
QString h2o_reading(const zul_logs::module_test_results_t &m, int h2o_unit, int temp_unit);
// The SF6 reading of a CF4 mixture (100 - CF4, 0 above the limit).
double cf4_sf6_reading(double cf4);

// Why a module's reading failed, by its sample state (4 and 6 past a limit, 5 contaminants,
// 7 internal); the H2O limits are put in words by h2o_limit, and so are those of any type
// other than SF6, SO2 and O2.
QString reason_text(int type, int s, double v, double min, double max,
                    const std::function<QString(double)> &h2o_limit);
// The accuracy after a reading (and the SF6 mixture's other gas); h2o_band puts the H2O
// band (temperature difference) in words with its unit.
QString accuracy_text(int type, double v, double c, int carrier, const std::function<QString(double)> &h2o_band);

log_module_data_t module_row(const zul_logs::module_test_results_t &m, int carrier, const log_units_t &units);

}  // namespace log_texts
