/*
 * Formats readings, limits and units of a saved log as display text. module_row is the entry for
 * one screen row: it settles the value and the state, has reason_text and accuracy_text word them,
 * and joins the parts. The smaller functions turn one value or unit code into text and are also
 * called directly by the CSV export, so both show the same figures. H2O limits are held as dew
 * points in °C and converted only when they are shown, through callbacks that know the chosen
 * units. Nothing here keeps state between calls.
 */
#include "log_texts.h"

#include <cfloat>
#include <cmath>

#include "module_common.h"
#include "water_vapour.h"

namespace log_texts {
namespace {

// One bar in pascals, about 99,999.97, the pressure at which dew points are converted to and from
// a volume ratio here.
constexpr double one_bar_pa = 14.50377 * 6894.757;

QString limit_text(double limit, const log_units_t &u)
{
    // Tested before any conversion: the largest double marks a side without a limit, and
    // arithmetic on it would turn it into a meaningless figure.
    if (!std::isfinite(limit) || std::fabs(limit) >= DBL_MAX)
        return QStringLiteral("N/A");
    switch (u.h2o_units) {
    case MODULE_COMMON::DPATM: return temp_text(limit, u.temp_units, 1) + temp_label(u.temp_units) + " atm";
    case MODULE_COMMON::DPVESS: return temp_text(limit, u.temp_units, 1) + temp_label(u.temp_units) + " vessel";
    // The factor 1e6 turns the volume ratio into parts per million.
    default: return number(FP2VR(limit, one_bar_pa) * 1e6, 0) + QStringLiteral(" PPMV");
    }
}

// The saved log knows only these types: another type has no reason or accuracy.
bool known_type(int type)
{
    return type == MODULE_COMMON::SF6 || type == MODULE_COMMON::SO2 || type == MODULE_COMMON::O2 ||
           type == MODULE_COMMON::H2O;
}

}  // namespace

QString number(double v, int precision)
{
    if (!std::isfinite(v) || std::fabs(v) >= DBL_MAX)
        return QStringLiteral("N/A");
    QString s = QString::number(v, 'f', precision);
    // The sign is judged on the rounded text, not on v: -0.04 with one decimal prints as -0.0 and
    // loses its sign, while -0.06 gives -0.1 and keeps it.
    if (s.startsWith(QChar('-'))) {
        bool all_zero = true;
        for (int i = 1; i < s.size(); ++i)
            if (s[i] != QChar('0') && s[i] != QChar('.'))
                all_zero = false;
        if (all_zero)
            s.remove(0, 1);
    }
    return s;
}

// delta is for differences, which take the scale but not the offset: 2 °C as a point is 35.6 °F or
// 275.15 K, as a band 3.6 °F or 2 K. Unknown units leave the value in °C.
QString temp_text(double c, int unit, int precision, bool delta)
{
    double r = c;
    if (unit == 1)
        r = delta ? c * 9.0 / 5.0 : c * 9.0 / 5.0 + 32.0;
    else if (unit == 2)
        r = delta ? c : c + 273.15;
    return number(r, precision);
}

QString temp_label(int unit)
{
    switch (unit) {
    case 0: return QStringLiteral("°C");
    case 1: return QStringLiteral("°F");
    case 2: return QStringLiteral("K");
    default: return QString();
    }
}

QString pressure_text(double psi, int unit, int precision)
{
    // Goes through pascals for the metric units: 30 psi is about 206,843 Pa, shown as 2.07 bar
    // with two decimals. Other unit codes print psi unchanged.
    const double pa = psi * 6894.75729317;
    switch (unit) {
    case 1: return number(pa / 100000.0, precision);
    case 2: return number(pa / 1000.0, precision);
    case 3: return number(pa / 1000000.0, precision);
    default: return number(psi, precision);
    }
}

QString pressure_label(int unit)
{
    switch (unit) {
    case 0: return QStringLiteral("PSI");
    case 1: return QStringLiteral("Bar");
    case 2: return QStringLiteral("KPa");
    case 3: return QStringLiteral("MPa");
    default: return QString();
    }
}

QString h2o_label(int h2o_unit, int temp_unit)
{
    switch (h2o_unit) {
    case MODULE_COMMON::DPATM: return QStringLiteral("DP ") + temp_label(temp_unit) + QStringLiteral(" atm");
    case MODULE_COMMON::DPVESS: return QStringLiteral("DP ") + temp_label(temp_unit) + QStringLiteral(" vessel");
    case MODULE_COMMON::PPMV: return QStringLiteral("PPMV");
    default: return QString();
    }
}

QString h2o_reading(const zul_logs::module_test_results_t &m, int h2o_unit, int temp_unit)
{
    const auto &h = m.data.spec.h2o;
    switch (h2o_unit) {
    // Dew points from 0 °C up are shown as 0 °C, converted to the chosen unit.
    case MODULE_COMMON::DPATM: return temp_text(h.fp_ambient >= 0 ? 0.0 : h.fp_ambient, temp_unit, 1);
    case MODULE_COMMON::DPVESS: return temp_text(h.fp_vessel >= 0 ? 0.0 : h.fp_vessel, temp_unit, 1);
    default: {
        // The same ceiling expressed in PPMV: the ratio that belongs to 0 °C at one bar, so the
        // three units stop at the same humidity.
        const double p0 = FP2VR(0.0, one_bar_pa) * 1e6;
        return number(h.ppmv > p0 ? p0 : h.ppmv, 0);
    }
    }
}

double cf4_sf6_reading(double cf4)
{
    // 30 gives 70 and exactly 85 still gives 15, but 85.1 gives 0, because the comparison is
    // strict.
    return cf4 > cf4_limit ? 0.0 : 100.0 - cf4;
}

QString reason_text(int type, int s, double v, double min, double max,
                    const std::function<QString(double)> &h2o_limit)
{
    // SF6 is judged by its minimum, so the wording is the reverse of the other gases: with min 97,
    // state 4 gives "Above 97.0%" and state 6 "Below 97.0%".
    if (type == MODULE_COMMON::SF6) {
        switch (s) {
        case 4: return QStringLiteral("Above ") + number(min, 1) + QStringLiteral("%");
        case 6: return QStringLiteral("Below ") + number(min, 1) + QStringLiteral("%");
        case 5: return QStringLiteral("Contaminants Failed");
        case 7: return QStringLiteral("Internal Error");
        default: return QString();
        }
    }
    // These two have only an upper limit, and states 5 and 7 share one text.
    if (type == MODULE_COMMON::SO2 || type == MODULE_COMMON::O2) {
        const QString unit = type == MODULE_COMMON::SO2 ? QStringLiteral(" PPMV") : QStringLiteral(" %");
        switch (s) {
        case 4: return QStringLiteral("Below ") + number(max, 1) + unit;
        case 6: return QStringLiteral("Above ") + number(max, 1) + unit;
        case 5: case 7: return QStringLiteral("Internal Error");
        default: return QString();
        }
    }
    switch (s) {
    case 4: return QStringLiteral("Below ") + h2o_limit(max);
    // State 6 does not say which limit was passed, so the reading decides: over max names the
    // upper limit, anything else the lower one.
    case 6: return v > max ? QStringLiteral("Above ") + h2o_limit(max) : QStringLiteral("Below ") + h2o_limit(min);
    case 5: return QStringLiteral("Contaminants Failed");
    case 7: return QStringLiteral("Internal Error");
    default: return QString();
    }
}

QString accuracy_text(int type, double v, double c, int carrier, const std::function<QString(double)> &h2o_band)
{
    switch (type) {
    case MODULE_COMMON::SO2: return QStringLiteral(" (±10 PPMV)");
    case MODULE_COMMON::O2: return QStringLiteral(" (± 1 %)");
    case MODULE_COMMON::SF6: {
        QString s = QStringLiteral(" (± 0.5 %)");
        // Above the limit the CF4 figure is given only as >85, matching the SF6 share that
        // cf4_sf6_reading sets to 0 there.
        if (carrier == MODULE_COMMON::CF4)
            s += QStringLiteral(" | ") + (c > cf4_limit ? QStringLiteral(">85") : number(c, 1)) + QStringLiteral("% CF4");
        else if (carrier == MODULE_COMMON::N2)
            s += QStringLiteral(" | ") + number(c, 1) + QStringLiteral("% N2");
        return s;
    }
    // The band widens as the gas gets drier: v = -60 gives 5, -50 gives 3 and -20 gives 2. The
    // comparisons are strict, so exactly -55 gives 3.
    case MODULE_COMMON::H2O: return QStringLiteral(" (±") + h2o_band(v < -55.0 ? 5.0 : v < -40.0 ? 3.0 : 2.0) + QStringLiteral(")");
    default: return QString();
    }
}

log_module_data_t module_row(const zul_logs::module_test_results_t &m, int carrier, const log_units_t &u)
{
    static const char *const names[] = {"DC", "H2O", "SF6", "SO2", "PSI", "O2"};
    log_module_data_t row;
    // An unused slot returns the row as constructed, with no texts filled in.
    if (!m.selected)
        return row;
    const int type = int(m.module_type);
    row.module_type = type;
    // The range test guards the table; 0 and unknown types are both shown as DC.
    row.type = QString::fromLatin1(type >= 1 && type <= 5 ? names[type] : "DC");
    const bool sf6 = type == MODULE_COMMON::SF6;
    if (sf6 && carrier == MODULE_COMMON::CF4)
        row.type += QStringLiteral("/CF4");
    else if (sf6 && carrier == MODULE_COMMON::N2)
        row.type += QStringLiteral("/N2");

    double v = m.reading;
    int s = int(m.state);
    double c = 0;
    if (sf6 && carrier == MODULE_COMMON::CF4) {
        c = m.data.spec.sf6.cf4;
        // The stored reading is replaced by the share worked out from CF4, so the verdict has to
        // be worked out again as well. With cf4 10 and a minimum of 97, v is 90 and the state
        // becomes 6. States other than 4 and 6 are kept, as they do not depend on the limit.
        v = cf4_sf6_reading(c);
        if (s == 4 || s == 6)
            s = m.min_threshold < v ? 4 : 6;
    } else if (sf6 && carrier == MODULE_COMMON::N2) {
        c = m.data.spec.sf6.n2;
    }
    if (known_type(type)) {
        row.rsn = reason_text(type, s, v, m.min_threshold, m.max_threshold,
                              [&u](double limit) { return limit_text(limit, u); });
        // The band is a temperature difference, hence the true for delta: 5 °C becomes 9 °F and
        // not 41.
        row.err = accuracy_text(type, v, c, carrier, [&u](double band) {
            return temp_text(band, u.temp_units, 0, true) + QStringLiteral(" ") + temp_label(u.temp_units);
        });
    }
    switch (type) {
    case MODULE_COMMON::H2O:
        row.units = h2o_label(u.h2o_units, u.temp_units);
        // row.err is part of the reading text, so it must be built before this switch.
        row.reading = h2o_reading(m, u.h2o_units, u.temp_units) + " " + row.units + row.err;
        break;
    case MODULE_COMMON::SF6:
    case MODULE_COMMON::O2:
        row.units = QStringLiteral("Vol %");
        row.reading = number(v, 1) + QStringLiteral("%") + row.err;
        break;
    case MODULE_COMMON::SO2:
        row.units = QStringLiteral("PPMV");
        row.reading = number(v, 1) + QStringLiteral(" PPMV") + row.err;
        break;
    default:
        break;
    }
    // Uses s and not m.state, so a CF4 verdict decided above counts. State 0 leaves the text
    // empty: neither passed nor failed.
    row.runstate = s == 4 ? QStringLiteral("pass") : s != 0 ? QStringLiteral("fail") : QString();
    return row;
}

}  // namespace log_texts
