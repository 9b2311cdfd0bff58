#include "models.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTime>

#include <fstream>

#include "seams.h"
#include "zul_files.h"
#include "zul_paths.h"

void confirm_screen_t::reset()
{
    complete = false;
    success = false;
    csJson = QStringLiteral("{}");
    starting = true;
}

void confirm_screen_t::start(int32_t fn)
{
    reset();
    function = fn;
}

uint32_t confirm_screen_t::remaining_time_ms(const UI_DATA &d)
{
    const uint32_t end = d.state_max_runtime_ms + 15000u;
    return end < d.state_elapsed_ms ? 0u : end - d.state_elapsed_ms;
}

void confirm_screen_t::update_confirm_screen(const UI_DATA &d)
{
    const uint32_t t = remaining_time_ms(d);
    const QString mss = QTime(0, 0).addMSecs(int(t % 86400000u)).toString(QStringLiteral("m:ss"));
    if (starting) {
        qDebug() << "starting test " << function;
        complete = success = false;
        debug_text.clear();
        starting = false;
        csElapsedTm = mss;
    } else if (d.cur_state != IDLE || d.prev_state != function) {
        complete = success = false;
        csElapsedTm = mss;
    } else {
        csElapsedTm = QStringLiteral("-:--");
        complete = true;
        success = d.state_err == 0;
    }
    progress_text = (d.cur_state == EVAC_HOSE &&
                     std::string(d.substate_name, strnlen(d.substate_name, sizeof d.substate_name)) == "EH_SETTLE")
                        ? "Checking Hose for Leaks"
                        : "";
    bag_press = d.bag_fill * 100.0;
    vessel_press = d.vessel_psi;
    nlohmann::json j = {{"bag_press", bag_press},          {"vessel_press", vessel_press},
                        {"complete", complete},            {"success", success},
                        {"result_text", result_text},      {"debug_text", debug_text},
                        {"progress_text", progress_text},  {"run_state", function}};
    csJson = QString::fromStdString(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

