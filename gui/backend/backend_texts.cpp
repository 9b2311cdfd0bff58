// The live screens' texts in the chosen units (their saved-log counterparts: gui/models/log_texts).
#include "backend.h"

#include <cfloat>
#include <cmath>

#include "log_texts.h"
#include "water_vapour.h"

// ---------------------------------------------------------------- text helpers

QString BackEnd::number(double v, int precision)
{
    return log_texts::number(v, precision);
}

// A unit outside the table gives an empty label, which is why the setters bring the unit into
// range before asking for one.
QString BackEnd::temp_label(int unit)
{
    switch (unit) {
    case ZUL_ENUMS::Celcius: return QStringLiteral("°C");
    case ZUL_ENUMS::Farenheit: return QStringLiteral("°F");
    case ZUL_ENUMS::Kelvin: return QStringLiteral("K");
    default: return QString();
    }
}

QString BackEnd::pressure_label(int unit)
{
    switch (unit) {
    case ZUL_ENUMS::PSI: return QStringLiteral("PSI");
    case ZUL_ENUMS::Bar: return QStringLiteral("Bar");
    case ZUL_ENUMS::KPascals: return QStringLiteral("KPa");
    case ZUL_ENUMS::MPascals: return QStringLiteral("MPa");
    default: return QString();
    }
}

// The dew-point labels embed the temperature label of the moment, for example "DP °C atm". A label
// already handed out does not follow a later change of unit and has to be built again.
QString BackEnd::h2o_label(int h2o_unit) const
{
    switch (h2o_unit) {
    case MODULE_COMMON::DPATM: return QStringLiteral("DP ") + selectedTempUnitLabel + QStringLiteral(" atm");
    case MODULE_COMMON::DPVESS: return QStringLiteral("DP ") + selectedTempUnitLabel + QStringLiteral(" vessel");
    case MODULE_COMMON::PPMV: return QStringLiteral("PPMV");
    default: return QString();
    }
}

// Converts from Celsius. With delta set, val is a difference between two temperatures, so the
// offset is left out: 10 becomes 50 °F as a temperature but 18 °F as a difference, and a Kelvin
// difference equals the Celsius one.
QString BackEnd::convertTemp(double val, ZUL_ENUMS::TempUnits toUnit, int precision, bool delta)
{
    double r = val;
    if (toUnit == ZUL_ENUMS::Farenheit)
        r = delta ? val * 9.0 / 5.0 : val * 9.0 / 5.0 + 32.0;
    else if (toUnit == ZUL_ENUMS::Kelvin)
        r = delta ? val : val + 273.15;
    return number(r, precision);
}

// The inverse of convertTemp: 50 °F gives (50 - 32) / 1.8 = 10. The result is text rounded to the
// given precision, so converting there and back can lose digits.
QString BackEnd::convertTempToCelcius(double val, ZUL_ENUMS::TempUnits fromUnit, int precision, bool delta)
{
    double r = val;
    if (fromUnit == ZUL_ENUMS::Farenheit)
        r = delta ? val / 1.8 : (val - 32.0) / 1.8;
    else if (fromUnit == ZUL_ENUMS::Kelvin)
        r = delta ? val : val - 273.15;
    return number(r, precision);
}

QString BackEnd::convertPressureText(double psi, ZUL_ENUMS::PressureUnits unit, int precision)
{
    // Pascals are the common step for the metric units: 100 psi is about 689476 Pa, which is 6.89
    // bar, 689.48 kPa or 0.69 MPa at two decimals. PSI itself is passed on unconverted in the
    // default case.
    const double pa = psi * 6894.75729317;
    switch (unit) {
    case ZUL_ENUMS::Bar: return number(pa / 100000.0, precision);
    case ZUL_ENUMS::KPascals: return number(pa / 1000.0, precision);
    case ZUL_ENUMS::MPascals: return number(pa / 1000000.0, precision);
    default: return number(psi, precision);
    }
}

// The dew point is worked out for a pressure of one bar, whatever the vessel's own pressure.
double BackEnd::ppmv_to_dpatm(double ppmv)
{
    return ppmv_to_dew_point(ppmv, one_bar_pa);
}

// Returns an empty string for a code without a text, so a caller can tell that there is nothing to
// show. Code 5 with value 1 gives "System Error 5: (5, 1)".
QString BackEnd::error_text(int code, int value)
{
    // Slots and modules count from 0 in value but from 1 on the screen: code 53 with value 2 reads
    // "Cal Info Missing: Slot 3". Widening before the addition keeps the largest int from
    // overflowing.
    const QString n = QString::number(qint64(value) + 1);
    switch (code) {
    case 2: case 5: case 6: case 7: case 8: case 9: case 13: case 18: case 19: case 20: case 21: case 22:
    case 23: case 27: case 28: case 31: case 32: case 34: case 43: case 45: case 49: case 50:
        return QStringLiteral("System Error %1: (%1, %2)").arg(code).arg(value);
    case 37: case 42: return QStringLiteral("Evac Hose Timed out");
    case 40: return QStringLiteral("Evac Bag Timed out");
    case 41: return QStringLiteral("Pump Back Timed out");
    case 44: return QStringLiteral("Unable to Run Function, Bag Full");
    case 46: return QStringLiteral("Unable to Control SO2 Solenoid");
    case 47: return QStringLiteral("Dry System Timed Out");
    case 48: return QStringLiteral("Leak Check Failed");
    case 51: return QStringLiteral("Bag sensor not Detected");
    case 52: return QStringLiteral("Vessel Sensor not Detected");
    case 53: return QStringLiteral("Cal Info Missing: Slot ") + n;
    case 54: return QStringLiteral("Cal Almost Due: Slot ") + n;
    case 55: return QStringLiteral("Cal Past Due: Slot ") + n;
    case 56: return QStringLiteral("Run Failed, Low Vessel Pressure");
    case 57: return QStringLiteral("Run Failed, Bag Fill Unknown");
    case 59: case 62: return QStringLiteral("Vessel PSI Above Maximum");
    case 60: return QStringLiteral("Module ") + n + QStringLiteral(" D/C during Test");
    case 61: return QStringLiteral("Module ") + n + QStringLiteral(" Pressure not Detected");
    case 66: return QStringLiteral("Module ") + n + QStringLiteral(" O2 Sensor Battery failed");
    default: return QString();
    }
}

// Takes the limit as a temperature in Celsius and writes it in the display unit, not in the unit
// chosen for entering limits.
QString BackEnd::h2o_limit_text(double limit)
{
    // An infinite, NaN or DBL_MAX-sized limit stands for no limit at all, and must not reach the
    // conversions as a number.
    if (!std::isfinite(limit) || std::fabs(limit) >= DBL_MAX)
        return QStringLiteral("N/A");
    const auto t = get_temp_unit();
    switch (cfg.h2o_units) {
    case MODULE_COMMON::DPATM: return convertTemp(limit, t, 1) + selectedTempUnitLabel + QStringLiteral(" atm");
    case MODULE_COMMON::DPVESS: return convertTemp(limit, t, 1) + selectedTempUnitLabel + QStringLiteral(" vessel");
    // FP2VR gives a ratio, here at one bar; the factor 1e6 turns it into parts per million.
    default: return number(FP2VR(limit, one_bar_pa) * 1e6, 0) + QStringLiteral(" PPMV");
    }
}

// The wording comes from log_texts; the callback supplies the limit in the unit now chosen, so
// this text and h2o_limit_text agree.
QString BackEnd::test_reason_text(int type, int s, double v, double min, double max)
{
    return log_texts::reason_text(type, s, v, min, max, [this](double limit) { return h2o_limit_text(limit); });
}

QString BackEnd::accuracy_text(int type, double v, double c, int carrier)
{
    // The band is a width and not a temperature, so it is converted as a difference: 2 °C becomes
    // 3.6, shown as 4 °F. With the offset added it would read 36.
    return log_texts::accuracy_text(type, v, c, carrier, [this](double band) {
        return convertTemp(band, get_temp_unit(), 0, true) + QStringLiteral(" ") + selectedTempUnitLabel;
    });
}

// Returns the reading without its unit, which reading_text adds. Dew points of 0 °C or above are
// shown as 0 °C, so the cap is applied before the conversion: in Fahrenheit it reads 32.0.
QString BackEnd::h2o_reading_text(const ui_module_block_t &b)
{
    const auto t = get_temp_unit();
    const auto &h = b.sens_data.h2o;
    switch (cfg.h2o_units) {
    case MODULE_COMMON::DPATM: return convertTemp(h.fp_ambient >= 0 ? 0.0 : h.fp_ambient, t, 1);
    case MODULE_COMMON::DPVESS: return convertTemp(h.fp_vessel >= 0 ? 0.0 : h.fp_vessel, t, 1);
    default: {
        // The same cap in PPMV: the value that belongs to 0 °C at one bar is the highest one
        // shown.
        const double p0 = FP2VR(0.0, one_bar_pa) * 1e6;
        return number(h.ppmv > p0 ? p0 : h.ppmv, 0);
    }
    }
}

// For H2O the argument v is ignored and the value is taken from the block, as the reading to show
// depends on the display unit. An unknown type gives an empty string.
QString BackEnd::reading_text(int type, const ui_module_block_t &b, double v)
{
    switch (type) {
    case MODULE_COMMON::H2O: return h2o_reading_text(b) + QStringLiteral(" ") + selectedH2ODisplayUnitLabel;
    case MODULE_COMMON::SF6:
    case MODULE_COMMON::O2: return number(v, 1) + QStringLiteral("%");
    case MODULE_COMMON::SO2: return number(v, 1) + QStringLiteral(" PPMV");
    default: return QString();
    }
}
