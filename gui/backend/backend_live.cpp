// The live data: the poll of status records, the main screen's texts and module rows, the waiting errors.
#include "backend.h"

#include <QDate>
#include <QDebug>

#include <algorithm>
#include <cstring>

#include "zul_clock.h"
#include "zul_paths.h"

namespace {

// A text field of a record, bounded by its array (a full field has no terminator).
QString field_text(const char *s, size_t n)
{
    return QString::fromUtf8(s, int(strnlen(s, n)));
}

// Position of a module type on the main screen; types outside the list rank first.
int module_display_order(int type)
{
    static const int order[] = {MODULE_COMMON::SO2, MODULE_COMMON::SF6, MODULE_COMMON::H2O, MODULE_COMMON::O2,
                                MODULE_COMMON::DC};
    for (int i = 0; i < 5; ++i)
        if (order[i] == type)
            return i;
    // This is also the rank of SO2. publish_rows sorts stably, so rows of equal rank stay in slot
    // order.
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- live data

void BackEnd::fill_module_row(const ui_module_block_t &b, module_data_t &row, int cur_state, int carrier)
{
    // Indexed by the type value; the range test below keeps any other value from reading past the
    // table and shows it as "DC".
    static const char *const names[] = {"DC", "H2O", "SF6", "SO2", "PSI", "O2"};
    const int type = b.type;
    row.module_type = type;
    row.type = QString::fromLatin1(type >= 1 && type <= 5 ? names[type] : "DC");
    if (type == MODULE_COMMON::SF6 && carrier == MODULE_COMMON::CF4)
        row.type += QStringLiteral("/CF4");
    else if (type == MODULE_COMMON::SF6 && carrier == MODULE_COMMON::N2)
        row.type += QStringLiteral("/N2");

    double v = b.reading;
    int s = b.sample_state;
    double c = 0;
    const auto &lim = test_cfg_of(type);
    if (type == MODULE_COMMON::SF6 && carrier == MODULE_COMMON::CF4) {
        // The block supplies the CF4 share and SF6 is taken as the rest: 12.5 gives 87.5. A share
        // above mixture_balance_limit gives 0.
        c = b.sens_data.sf6.cf4;
        v = c > mixture_balance_limit ? 0.0 : 100.0 - c;
        // The controller's verdict was for its own reading, so a finished sample is judged again
        // on the computed one. With avg_min 90, 87.5 becomes state 6; a value equal to the minimum
        // fails too.
        if (s == 4 || s == 6)
            s = lim.avg_min < v ? 4 : 6;
    } else if (type == MODULE_COMMON::SF6 && carrier == MODULE_COMMON::N2) {
        // With N2 only the share is picked up, for the accuracy text; reading and verdict stay the
        // controller's.
        c = b.sens_data.sf6.n2;
    }

    row.test_rsn = test_reason_text(type, s, v, lim.avg_min, lim.avg_max);
    // State 1 has no reading to show yet, so the text takes its place and the accuracy left from
    // an earlier poll is removed. The run state below still becomes "run".
    if ((type == MODULE_COMMON::H2O || type == MODULE_COMMON::SF6) && s == 1) {
        row.reading = QStringLiteral("Warming up sensor...");
        row.sens_err.clear();
    } else {
        row.sens_err = accuracy_text(type, v, c, carrier);
        row.reading = reading_text(type, b, v) + row.sens_err;
    }

    // The order decides: a missing module is reported before anything else, and sample states
    // count only during a run. There 0 is "norun", 1 to 3 "run", 4 "pass" and everything else
    // "fail".
    if (!b.connected)
        row.runstate = QStringLiteral("disconnected");
    else if (cur_state != RUN_SAMPLES)
        row.runstate = QStringLiteral("select");
    else if (b.sample_state == 0)
        row.runstate = QStringLiteral("norun");
    else if (s >= 1 && s <= 3)
        row.runstate = QStringLiteral("run");
    else if (s == 4)
        row.runstate = QStringLiteral("pass");
    else
        row.runstate = QStringLiteral("fail");

    row.is_visible = b.connected && type != MODULE_COMMON::DC && type != 6;
    row.progress = b.progress;
    if (type == MODULE_COMMON::H2O)
        row.units = selectedH2ODisplayUnitLabel;
    else if (type == MODULE_COMMON::SF6 || type == MODULE_COMMON::O2)
        row.units = QStringLiteral("Vol %");
    else if (type == MODULE_COMMON::SO2)
        row.units = QStringLiteral("PPMV");
}

void BackEnd::fill_module_info(const ui_module_block_t &b, module_data_t &row)
{
    const auto &lim = test_cfg_of(b.type);
    row.testMin = number(lim.avg_min, 1);
    if (b.type == MODULE_COMMON::H2O) {
        // The moisture limit is shown in the chosen temperature unit with its label; "N/A" gets no
        // label.
        const QString t = convertTemp(lim.avg_max, get_temp_unit(), 2);
        row.testMax = t == QLatin1String("N/A") ? t : t + selectedTempUnitLabel;
    } else {
        row.testMax = number(lim.avg_max, 0);
    }
    row.sn = field_text(b.sn, sizeof b.sn);
    const QString version = field_text(b.version, sizeof b.version);
    // Keeps the text within 11 characters: a version of 14 is cut to 9 plus the two dots.
    row.version = version.size() > 11 ? version.left(9) + QStringLiteral("..") : version;
    // Screens count slots from 1, so chan 0 reads "1". The caller must have set row.chan before
    // this call.
    row.slot = b.connected ? QString::number(row.chan + 1) : QString();

    const QDate d = QDate::fromString(field_text(b.caldate, sizeof b.caldate), QStringLiteral("yyMMdd"));
    if (!d.isValid()) {
        row.calDate = row.calDueDate = QStringLiteral("N/A");
    } else {
        // Two-digit years parse into the 1900s.
        const QDate cal = d.addYears(100);
        // "240315" was parsed as 1924 and is now 2024: calibrated 15Mar24, due Mar 2026 for SF6
        // and Mar 2025 for the other types.
        row.calDate = cal.toString(QStringLiteral("ddMMMyy"));
        row.calDueDate = cal.addYears(b.type == MODULE_COMMON::SF6 ? 2 : 1).toString(QStringLiteral("MMM yyyy"));
    }
}

// Empties the caller's list into ms_data.errors, where errors wait until process_ui_data shows
// them one at a time.
void BackEnd::queue_errors(std::deque<_tav_err_t> &errors)
{
    while (!errors.empty()) {
        // Counted before the joining below, so a repeated error still tells the confirm screen
        // that something failed since its function started.
        ++errors_queued;
        last_queued_error = errors.front();
        // One failure the controller reports from two places (or by two codes of one text)
        // is one line: an error that reads like the line before it joins that line.
        const QString text = error_text(errors.front().code, errors.front().value);
        // The line before is the last one waiting or, when none waits, the one on show. With A on
        // show, incoming A, B, B leave a single B waiting.
        const QString before = !ms_data.errors.empty()
                                   ? error_text(ms_data.errors.back().code, ms_data.errors.back().value)
                                   : ms_data.error;
        if (!text.isEmpty() && text == before) {
            errors.pop_front();
            continue;
        }
        ms_data.errors.push_back(errors.front());
        errors.pop_front();
        // When the list is full the oldest waiting error gives way to the newest.
        if (ms_data.errors.size() > max_waiting_errors)
            ms_data.errors.pop_front();
    }
}

// Turns the newest record into screen data: errors first, then the main texts, a finished test's
// log, the slot rows and the choices. Signs of a lost controller come last before publishing,
// because they overwrite what the record filled in.
void BackEnd::process_ui_data(std::deque<_tav_err_t> &errors)
{
    const UI_DATA &d = *newest;
    ms_data.apb = cfg.auto_pumpback;
    queue_errors(errors);

    // Recovery text takes the error line again at each pass, so clearing it lasts until the next
    // one, and the queued errors go on waiting.
    if (recovery_mode) {
        ms_data.error = QStringLiteral("System in Recovery Mode");
    } else if (ms_data.error.isEmpty() && !ms_data.errors.empty()) {
        // The next error moves up only when the line is empty, that is after clear_error, so a new
        // one does not replace a text still being read.
        const _tav_err_t e = ms_data.errors.front();
        ms_data.errors.pop_front();
        ms_data.error = error_text(e.code, e.value);
    }
    ms_data.link_error = link_level > 0 ? QString::fromLatin1(ctrl_lost_text) : QString();
    // Before the first record the start texts stay: an all-zero record is no reading.
    if (!have_record) {
        log_connected_modules();  // "none": service staff see the interface is up
        ms_data.changeme = !ms_data.changeme;
        emit mainScreenChanged();
        return;
    }

    const auto pu = get_pressure_unit();
    // kPa is shown without decimals, MPa with three, the other units with two.
    const int prec = pu == ZUL_ENUMS::KPascals ? 0 : pu == ZUL_ENUMS::MPascals ? 3 : 2;
    ms_data.vessel_press_psi = number(d.vessel_psi, 2);
    ms_data.vessel_press = convertPressureText(d.vessel_psi, pu, prec);
    // The fill is a fraction: 0.5 reads "50", and values outside 0 to 1 are held at "0" or "100".
    // get_bag_fill_perc reads this text back, including the "?".
    ms_data.bag_perc = d.bag_fill_unknown ? QStringLiteral("?")
                                          : number(std::clamp(d.bag_fill, 0.0, 1.0) * 100.0, 0);
    // The vessel test that leads into a run counts as sampling, so the play sign does not show
    // between the two.
    const bool sampling = d.cur_state == RUN_SAMPLES || (d.cur_state == VESSEL_TEST && d.next_state == RUN_SAMPLES);
    ms_data.playBtn = sampling ? QString() : QStringLiteral("play");

    if (d.test_complete && !results_loaded) {
        // A log that is missing or does not parse leaves nothing of the previous test on the screens.
        const QString name = field_text(d.log_path, sizeof d.log_path);
        if (name.isEmpty()) {
            qDebug() << "Failed to load test Results: no log";
            logModel.clear(logModel_t::unreadable_text(QString()));
        } else if (!logModel.get_log_file(name, gui_paths::resolve(zul::SAVED_LOGS_DIR))) {
            qDebug() << "Failed to load test Results";
        } else {
            logModel.prefill_labels(QString::fromStdString(cfg.md_name), QString::fromStdString(cfg.md_location));
        }
        // Set after a failed load as well, otherwise each poll would try the same log again and
        // announce the test again. The next start clears it.
        results_loaded = true;
        emit logScreenChanged();
        emit testComplete();
    }

    const int carrier = cfg.sf6_carrier;
    // chan is set first because fill_module_info derives the slot number from it.
    for (unsigned j = 0; j < UI_MODULE_SLOTS; ++j) {
        slot_rows[j].chan = int(j);
        fill_module_row(d.modules[j], slot_rows[j], d.cur_state, carrier);
        fill_module_info(d.modules[j], slot_rows[j]);
    }
    // Row 9 belongs to the vessel sensor, not to a module slot. Type DC ranks last, which puts it
    // after the listed module types.
    module_data_t &vessel = slot_rows[9];
    vessel.chan = 9;
    vessel.sn = field_text(d.vessel_sn, sizeof d.vessel_sn);
    vessel.version = field_text(d.vessel_version, sizeof d.vessel_version);
    vessel.calDate = field_text(d.vessel_caldate, sizeof d.vessel_caldate);
    vessel.calDueDate = QStringLiteral("N/A");
    vessel.module_type = MODULE_COMMON::DC;

    // A module that went away, or another one in its slot, is no longer chosen.
    for (unsigned j = 0; j < UI_MODULE_SLOTS; ++j) {
        // Comparing serial numbers catches an exchange between two polls, when the slot looks
        // occupied both times. It needs the rows filled above.
        if (!slot_rows[j].is_visible || slot_rows[j].sn != chosen_sn[j])
            chosen[j] = false;
        slot_rows[j].selected = chosen[j];
    }

    if (d.cur_state == RUN_SAMPLES) {
        // Ten seconds are added to the allowed time: 120000 ms allowed and 65000 elapsed leave
        // 65000, shown as "1:05". The signed type lets an overrun fall below zero, where max holds
        // it at 0.
        const qint64 left = std::max<qint64>(0, qint64(d.state_max_runtime_ms) + 10000 - qint64(d.state_elapsed_ms));
        ms_data.sampleRunTime = QStringLiteral("%1:%2").arg(left / 60000).arg((left / 1000) % 60, 2, 10, QChar('0'));
    } else {
        ms_data.sampleRunTime.clear();
    }
    // Must stay after the rows are filled and before publish_rows, or the old readings would reach
    // the screens.
    if (link_level > 0)
        mark_controller_lost();

    log_connected_modules();
    publish_rows();

    ms_data.changeme = !ms_data.changeme;
    emit mainScreenChanged();
}

void BackEnd::track_controller(int64_t now_ms)
{
    // Silence counts from the last record or, before there is one, from the start, so a controller
    // that does not come up is noticed too.
    const int64_t silent = now_ms - (have_record ? last_record_ms : started_ms);
    const int level = silent >= ctrl_give_up_ms ? 2 : silent >= ctrl_silent_ms ? 1 : 0;
    if (level == link_level)
        return;
    // Only changes of level get this far, which keeps the log to one line per event. The step from
    // 1 to 2 logs nothing, as the silence was already reported.
    if (level == 0)
        qInfo() << "controller answering again";
    else if (link_level == 0)
        qInfo() << "controller not answering: no status record for" << silent << "ms";
    link_level = level;
}

void BackEnd::mark_controller_lost()
{
    // The newest record is old: nothing of it is shown as a current reading.
    ms_data.vessel_press = ms_data.vessel_press_psi = ms_data.bag_perc = QStringLiteral("--");
    for (unsigned j = 0; j < UI_MODULE_SLOTS; ++j) {
        module_data_t &r = slot_rows[j];
        r.reading = QStringLiteral("--");
        r.sens_err.clear();
        r.test_rsn.clear();
        // At level 1 the rows and choices stay, for a short gap. At level 2 the modules are hidden
        // and the choices dropped; later records bring the rows back, not the choices.
        if (link_level >= 2) {
            // The run ends on the screen; the operator may leave it.
            r.is_visible = false;
            r.runstate = QStringLiteral("disconnected");
            r.selected = chosen[j] = false;
        }
    }
    if (link_level >= 2) {
        // The old record may still say a run is on, so the texts derived from it are replaced.
        ms_data.playBtn = QStringLiteral("play");
        ms_data.sampleRunTime.clear();
    }
}

void BackEnd::publish_rows()
{
    // The sort works on a copy: slot_rows has to stay in slot order because chan is its index
    // everywhere else.
    module_rows = slot_rows;
    std::stable_sort(module_rows.begin(), module_rows.end(), [](const module_data_t &a, const module_data_t &b) {
        return module_display_order(a.module_type) < module_display_order(b.module_type);
    });
    for (int i = 0; i < 10; ++i)
        module_data[i] = QVariant::fromValue(module_rows[i]);
}

void BackEnd::select_module(int chan, bool on)
{
    if (chan < 0 || chan >= int(UI_MODULE_SLOTS))
        return;
    module_data_t &r = slot_rows[size_t(chan)];
    // Choosing needs a record and a visible module; taking a choice back is accepted for any slot
    // in range.
    const bool v = on && have_record && r.is_visible;
    chosen[size_t(chan)] = v;
    // Remembered for process_ui_data, which drops the choice when the slot later reports another
    // serial number.
    chosen_sn[size_t(chan)] = r.sn;
    if (r.selected == v)
        return;
    r.selected = v;
    publish_rows();
    emit moduleDataChanged();
}

int BackEnd::selected_mask() const
{
    int mask = 0;
    // Bit j stands for slot j: slots 0 and 2 give 1 + 4 = 5. No choice gives 0.
    for (unsigned j = 0; j < UI_MODULE_SLOTS; ++j)
        if (chosen[j] && slot_rows[j].is_visible)
            mask |= 1 << j;
    return mask;
}

void BackEnd::choose_types(const QStringList &types)
{
    for (unsigned j = 0; j < UI_MODULE_SLOTS; ++j) {
        module_data_t &r = slot_rows[j];
        // Replaces the whole earlier choice. The match is on the full row text, so with CF4 as
        // carrier the list has to say "SF6/CF4".
        chosen[j] = r.is_visible && types.contains(r.type);
        chosen_sn[j] = r.sn;
        r.selected = chosen[j];
    }
    publish_rows();
    emit moduleDataChanged();
}

void BackEnd::log_connected_modules()
{
    // One line whenever the set of answering modules changes: service staff read it on the console.
    QStringList present;
    // Slots count from 0 here, unlike on the screen: SO2 in the first and H2O in the third give
    // "0:SO2 2:H2O".
    for (unsigned j = 0; j < UI_MODULE_SLOTS; ++j)
        if (newest->modules[j].connected)
            present << QStringLiteral("%1:%2").arg(j).arg(slot_rows[j].type);
    const QString summary = present.join(QChar(' '));
    if (summary != connected_summary) {
        connected_summary = summary;
        qInfo().noquote() << "modules connected:" << (summary.isEmpty() ? QStringLiteral("none") : summary);
    }
}

void BackEnd::refresh_system_settings()
{
    const QDateTime now = clock->now();
    syscfg.year = now.toString(QStringLiteral("yy"));
    syscfg.month = now.toString(QStringLiteral("MM"));
    syscfg.day = now.toString(QStringLiteral("dd"));
    syscfg.minute = now.toString(QStringLiteral("mm"));
    // The "A" makes hh a 12-hour value: 15:04 gives "03 PM", split into "03" and "PM". A text that
    // does not split in two leaves both fields empty.
    const QStringList hp = now.toString(QStringLiteral("hh A")).split(QChar(' '));
    if (hp.size() == 2) {
        syscfg.hour = hp[0];
        syscfg.ampm = hp[1];
    } else {
        syscfg.hour.clear();
        syscfg.ampm.clear();
    }
    syscfg.sn = field_text(newest->ctrl_sn, sizeof newest->ctrl_sn);
    syscfg.bag_capacity = QString::number(m_state_cfg.bag.external_bag_capacity_l, 'g', 6);
}

void BackEnd::update_apb_status()
{
    const UI_DATA &d = *newest;
    if (!cfg.auto_pumpback) {
        apbModel.state.clear();
        apbModel.status.clear();
        return;
    }
    // Covers a pumpback under way and one about to begin. When next_state names it the text says
    // "Starting"; otherwise the remaining time is shown, 65000 ms as "1:05".
    if (d.cur_state == PUMP_BACK || d.next_state == PUMP_BACK) {
        const uint32_t ms = confirm_screen_t::remaining_time_ms(d);
        const QString t = QStringLiteral("%1:%2").arg(ms / 60000).arg((ms / 1000) % 60, 2, 10, QChar('0'));
        if (d.next_state == PUMP_BACK) {
            apbModel.status = QStringLiteral("Auto Pumpback Starting");
            cs_data.start(PUMP_BACK);
            emit confirmScreenChanged();
        } else {
            apbModel.status = QStringLiteral("Auto Pumpback ") + t;
        }
        apbModel.state = QStringLiteral("run");
        return;
    }
    // The result is read only when pumpback was the state just left. Cancelled is tested apart
    // from success, so a stopped pumpback is not reported as failed.
    if (d.prev_state == PUMP_BACK) {
        const auto &r = d.state_results.press;
        if (r.success && !r.cancelled) {
            apbModel.state = QStringLiteral("pass");
            apbModel.status = QStringLiteral("Auto Pumpback Complete");
        } else {
            apbModel.state = QStringLiteral("fail");
            apbModel.status = r.cancelled ? QStringLiteral("Auto Pumpback Cancelled")
                                          : QStringLiteral("Auto Pumpback Failed");
        }
        return;
    }
    apbModel.state.clear();
    apbModel.status.clear();
}

// One poll: read a record, judge the controller's silence, take over its CF4 coefficients, then
// refresh what the current page needs. commsComplete ends each poll, with or without a record.
void BackEnd::update(ZUL_ENUMS::Page currentPage)
{
    std::deque<_tav_err_t> errors;
    const int rc = link->read_ui_data(newest.get(), &errors);
    const int64_t now_ms = zul::mono_ms();
    if (rc == 0) {
        have_record = true;
        last_record_ms = now_ms;
        if (startup_mixture_pending) {
            // Counting from 0, the first four records only raise the counter; the fifth applies
            // the gas mixture, once.
            if (startup_polls < 4) {
                ++startup_polls;
            } else {
                startup_mixture_pending = false;
                apply_gas_mixture();
            }
        }
    }
    // Runs after failed reads as well, since those are what silence consists of, and before the
    // page work, which depends on link_level.
    track_controller(now_ms);
    // Before the first record the coefficients in newest are zeros, not the controller's.
    if (have_record) {
        // The records have the last word on both coefficients, so a change made elsewhere reaches
        // the screens, and a value set by write_cf4_gain is checked against them.
        if (newest->cf4_gain != m_cf4_gain) {
            qDebug() << "Cf4 gain changed " << m_cf4_gain << newest->cf4_gain;
            m_cf4_gain = newest->cf4_gain;
            emit cf4CoefsChanged();
        }
        if (newest->cf4_off != m_cf4_offset) {
            qDebug() << "Cf4 offset changed " << m_cf4_offset << newest->cf4_off;
            m_cf4_offset = newest->cf4_off;
            emit cf4CoefsChanged();
        }
    }

    // Each branch hands errors on, by process_ui_data or queue_errors. The list is local, so a new
    // page that does neither would lose what this poll read.
    switch (currentPage) {
    case ZUL_ENUMS::MainScreen:
    case ZUL_ENUMS::SystemSettingsScreen:
    case ZUL_ENUMS::ModuleSettingsScreen:
        process_ui_data(errors);  // says mainScreenChanged itself
        refresh_system_settings();
        emit stateCfgChanged();
        emit systemSettingsChanged();
        emit moduleChanged();
        emit moduleDataChanged();
        break;
    case ZUL_ENUMS::ConfirmScreen:
        // Errors wait in the list until the main screen shows them.
        queue_errors(errors);
        // At level 2 no result can be expected from the old record, so the function is ended here
        // instead of being followed further.
        if (link_level >= 2)
            cs_data.end_controller_lost();
        else
            cs_data.update_confirm_screen(*newest, errors_queued > errors_at_start
                                                       ? error_text(last_queued_error.code, last_queued_error.value)
                                                       : QString());
        emit confirmScreenChanged();
        break;
    case ZUL_ENUMS::LogScreen:
        // The log shown changes only when it is loaded, labelled or renamed, not with a poll.
        process_ui_data(errors);
        break;
    case ZUL_ENUMS::MetadataScreen:
        queue_errors(errors);
        emit mdChanged();
        break;
    case ZUL_ENUMS::ResultsScreen:
        process_ui_data(errors);
        update_apb_status();
        emit apbChanged();
        break;
    default:
        process_ui_data(errors);
        break;
    }
    emit commsComplete();
}

double BackEnd::get_bag_fill_perc()
{
    // "?" is not a number and would convert to 0, an empty bag; an unknown fill is reported as
    // full instead.
    if (ms_data.bag_perc == QLatin1String("?"))
        return 100.0;
    return ms_data.bag_perc.toDouble();
}

void BackEnd::clear_error()
{
    // Emptying the line also lets the next process_ui_data bring up the next waiting error.
    ms_data.error.clear();
    emit mainScreenChanged();  // the bar goes at the tap, not at the next poll
}

void BackEnd::test_push_errors()
{
    // Steps through codes 0 to 66 and starts over. The error goes straight into the list, so it is
    // neither joined with an equal one nor counted in errors_queued.
    push_error_counter = (push_error_counter + 1) % 67;
    _tav_err_t e{};
    e.code = push_error_counter;
    ms_data.errors.push_back(e);
    if (ms_data.errors.size() > max_waiting_errors)
        ms_data.errors.pop_front();
}

void BackEnd::set_ms_data(const ms_data_t &d)
{
    // Replaces everything at once, the waiting errors and the one on show included.
    ms_data = d;
    emit mainScreenChanged();
}
