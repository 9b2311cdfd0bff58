// What the back end sends the controller: a run of samples, the functions and their cancel, module settings, CF4.
#include "backend.h"

#include <QDebug>
#include <QMetaEnum>

#include <cmath>

// ---------------------------------------------------------------- commands

bool BackEnd::do_sample_clicked(int mask)
{
    qDebug() << "start sample\n";
    // At level 1 only a start is refused: a press while the last record shows a run still goes on
    // as a cancel. At level 2 both are refused.
    if (link_level >= 2 || (link_level > 0 && newest->cur_state == IDLE)) {
        // Nobody reads the queue: the run would start whenever the controller comes back,
        // and the state of the old record is not the controller's now.
        qDebug() << "start refused: controller not answering";
        return false;
    }
    // One button starts and stops, so any state but IDLE makes the press a cancel. Setting
    // results_loaded keeps process_ui_data from loading a log for the cancelled run.
    if (newest->cur_state != IDLE) {
        results_loaded = true;
        return link->send_simple_cmd(CMD_CANCEL) == 0;
    }
    // Lets process_ui_data load this run's log, once, when a record reports the test complete.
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
    // An unknown name sends nothing, but the confirm data has already been reset above.
    if (!op) {
        qDebug() << "Bad state!";
        qDebug() << state;
        return;
    }
    // update() passes an error text to the confirm screen only when errors_queued has grown past
    // this mark, so older errors are not blamed on this function.
    errors_at_start = errors_queued;
    // Stricter than do_sample_clicked: level 1 is enough to refuse. start() comes before
    // start_failed() so that the failure belongs to a named function.
    if (link_level > 0) {
        qDebug() << "function refused: controller not answering";
        cs_data.start(op->function);
        cs_data.start_failed();
        return;
    }
    // Both zero names share one code and one function; only the name picks the send call, and
    // op->code is not used for "zsf6_zero".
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
    // The confirm data is dropped only once the cancel was sent; after a failed send the screen
    // goes on following the function.
    if (link->send_simple_cmd(CMD_CANCEL) == 0) {
        cs_data.reset();
        emit confirmScreenChanged();
    }
}

void BackEnd::reset_cs_data()
{
    // Unlike do_cancel this sends nothing: it forgets the function and rebuilds the screen from
    // the newest record at once, without waiting for a poll.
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

void BackEnd::run_auto_pumpback()
{
    // Cleared even when auto pumpback is off, so the outcome of an earlier pumpback does not stay
    // on show.
    apbModel.state.clear();
    apbModel.status.clear();
    if (cfg.auto_pumpback)
        do_run_operation(QStringLiteral("pumpback"));
}

void BackEnd::stop_auto_pumpback()
{
    // Ten tries at most, ending with the first that is sent, so one success gives one cancel.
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
    // Values 2, 7 and 12 all leave remainder 2 and give CMD_MODULE_AVG_COUNT + 2.
    UI_CMD cmd;
    cmd.id = code;
    UiLink::init_ui_cmd(&cmd);
    bool ok = false;
    // The count is a whole number and travels in arg, the other settings are doubles in value. An
    // entry such as "2.5" or an empty one sends nothing.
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
    // CF4 commands carry the stored coefficient. Anything else becomes a bare notice that the
    // configuration changed, which edit_state_cfg sends after writing the file.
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
    // The member follows only a command that was sent. With 1.0 stored and 1.2 refused, the caller
    // gets 1.0 back and can show the value still in force.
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
    // Same rule as for the gain: a failed send leaves the stored offset and returns it.
    if (link->send_ui_cmd(&cmd) == 0) {
        m_cf4_offset = val;
        emit cf4CoefsChanged();
    }
    return m_cf4_offset;
}
