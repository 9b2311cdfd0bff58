// The interface's settings (zul_gui.json) and units; the advanced login, brightness, clock and system reset.
#include "backend.h"

#include <QDate>
#include <QDebug>
#include <QFile>
#include <QTime>

#include "backend_internal.h"
#include "tav_cfg.h"
#include "zul_paths.h"

namespace {

// Both dew-point units are temperatures, so their texts and limits must follow the chosen
// temperature unit; PPMV does not.
bool is_dew_point(int h2o_unit)
{
    return h2o_unit == MODULE_COMMON::DPATM || h2o_unit == MODULE_COMMON::DPVESS;
}

}  // namespace

using backend_internal::take_changed;

// ---------------------------------------------------------------- settings

bool BackEnd::write_gui_cfg()
{
    // The unreadable flag goes along with the write and drops only once a write has succeeded, so
    // after a failed write the next one still sees it.
    const bool ok = TAV_CFG::write_cfg(gui_cfg_path.toStdString(), cfg, gui_cfg_unreadable) == 0;
    if (ok)
        gui_cfg_unreadable = false;
    return ok;
}

// Brings each stored choice into range, then runs it through its setter so that labels, limit
// bounds and signals agree with cfg. The temperature unit has to come before the H2O units,
// because their labels are built from the temperature label.
void BackEnd::apply_settings()
{
    // Values outside the tables would give empty labels: they count as the first.
    if (cfg.temp_units >= ZUL_ENUMS::TempUnitsSize)
        cfg.temp_units = 0;
    if (cfg.pressure_units >= ZUL_ENUMS::PressUnitsSize)
        cfg.pressure_units = 0;
    if (cfg.h2o_units > MODULE_COMMON::PPMV)
        cfg.h2o_units = MODULE_COMMON::PPMV;
    if (cfg.h2o_test_limit_units > MODULE_COMMON::PPMV)
        cfg.h2o_test_limit_units = MODULE_COMMON::PPMV;
    // The cast to unsigned turns a negative value into a very large one, so a single comparison
    // refuses both ends of the range.
    if (unsigned(cfg.sf6_carrier) > MODULE_COMMON::N2)
        cfg.sf6_carrier = MODULE_COMMON::NONE;
    if (unsigned(cfg.gas_mixture) >= ZUL_ENUMS::MixtureTypesSize)
        cfg.gas_mixture = ZUL_ENUMS::SF6_MIX;

    set_sf6_carrier(MODULE_COMMON_QML::sf6_carrier_t(cfg.sf6_carrier));
    set_temp_unit(ZUL_ENUMS::TempUnits(cfg.temp_units));
    // The pressure label is set directly here rather than through set_pressure_unit, which is why
    // the write and the signal follow by hand.
    selectedPressureUnitLabel = pressure_label(cfg.pressure_units);
    write_gui_cfg();
    emit pressureUnitChanged();
    set_h2o_display_unit(MODULE_COMMON_QML::H2OUnits(cfg.h2o_units));
    set_h2o_limit_unit(MODULE_COMMON_QML::H2OUnits(cfg.h2o_test_limit_units));
    // This sets the carrier again from the mixture, so the stored carrier restored above survives
    // only for O2_N2_MIX.
    apply_gas_mixture();
    emit gasMixtureLabelChanged();
}

// Stores the unit (an unknown one becomes 0) and then refreshes what is expressed in it. The new
// temperature label must be in place before the H2O setters run, or they would build their labels
// from the old one.
void BackEnd::set_temp_unit(ZUL_ENUMS::TempUnits u)
{
    cfg.temp_units = unsigned(u) < ZUL_ENUMS::TempUnitsSize ? uint8_t(u) : 0;
    selectedTempUnitLabel = temp_label(cfg.temp_units);
    write_gui_cfg();
    emit tempUnitChanged();
    recompute_h2o_limit_bounds();
    // The H2O labels carry the temperature label.
    set_h2o_limit_unit(get_h2o_limit_unit());
    update_h2o_max();
    // Setting the H2O units to the values they already have changes no choice; it rebuilds the
    // labels and emits their signals.
    set_h2o_display_unit(get_h2o_display_unit());
    set_h2o_limit_unit(get_h2o_limit_unit());
}

// Converts the dew-point limits, held in Celsius, to the chosen unit with one decimal: a bound of
// -10 °C becomes -10 * 9 / 5 + 32 = 14.0 in Fahrenheit. With PPMV chosen the bounds are left as
// they are.
void BackEnd::recompute_h2o_limit_bounds()
{
    if (!is_dew_point(cfg.h2o_test_limit_units))
        return;
    h2oLimitInputMin = convertTemp(h2o_limit_min_c, get_temp_unit(), 1).toDouble();
    h2oLimitInputMax = convertTemp(h2o_limit_max_c, get_temp_unit(), 1).toDouble();
}

void BackEnd::set_pressure_unit(ZUL_ENUMS::PressureUnits u)
{
    cfg.pressure_units = unsigned(u) < ZUL_ENUMS::PressUnitsSize ? uint8_t(u) : 0;
    selectedPressureUnitLabel = pressure_label(cfg.pressure_units);
    write_gui_cfg();
    emit pressureUnitChanged();
}

// An out-of-range unit becomes PPMV, the highest value accepted, and not the first one as with
// temperature and pressure.
void BackEnd::set_h2o_display_unit(MODULE_COMMON_QML::H2OUnits u)
{
    cfg.h2o_units = unsigned(u) <= MODULE_COMMON::PPMV ? uint8_t(u) : uint8_t(MODULE_COMMON::PPMV);
    selectedH2ODisplayUnitLabel = h2o_label(cfg.h2o_units);
    write_gui_cfg();
    emit h2oDisplayUnitChanged();
}

void BackEnd::set_h2o_limit_unit(MODULE_COMMON_QML::H2OUnits u)
{
    cfg.h2o_test_limit_units = unsigned(u) <= MODULE_COMMON::PPMV ? uint8_t(u) : uint8_t(MODULE_COMMON::PPMV);
    selectedH2OLimitUnitLabel = h2o_label(cfg.h2o_test_limit_units);
    // The bounds are renewed before the signal goes out, because h2oLimitUnitChanged announces the
    // unit and the bounds together.
    recompute_h2o_limit_bounds();
    write_gui_cfg();
    emit h2oLimitUnitChanged();
}

void BackEnd::set_sf6_carrier(MODULE_COMMON_QML::sf6_carrier_t c)
{
    // The table is indexed by the stored carrier, so its order must match the enum; the range
    // check on the next line keeps the index within the three entries.
    static const char *const labels[] = {"None", "CF4", "N2"};
    cfg.sf6_carrier = unsigned(c) <= MODULE_COMMON::N2 ? MODULE_COMMON::sf6_carrier_t(c) : MODULE_COMMON::NONE;
    selectedSF6CarrierLabel = QString::fromLatin1(labels[cfg.sf6_carrier]);
    write_gui_cfg();
    emit sf6CarrierChanged();
}

// This and the label setters below change the shown text only. cfg and its file stay untouched,
// and the next call of the matching unit setter replaces the text.
void BackEnd::set_temp_label(const QString &s)
{
    if (take_changed(selectedTempUnitLabel, s))
        emit tempUnitChanged();
}

void BackEnd::set_pressure_label(const QString &s)
{
    if (take_changed(selectedPressureUnitLabel, s))
        emit pressureUnitChanged();
}

void BackEnd::set_h2o_display_label(const QString &s)
{
    if (take_changed(selectedH2ODisplayUnitLabel, s))
        emit h2oDisplayUnitChanged();
}

void BackEnd::set_h2o_limit_label(const QString &s)
{
    if (take_changed(selectedH2OLimitUnitLabel, s))
        emit h2oLimitUnitChanged();
}

void BackEnd::set_sf6_carrier_label(const QString &s)
{
    if (take_changed(selectedSF6CarrierLabel, s))
        emit sf6CarrierChanged();
}

// A bound set here lasts until recompute_h2o_limit_bounds next runs with a dew-point unit chosen.
void BackEnd::set_h2o_limit_min(double v)
{
    if (take_changed(h2oLimitInputMin, v))
        emit h2oLimitUnitChanged();
}

void BackEnd::set_h2o_limit_max(double v)
{
    if (take_changed(h2oLimitInputMax, v))
        emit h2oLimitUnitChanged();
}

// The index has no effect: this overload takes the same single step as the one without an
// argument.
void BackEnd::cycleUnits(int index)
{
    Q_UNUSED(index);
    cycleUnits();
}

void BackEnd::cycleUnits()
{
    // Steps through the three units and wraps round: a stored 2 gives (2 + 1) % 3 = 0.
    set_h2o_display_unit(MODULE_COMMON_QML::H2OUnits((cfg.h2o_units + 1) % 3));
}

void BackEnd::cycle_mixture()
{
    // The 4 is the number of mixtures in the cycle, so 3 is followed by 0; another mixture in the
    // enum needs a larger divisor here.
    cfg.gas_mixture = ZUL_ENUMS::MixtureTypes((int(cfg.gas_mixture) + 1) % 4);
    write_gui_cfg();
    apply_gas_mixture();
}

// Derives from cfg.gas_mixture what depends on it: the label, the SF6 carrier and the list of gas
// types. Carrier changes go through set_sf6_carrier, which also writes the file and emits its own
// signal.
void BackEnd::apply_gas_mixture()
{
    gasMixtureLabel = QString::fromLatin1(gas_mixture_text(cfg.gas_mixture));
    QStringList list;
    switch (cfg.gas_mixture) {
    case ZUL_ENUMS::SF6_CF4_MIX: set_sf6_carrier(MODULE_COMMON_QML::CF4); break;
    case ZUL_ENUMS::SF6_N2_MIX: set_sf6_carrier(MODULE_COMMON_QML::N2); break;
    // This mixture chooses no SF6 carrier, so the one set before stays.
    case ZUL_ENUMS::O2_N2_MIX: break;
    default: set_sf6_carrier(MODULE_COMMON_QML::NONE); break;
    }
    if (cfg.gas_mixture == ZUL_ENUMS::O2_N2_MIX)
        list = QStringList{QStringLiteral("O2"), QStringLiteral("H2O")};
    else
        list = QStringList{QStringLiteral("SF6"), QStringLiteral("SO2"), QStringLiteral("H2O"),
                           QStringLiteral("SF6/CF4"), QStringLiteral("SF6/N2")};
    // The types are chosen before the signal, so a slot connected to it runs after the choice has
    // been made.
    choose_types(list);
    emit gasMixtureSelected(list);
}

void BackEnd::save_persistent_username(QString val)
{
    cfg.md_name = val.toStdString();
    write_gui_cfg();
}

void BackEnd::save_persistent_location(QString val)
{
    cfg.md_location = val.toStdString();
    write_gui_cfg();
}

bool BackEnd::get_auto_pumpback()
{
    return cfg.auto_pumpback;
}

// Flips the setting and returns whether the file was written, not the new state, which
// get_auto_pumpback gives. After a failed write the flipped value still holds in memory.
bool BackEnd::set_auto_pumpback()
{
    cfg.auto_pumpback = !cfg.auto_pumpback;
    return write_gui_cfg();
}

// Returns one of the login_ refusal codes or, after a correct password, the account's level as an
// integer. Only that last path reaches upgrade_user.
int BackEnd::login(QString user, QString password)
{
    // The typed name is not logged: operators type passwords into the wrong field.
    gui_login::level_t level = gui_login::LEVEL_DEFAULT;
    const gui_login::check_t c = passwords.check(user, password, &level);
    if (c == gui_login::CHECK_UNKNOWN_USER) {
        qInfo() << "Advanced login refused: unknown user name";
        return login_unknown_user;
    }
    if (c == gui_login::CHECK_LOCKED) {
        // An unknown name has already returned above, so the name logged from here on is one the
        // password check knows.
        qInfo().noquote() << "Advanced login refused: the password of" << user
                          << "is locked until zul_gui_passwd sets one";
        return login_locked;
    }
    if (c != gui_login::CHECK_OK) {
        qInfo().noquote() << "Advanced login refused: bad password for" << user;
        return login_bad_password;
    }
    qInfo().noquote() << "Advanced login:" << user;
    upgrade_user();
    return int(level);
}

// Takes brightness as a fraction of full and returns an empty string on success, otherwise a text
// with the tool's exit code. For example 0.5 gives 127.5 and is sent as 127, while 0 is raised to
// 25, so the screen never gets a lower level.
QString BackEnd::set_brightness(double brightness)
{
    // Clamped as a double: NaN and out-of-range values never reach the integer conversion.
    double x = brightness * 255.0;
    // The negated comparison is deliberate: every comparison with NaN is false, so NaN lands here
    // too, which x < 25.0 would let through.
    if (!(x >= 25.0))
        x = 25.0;
    if (x > 255.0)
        x = 255.0;
    const int level = int(x);
    const int rc = runner->run(backlight_tool, {QStringLiteral("--backlightset"), QString::number(level)});
    if (rc == 0)
        return QString();
    return QStringLiteral("Brightness Set Error Code ") + QString::number(rc);
}

// Takes seconds since the epoch. The system clock must be set first, since hwclock --systohc
// copies it to the hardware clock. The result speaks for the system clock alone: what becomes of
// the hwclock command is not looked at.
bool BackEnd::set_system_time(qint64 user_time)
{
    const int rc = clock->set_time(user_time);
    if (rc != 0) {
        qDebug() << "clock settime " << rc;
        return false;
    }
    if (clock->has_hardware_clock())
        runner->start(QStringLiteral("hwclock"), {QStringLiteral("--systohc")});
    return true;
}

// Returns the given time with one field replaced, or an invalid QDateTime when the entry does not
// make a real local time. It changes no clock itself; set_clock_field does that with the result.
QDateTime BackEnd::edited_clock(const QDateTime &now, ZUL_ENUMS::SystemSettings kind, int entry)
{
    const QDateTime local = now.toLocalTime();
    int y = local.date().year(), mo = local.date().month(), d = local.date().day();
    // The fields not edited stay as they are, seconds included.
    int h = local.time().hour(), mi = local.time().minute(), sec = local.time().second();
    switch (kind) {
    case ZUL_ENUMS::Year:
        // Two digits, as the screen shows the year.
        if (entry < 0 || entry > 99)
            return {};
        y = 2000 + entry;
        break;
    // Month and day are not checked here but by QDate::isValid below, together with the fields
    // that stay. Changing 31 January to month 4 is therefore refused, as April has no day 31.
    case ZUL_ENUMS::Month: mo = entry; break;
    case ZUL_ENUMS::Day: d = entry; break;
    case ZUL_ENUMS::Hour:
        // A 12-hour entry in the half of the day shown: 12 is the first hour of the half.
        if (entry < 0 || entry > 12)
            return {};
        // With 15:20 shown, an entry of 3 gives 3 + 12 = 15 and an entry of 12 gives 0 + 12 = 12,
        // noon. With 09:20 shown, 12 gives 0, midnight. An entry of 0 counts as 12.
        h = entry % 12 + (h >= 12 ? 12 : 0);
        break;
    case ZUL_ENUMS::Minute: mi = entry; break;
    // The entry is not used: 14 becomes 2 and 2 becomes 14, on the same date.
    case ZUL_ENUMS::AMPM: h = h < 12 ? h + 12 : h - 12; break;
    default: return {};
    }
    // Field by field: 31 February is refused, never rolled into March.
    if (!QDate::isValid(y, mo, d) || !QTime::isValid(h, mi, sec))
        return {};
    const QDate date(y, mo, d);
    const QTime time(h, mi, sec);
    const QDateTime r(date, time, Qt::LocalTime);
    // A local time the zone skips would be moved to another hour: refused too.
    if (!r.isValid() || r.date() != date || r.time() != time)
        return {};
    return r;
}

bool BackEnd::set_clock_field(ZUL_ENUMS::SystemSettings kind, QString entry)
{
    int v = 0;
    const bool date = kind == ZUL_ENUMS::Year || kind == ZUL_ENUMS::Month || kind == ZUL_ENUMS::Day;
    // The refusal text is set in advance so that each early return below leaves a fitting message;
    // it is cleared only after the clock has been set.
    m_clock_error = date ? QStringLiteral("Date not changed: no such day") : QStringLiteral("Time not changed: no such time");
    // AMPM is a plain switch without a number, so its entry is not parsed and v stays 0.
    if (kind != ZUL_ENUMS::AMPM) {
        bool ok = false;
        // The fixed base 10 reads an entry such as "08" as 8; a detected base would take the
        // leading zero for octal and fail.
        v = entry.trimmed().toInt(&ok, 10);
        if (!ok)
            return false;
    }
    // The clock is read again at this moment, so the fields not edited carry the current time and
    // not the time when editing began.
    const QDateTime t = edited_clock(clock->now(), kind, v);
    if (!t.isValid()) {
        qDebug() << "clock edit refused" << int(kind) << entry;
        return false;
    }
    if (!set_system_time(t.toSecsSinceEpoch())) {
        m_clock_error = QStringLiteral("Clock not set: the system refused the time");
        return false;
    }
    m_clock_error.clear();
    refresh_system_settings();
    emit systemSettingsChanged();
    return true;
}

// Runs the whole reset even when the controller refuses the command, and collects the failures in
// one text. An empty string means success. A failed settings write is only logged and does not
// count as a failed reset.
QString BackEnd::reset_common(int code, bool presets)
{
    QString text = QStringLiteral("Reset System Failed: ");
    const bool send_failed = link->send_simple_cmd(code) != 0;
    if (send_failed)
        text += QStringLiteral("\nUnable to Reset System Config");
    if (presets)
        QFile::remove(gui_paths::resolve(gui_paths::TEST_LIMIT_PRESETS_FILE));
    // The defaults hold in memory too, so the next setter does not write the old values back.
    cfg = gui_cfg_t();
    if (!write_gui_cfg())
        qDebug() << "Gui cfg failed to reset. No big error, just weird";
    // Pushes the defaults to the labels, bounds and signals; without it the screens would go on
    // showing the old units.
    apply_settings();
    // The second directory is tried only if the first was emptied, so one failure is enough for
    // the message below.
    bool cleared = logModel_t::delete_all(gui_paths::resolve(zul::SAVED_LOGS_DIR));
    if (cleared)
        cleared = logModel_t::delete_all(gui_paths::resolve(gui_paths::LOGS_DIR));
    if (!cleared) {
        text += QStringLiteral("\nUnable to Completely Delete Logs");
        return text;
    }
    return send_failed ? text : QString();
}

QString BackEnd::reset_system()
{
    return reset_common(CMD_RESET_SYSTEM, false);
}

// Unlike reset_system, this also removes the test limit presets.
QString BackEnd::rewrite_system_cfgs()
{
    return reset_common(CMD_REWRITE_SYSTEM_CFGS, true);
}
