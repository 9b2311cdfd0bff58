/*
 * Follows one controller function, such as a hose evacuation or a leak check, from its start to
 * its result and turns each polled record into the screen's texts and a JSON string. start()
 * clears the last run and names the function; each later update_confirm_screen() moves it on
 * through waiting, running and ended. The end is reached by a result, by a function that never
 * showed up, or by end_controller_lost(). Once a run has ended, the text method for its function
 * decides both wording and success, and the JSON is built last from the finished fields.
 */
#include "confirm_screen.h"

#include <QDebug>

#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "backend.h"
#include "tav_cfg.h"
#include "zul_clock.h"
#include "zul_paths.h"

namespace {

// Type 0 and values outside 1 to 5 read as "DC", so a slot number from a record can never index
// past the table.
const char *slot_type_name(int32_t t)
{
    static const char *const names[] = {"DC", "H2O", "SF6", "SO2", "PSI", "O2"};
    return t >= 1 && t <= 5 ? names[t] : "DC";
}

// The run of the newest zero adjustment: its modules' serial numbers, or none.
bool newest_zero_run(std::vector<std::string> *sns)
{
    nlohmann::json j;
    if (TAV_CFG::read_cfg(zul::root_path(zul::ZERO_SF6_HISTORY_FILE), &j) != 0 || !j.is_array())
        return false;
    long best = 0;
    const nlohmann::json *entries = nullptr;
    for (const auto &run : j) {
        if (!run.is_array() || run.size() != 2 || !run[0].is_number_integer() || !run[1].is_array())
            continue;
        const long key = run[0].get<long>();
        if (key > best) {
            best = key;
            // This points into j, so the serial numbers have to be copied out before the function
            // returns.
            entries = &run[1];
        }
    }
    if (!entries)
        return false;
    // Cleared only now, so a false return leaves the caller's list as it was.
    sns->clear();
    // A module without a text serial number still adds an empty entry, which keeps one entry for
    // each module of the run.
    for (const auto &e : *entries)
        sns->push_back(e.is_object() && e.contains("sn") && e["sn"].is_string() ? e["sn"].get<std::string>()
                                                                                 : std::string());
    return true;
}

}  // namespace

// Members are initialised in the order of their declaration, so error_prefix has to stay declared
// ahead of the texts that are built from it.
confirm_screen_t::confirm_screen_t()
    : error_prefix("Error: "),
      solenoid_text(error_prefix + "Unable to Control Solenoids Required by the "),
      pump_text(error_prefix + "Unable to Control the Pump, which is Required by the "),
      bag_sensor_text(error_prefix + "Unable to Communicate with the Bag Pressure Sensor, which is Required by the "),
      internal_error_text(" Failed Due to Internal Error "),
      restart_hint("Please Try Restarting your System. If Errors Persist Contact Support"),
      hose_leak_text("Checking Hose for Leaks")
{
}

// Leaves the screen ready for a first poll. send_failed is cleared here as well, so a failed send
// has to be recorded after start(), not before it.
void confirm_screen_t::reset()
{
    complete = false;
    success = false;
    csJson = QStringLiteral("{}");
    starting = true;
    seen_running = false;
    not_started = false;
    send_failed = false;
    controller_lost = false;
}

void confirm_screen_t::end_controller_lost()
{
    // Once ended (by its result, or by this on an earlier poll) it stays as it is.
    if (complete)
        return;
    // With this flag set update_confirm_screen returns at once, so the text below stays until the
    // next start().
    controller_lost = true;
    complete = true;
    success = false;
    starting = false;
    result_text = error_prefix + "Controller not Answering. " + function_name(function) + " Result Unknown";
    debug_text.clear();
    progress_text.clear();
    csElapsedTm = QStringLiteral("-:--");
    csJson = QString::fromStdString(to_json_text());
}

// Records the function but does not start the waiting time; the first update_confirm_screen does
// that.
void confirm_screen_t::start(int32_t fn)
{
    reset();
    function = fn;
}

// Gives the controller 15 seconds beyond its own maximum run time and stops at 0. The comparison
// comes first because the unsigned subtraction would wrap to a huge time. A maximum of 60000 with
// 10000 elapsed leaves 65000, shown as 1:05.
uint32_t confirm_screen_t::remaining_time_ms(const UI_DATA &d)
{
    const uint32_t end = d.state_max_runtime_ms + 15000u;
    return end < d.state_elapsed_ms ? 0u : end - d.state_elapsed_ms;
}

QString confirm_screen_t::time_text(uint32_t ms)
{
    // Minutes are not folded into hours, so 65 minutes read 65:00; seconds are padded to two
    // digits.
    return QStringLiteral("%1:%2").arg(ms / 60000u).arg((ms / 1000u) % 60u, 2, 10, QChar('0'));
}

void confirm_screen_t::countdown(uint32_t t)
{
    complete = success = false;
    csElapsedTm = time_text(t);
}

std::string confirm_screen_t::function_name(int32_t fn)
{
    switch (fn) {
    case EVAC_HOSE: return "Evac Hose Function";
    case EVAC_BAG: return "Evac Bag Function";
    case PUMP_BACK: return "Pump Back Function";
    case LEAK_CHECK: return "Leak Check";
    case DRY_SYSTEM: return "Dry System Function";
    case ZERO_SF6: return "Adjust SF6 Modules";
    default: return "Function " + std::to_string(fn);
    }
}

// Called with each polled record. The branches depend on their order: first poll, function first
// seen, not seen yet, running, ended. csJson is rebuilt in each of them, also while nothing but
// the countdown changes.
void confirm_screen_t::update_confirm_screen(const UI_DATA &d, const QString &queued_error)
{
    // Ended for a lost controller: records that come back belong to no start of ours.
    if (controller_lost)
        return;
    const uint32_t t = remaining_time_ms(d);
    results = d.state_results;
    // The next state counts too, so a function that is about to begin is already taken as
    // accepted.
    const bool shows_function = d.cur_state == function || d.next_state == function;
    if (starting) {
        qDebug() << "starting test " << function;
        complete = success = false;
        debug_text.clear();
        starting = false;
        // The grace period runs from the first poll after start(), not from start() itself.
        waiting_since_ms = zul::mono_ms();
        seen_running = shows_function;
        csElapsedTm = time_text(t);
        // A record that shows the function outweighs a send reported as failed: the run is then
        // followed as usual.
        if (send_failed && !seen_running)
            end_not_started(queued_error);
    } else if (!seen_running && !not_started && shows_function) {
        // Reached only while the run has not been given up; after end_not_started a function that
        // appears late is not picked up.
        seen_running = true;
        countdown(t);
    } else if (!seen_running) {
        // Until the controller shows the function, an idle record with it as the previous
        // state is the last run's result, not this one's.
        if (not_started)
            ;  // stays as ended
        else if (send_failed || zul::mono_ms() - waiting_since_ms >= start_grace_ms)
            end_not_started(queued_error);
        else
            countdown(t);
    } else if (d.cur_state != IDLE || d.prev_state != function) {
        // The run counts as over only when the controller is idle and names this function as its
        // previous state; until both hold, the countdown goes on.
        countdown(t);
    } else {
        csElapsedTm = QStringLiteral("-:--");
        complete = true;
        // This call also writes result_text, and it is repeated on each poll for as long as the
        // record stays the same.
        success = function_result_text(d);
    }
    // The name is a fixed-size array that may fill its last byte, so the length is bounded by the
    // array and not by a terminator.
    const std::string sub(d.substate_name, strnlen(d.substate_name, sizeof d.substate_name));
    progress_text = d.cur_state == EVAC_HOSE && sub == "EH_SETTLE" ? hose_leak_text : std::string();
    // The fill is a fraction, shown in percent: 0.5 becomes 50.
    bag_press = d.bag_fill * 100.0;
    vessel_press = d.vessel_psi;
    csJson = QString::fromStdString(to_json_text());
}

// Ends the run as a failure without a controller result. The not_started flag keeps later polls
// from taking an older idle record for this run's result. A queued error, if there is one, goes on
// a line of its own.
void confirm_screen_t::end_not_started(const QString &queued_error)
{
    not_started = true;
    result_text = error_prefix + function_name(function) + " could not be started";
    if (!queued_error.isEmpty())
        result_text += "\n" + queued_error.toStdString();
    debug_text.clear();
    complete = true;
    success = false;
    csElapsedTm = QStringLiteral("-:--");
}

// Chosen by the previous state, which the caller has just found equal to the function. A function
// without its own text method succeeds when state_err is 0.
bool confirm_screen_t::function_result_text(const UI_DATA &d)
{
    switch (d.prev_state) {
    case EVAC_HOSE: return evac_hose_result_text(d);
    case EVAC_BAG: return evac_bag_result_text(d);
    case PUMP_BACK: return pump_back_result_text(d);
    case LEAK_CHECK: return leak_check_result_text(d);
    case DRY_SYSTEM: return dry_system_result_text(d);
    case ZERO_SF6: return zero_sf6_result_text(d);
    default: return d.state_err == 0;
    }
}

// Codes 49 to 51 name the part that failed; others are shown by number, as in "Error: Evac Bag
// Function Failed Due to Internal Error 45. ", followed by the restart hint.
std::string confirm_screen_t::generic_error_text(const std::string &name, uint32_t code) const
{
    switch (code) {
    case 49: return solenoid_text + name + ". " + restart_hint;
    case 50: return pump_text + name + ". " + restart_hint;
    case 51: return bag_sensor_text + name + ". " + restart_hint;
    default: return error_prefix + name + internal_error_text + std::to_string(code) + ". " + restart_hint;
    }
}

std::string confirm_screen_t::pressure_text(double psi) const
{
    // Without a backend there is no chosen unit to ask for, so the pressure is given in PSI.
    if (!backend)
        return BackEnd::convertPressureText(psi, ZUL_ENUMS::PSI, 2).toStdString() + " PSI";
    return (BackEnd::convertPressureText(psi, backend->get_pressure_unit(), 2) + " " + backend->get_pressure_label())
        .toStdString();
}

// Success is tested before cancellation, and a cancelled run that also carries an error code is
// reported by that code. The other result methods keep the same order.
bool confirm_screen_t::evac_hose_result_text(const UI_DATA &d)
{
    const auto &r = d.state_results.press;
    const std::string n = function_name(EVAC_HOSE);
    bool with_pressures = false;
    if (r.success) {
        result_text = n + " Complete";
        with_pressures = true;
    } else if (r.cancelled && r.err == 0) {
        result_text = n + " Cancelled";
    } else if (r.err == 37 || r.err == 59) {
        result_text = error_prefix + "Unable to Completely Evacuate Hose";
        with_pressures = true;
    } else if (r.err == 65) {
        result_text = error_prefix + "Leak Rate was Greater than Allowed Threshold";
        with_pressures = true;
    } else {
        result_text = generic_error_text(n, r.err);
    }
    // The pressures are added for advanced users only, and only for outcomes where they explain
    // the result, not after a cancel or an internal error.
    if (with_pressures && backend && backend->advanced_user())
        result_text += "\nStart Pressure: " + pressure_text(r.press_start) + ", End Pressure: " +
                       pressure_text(r.press_reading);
    return r.success;
}

bool confirm_screen_t::evac_bag_result_text(const UI_DATA &d)
{
    const auto &r = d.state_results.press;
    const std::string n = function_name(EVAC_BAG);
    if (r.success)
        result_text = n + " Complete";
    else if (r.cancelled && r.err == 0)
        result_text = n + " Cancelled";
    else if (r.err == 40)
        result_text = "Error: Unable to Completely Evacuate Bag";
    else
        result_text = generic_error_text(n, r.err);
    return r.success;
}

// Code 62 gets its own text because the vessel pressure stopped the run, while 41 means that the
// pump back did not finish.
bool confirm_screen_t::pump_back_result_text(const UI_DATA &d)
{
    const auto &r = d.state_results.press;
    const std::string n = function_name(PUMP_BACK);
    if (r.success)
        result_text = n + " Complete";
    else if (r.cancelled && r.err == 0)
        result_text = n + " Cancelled";
    else if (r.err == 41)
        result_text = "Error: Unable to Complete Pump Back";
    else if (r.err == 62)
        result_text = "Error: Unable to Pump Back, Vessel Pressure too High";
    else
        result_text = generic_error_text(n, r.err);
    return r.success;
}

// Lists the slots whose result is false, counted from 1: type 1 at index 0 gives "H2O(S1) ". The
// text is empty when all slots passed.
std::string confirm_screen_t::slot_list(const module_results_t &r) const
{
    std::string s;
    for (unsigned i = 0; i < STATE_RESULTS_SLOTS; ++i)
        if (!r.module_result[i])
            s += std::string(slot_type_name(r.type[i])) + "(S" + std::to_string(i + 1) + ") ";
    return s;
}

bool confirm_screen_t::dry_system_result_text(const UI_DATA &d)
{
    const auto &r = d.state_results.module;
    const std::string n = function_name(DRY_SYSTEM);
    // A run that timed out keeps code 0; a wet H2O or SF6 cell is still a failure.
    bool wet = false;
    // Only H2O and SF6 cells count as wet; a false result in a slot of another type does not turn
    // a successful run into a failure.
    for (unsigned i = 0; i < STATE_RESULTS_SLOTS; ++i)
        if ((r.type[i] == MODULE_COMMON::H2O || r.type[i] == MODULE_COMMON::SF6) && !r.module_result[i])
            wet = true;
    // With success reported, code 0 and a false SF6 slot, ok becomes false and the text lists the
    // failed slots. A cancelled run is not judged by its wet cells, as it had no chance to dry
    // them.
    const bool ok = r.success && !(wet && !r.cancelled);
    if (ok)
        result_text = n + " Successful";
    else if (r.cancelled && r.err == 0)
        result_text = n + " Cancelled";
    else if (r.err == 47 || (r.err == 0 && wet))
        result_text = error_prefix + "Unable to Completely Dry Out the System.\nModule Slots Failed: " + slot_list(r);
    else
        result_text = generic_error_text(n, r.err);
    // Returns ok and not r.success, so the screen's success flag agrees with the text.
    return ok;
}

// The short result goes to result_text and the readings to debug_text, which is cleared first so
// that no readings of an earlier run remain.
bool confirm_screen_t::leak_check_result_text(const UI_DATA &d)
{
    const auto &r = d.state_results.module;
    debug_text.clear();
    if (r.success) {
        result_text = "Leak Check Function Complete. No Leaks Found";
    } else if (r.cancelled && r.err == 0) {
        result_text = function_name(LEAK_CHECK) + " Cancelled";
    } else if (r.err == 48) {
        result_text = "Error: Leak Check Failed. Module Slots Failed: \n" + slot_list(r);
        std::ostringstream os;
        // In the stream's default format this means three significant digits, not three decimals:
        // 12.3456 is written as 12.3.
        os.precision(3);
        for (unsigned i = 0; i < STATE_RESULTS_SLOTS; ++i)
            if (!r.module_result[i])
                os << slot_type_name(r.type[i]) << "(S" << i + 1 << ") Init: " << r.module_initial_reading[i]
                   << ", Final: " << r.module_final_reading[i] << "\n";
        debug_text = os.str();
    } else {
        result_text = generic_error_text(function_name(LEAK_CHECK), r.err);
    }
    return r.success;
}

bool confirm_screen_t::zero_sf6_result_text(const UI_DATA &d)
{
    const auto &r = d.state_results.zero;
    debug_text.clear();
    if (r.success) {
        std::vector<std::string> sns;
        // The record has no serial numbers in use here, so they come from the history file, which
        // is read again on each poll that shows the result. If no usable run is found only the
        // text changes; the return value still follows r.success.
        if (!newest_zero_run(&sns)) {
            result_text = "\nNo valid key in history file";
        } else {
            result_text.clear();
            for (const auto &sn : sns)
                result_text += "SF6 Module " + sn + " Successfully Adjusted\n";
        }
    } else if (r.cancelled && r.err == 0) {
        result_text = function_name(ZERO_SF6) + " Cancelled";
    } else if (r.err == 39) {
        result_text = "Error: Adjust SF6 Failed. Bag needs to be Emptied.\n";
    } else {
        result_text = generic_error_text(function_name(ZERO_SF6), r.err);
    }
    return r.success;
}

// Builds the object from the current fields, so it has to run after they are all set. The shape of
// "results" depends on the function: one set of pressures, arrays with an element per slot, or
// null.
std::string confirm_screen_t::to_json_text() const
{
    using nlohmann::json;
    json j;
    j["bag_press"] = bag_press;
    j["vessel_press"] = vessel_press;
    j["complete"] = complete;
    j["success"] = success;
    j["result_text"] = result_text;
    j["debug_text"] = debug_text;
    j["progress_text"] = progress_text;
    switch (function) {
    case EVAC_HOSE: j["run_state"] = "ST_EVAC_HOSE"; break;
    case EVAC_BAG: j["run_state"] = "ST_EVAC_BAG"; break;
    case PUMP_BACK: j["run_state"] = "ST_PUMP_BACK"; break;
    case LEAK_CHECK: j["run_state"] = "ST_LEAK_CHECK"; break;
    case DRY_SYSTEM: j["run_state"] = "ST_DRY_SYSTEM"; break;
    default: j["run_state"] = "Unknown " + std::to_string(function); break;
    }
    if (function == EVAC_HOSE || function == EVAC_BAG || function == PUMP_BACK) {
        const auto &r = results.press;
        j["results"] = {{"press_start", r.press_start}, {"press_reading", r.press_reading},
                        {"press_thresh", r.press_thresh}, {"runtime", r.runtime},
                        {"min_runtime", r.min_runtime}, {"max_runtime", r.max_runtime},
                        {"success", r.success}, {"err", r.err}, {"cancelled", r.cancelled}};
    } else if (function == LEAK_CHECK || function == DRY_SYSTEM) {
        const auto &r = results.module;
        json types = json::array(), init = json::array(), fin = json::array(), thr = json::array(),
             pass = json::array();
        // The five arrays run in parallel: element i of each belongs to slot i + 1, so they must
        // be filled together.
        for (unsigned i = 0; i < STATE_RESULTS_SLOTS; ++i) {
            types.push_back(slot_type_name(r.type[i]));
            init.push_back(r.module_initial_reading[i]);
            fin.push_back(r.module_final_reading[i]);
            thr.push_back(r.module_thresh[i]);
            pass.push_back(r.module_result[i]);
        }
        j["results"] = {{"type", types},           {"module_initial_reading", init},
                        {"module_final_reading", fin}, {"module_thresh", thr},
                        {"module_result", pass},   {"success", r.success},
                        {"runtime", r.runtime},    {"min_runtime", r.min_runtime},
                        {"max_runtime", r.max_runtime}, {"err", r.err},
                        {"cancelled", r.cancelled}};
    } else {
        j["results"] = nullptr;
    }
    // The replace handler puts a substitute character in place of invalid UTF-8, which a serial
    // number or queued error could bring in; the default handler would throw. The -1 keeps the
    // output on one line.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}
