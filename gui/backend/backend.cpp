// The back end's construction and start-up (seams, stored settings, versions, old logs); its other concerns are in backend_*.cpp.
#include "backend.h"

#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QQmlEngine>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

#include "backend_internal.h"
#include "tav_cfg.h"
#include "zul_clock.h"
#include "zul_ctrl_cfg.h"
#include "zul_paths.h"

namespace {

BackEnd *g_instance = nullptr;

// A text field of a record, bounded by its array (a full field has no terminator).
QString field_text(const char *s, size_t n)
{
    return QString::fromUtf8(s, int(strnlen(s, n)));
}

bool is_dew_point(int h2o_unit)
{
    return h2o_unit == MODULE_COMMON::DPATM || h2o_unit == MODULE_COMMON::DPVESS;
}

// Position of a module type on the main screen; types outside the list rank first.
int module_display_order(int type)
{
    static const int order[] = {MODULE_COMMON::SO2, MODULE_COMMON::SF6, MODULE_COMMON::H2O, MODULE_COMMON::O2,
                                MODULE_COMMON::DC};
    for (int i = 0; i < 5; ++i)
        if (order[i] == type)
            return i;
    return 0;
}

}  // namespace

using backend_internal::take_changed;

// ---------------------------------------------------------------- construction

BackEnd::BackEnd(const QStringList &args, const BackEndSeams &seams, QObject *parent)
    : QObject(parent), newest(new UI_DATA()), started_ms(zul::mono_ms())
{
    log_view_obj = new LogView(logModel, this);
    QQmlEngine::setObjectOwnership(log_view_obj, QQmlEngine::CppOwnership);
    connect(this, &BackEnd::logScreenChanged, log_view_obj, &LogView::changed);
    cs_data.backend = this;
    if (seams.link) {
        link = seams.link;
    } else {
        link = UI_CMD_CLIENT::getInstance();
    }
    if (seams.runner) {
        runner = seams.runner;
    } else {
        own_runner.reset(new ProcessRunner);
        runner = own_runner.get();
    }
    if (seams.clock) {
        clock = seams.clock;
    } else {
        if (zul::root_dir().empty())
            own_clock.reset(new RealSystemClock);
        else
            own_clock.reset(new OffsetSystemClock(gui_paths::resolve(gui_paths::SIM_CLOCK_OFFSET_FILE)));
        clock = own_clock.get();
    }
    if (seams.update) {
        update_service = seams.update;
    } else {
        own_update = make_board_update_service();
        update_service = own_update.get();
    }
    backlight_tool = seams.backlight_tool.isEmpty() ? gui_paths::resolve(gui_paths::BACKLIGHT_TOOL)
                                                    : seams.backlight_tool;
    gui_cfg_path = gui_paths::resolve(gui_paths::GUI_CFG_FILE);
    ctrl_cfg_path = gui_paths::resolve(zul::CTRL_CFG_FILE);
    passwords.load();

    for (const QString &a : args) {
        if (a == QLatin1String("--RECOVERY_MODE"))
            recovery_mode = true;
        else if (a == QLatin1String("--UNFLIP"))
            flip = false;
    }

    for (int i = 0; i < 10; ++i) {
        slot_rows[i] = module_data_t();
        module_rows[i] = slot_rows[i];
        module_data.append(QVariant::fromValue(module_rows[i]));
    }
    selectedH2ODisplayUnitLabel = h2o_label(cfg.h2o_units);
    selectedH2OLimitUnitLabel = h2o_label(cfg.h2o_test_limit_units);
    // The log rows follow the selected display units, so a tap on an H2O row shows the next one.
    logModel.units_of = [this] { return log_units_t{int(cfg.h2o_units), int(cfg.temp_units)}; };

    read_versions();

    gui_cfg_t stored;
    const int cfg_rc = TAV_CFG::read_cfg(gui_cfg_path.toStdString(), &stored);
    if (cfg_rc != 0) {
        qDebug() << "gui cfg read failed";
        // A file that does not parse is moved aside by the first write instead of blocking every write.
        gui_cfg_unreadable = cfg_rc != TAV_CFG::CFG_NO_FILE;
    } else {
        cfg = stored;
    }
    apply_settings();

    ZUL_CTRL_CFG ctrl;
    if (TAV_CFG::read_cfg(ctrl_cfg_path.toStdString(), &ctrl) != 0) {
        qDebug() << "ctrl cfg read failed";
        ctrl_cfg_failed = true;
    } else {
        m_state_cfg = ctrl.state_cfg;
    }
    update_h2o_max();
    refresh_test_limit_cfg();

    trim_saved_logs();
}

BackEnd::~BackEnd()
{
    if (g_instance == this)
        g_instance = nullptr;
}

BackEnd *BackEnd::instance()
{
    if (!g_instance)
        g_instance = new BackEnd(QCoreApplication::arguments());
    return g_instance;
}

void BackEnd::set_instance(BackEnd *b)
{
    g_instance = b;
}

BackEnd *BackEnd::create(QQmlEngine *, QJSEngine *)
{
    BackEnd *b = instance();
    QQmlEngine::setObjectOwnership(b, QQmlEngine::CppOwnership);
    return b;
}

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
    if (unsigned(cfg.sf6_carrier) > MODULE_COMMON::N2)
        cfg.sf6_carrier = MODULE_COMMON::NONE;
    if (unsigned(cfg.gas_mixture) >= ZUL_ENUMS::MixtureTypesSize)
        cfg.gas_mixture = ZUL_ENUMS::SF6_MIX;

    set_sf6_carrier(MODULE_COMMON_QML::sf6_carrier_t(cfg.sf6_carrier));
    set_temp_unit(ZUL_ENUMS::TempUnits(cfg.temp_units));
    selectedPressureUnitLabel = pressure_label(cfg.pressure_units);
    write_gui_cfg();
    emit pressureUnitChanged();
    set_h2o_display_unit(MODULE_COMMON_QML::H2OUnits(cfg.h2o_units));
    set_h2o_limit_unit(MODULE_COMMON_QML::H2OUnits(cfg.h2o_test_limit_units));
    apply_gas_mixture();
    emit gasMixtureLabelChanged();
}

void BackEnd::read_versions()
{
    nlohmann::json j;
    const std::string path = zul::root_path(zul::SOFTWARE_VERSIONS_FILE);
    if (TAV_CFG::read_cfg(path, &j) != 0 || !j.is_object()) {
        syscfg.version = QStringLiteral("1.0.0");
        qDebug() << "version read failed";
        return;
    }
    auto text = [](const nlohmann::json &o, const char *key, const char *dflt) {
        auto it = o.find(key);
        return it != o.end() && it->is_string() ? it->get<std::string>() : std::string(dflt);
    };
    auto component = [&](const char *key) {
        sw_component_t c;
        auto it = j.find(key);
        if (it != j.end() && it->is_object()) {
            c.major = text(*it, "major", "");
            c.minor = text(*it, "minor", "");
            c.hostname = text(*it, "hostname", "");
            c.count = text(*it, "count", "");
            c.commit = text(*it, "commit", "");
        }
        return c;
    };
    versions.hostname = text(j, "hostname", "?");
    versions.control_software = component("control_software");
    versions.gui = component("gui");
    versions.yocto = component("yocto");
    const auto &cs = versions.control_software;
    try {
        const int ctrl_count = std::stoi(cs.count, nullptr, 10) - 331;
        const int gui_count = std::stoi(versions.gui.count, nullptr, 10) - 302;
        syscfg.version = QString::fromStdString(cs.major + "." + std::to_string(ctrl_count) + "." +
                                                std::to_string(gui_count));
    } catch (const std::exception &e) {
        std::cout << e.what() << std::endl;
        syscfg.version = QString::fromStdString(cs.major + "." + cs.count + "." + versions.gui.count);
    }
}

void BackEnd::trim_saved_logs()
{
    const QString saved = gui_paths::resolve(zul::SAVED_LOGS_DIR);
    const QString parent = gui_paths::resolve(gui_paths::LOGS_DIR);
    QDir dir(saved);
    if (!dir.exists())
        return;
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Time);
    for (int i = 100; i < files.size(); ++i) {
        const QString target = parent + "/" + files[i].fileName();
        QFile::remove(target);
        if (!QFile::rename(files[i].absoluteFilePath(), target))
            qDebug() << "Failed to move old log " << files[i].fileName();
    }
}

// ---------------------------------------------------------------- live data

void BackEnd::fill_module_row(const ui_module_block_t &b, module_data_t &row, int cur_state, int carrier)
{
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
        c = b.sens_data.sf6.cf4;
        v = c > mixture_balance_limit ? 0.0 : 100.0 - c;
        if (s == 4 || s == 6)
            s = lim.avg_min < v ? 4 : 6;
    } else if (type == MODULE_COMMON::SF6 && carrier == MODULE_COMMON::N2) {
        c = b.sens_data.sf6.n2;
    }

    row.test_rsn = test_reason_text(type, s, v, lim.avg_min, lim.avg_max);
    if ((type == MODULE_COMMON::H2O || type == MODULE_COMMON::SF6) && s == 1) {
        row.reading = QStringLiteral("Warming up sensor...");
        row.sens_err.clear();
    } else {
        row.sens_err = accuracy_text(type, v, c, carrier);
        row.reading = reading_text(type, b, v) + row.sens_err;
    }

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
        const QString t = convertTemp(lim.avg_max, get_temp_unit(), 2);
        row.testMax = t == QLatin1String("N/A") ? t : t + selectedTempUnitLabel;
    } else {
        row.testMax = number(lim.avg_max, 0);
    }
    row.sn = field_text(b.sn, sizeof b.sn);
    const QString version = field_text(b.version, sizeof b.version);
    row.version = version.size() > 11 ? version.left(9) + QStringLiteral("..") : version;
    row.slot = b.connected ? QString::number(row.chan + 1) : QString();

    const QDate d = QDate::fromString(field_text(b.caldate, sizeof b.caldate), QStringLiteral("yyMMdd"));
    if (!d.isValid()) {
        row.calDate = row.calDueDate = QStringLiteral("N/A");
    } else {
        // Two-digit years parse into the 1900s.
        const QDate cal = d.addYears(100);
        row.calDate = cal.toString(QStringLiteral("ddMMMyy"));
        row.calDueDate = cal.addYears(b.type == MODULE_COMMON::SF6 ? 2 : 1).toString(QStringLiteral("MMM yyyy"));
    }
}

void BackEnd::queue_errors(std::deque<_tav_err_t> &errors)
{
    while (!errors.empty()) {
        ++errors_queued;
        last_queued_error = errors.front();
        // One failure the controller reports from two places (or by two codes of one text)
        // is one line: an error that reads like the line before it joins that line.
        const QString text = error_text(errors.front().code, errors.front().value);
        const QString before = !ms_data.errors.empty()
                                   ? error_text(ms_data.errors.back().code, ms_data.errors.back().value)
                                   : ms_data.error;
        if (!text.isEmpty() && text == before) {
            errors.pop_front();
            continue;
        }
        ms_data.errors.push_back(errors.front());
        errors.pop_front();
        if (ms_data.errors.size() > max_waiting_errors)
            ms_data.errors.pop_front();
    }
}

void BackEnd::process_ui_data(std::deque<_tav_err_t> &errors)
{
    const UI_DATA &d = *newest;
    ms_data.apb = cfg.auto_pumpback;
    queue_errors(errors);

    if (recovery_mode) {
        ms_data.error = QStringLiteral("System in Recovery Mode");
    } else if (ms_data.error.isEmpty() && !ms_data.errors.empty()) {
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
    const int prec = pu == ZUL_ENUMS::KPascals ? 0 : pu == ZUL_ENUMS::MPascals ? 3 : 2;
    ms_data.vessel_press_psi = number(d.vessel_psi, 2);
    ms_data.vessel_press = convertPressureText(d.vessel_psi, pu, prec);
    ms_data.bag_perc = d.bag_fill_unknown ? QStringLiteral("?")
                                          : number(std::clamp(d.bag_fill, 0.0, 1.0) * 100.0, 0);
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
        results_loaded = true;
        emit logScreenChanged();
        emit testComplete();
    }

    const int carrier = cfg.sf6_carrier;
    for (unsigned j = 0; j < UI_MODULE_SLOTS; ++j) {
        slot_rows[j].chan = int(j);
        fill_module_row(d.modules[j], slot_rows[j], d.cur_state, carrier);
        fill_module_info(d.modules[j], slot_rows[j]);
    }
    module_data_t &vessel = slot_rows[9];
    vessel.chan = 9;
    vessel.sn = field_text(d.vessel_sn, sizeof d.vessel_sn);
    vessel.version = field_text(d.vessel_version, sizeof d.vessel_version);
    vessel.calDate = field_text(d.vessel_caldate, sizeof d.vessel_caldate);
    vessel.calDueDate = QStringLiteral("N/A");
    vessel.module_type = MODULE_COMMON::DC;

    // A module that went away, or another one in its slot, is no longer chosen.
    for (unsigned j = 0; j < UI_MODULE_SLOTS; ++j) {
        if (!slot_rows[j].is_visible || slot_rows[j].sn != chosen_sn[j])
            chosen[j] = false;
        slot_rows[j].selected = chosen[j];
    }

    if (d.cur_state == RUN_SAMPLES) {
        const qint64 left = std::max<qint64>(0, qint64(d.state_max_runtime_ms) + 10000 - qint64(d.state_elapsed_ms));
        ms_data.sampleRunTime = QStringLiteral("%1:%2").arg(left / 60000).arg((left / 1000) % 60, 2, 10, QChar('0'));
    } else {
        ms_data.sampleRunTime.clear();
    }
    if (link_level > 0)
        mark_controller_lost();

    log_connected_modules();
    publish_rows();

    ms_data.changeme = !ms_data.changeme;
    emit mainScreenChanged();
}

void BackEnd::track_controller(int64_t now_ms)
{
    const int64_t silent = now_ms - (have_record ? last_record_ms : started_ms);
    const int level = silent >= ctrl_give_up_ms ? 2 : silent >= ctrl_silent_ms ? 1 : 0;
    if (level == link_level)
        return;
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
        if (link_level >= 2) {
            // The run ends on the screen; the operator may leave it.
            r.is_visible = false;
            r.runstate = QStringLiteral("disconnected");
            r.selected = chosen[j] = false;
        }
    }
    if (link_level >= 2) {
        ms_data.playBtn = QStringLiteral("play");
        ms_data.sampleRunTime.clear();
    }
}

void BackEnd::publish_rows()
{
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
    const bool v = on && have_record && r.is_visible;
    chosen[size_t(chan)] = v;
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
    for (unsigned j = 0; j < UI_MODULE_SLOTS; ++j)
        if (chosen[j] && slot_rows[j].is_visible)
            mask |= 1 << j;
    return mask;
}

void BackEnd::choose_types(const QStringList &types)
{
    for (unsigned j = 0; j < UI_MODULE_SLOTS; ++j) {
        module_data_t &r = slot_rows[j];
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

void BackEnd::update(ZUL_ENUMS::Page currentPage)
{
    std::deque<_tav_err_t> errors;
    const int rc = link->read_ui_data(newest.get(), &errors);
    const int64_t now_ms = zul::mono_ms();
    if (rc == 0) {
        have_record = true;
        last_record_ms = now_ms;
        if (startup_mixture_pending) {
            if (startup_polls < 4) {
                ++startup_polls;
            } else {
                startup_mixture_pending = false;
                apply_gas_mixture();
            }
        }
    }
    track_controller(now_ms);
    // Before the first record the coefficients in newest are zeros, not the controller's.
    if (have_record) {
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

    switch (currentPage) {
    case ZUL_ENUMS::MainScreen:
    case ZUL_ENUMS::SystemSettingsScreen:
    case ZUL_ENUMS::ModuleSettingsScreen:
        process_ui_data(errors);
        refresh_system_settings();
        emit mainScreenChanged();
        emit stateCfgChanged();
        emit systemSettingsChanged();
        emit moduleChanged();
        emit moduleDataChanged();
        break;
    case ZUL_ENUMS::ConfirmScreen:
        // Errors wait in the list until the main screen shows them.
        queue_errors(errors);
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
        emit mainScreenChanged();
        break;
    case ZUL_ENUMS::MetadataScreen:
        queue_errors(errors);
        emit mdChanged();
        break;
    case ZUL_ENUMS::ResultsScreen:
        process_ui_data(errors);
        emit mainScreenChanged();
        update_apb_status();
        emit apbChanged();
        break;
    default:
        process_ui_data(errors);
        emit mainScreenChanged();
        break;
    }
    emit commsComplete();
}

double BackEnd::get_bag_fill_perc()
{
    if (ms_data.bag_perc == QLatin1String("?"))
        return 100.0;
    return ms_data.bag_perc.toDouble();
}

void BackEnd::clear_error()
{
    ms_data.error.clear();
    emit mainScreenChanged();  // the bar goes at the tap, not at the next poll
}

void BackEnd::test_push_errors()
{
    push_error_counter = (push_error_counter + 1) % 67;
    _tav_err_t e{};
    e.code = push_error_counter;
    ms_data.errors.push_back(e);
    if (ms_data.errors.size() > max_waiting_errors)
        ms_data.errors.pop_front();
}

void BackEnd::set_ms_data(const ms_data_t &d)
{
    ms_data = d;
    emit mainScreenChanged();
}

// ---------------------------------------------------------------- commands

bool BackEnd::do_sample_clicked(int mask)
{
    qDebug() << "start sample\n";
    if (link_level >= 2 || (link_level > 0 && newest->cur_state == IDLE)) {
        // Nobody reads the queue: the run would start whenever the controller comes back,
        // and the state of the old record is not the controller's now.
        qDebug() << "start refused: controller not answering";
        return false;
    }
    if (newest->cur_state != IDLE) {
        results_loaded = true;
        return link->send_simple_cmd(CMD_CANCEL) == 0;
    }
    results_loaded = false;
    qDebug() << "mask " << mask;
    return link->send_run_samples(mask, cfg.sf6_carrier, cfg.h2o_test_limit_units, cfg.temp_units,
                                  cfg.pressure_units) == 0;
}

void BackEnd::do_run_operation(QString state)
{
    cs_data.reset();
    qDebug() << "Running " << state;
    struct op_t {
        const char *name;
        int code;
        int function;
    };
    static const op_t ops[] = {{"hose", CMD_EVAC_HOSE, EVAC_HOSE},    {"bag", CMD_EVAC_BAG, EVAC_BAG},
                               {"pumpback", CMD_PUMP_BACK, PUMP_BACK}, {"leakcheck", CMD_LEAK_CHECK, LEAK_CHECK},
                               {"dry", CMD_DRY_SYSTEM, DRY_SYSTEM},    {"zsf6", CMD_ZERO_SF6, ZERO_SF6},
                               {"zsf6_zero", CMD_ZERO_SF6, ZERO_SF6}};
    const op_t *op = nullptr;
    for (const auto &o : ops)
        if (state == QLatin1String(o.name))
            op = &o;
    if (!op) {
        qDebug() << "Bad state!";
        qDebug() << state;
        return;
    }
    errors_at_start = errors_queued;
    if (link_level > 0) {
        qDebug() << "function refused: controller not answering";
        cs_data.start(op->function);
        cs_data.start_failed();
        return;
    }
    const int rc = state == QLatin1String("zsf6_zero") ? link->send_zero_sf6_cmd() : link->send_simple_cmd(op->code);
    cs_data.start(op->function);
    if (rc != 0) {
        // The confirm screen says so on its next poll instead of waiting for a result.
        qDebug() << "Error " << rc;
        cs_data.start_failed();
        return;
    }
    emit confirmScreenChanged();
}

void BackEnd::do_cancel()
{
    qDebug() << "Cancel function!";
    if (link->send_simple_cmd(CMD_CANCEL) == 0) {
        cs_data.reset();
        emit confirmScreenChanged();
    }
}

void BackEnd::reset_cs_data()
{
    cs_data.reset();
    cs_data.update_confirm_screen(*newest);
    emit confirmScreenChanged();
}

void BackEnd::clear_test()
{
    link->send_simple_cmd(CMD_CLEAR_TEST);
}

void BackEnd::reset_bag_manual_override()
{
    link->send_simple_cmd(CMD_RESET_BAG_FILL);
}

void BackEnd::reset_sf6_zero()
{
    link->send_simple_cmd(CMD_RESET_SF6_ZERO);
}

void BackEnd::upgrade_user()
{
    // The controller toggles its SF6 clamping on this command: send it on the first raise only.
    if (advanced_user_flag)
        return;
    advanced_user_flag = true;
    link->send_simple_cmd(CMD_TOGGLE_SF6_LIMITS);
}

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

void BackEnd::run_auto_pumpback()
{
    apbModel.state.clear();
    apbModel.status.clear();
    if (cfg.auto_pumpback)
        do_run_operation(QStringLiteral("pumpback"));
}

void BackEnd::stop_auto_pumpback()
{
    for (int i = 0; i < 10; ++i)
        if (link->send_simple_cmd(CMD_CANCEL) == 0)
            break;
}

bool BackEnd::auto_pumpback_running()
{
    return apbModel.state == QLatin1String("run");
}

void BackEnd::do_module_settings_cmd(QString val, ZUL_ENUMS::ModuleSettingsEnum scmd)
{
    const char *name = QMetaEnum::fromType<ZUL_ENUMS::ModuleSettingsEnum>().valueToKey(scmd);
    qDebug() << "sending out command " << val << " enum " << (name ? name : "?");
    if (!name)
        return;
    // Five settings per module group, in the same order for SF6, SO2 and H2O.
    const int code = CMD_MODULE_AVG_COUNT + int(scmd) % 5;
    UI_CMD cmd;
    cmd.id = code;
    UiLink::init_ui_cmd(&cmd);
    bool ok = false;
    if (code == CMD_MODULE_AVG_COUNT) {
        const uint v = val.trimmed().toUInt(&ok, 10);
        if (!ok)
            return;
        cmd.arg = v;
    } else {
        const double v = val.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v))
            return;
        cmd.value = v;
    }
    const int rc = link->send_ui_cmd(&cmd);
    if (rc != 0)
        qDebug() << "error! " << rc;
}

int BackEnd::write_limit_cmd(UI_COMMON::AdminCommands cmdEnum)
{
    qDebug() << "Updating state cfg ";
    UI_CMD cmd;
    if (cmdEnum == UI_COMMON::CF4_GAIN) {
        cmd.id = CMD_SET_CF4_GAIN;
        UiLink::init_ui_cmd(&cmd);
        cmd.value = m_cf4_gain;
    } else if (cmdEnum == UI_COMMON::CF4_OFFSET) {
        cmd.id = CMD_SET_CF4_OFFSET;
        UiLink::init_ui_cmd(&cmd);
        cmd.value = m_cf4_offset;
    } else {
        cmd.id = CMD_STATE_CFG_CHANGED;
        UiLink::init_ui_cmd(&cmd);
    }
    const int rc = link->send_ui_cmd(&cmd);
    if (rc != 0)
        qDebug() << "Error sending command " << rc;
    return rc;
}

double BackEnd::write_cf4_gain(double val)
{
    UI_CMD cmd;
    cmd.id = CMD_SET_CF4_GAIN;
    UiLink::init_ui_cmd(&cmd);
    cmd.value = val;
    if (link->send_ui_cmd(&cmd) == 0) {
        m_cf4_gain = val;
        emit cf4CoefsChanged();
    }
    return m_cf4_gain;
}

double BackEnd::write_cf4_offset(double val)
{
    UI_CMD cmd;
    cmd.id = CMD_SET_CF4_OFFSET;
    UiLink::init_ui_cmd(&cmd);
    cmd.value = val;
    if (link->send_ui_cmd(&cmd) == 0) {
        m_cf4_offset = val;
        emit cf4CoefsChanged();
    }
    return m_cf4_offset;
}

QString BackEnd::set_brightness(double brightness)
{
    // Clamped as a double: NaN and out-of-range values never reach the integer conversion.
    double x = brightness * 255.0;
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
    case ZUL_ENUMS::Month: mo = entry; break;
    case ZUL_ENUMS::Day: d = entry; break;
    case ZUL_ENUMS::Hour:
        // A 12-hour entry in the half of the day shown: 12 is the first hour of the half.
        if (entry < 0 || entry > 12)
            return {};
        h = entry % 12 + (h >= 12 ? 12 : 0);
        break;
    case ZUL_ENUMS::Minute: mi = entry; break;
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
    m_clock_error = date ? QStringLiteral("Date not changed: no such day") : QStringLiteral("Time not changed: no such time");
    if (kind != ZUL_ENUMS::AMPM) {
        bool ok = false;
        v = entry.trimmed().toInt(&ok, 10);
        if (!ok)
            return false;
    }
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
    apply_settings();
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

QString BackEnd::rewrite_system_cfgs()
{
    return reset_common(CMD_REWRITE_SYSTEM_CFGS, true);
}

// ---------------------------------------------------------------- log and firmware forwarders

void BackEnd::set_folder(QString folder)
{
    logModel.folder = folder;
}

void BackEnd::get_log_file(QString filename)
{
    logModel.get_log_file(filename, QString());
    emit logScreenChanged();
}

bool BackEnd::save_log(QString filename)
{
    if (!gui_safe_name(filename))
        return false;
    const QString path = logModel.savedFolder + "/" + filename;
    if (!QFileInfo(path).isFile())
        return false;
    return zul::sync_fs_of(path.toStdString()) == 0;
}

bool BackEnd::export_log_json(QString filename)
{
    return logModel.export_log_json(filename);
}

bool BackEnd::export_log_csv(QString filename)
{
    return logModel.export_log_csv(filename);
}

bool BackEnd::do_delete_log(QString filename)
{
    return logModel.delete_one(filename);
}

QString BackEnd::rename_log(QString filename, QString newname)
{
    const QString n = logModel.rename(filename, newname);
    if (!n.isEmpty()) {
        logModel.filename = n;
        emit logScreenChanged();
    }
    return logModel.filename;
}

bool BackEnd::save_log_metadata(QString filename, QString username, QString location, QString notes, bool savedFolder)
{
    const bool ok = logModel.save_metadata(filename, username, location, notes,
                                           savedFolder ? logModel.savedFolder : logModel.unsavedFolder);
    emit logScreenChanged();
    return ok;
}

void BackEnd::reload_file()
{
    logModel.reload_file();
    emit logScreenChanged();
}

bool BackEnd::device_connected()
{
    return update_service->device_connected();
}

bool BackEnd::detect_firmware()
{
    return update_service->detect_firmware();
}

bool BackEnd::start_firmware_update()
{
    return update_service->hand_over();
}

bool BackEnd::start_firmware_progress()
{
    return update_service->start_progress();
}

QVariantList BackEnd::get_firmware_progress()
{
    return update_service->progress();
}

QString BackEnd::read_notices(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return {};
    QFile f(QStringLiteral(":/qml/assets/") + name);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(f.readAll());
}

// ---------------------------------------------------------------- settings

bool BackEnd::write_gui_cfg()
{
    const bool ok = TAV_CFG::write_cfg(gui_cfg_path.toStdString(), cfg, gui_cfg_unreadable) == 0;
    if (ok)
        gui_cfg_unreadable = false;
    return ok;
}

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
    set_h2o_display_unit(get_h2o_display_unit());
    set_h2o_limit_unit(get_h2o_limit_unit());
}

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
    recompute_h2o_limit_bounds();
    write_gui_cfg();
    emit h2oLimitUnitChanged();
}

void BackEnd::set_sf6_carrier(MODULE_COMMON_QML::sf6_carrier_t c)
{
    static const char *const labels[] = {"None", "CF4", "N2"};
    cfg.sf6_carrier = unsigned(c) <= MODULE_COMMON::N2 ? MODULE_COMMON::sf6_carrier_t(c) : MODULE_COMMON::NONE;
    selectedSF6CarrierLabel = QString::fromLatin1(labels[cfg.sf6_carrier]);
    write_gui_cfg();
    emit sf6CarrierChanged();
}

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

void BackEnd::cycleUnits(int index)
{
    Q_UNUSED(index);
    cycleUnits();
}

void BackEnd::cycleUnits()
{
    set_h2o_display_unit(MODULE_COMMON_QML::H2OUnits((cfg.h2o_units + 1) % 3));
}

void BackEnd::cycle_mixture()
{
    cfg.gas_mixture = ZUL_ENUMS::MixtureTypes((int(cfg.gas_mixture) + 1) % 4);
    write_gui_cfg();
    apply_gas_mixture();
}

void BackEnd::apply_gas_mixture()
{
    gasMixtureLabel = QString::fromLatin1(gas_mixture_text(cfg.gas_mixture));
    QStringList list;
    switch (cfg.gas_mixture) {
    case ZUL_ENUMS::SF6_CF4_MIX: set_sf6_carrier(MODULE_COMMON_QML::CF4); break;
    case ZUL_ENUMS::SF6_N2_MIX: set_sf6_carrier(MODULE_COMMON_QML::N2); break;
    case ZUL_ENUMS::O2_N2_MIX: break;
    default: set_sf6_carrier(MODULE_COMMON_QML::NONE); break;
    }
    if (cfg.gas_mixture == ZUL_ENUMS::O2_N2_MIX)
        list = QStringList{QStringLiteral("O2"), QStringLiteral("H2O")};
    else
        list = QStringList{QStringLiteral("SF6"), QStringLiteral("SO2"), QStringLiteral("H2O"),
                           QStringLiteral("SF6/CF4"), QStringLiteral("SF6/N2")};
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

bool BackEnd::set_auto_pumpback()
{
    cfg.auto_pumpback = !cfg.auto_pumpback;
    return write_gui_cfg();
}
