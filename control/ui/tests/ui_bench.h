// The UI handler on a controller bench: the state controller with its lines and
// slots, plus the interface's ends of both queues.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "../../states/tests/state_test_rig.h"
#include "tav_shm.h"
#include "ui_cmd_handler.h"
#include "ui_link.h"
#include "ui_run_link.h"
#include "zul_paths.h"

namespace ui_test {

// A command record with only the named fields set.
inline UI_CMD make_cmd(int32_t id, uint32_t arg = 0, double value = 0.0) {
  UI_CMD c;
  std::memset(&c, 0, sizeof c);
  c.id = id;
  c.arg = arg;
  c.value = value;
  return c;
}

// True when errs holds a record of source at line, whatever its code.
inline bool recorded_at(const std::vector<_tav_err_t>& errs, const char* source, int line) {
  for (const _tav_err_t& e : errs)
    if (std::strncmp(e.source, source, sizeof e.source) == 0 && e.line == line) return true;
  return false;
}

class ui_bench : public rig::bench {
 protected:
  void SetUp() override {
    rig::bench::SetUp();
    set_ui_run_link(&run);
    ui = UI_CMD_HANDLER::getInstance();
    gui_cmd = std::make_unique<TAV_QUEUE>(zul::UI_COMMAND_QUEUE, zul::UI_COMMAND_MSG, zul::UI_COMMAND_DEPTH, 1);
    gui_data = std::make_unique<TAV_QUEUE>(zul::UI_DATA_QUEUE, zul::UI_DATA_MSG, zul::UI_DATA_DEPTH, 0);
    ASSERT_EQ(gui_cmd->status, 0);
    ASSERT_EQ(gui_data->status, 0);
  }
  void TearDown() override {
    set_ui_run_link(nullptr);
    rig::bench::TearDown();
  }

  // The interface sends a command.
  void send(const UI_CMD& c) { ASSERT_EQ(gui_cmd->write_queue(const_cast<UI_CMD*>(&c), sizeof c), 0); }
  // Runs one command through process_cmd.
  TAV_ERR_T run_cmd(const UI_CMD& c) {
    ui->cmd = c;
    return ui->process_cmd(sc());
  }
  // Every status record waiting for the interface.
  std::vector<UI_DATA> take_records() {
    std::vector<UI_DATA> out;
    UI_DATA d;
    while (gui_data->read_queue(&d, sizeof d) == 0) out.push_back(d);
    return out;
  }
  // A status record built now, without touching the error store.
  UI_DATA build() {
    UI_DATA d;
    ui->fill_ui_data(&d, sc(), false);
    return d;
  }

  UI_RUN_LINK_STORE run;
  UI_CMD_HANDLER* ui = nullptr;
  std::unique_ptr<TAV_QUEUE> gui_cmd;
  std::unique_ptr<TAV_QUEUE> gui_data;
};

}  // namespace ui_test
