#pragma once
// A link without queues: tests (and the benchmark) queue status records and read
// the commands the back end sent.
#include <cstring>
#include <deque>
#include <vector>

#include "ui_cmd_client.h"

class FakeUiLink : public UiLink {
public:
    std::deque<UI_DATA> waiting;   // status records not yet read, oldest first
    std::vector<UI_CMD> sent;      // every command sent, in order
    int send_result = 0;           // what send_ui_cmd answers
    int sends_failing = 0;         // this many sends fail with send_failure first
    int send_failure = ERR_QUEUE_SOFT_FAIL;

    void push(const UI_DATA &d) { waiting.push_back(d); }

    int read_ui_data(UI_DATA *newest, std::deque<_tav_err_t> *errors) override
    {
        if (waiting.empty())
            return ERR_NOTHING_WAITING;
        if (errors == nullptr)
            return ERR_BAD_ARG;
        while (!waiting.empty()) {
            UI_DATA d = waiting.front();
            waiting.pop_front();
            if (d.error.code != 0)
                errors->push_back(d.error);
            if (waiting.empty()) {
                clamp_module_readings(d);
                std::memcpy(newest, &d, sizeof d);
            }
        }
        return 0;
    }

    int send_ui_cmd(UI_CMD *cmd) override
    {
        if (sends_failing > 0) {
            --sends_failing;
            return send_failure;
        }
        if (send_result == 0)
            sent.push_back(*cmd);
        return send_result;
    }
};
