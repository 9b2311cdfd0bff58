#pragma once
// What the confirm screen shows of the function last started: the time left, and
// at the end the result text, built from the function's results record.
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <string>

#include "ui_link.h"

class BackEnd;

struct confirm_screen_t {
    Q_GADGET
    Q_PROPERTY(QString csElapsedTm MEMBER csElapsedTm)
    Q_PROPERTY(QString csJson MEMBER csJson)
public:
    confirm_screen_t();

    QString csElapsedTm;
    QString csJson = QStringLiteral("{}");

    // Fixed message parts.
    std::string error_prefix, solenoid_text, pump_text, bag_sensor_text, internal_error_text, restart_hint,
        hose_leak_text;

    bool starting = false;
    int32_t function = 6;
    bool complete = false;
    bool success = false;
    double bag_press = 0;
    double vessel_press = 0;
    std::string result_text, debug_text, progress_text;
    state_results_t results{};
    // The pressure unit, its label and the advanced-user flag come from here.
    const BackEnd *backend = nullptr;

    // A request the controller never takes leaves the screen waiting this long.
    static constexpr int64_t start_grace_ms = 5000;

    // Before a function is sent: not complete, "{}", starting.
    void reset();
    void start(int32_t fn);
    // The request could not be sent: the next update ends the function as not started.
    void start_failed() { send_failed = true; }
    // The controller stopped answering: the function ends as failed with its result
    // unknown (a result already shown stays), until the next start.
    void end_controller_lost();
    // queued_error: the text of an error that arrived since the start, or "".
    void update_confirm_screen(const UI_DATA &d, const QString &queued_error = QString());
    // Maximum run time + 15 s minus the elapsed time, 0 once past it.
    static uint32_t remaining_time_ms(const UI_DATA &d);
    // "m:ss" with total minutes ("75:00").
    static QString time_text(uint32_t ms);

    bool function_result_text(const UI_DATA &d);
    bool pump_back_result_text(const UI_DATA &d);
    bool evac_bag_result_text(const UI_DATA &d);
    bool dry_system_result_text(const UI_DATA &d);
    bool leak_check_result_text(const UI_DATA &d);
    bool evac_hose_result_text(const UI_DATA &d);
    bool zero_sf6_result_text(const UI_DATA &d);
    std::string generic_error_text(const std::string &name, uint32_t code) const;
    // The name of a function in the result texts.
    static std::string function_name(int32_t fn);
    std::string to_json_text() const;

private:
    // next_state or cur_state showed the function since the start (nothing to wait for before one)
    bool seen_running = true;
    bool not_started = false;
    bool send_failed = false;
    bool controller_lost = false;
    int64_t waiting_since_ms = 0;
    void countdown(uint32_t t);
    void end_not_started(const QString &queued_error);
    std::string slot_list(const module_results_t &r) const;
    std::string pressure_text(double psi) const;
};

Q_DECLARE_METATYPE(confirm_screen_t)
