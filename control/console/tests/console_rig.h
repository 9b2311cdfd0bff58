// A console on the bench: the controller rig of the state tests, a console port on a
// pseudo-terminal behind the configured port name, and the ADC queue read back by the
// test. run() executes one line as the control loop does and answers the return code
// and the exact bytes written to the port.
#pragma once

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../../states/tests/state_test_rig.h"
#include "../../tests/pty_pair.h"
#include "command_parser.h"
#include "commands.h"
#include "function_states.h"
#include "uart.h"

namespace console_test {

// What a line did: the interpreter's answer and the bytes on the port.
struct answer {
  int rc;
  std::string reply;
};

class console_bench : public rig::bench {
 protected:
  void SetUp() override {
    bench::SetUp();
    adc_writer = std::make_unique<TAV_QUEUE>(zul::ADC_QUEUE, zul::ADC_QUEUE_MSG, zul::ADC_QUEUE_DEPTH, 1);
    adc_reader = std::make_unique<TAV_QUEUE>(zul::ADC_QUEUE, zul::ADC_QUEUE_MSG, zul::ADC_QUEUE_DEPTH, 0);
    adc->set_queue(adc_writer.get());
    // The port goes by its configured name, as on the instrument.
    link_path = env.path(zul::CONSOLE_TTY_A);
    ::unlink(link_path.c_str());
    ASSERT_EQ(::symlink(pty.slave_path().c_str(), link_path.c_str()), 0);
    port = std::make_unique<TimeoutSerial>(link_path, 115200);
    set_command_runner(nullptr);
    reload_console_settings();
    // The configuration exists (and is saved) before the first command, as on the instrument.
    ctrl();
    env.take_errors();
  }
  void TearDown() override {
    set_command_runner(nullptr);
    bench::TearDown();
  }

  // Starts the state machine with IDLE (and whatever the test plugged in).
  void start_machine() {
    register_function_states(*sc());
    ASSERT_EQ(sc()->init(), IDLE);
  }

  // Runs one line; the reply is everything written before a marker the test adds.
  answer run(const std::string& line) {
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back('\0');
    const int rc = FindExecuteCommand(buf.data(), MasterCommandList, nullptr, nullptr, port.get());
    std::string reply;
    if (port->isOpen()) {
      port->writeString(kMarker, false);
      reply = pty.read_until(kMarker);
      if (reply.size() >= std::strlen(kMarker)) reply.resize(reply.size() - std::strlen(kMarker));
    }
    return {rc, reply};
  }

  // The saved configuration file.
  nlohmann::json saved_cfg() {
    std::ifstream in(ZUL_CTRL::cfg_path());
    std::stringstream ss;
    ss << in.rdbuf();
    return nlohmann::json::parse(ss.str(), nullptr, false);
  }

  // Requests sent to zul_mod since the last call.
  std::vector<MODULE_COMMON::ZUL_MODULE_REQ> module_requests() {
    std::vector<MODULE_COMMON::ZUL_MODULE_REQ> out;
    MODULE_COMMON::ZUL_MODULE_REQ req{};
    while (modules_reader->peek() > 0 && modules_reader->read_queue(&req, sizeof req) == 0) out.push_back(req);
    return out;
  }
  // Messages sent to zul_adc since the last call.
  std::vector<ADC_COMMON::ZUL_ADC_MSG> adc_messages() {
    std::vector<ADC_COMMON::ZUL_ADC_MSG> out;
    ADC_COMMON::ZUL_ADC_MSG msg{};
    while (adc_reader->peek() > 0 && adc_reader->read_queue(&msg, sizeof msg) == 0) out.push_back(msg);
    return out;
  }

  static bool has_record(const std::vector<_tav_err_t>& errs, const char* source, int line, int code, int value) {
    for (const _tav_err_t& e : errs)
      if (std::string(e.source) == source && e.line == line && e.code == code && e.value == value) return true;
    return false;
  }

  static constexpr const char* kMarker = "<<end>>";
  zul_test::pty_pair pty;
  std::string link_path;
  std::unique_ptr<TimeoutSerial> port;
  std::unique_ptr<TAV_QUEUE> adc_writer, adc_reader;
};

}  // namespace console_test
