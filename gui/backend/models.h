#pragma once
// The confirm data; the log models and the test-limit presets come from gui/logs.
#include <QObject>
#include <QString>
#include <QVariantList>

#include <cstdint>

#include <nlohmann/json.hpp>

#include "file_models.h"
#include "test_limits.h"
#include "ui_link.h"

class BackEnd;

// What the confirm screen shows of the function last started.
struct confirm_screen_t {
    Q_GADGET
    Q_PROPERTY(QString csElapsedTm MEMBER csElapsedTm)
    Q_PROPERTY(QString csJson MEMBER csJson)
public:
    QString csElapsedTm;
    QString csJson = QStringLiteral("{}");
    bool starting = false;
    int32_t function = 6;
    bool complete = false;
    bool success = false;
    double bag_press = 0;
    double vessel_press = 0;
    std::string result_text, debug_text, progress_text;

    // Before a function is sent: not complete, "{}", starting.
    void reset();
    void start(int32_t fn);
    void update_confirm_screen(const UI_DATA &d);
    // Maximum run time + 15 s minus the elapsed time, 0 once past it.
    static uint32_t remaining_time_ms(const UI_DATA &d);
};

Q_DECLARE_METATYPE(confirm_screen_t)
