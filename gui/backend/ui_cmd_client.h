#pragma once
// The interface's end of the link to the controller: commands out on
// "/zul_ui_command", status records in on "/zul_ui_data".
#include <deque>
#include <memory>

#include "tav_err.h"
#include "ui_link.h"

class TAV_QUEUE;

// What the back end needs of the link; tests give it a fake.
class UiLink {
public:
    virtual ~UiLink() = default;

    // Drains the waiting status records: newest gets the last one, errors every
    // nonzero error record in arrival order. 0 newest updated, 30 nothing waiting,
    // 2 errors is null, else the failed read's code.
    virtual int read_ui_data(UI_DATA *newest, std::deque<_tav_err_t> *errors) = 0;
    // Sends one 40-byte record; 0 sent, else the queue's code.
    virtual int send_ui_cmd(UI_CMD *cmd) = 0;

    // Every field but the code 0.
    static void init_ui_cmd(UI_CMD *cmd);
    int send_simple_cmd(int code);
    // Mask 0 sends nothing and answers 0.
    int send_run_samples(int mask, int sf6_carrier, int h2o_limit_unit, int temp_unit, int pressure_unit);
    int send_zero_sf6_cmd();
};

// SF6 readings limited to 0..100, SO2 to 0 and above, in every module block.
void clamp_module_readings(UI_DATA &data);

class UI_CMD_CLIENT : public UiLink {
public:
    // The process-wide client; opens both queues on the first call.
    static UI_CMD_CLIENT *getInstance();

    int read_ui_data(UI_DATA *newest, std::deque<_tav_err_t> *errors) override;
    int send_ui_cmd(UI_CMD *cmd) override;

    // 0 when both queues are open.
    int status() const;

    // A client of its own (tests); getInstance is the one the program uses.
    UI_CMD_CLIENT();
    ~UI_CMD_CLIENT() override;

private:
    std::unique_ptr<TAV_QUEUE> cmd_q_;
    std::unique_ptr<TAV_QUEUE> data_q_;
    std::unique_ptr<UI_DATA> rx_;
};
