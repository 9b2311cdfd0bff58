/*
 * Sends commands to the controller and drains its status records over two message queues. The
 * command helpers set a code, let init_ui_cmd zero the rest, fill in their arguments and pass the
 * record to the virtual send_ui_cmd, so a fake link gets the same records as the real queue. In
 * the other direction read_ui_data reads into one reused buffer, collects the errors on the way
 * and hands out the last record with its readings clamped.
 */
#include "ui_cmd_client.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tav_shm.h"
#include "zul_paths.h"

// The id must be set before the call, as it is the one value carried over. The memset covers
// padding as well, so no stale stack bytes enter the queue.
void UiLink::init_ui_cmd(UI_CMD *cmd)
{
    const int32_t id = cmd->id;
    std::memset(cmd, 0, sizeof(*cmd));
    cmd->id = id;
}

int UiLink::send_simple_cmd(int code)
{
    UI_CMD cmd;
    cmd.id = code;
    init_ui_cmd(&cmd);
    const int rc = send_ui_cmd(&cmd);
    if (rc != 0)
        std::printf("error! %d\n", rc);
    return rc;
}

int UiLink::send_run_samples(int mask, int sf6_carrier, int h2o_limit_unit, int temp_unit, int pressure_unit)
{
    if (mask == 0)
        return 0;
    UI_CMD cmd;
    cmd.id = CMD_RUN_SAMPLES;
    init_ui_cmd(&cmd);
    cmd.h2o_units = h2o_limit_unit;
    cmd.temp_units = temp_unit;
    cmd.press_units = pressure_unit;
    cmd.arg = static_cast<uint32_t>(mask);
    cmd.sf6_carrier = sf6_carrier;
    const int rc = send_ui_cmd(&cmd);
    if (rc != 0)
        std::printf("error! %d\n", rc);
    return rc;
}

int UiLink::send_zero_sf6_cmd()
{
    UI_CMD cmd;
    cmd.id = CMD_ZERO_SF6;
    init_ui_cmd(&cmd);
    cmd.arg = 1;  // zero point, adjusted with pure N2
    const int rc = send_ui_cmd(&cmd);
    if (rc != 0)
        std::printf("error! %d\n", rc);
    return rc;
}

void clamp_module_readings(UI_DATA &data)
{
    for (auto &m : data.modules) {
        double &v = m.sens_data.sf6.sf6_raw;  // the first value of every view
        if (m.type == MODULE_COMMON::SF6)
            v = std::clamp(v, 0.0, 100.0);
        else if (m.type == MODULE_COMMON::SO2 && v < 0.0)
            v = 0.0;
    }
}

// The object is never deleted, so its queues stay open until the process ends and no static
// destructor closes them earlier.
UI_CMD_CLIENT *UI_CMD_CLIENT::getInstance()
{
    static UI_CMD_CLIENT *client = new UI_CMD_CLIENT;
    return client;
}

UI_CMD_CLIENT::UI_CMD_CLIENT()
    : cmd_q_(new TAV_QUEUE(zul::UI_COMMAND_QUEUE, zul::UI_COMMAND_MSG, zul::UI_COMMAND_DEPTH, 1)),
      data_q_(new TAV_QUEUE(zul::UI_DATA_QUEUE, zul::UI_DATA_MSG, zul::UI_DATA_DEPTH, 0)),
      rx_(new UI_DATA())
{
}

// Defined here because the header merely declares TAV_QUEUE, and unique_ptr needs the complete
// type to delete it.
UI_CMD_CLIENT::~UI_CMD_CLIENT() = default;

int UI_CMD_CLIENT::status() const
{
    return cmd_q_->status != 0 ? cmd_q_->status : data_q_->status;
}

int UI_CMD_CLIENT::read_ui_data(UI_DATA *newest, std::deque<_tav_err_t> *errors)
{
    if (data_q_->peek() <= 0)
        return ERR_NOTHING_WAITING;
    // Checked before the first read, so a call without an error list takes no record off the
    // queue.
    if (errors == nullptr)
        return ERR_BAD_ARG;
    // A failed read may leave its record queued: stop at the first failure, and
    // never take more than the queue can hold, so the GUI thread cannot spin.
    int rc = ERR_NOTHING_WAITING;
    for (unsigned n = 0; n < zul::UI_DATA_DEPTH && data_q_->peek() > 0; ++n) {
        rc = data_q_->read_queue(rx_.get(), sizeof(UI_DATA));
        if (rc != 0)
            break;
        if (rx_->error.code != 0)
            errors->push_back(rx_->error);
    }
    // rc is 0 here when the last read succeeded. Clamping that record alone is enough, since each
    // read overwrites the one before it in rx_.
    if (rc == 0) {
        clamp_module_readings(*rx_);
        std::memcpy(newest, rx_.get(), sizeof(UI_DATA));
    }
    return rc;
}

int UI_CMD_CLIENT::send_ui_cmd(UI_CMD *cmd)
{
    std::puts("send cmd");
    const int rc = cmd_q_->write_queue(cmd, sizeof(UI_CMD));
    std::puts("send cmd complete");
    return rc;
}
