// zul_ctrl's start-up handshake, control queue, hard cancel, pass order and service slices.
#include <fcntl.h>
#include <mqueue.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/system/system_error.hpp>

#include "../states/tests/state_test_rig.h"
#include "ctrl_main.h"
#include "ctrl_msg.h"
#include "pty_pair.h"
#include "uart.h"
#include "ui_cmd_handler.h"
#include "ui_link.h"
#include "zul_files.h"
#include "zul_paths.h"

namespace {

// A console that hands out scripted lines, each read taking read_ms of instrument time.
// A line longer than the bound comes as the real port gives it: its first bytes, refused.
class fake_console : public console_port {
 public:
  explicit fake_console(zul::fake_clock& clock) : clock_(clock) {}
  bool isOpen() override { return open; }
  console_read read_line(std::string* line, int* error) override {
    // Counts failed and idle calls as well, so a test can prove that a slice did not touch the
    // port at all.
    ++reads;
    *error = 0;
    // A scripted failure comes before the queued lines and takes no instrument time. The lines
    // stay queued, and a caller that needs a steady pace has to get it elsewhere.
    if (fail_with_errno != 0) {
      *error = fail_with_errno;
      return console_read::failed;
    }
    if (lines.empty()) {
      // An empty script behaves like a read that timed out: the fake clock moves by the whole
      // timeout, so time budgets measured on that clock are used up as they would be on a port.
      clock_.advance_ms(CONSOLE_READ_TIMEOUT_MS);
      return console_read::idle;
    }
    clock_.advance_ms(read_ms);
    std::string l = lines.front();
    lines.pop_front();
    // Only the newline goes, and before the length check, so it does not count towards the bound.
    // A '\r' and surrounding blanks stay for the code under test to trim.
    if (!l.empty() && l.back() == '\n') l.pop_back();
    if (l.size() > CONSOLE_LINE_BOUND) {
      *line = l.substr(0, CONSOLE_LINE_BOUND);
      return console_read::overlong;
    }
    *line = l;
    return console_read::line;
  }
  TimeoutSerial* serial() override { return nullptr; }

  std::deque<std::string> lines;
  bool open = true;
  int read_ms = 30;
  int reads = 0;
  int fail_with_errno = 0;

 private:
  zul::fake_clock& clock_;
};

// Fixture that plays every peer of the controller inside the test process: the ADC server, one
// fake module per slot, the sender on the control queue and both ends of the interface link. The
// controller object m is real, except that its sleeping and its command execution are replaced by
// hooks.
class CtrlMain : public zul_test::env_fixture {
 protected:
  void SetUp() override { build(nullptr); }

  template <class F>
  void build(F before_gpio) {
    const std::string sim_path = env.use_gpio_sim("/run/gpio_sim.state");
    sim = zul::gpio_sim::state::create_fresh(sim_path);
    ASSERT_NE(sim, nullptr);
    // Passing nullptr selects the plain build, and the call is then dropped at compile time. A
    // callback runs after the simulator exists but before initGPIO, which is the point where a
    // fault can still keep a line from opening.
    if constexpr (!std::is_same<F, std::nullptr_t>::value) before_gpio(*sim);
    adc_server = std::make_unique<ZUL_ADC_PARENT>(false);
    ASSERT_EQ(adc_server->status, 0);
    for (unsigned s = 0; s < ZUL_MODULE_SLOTS; ++s)
      servers.push_back(std::make_unique<rig::fake_module>(static_cast<uint8_t>(s)));
    // The sending end of the control queue. Tests may queue notices before the handshake starts,
    // since the queue holds them until m reads.
    to_ctrl = std::make_unique<TAV_QUEUE>(zul::CTRL_QUEUE, zul::CTRL_QUEUE_MSG, zul::CTRL_QUEUE_DEPTH, 1);
    m.initGPIO();
    ASSERT_EQ(m.open_ctrl_queue(), ERR_NONE);
    // The handshake's waits move the fake clock; a test that would wait for ever stops.
    m.sleep_ms = [this](unsigned ms) {
      clock.advance_ms(ms);
      // The 1001st sleep throws. A handshake that would poll without end therefore leaves
      // wait_for_subsystems as a runtime_error, which the waiting tests expect.
      if (++sleeps > 1000) throw std::runtime_error("waited too long");
    };
    // Records the line as it reaches execution, after trimming and cutting, and answers with
    // execute_result, so a test can choose between success and a refusal without running a
    // command.
    m.execute_line = [this](char* line, TimeoutSerial*) {
      executed.push_back(line);
      return execute_result;
    };
  }

  void TearDown() override {
    // module_list is global, so its entries must be freed and nulled or the next test would start
    // with stale modules. They go before the queues because each module holds a pointer to
    // modules_queue. Deleting a null pointer is harmless, which covers tests whose handshake never
    // finished.
    for (auto*& p : module_list) {
      delete p;
      p = nullptr;
    }
    delete m.ctrl_queue;
    delete m.adc_queue;
    delete m.modules_queue;
  }

  // A process that runs until killed: stands in for a live service.
  static pid_t live_peer() {
    // The caller has to kill and reap this child, as pause returns only after a signal handler has
    // run. _exit skips the exit handlers that the child inherited from the test program.
    const pid_t pid = fork();
    if (pid == 0) {
      pause();
      _exit(0);
    }
    return pid;
  }
  void notify(int32_t kind, int32_t index) {
    ctrl_msg_t msg{kind, index};
    ASSERT_EQ(to_ctrl->write_queue(&msg, sizeof msg), 0);
  }
  // A message shorter than the record, as only a broken peer would send.
  void notify_short() {
    // Opens the queue directly to send 4 bytes where ctrl_msg_t, two int32_t values, takes 8.
    // O_NONBLOCK makes a full queue fail the assertion instead of hanging the test.
    const mqd_t q = mq_open(zul::ipc_name(zul::CTRL_QUEUE).c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_NE(q, static_cast<mqd_t>(-1));
    const char four[4] = {1, 0, 0, 0};
    ASSERT_EQ(mq_send(q, four, sizeof four, 0), 0);
    mq_close(q);
  }
  // Both services announce themselves and the state machine starts.
  void start_up() {
    // Both notices must be queued before the wait: nothing else sends them here, so the wait would
    // run into the sleep limit. setupStates comes last because it builds on what the handshake has
    // set up.
    notify(CTRL_MSG_ADC, 0);
    notify(CTRL_MSG_MODULES, CTRL_MSG_ALL_SLOTS);
    m.wait_for_subsystems();
    m.setupStates();
    ASSERT_NE(m.state_controller, nullptr);
  }
  ZUL_STATE_CONTROLLER* sc() { return ZUL_STATE_CONTROLLER::getInstance(); }
  static bool has(const std::vector<_tav_err_t>& errs, const char* source, int line, int code) {
    return zul_test::test_env::has_error(errs, source, line, code);
  }
  static bool has_value(const std::vector<_tav_err_t>& errs, const char* source, int line, int code, int value) {
    for (const _tav_err_t& e : errs)
      if (std::string(e.source) == source && e.line == line && e.code == code && e.value == value) return true;
    return false;
  }
  int level(const std::string& name) {
    auto info = sim->find_consumer(name);
    // -1 means that nobody holds the line, which keeps it apart from a held line at level 0.
    return info ? info->level : -1;
  }
  // The interface's end of the status queue: records waiting.
  int published() {
    // The queue is opened on first use, and each call empties it. The result is thus the number of
    // records since the previous call, and tests call it once after start_up to discard what
    // start-up published.
    if (!gui_data)
      gui_data = std::make_unique<TAV_QUEUE>(zul::UI_DATA_QUEUE, zul::UI_DATA_MSG, zul::UI_DATA_DEPTH, 0);
    int n = 0;
    UI_DATA d;
    while (gui_data->read_queue(&d, sizeof d) == 0) ++n;
    return n;
  }
  void send_ui(int32_t id) {
    if (!gui_cmd)
      gui_cmd = std::make_unique<TAV_QUEUE>(zul::UI_COMMAND_QUEUE, zul::UI_COMMAND_MSG, zul::UI_COMMAND_DEPTH, 1);
    UI_CMD c;
    // The whole struct is sent as bytes, so the fields not set here, and any padding, go out as
    // zero.
    std::memset(&c, 0, sizeof c);
    c.id = id;
    ASSERT_EQ(gui_cmd->write_queue(&c, sizeof c), 0);
  }

  // Declared before the other members, so it is destroyed after them: m, the fake modules and the
  // queues still see fake time while they are torn down.
  zul::scoped_fake_clock clock;
  std::unique_ptr<zul::gpio_sim::state> sim;
  std::unique_ptr<ZUL_ADC_PARENT> adc_server;
  std::vector<std::unique_ptr<rig::fake_module>> servers;
  std::unique_ptr<TAV_QUEUE> to_ctrl;
  std::unique_ptr<TAV_QUEUE> gui_data;
  std::unique_ptr<TAV_QUEUE> gui_cmd;
  ZUL_CTRL_MAIN m;
  int sleeps = 0;
  std::vector<std::string> executed;
  int execute_result = 0;
};

}  // namespace

// ---- handshake -----------------------------------------------------------------------

class Handshake : public CtrlMain, public ::testing::WithParamInterface<int> {};

TEST_P(Handshake, TakesBothNoticesInEitherOrder) {
  // In both orders the unknown kind 7 is queued ahead of the notice that completes the handshake.
  // It is therefore read during the wait, and its error record must exist at the end.
  if (GetParam() == 0) {
    notify(CTRL_MSG_ADC, 0);
    notify(CTRL_MSG_MODULES, 3);  // a slot's change before the probe ended: ignored
    notify(7, 1);                 // unknown kind
    notify(CTRL_MSG_MODULES, CTRL_MSG_ALL_SLOTS);
  } else {
    notify(CTRL_MSG_MODULES, CTRL_MSG_ALL_SLOTS);
    notify(7, 1);
    notify(CTRL_MSG_MODULES, 3);
    notify(CTRL_MSG_ADC, 0);
  }
  testing::internal::CaptureStdout();
  m.wait_for_subsystems();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("adc complete"), std::string::npos);
  EXPECT_NE(out.find("mod complete"), std::string::npos);
  EXPECT_EQ(m.adc_controller, ZUL_ADC_CONTROLLER::getInstance());
  ASSERT_NE(m.adc_queue, nullptr);
  EXPECT_EQ(m.adc_queue->status, 0);
  ASSERT_NE(m.modules_queue, nullptr);
  for (unsigned s = 0; s < ZUL_MODULE_SLOTS; ++s) {
    ASSERT_NE(module_list[s], nullptr) << s;
    EXPECT_EQ(module_list[s]->slot, s);
    // All slots share the one queue owned by m rather than opening their own.
    EXPECT_EQ(module_list[s]->module_queue, m.modules_queue);
  }
  // Slot n-1 drives "SAn" and "SBn"; slots 9 to 11 have no solenoids.
  EXPECT_EQ(module_list[0]->sol_a, get_ctrl_gpio("SA1"));
  EXPECT_EQ(module_list[2]->sol_b, get_ctrl_gpio("SB3"));
  EXPECT_EQ(module_list[8]->sol_a, get_ctrl_gpio("SA9"));
  EXPECT_EQ(module_list[9]->sol_a, nullptr);
  EXPECT_EQ(module_list[11]->sol_b, nullptr);
  EXPECT_TRUE(has_value(env.take_errors(), "main", 350, ERR_NOT_HANDLED, 7));
}

INSTANTIATE_TEST_SUITE_P(Orders, Handshake, ::testing::Values(0, 1));

TEST_F(CtrlMain, HandshakeWaitsPollingWhileAServiceIsSilent) {
  notify(CTRL_MSG_ADC, 0);
  EXPECT_THROW(m.wait_for_subsystems(), std::runtime_error);  // zul_mod never speaks
  EXPECT_GT(sleeps, 1000);
  // The ADC notice is acted on as soon as it is read, even though the other service stays silent;
  // the modules are not built until their own notice comes.
  EXPECT_NE(m.adc_queue, nullptr);
  EXPECT_EQ(module_list[0], nullptr);
}

TEST_F(CtrlMain, HandshakeSkipsAMessageThatCouldNotBeRead) {
  notify_short();
  notify(CTRL_MSG_MODULES, CTRL_MSG_ALL_SLOTS);
  notify(CTRL_MSG_ADC, 0);
  // The short message costs one error record and the wait goes on to the two valid notices behind
  // it. Had the read error ended the wait, module_list would still be empty.
  m.wait_for_subsystems();
  EXPECT_TRUE(has(env.take_errors(), "main", 331, ERR_QUEUE_IO));
  EXPECT_NE(module_list[0], nullptr);
}

// A controller restarted alone: zul_adc and zul_mod run on and announced themselves
// long ago. Their areas, set up and served by live processes, count as their notices.
TEST_F(CtrlMain, RestartedControllerTakesRunningServicesWithoutNotices) {
  const pid_t peer = live_peer();  // stands in for the services' process
  void* p = nullptr;
  bool existed = false;
  ASSERT_EQ(init_shm(&p, &existed, static_cast<int>(sizeof(ZUL_MODULES_SHM)), zul::MODULES_SHM), 0);
  auto* modules_area = static_cast<ZUL_MODULES_SHM*>(p);
  ASSERT_EQ(init_shm(&p, &existed, static_cast<int>(sizeof(ZUL_ADC_SHM)), zul::ADC_SHM), 0);
  auto* adc_area = static_cast<ZUL_ADC_SHM*>(p);
  // A live process behind server_pid is what makes an area count as served. The ADC area must also
  // be initialised, which the fixture's own ADC server has already done.
  modules_area->server_pid = peer;
  adc_area->server_pid = peer;
  ASSERT_EQ(adc_area->initialised, 1);
  // The controller that was killed had attached as the modules area's client.
  const pid_t old_ctrl = zul_test::ended_process();
  // A non-zero client_pid shows that an earlier controller was once attached, so the probe must
  // have ended long ago. The process itself need not be alive.
  modules_area->client_pid = old_ctrl;

  testing::internal::CaptureStdout();
  m.wait_for_subsystems();
  const std::string out = testing::internal::GetCapturedStdout();
  // Nothing was queued, so a single sleep would mean that the handshake was still waiting for a
  // message.
  EXPECT_EQ(sleeps, 0) << "no waiting for notices";
  EXPECT_NE(out.find("adc complete"), std::string::npos);
  EXPECT_NE(out.find("mod complete"), std::string::npos);
  EXPECT_NE(m.adc_controller, nullptr);
  ASSERT_NE(module_list[11], nullptr);

  // The probe notice of a zul_mod that was just starting is no fault; a later one is.
  notify(CTRL_MSG_MODULES, CTRL_MSG_ALL_SLOTS);
  m.handle_ctrl_queue();
  EXPECT_FALSE(has(env.take_errors(), "main", 376, ERR_BAD_ARG));
  notify(CTRL_MSG_MODULES, CTRL_MSG_ALL_SLOTS);
  m.handle_ctrl_queue();
  EXPECT_TRUE(has(env.take_errors(), "main", 376, ERR_BAD_ARG));
  // The peer only pauses, so without the kill it would outlive the test, and without the wait it
  // would remain as a zombie.
  zul_test::signal_child(peer, SIGKILL);
  zul_test::wait_child(peer);
}

// At the first start zul_mod may still be probing its slots: its area is served, but no
// controller has been its client yet, so the handshake waits for its notice.
TEST_F(CtrlMain, ModulesServiceWithoutAnEarlierClientIsWaitedFor) {
  const pid_t peer = live_peer();
  void* p = nullptr;
  bool existed = false;
  ASSERT_EQ(init_shm(&p, &existed, static_cast<int>(sizeof(ZUL_MODULES_SHM)), zul::MODULES_SHM), 0);
  auto* modules_area = static_cast<ZUL_MODULES_SHM*>(p);
  modules_area->server_pid = peer;
  // The one difference from the restart case: the server is alive, but zero here means that no
  // controller was ever attached, so the area alone does not prove that the probe is complete.
  modules_area->client_pid = 0;
  notify(CTRL_MSG_ADC, 0);
  EXPECT_THROW(m.wait_for_subsystems(), std::runtime_error);
  EXPECT_EQ(module_list[0], nullptr);
  // The first attempt used up the sleep allowance and consumed the ADC notice, so the count starts
  // again and both notices are sent for the second attempt.
  sleeps = 0;
  notify(CTRL_MSG_ADC, 0);
  notify(CTRL_MSG_MODULES, CTRL_MSG_ALL_SLOTS);
  m.wait_for_subsystems();
  EXPECT_NE(module_list[0], nullptr);
  zul_test::signal_child(peer, SIGKILL);
  zul_test::wait_child(peer);
}

// Areas left behind by services that have ended are no notice: the handshake waits.
TEST_F(CtrlMain, AreasOfEndedServicesAreNoNotice) {
  const pid_t gone = zul_test::ended_process();
  void* p = nullptr;
  bool existed = false;
  ASSERT_EQ(init_shm(&p, &existed, static_cast<int>(sizeof(ZUL_MODULES_SHM)), zul::MODULES_SHM), 0);
  // The pid is set but belongs to a process that has been reaped, so a check for a non-zero pid
  // alone would wrongly take the area as served.
  static_cast<ZUL_MODULES_SHM*>(p)->server_pid = gone;
  ASSERT_EQ(init_shm(&p, &existed, static_cast<int>(sizeof(ZUL_ADC_SHM)), zul::ADC_SHM), 0);
  static_cast<ZUL_ADC_SHM*>(p)->server_pid = gone;
  EXPECT_THROW(m.wait_for_subsystems(), std::runtime_error);
  EXPECT_EQ(module_list[0], nullptr);
}

TEST_F(CtrlMain, RepeatedAdcNoticesReuseTheQueue) {
  notify(CTRL_MSG_ADC, 0);
  notify(CTRL_MSG_ADC, 0);
  notify(CTRL_MSG_MODULES, CTRL_MSG_ALL_SLOTS);
  m.wait_for_subsystems();
  TAV_QUEUE* first = m.adc_queue;
  ASSERT_NE(first, nullptr);
  // Setting up the ADC again must keep the queue object: a replacement would leak the first one or
  // leave old pointers to it dangling.
  EXPECT_EQ(m.setupADC(), ERR_NONE);
  EXPECT_EQ(m.adc_queue, first);
}

namespace {
class MissingLine : public CtrlMain {
 protected:
  // "SA3" (expander line 5) is refused: it and every later line of the table stay closed.
  void SetUp() override {
    build([](zul::gpio_sim::state& s) { ASSERT_TRUE(s.set_faults(4, 5, zul::gpio_sim::FAULT_REFUSE)); });
  }
};
}  // namespace

TEST_F(MissingLine, SlotGetsANullSolenoidAndTheLookUpIsRecorded) {
  // Discards the records made while the lines were opened, so that the checks below see only what
  // setupModules adds.
  env.take_errors();
  // The code reports the missing lines, yet every slot still gets its module: the set-up goes on
  // past a failed look-up and stores a null solenoid.
  EXPECT_EQ(m.setupModules(), ERR_GPIO_MISSING);
  ASSERT_NE(module_list[2], nullptr);
  EXPECT_EQ(module_list[2]->sol_a, nullptr);
  EXPECT_EQ(module_list[2]->sol_b, get_ctrl_gpio("SB3"));  // opened before it
  EXPECT_NE(module_list[2]->sol_b, nullptr);
  EXPECT_NE(module_list[0]->sol_a, nullptr);
  const auto errs = env.take_errors();
  // The value is the number in the line's name, not the slot index. "SA3" is the first A line
  // missing, so 3 is recorded and 2 is not; "SB3" was still opened, so the B look-up recorded at
  // 287 is checked with 4.
  EXPECT_TRUE(has_value(errs, "main", 277, ERR_GPIO_MISSING, 3));
  EXPECT_FALSE(has_value(errs, "main", 277, ERR_GPIO_MISSING, 2));
  EXPECT_TRUE(has_value(errs, "main", 287, ERR_GPIO_MISSING, 4));
}

// ---- control queue -------------------------------------------------------------------

TEST_F(CtrlMain, ControlQueueDispatchTable) {
  start_up();
  env.take_errors();
  servers[4]->plug(MODULE_COMMON::SO2);
  // The new offset is set in the server's copy and then published to shared memory. The controller
  // picks it up only when it handles the ADC notice queued below.
  adc_server->adc_cfg.chan_cfg[1].guage_offset = 3.5;
  adc_server->copy_local_cfg_to_shm();
  notify(CTRL_MSG_MODULES, 4);
  // This handshake took its notice from the queue, so a second probe notice is surplus and is
  // recorded as a bad argument with the value 15.
  notify(CTRL_MSG_MODULES, CTRL_MSG_ALL_SLOTS);  // late probe notice
  notify(CTRL_MSG_MODULES, -1);
  notify(CTRL_MSG_MODULES, 12);
  notify(9, 0);
  notify(CTRL_MSG_ADC, 0);
  testing::internal::CaptureStdout();
  m.handle_ctrl_queue();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(module_list[4]->module_type(), MODULE_COMMON::SO2);
  // Slot 5 got no notice and keeps its type, which shows that a notice for slot 4 refreshes that
  // slot alone.
  EXPECT_EQ(module_list[5]->module_type(), MODULE_COMMON::DC);
  EXPECT_DOUBLE_EQ(m.adc_controller->local_cfg().chan_cfg[1].guage_offset, 3.5);
  EXPECT_NE(out.find("updating adc cfg"), std::string::npos);
  const auto errs = env.take_errors();
  EXPECT_TRUE(has_value(errs, "main", 376, ERR_BAD_ARG, 15));
  EXPECT_TRUE(has_value(errs, "main", 376, ERR_BAD_ARG, -1));
  EXPECT_TRUE(has_value(errs, "main", 376, ERR_BAD_ARG, 12));
  EXPECT_TRUE(has_value(errs, "main", 384, ERR_NOT_HANDLED, 9));
  // One call handled all six messages; the refused ones were consumed as well and did not stop the
  // drain.
  EXPECT_EQ(to_ctrl->peek(), 0);
}

TEST_F(CtrlMain, FailedControlReadIsNotActedOn) {
  start_up();
  env.take_errors();
  servers[6]->plug(MODULE_COMMON::O2);
  notify_short();
  notify(CTRL_MSG_MODULES, 6);
  m.handle_ctrl_queue();
  EXPECT_TRUE(has(env.take_errors(), "main", 364, ERR_QUEUE_IO));
  // Unlike the handshake, which reads on after a bad message, this drain ends there. The valid
  // notice stays queued and takes effect on the next call, so it is delayed by one pass but not
  // lost.
  EXPECT_EQ(module_list[6]->module_type(), MODULE_COMMON::DC);  // the drain stopped at the failure
  m.handle_ctrl_queue();
  EXPECT_EQ(module_list[6]->module_type(), MODULE_COMMON::O2);
}

// ---- the pass ------------------------------------------------------------------------

namespace {
// Notes the order of the steps. Cancel and queue also run the real code, because the test needs
// the hard cancel's effect on the state; the other steps are only noted, so nothing else can
// change the state.
class traced_main : public ZUL_CTRL_MAIN {
 public:
  void step_cancel() override {
    trace.push_back("cancel");
    ZUL_CTRL_MAIN::step_cancel();
  }
  void step_ctrl_queue() override {
    trace.push_back("queue");
    ZUL_CTRL_MAIN::step_ctrl_queue();
  }
  void step_adc() override { trace.push_back("adc"); }
  void step_modules(ZUL_STATE_T s) override {
    trace.push_back("modules");
    modules_state = s;
  }
  void step_states() override { trace.push_back("states"); }
  void step_comms() override { trace.push_back("comms"); }
  std::vector<std::string> trace;
  // Starts at a value that is not a valid state, so a modules step that never ran could not pass
  // for one that saw LEAK_CHECK.
  ZUL_STATE_T modules_state = ZUL_STATE_COUNT;
};
}  // namespace

TEST_F(CtrlMain, PassRunsItsStepsInOrderWithTheStateFromItsStart) {
  start_up();
  traced_main t;
  t.state_controller = sc();
  rig::scripted_state leak;
  sc()->set_state(LEAK_CHECK, &leak);
  sc()->cur_state = LEAK_CHECK;
  // The flag is set before the pass, so its first step moves the controller to IDLE. The modules
  // step comes later but must still get LEAK_CHECK, which works only if the state is read once,
  // before the cancel step.
  set_cancel(true);
  t.control_pass();
  EXPECT_EQ(t.trace, (std::vector<std::string>{"cancel", "queue", "adc", "modules", "states", "comms"}));
  EXPECT_EQ(sc()->cur_state, IDLE);        // the hard cancel ended the leak check
  EXPECT_EQ(t.modules_state, LEAK_CHECK);  // the slots still saw the state of the pass's start
  // The controller is only borrowed from the singleton, so t lets go of the pointer before it
  // ends.
  t.state_controller = nullptr;
}

TEST_F(CtrlMain, HardCancelSparesOnlyTheEvacuationsAndThePumpBack) {
  start_up();
  std::vector<std::unique_ptr<rig::scripted_state>> states;
  for (unsigned s = 1; s < ZUL_STATE_COUNT; ++s) {
    // State s sits at index s - 1, because IDLE has no scripted object. That is also why the
    // result checks below skip IDLE.
    states.push_back(std::make_unique<rig::scripted_state>(2));
    sc()->set_state(static_cast<ZUL_STATE_T>(s), states.back().get());
  }
  for (unsigned s = 0; s < ZUL_STATE_COUNT; ++s) {
    const ZUL_STATE_T st = static_cast<ZUL_STATE_T>(s);
    SCOPED_TRACE(state_name(st));
    const bool spared = st == EVAC_HOSE || st == EVAC_BAG || st == PUMP_BACK;
    sc()->cur_state = st;
    sc()->pressure_limit = false;
    if (s != IDLE) sc()->get_state(st)->result = ERR_NONE;
    // "PP" is switched on for each state so that a shutdown is visible: a cancel that acts must
    // take it to 0, while a spared function keeps it running.
    ASSERT_EQ(get_ctrl_gpio("PP")->set_state(GPIO_STATE_ON), 0);
    set_cancel(true);
    testing::internal::CaptureStdout();
    m.step_cancel();
    const std::string out = testing::internal::GetCapturedStdout();
    // A spared state leaves the flag pending, sets pressure_limit, prints nothing and keeps its
    // outputs. In any other state, IDLE included, the cancel is carried out and the flag is
    // cleared at once.
    EXPECT_EQ(cancel_pending(), spared);
    EXPECT_EQ(sc()->pressure_limit, spared);
    EXPECT_EQ(out.find("Hard cancel from adc") != std::string::npos, !spared);
    if (spared) {
      EXPECT_EQ(sc()->cur_state, st);
      EXPECT_EQ(level("PP"), 1);
      // While the flag stands only the spared functions may be requested.
      sc()->cur_state = IDLE;
      EXPECT_EQ(sc()->try_set_next_state(RUN_SAMPLES), ERR_BAG_FULL);
      EXPECT_EQ(sc()->try_set_next_state(EVAC_BAG), ERR_NONE);
      sc()->next_state = IDLE;
    } else {
      EXPECT_EQ(sc()->cur_state, IDLE);
      EXPECT_EQ(level("PP"), 0);
      if (s != IDLE) {
        EXPECT_EQ(sc()->get_state(st)->result, ERR_BAG_FULL);
      }
    }
    set_cancel(false);
  }
  sc()->pressure_limit = false;
  // The controller is a singleton and outlives the vector of scripted states, so its pointers are
  // cleared before those objects are destroyed.
  for (unsigned s = 1; s < ZUL_STATE_COUNT; ++s) sc()->set_state(static_cast<ZUL_STATE_T>(s), nullptr);
}

TEST_F(CtrlMain, SigusrTwoCountsOnlyFromTheAdcService) {
  ASSERT_EQ(install_signal_handlers(), 0);
  volatile int32_t adc_pid = 0;
  // The signal check keeps this address and reads the pid through it when a signal arrives, so
  // changing adc_pid is enough for each row. The address is that of a local variable and has to be
  // withdrawn before the test returns.
  set_cancel_sender_pid(&adc_pid);
  struct row {
    const char* what;
    int32_t published_pid;
    bool taken;
  } rows[] = {
      {"pid unknown (0)", 0, true},
      {"sender is the ADC service", static_cast<int32_t>(getpid()), true},
      {"sender is another process", static_cast<int32_t>(getpid()) + 1, false},
  };
  // While the published pid is 0 a signal from any sender counts. Once a pid is known it has to
  // match: the test signals itself, so its own pid is accepted and its pid + 1 is refused.
  for (const row& r : rows) {
    adc_pid = r.published_pid;
    set_cancel(false);
    ASSERT_EQ(kill(getpid(), SIGUSR2), 0);  // delivered before kill returns
    EXPECT_EQ(cancel_pending(), r.taken) << r.what;
  }
  set_cancel_sender_pid(nullptr);
  set_cancel(false);
  ASSERT_EQ(kill(getpid(), SIGUSR2), 0);
  EXPECT_TRUE(cancel_pending());
  set_cancel(false);
  // Taking SIGUSR1 reads and clears it: false before the signal, true once after it, then false
  // again. It must not raise the cancel flag that belongs to SIGUSR2.
  EXPECT_FALSE(take_sigusr1());
  ASSERT_EQ(kill(getpid(), SIGUSR1), 0);
  EXPECT_FALSE(cancel_pending());
  EXPECT_TRUE(take_sigusr1());
  EXPECT_FALSE(take_sigusr1());
}

TEST_F(CtrlMain, SetupAdcPointsTheSignalCheckAtThePublishedPid) {
  ASSERT_EQ(install_signal_handlers(), 0);
  start_up();
  ASSERT_NE(m.adc_controller->area(), nullptr);
  ASSERT_EQ(m.adc_controller->area()->server_pid, static_cast<int32_t>(getpid()));  // this test serves the area
  set_cancel(false);
  ASSERT_EQ(kill(getpid(), SIGUSR2), 0);
  EXPECT_TRUE(cancel_pending());
  set_cancel(false);
  // The pointer leads into the ADC area held by the controller, so it is withdrawn before the
  // fixture is torn down.
  set_cancel_sender_pid(nullptr);
}

// ---- start-up sweep -------------------------------------------------------------------

TEST_F(CtrlMain, StartUpRemovesTheTemporaryFilesOfItsOwnCutSaves) {
  const time_t started = ::time(nullptr);
  const std::string cfg = env.path("/data/cfg");
  const std::string logs = env.path(zul::SAVED_LOGS_DIR);
  ASSERT_EQ(zul::make_dirs(cfg), 0);
  ASSERT_EQ(zul::make_dirs(logs), 0);
  const struct {
    std::string path;
    bool removed;
  } cases[] = {
      {cfg + "/ctrl_cfg.json.tmpAb12Cd", true},
      {cfg + "/zero_sf6_history.json.tmpAb12Cd", true},
      {cfg + "/console_cfg.json.tmpAb12Cd", true},
      {logs + "/2027-01-04_10-00-00[SN1].log.tmpQw3Er5", true},
      {cfg + "/adc_cfg.json.tmpAb12Cd", false},  // zul_adc's
      {cfg + "/zul_gui.json.tmpAb12Cd", false},  // the touch interface's
  };
  for (const auto& c : cases) {
    ASSERT_EQ(zul::write_file_atomic(c.path, "{\"half"), 0);
    // Sets the access and modification times to 60 seconds before the start. Only a file older
    // than the running process can be the remains of an earlier, interrupted save.
    const struct timespec t[2] = {{started - 60, 0}, {started - 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, c.path.c_str(), t, 0), 0);
  }
  // Four files go, three settings files and one log. The two that belong to other programs stay
  // although they are just as old, since their owners may still be writing them.
  EXPECT_EQ(remove_stale_ctrl_temps(started), 4);
  for (const auto& c : cases) EXPECT_EQ(::access(c.path.c_str(), F_OK) != 0, c.removed) << c.path;
}

// ---- service slices ------------------------------------------------------------------

TEST_F(CtrlMain, IdleConsoleSlicePublishesOnceAtTheStart) {
  start_up();
  published();
  fake_console port(clock);
  m.handleComms(&port);
  EXPECT_EQ(published(), 1);
  // One idle read ends the slice, and without a second publication: only a handled command or a
  // spent budget adds one.
  EXPECT_EQ(port.reads, 1);
  EXPECT_TRUE(executed.empty());
}

TEST_F(CtrlMain, HandledCommandEndsTheSliceWithAPublication) {
  start_up();
  published();
  fake_console port(clock);
  port.lines = {"ID?\n"};
  send_ui(CMD_EVAC_HOSE);
  m.handleComms(&port);
  EXPECT_EQ(published(), 2);
  EXPECT_EQ(port.reads, 0);  // the command came first
  EXPECT_EQ(sc()->next_state, EVAC_HOSE);
  // The request would otherwise stay in the singleton controller after the test.
  sc()->next_state = IDLE;
}

TEST_F(CtrlMain, ConsoleLinesEndTheSliceOnceTheBudgetIsSpent) {
  start_up();
  published();
  fake_console port(clock);
  // The fake port strips the '\n', and the code under test has to remove the '\r' and the leading
  // blanks, so a bare "ST.TCS?" is what must reach execution.
  for (int i = 0; i < 10; ++i) port.lines.push_back("  ST.TCS?\r\n");
  m.handleComms(&port);
  // Reads at 0, 30, 60 and 90 ms; at 120 ms the budget is spent.
  EXPECT_EQ(executed, std::vector<std::string>(4, "ST.TCS?"));
  // One publication at the start and one when the budget is spent. Four of the ten lines were
  // read, so six wait for the next slice.
  EXPECT_EQ(published(), 2);
  EXPECT_EQ(port.lines.size(), 6u);
}

TEST_F(CtrlMain, LongConsoleLineIsCutTo127Characters) {
  start_up();
  fake_console port(clock);
  const std::string body = "M1.SN=" + std::string(194, 'x');  // 200 characters, within the bound
  port.lines = {"\t " + body + " \n"};
  execute_result = ERR_NO_COMMAND;
  testing::internal::CaptureStdout();
  m.handleComms(&port);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(executed.size(), 1u);
  // Blanks are trimmed before the cut. Cutting first would spend two of the 127 places on the
  // leading tab and space.
  EXPECT_EQ(executed[0], body.substr(0, 127));
  // The argument never reaches the log: it may be a mistyped access code.
  EXPECT_NE(out.find("Error invalid command M1.SN=***\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("xxx"), std::string::npos);
}

TEST_F(CtrlMain, LineBeyondTheBoundIsRefusedOnceByAShortPrefixAndNotRun) {
  start_up();
  fake_console port(clock);
  const std::string token(300, 'Q');
  port.lines = {token + "\n", "ID?\n"};
  testing::internal::CaptureStdout();
  m.handleComms(&port);
  const std::string out = testing::internal::GetCapturedStdout();
  // Only the line after it runs.
  EXPECT_EQ(executed, std::vector<std::string>{"ID?"});
  const std::string shown = "Error invalid command " + std::string(CONSOLE_SHOWN_MAX, 'Q') + "...\n";
  // The whole output is compared, so the refusal must appear exactly once and show no more than
  // CONSOLE_SHOWN_MAX characters of the 300.
  EXPECT_EQ(out, shown);
}

TEST_F(CtrlMain, MistypedCodesAreMaskedInTheLogAndTheEchoHoweverTheLineIsSplit) {
  start_up();
  fake_console port(clock);
  // The lines split differently: at a blank, directly after a '?', and at a blank in lower case.
  // Whatever follows the split must be masked, even though none of these is a known command.
  port.lines = {"LINUX_TERM WRONGCODE4\n", "ADMIN.SPEED?WRONGCODE5\n", "st.reset_def WRONGCODE6\n"};
  execute_result = ERR_NO_COMMAND;
  testing::internal::CaptureStdout();
  m.handleComms(&port);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(executed.size(), 3u);
  EXPECT_EQ(out, "Error invalid command LINUX_TERM ***\nError invalid command ADMIN.SPEED?***\n"
                 "Error invalid command st.reset_def ***\n");
}

TEST_F(CtrlMain, RefusedLinesAreLoggedWithinTheirBoundAndCounted) {
  start_up();
  fake_console port(clock);
  port.read_ms = 1;  // 40 refused lines inside one second of instrument time
  for (int i = 0; i < 40; ++i) port.lines.push_back(std::string("\x01\xff") + "WRONG" + std::to_string(i) + "\n");
  execute_result = ERR_NO_COMMAND;
  testing::internal::CaptureStdout();
  m.handleComms(&port);
  // Moves past the one-second window, so the next refusal is logged again and the count of
  // suppressed ones comes out with it.
  clock.advance_ms(1000);
  port.lines = {"NEXT?\n"};
  m.handleComms(&port);
  const std::string out = testing::internal::GetCapturedStdout();
  // The limit applies to the log only: all 41 lines were still executed.
  ASSERT_EQ(executed.size(), 41u);
  size_t logged = 0;
  for (size_t at = out.find("Error invalid command "); at != std::string::npos;
       at = out.find("Error invalid command ", at + 1))
    ++logged;
  // Five of the first second, then the count of the others, then the next second's one.
  EXPECT_EQ(logged, static_cast<size_t>(CONSOLE_LOG_PER_S) + 1) << out;
  EXPECT_NE(out.find("35 more invalid console line(s) not logged\n"), std::string::npos) << out;
  // Bytes a terminal would act on never reach the log.
  EXPECT_NE(out.find("Error invalid command ??WRONG0\n"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x01'), std::string::npos);
}

TEST_F(CtrlMain, ConsoleThatDoesNotDrainNeverHoldsTheSlice) {
  start_up();
  zul_test::pty_pair pty;
  serial_console_port port(pty.slave_path());
  ASSERT_TRUE(port.isOpen());
  execute_result = ERR_NO_COMMAND;
  // Far more refusals than the pseudo-terminal holds; nobody reads them.
  constexpr size_t kLines = 4000;
  std::string input;
  for (size_t i = 0; i < kLines; ++i) input += "NOPE" + std::to_string(i) + "\n";
  bool written = false;
  // The input is larger than a pseudo-terminal buffers, so the write blocks until the slices read
  // from the other end. On the same thread it would wait for ever.
  std::thread writer([&] { written = pty.write(input); });
  testing::internal::CaptureStdout();
  for (int i = 0; i < 400 && executed.size() < kLines; ++i) m.handleComms(&port);
  writer.join();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(written);
  EXPECT_EQ(executed.size(), kLines);
  // Replies beyond the bound are discarded rather than waited for, so the backlog stays limited
  // while every line is still executed.
  EXPECT_GT(port.serial()->dropped_output(), 0u);
  EXPECT_LE(port.serial()->pending_output(), CONSOLE_OUTPUT_BOUND);
  // A slice after the first drop says so, once in ten seconds.
  testing::internal::CaptureStdout();
  m.handleComms(&port);
  m.handleComms(&port);
  const std::string said = out + testing::internal::GetCapturedStdout();
  const std::string notice = "reply bytes dropped in all (the port does not drain)";
  ASSERT_NE(said.find(notice), std::string::npos) << said;
  // The first and the last occurrence are at the same place, so the notice was printed exactly
  // once over all slices.
  EXPECT_EQ(said.find(notice), said.rfind(notice));
}

TEST_F(CtrlMain, AFailingConsoleHandlerIsRecordedAndTheSliceGoesOn) {
  start_up();
  fake_console port(clock);
  port.lines = {"BOOM?\n", "ST.TCS?\n"};
  m.execute_line = [this](char* line, TimeoutSerial*) -> int {
    executed.push_back(line);
    // Only the first line throws. The slice must catch it, record it and still return true, and
    // the second line must run in the same slice.
    if (executed.size() == 1) throw std::length_error("too long");
    return 0;
  };
  testing::internal::CaptureStdout();
  EXPECT_TRUE(m.handleComms(&port));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(executed, (std::vector<std::string>{"BOOM?", "ST.TCS?"}));
  EXPECT_TRUE(has_value(env.take_errors(), "main", 402, ERR_NOT_HANDLED, 0));
}

TEST(ConsoleLine, TrimAndCutTable) {
  struct row {
    std::string in, out;
  } rows[] = {
      {"", ""},
      {" \t\r\n\f\v", ""},
      {"ID?\r\n", "ID?"},
      {"  A B  ", "A B"},
      {std::string(127, 'a'), std::string(127, 'a')},
      {std::string(128, 'b') + "\n", std::string(127, 'b')},
  };
  for (const row& r : rows) {
    char buf[CONSOLE_LINE_MAX + 1];
    // Filling the buffer with 'Z' exposes a missing terminator: the string read back would run on
    // into the filler. The rows with 127 and 128 characters sit on either side of the cut.
    std::memset(buf, 'Z', sizeof buf);
    copy_console_line(r.in, buf);
    EXPECT_EQ(std::string(buf), r.out);
  }
}

TEST_F(CtrlMain, PortFailureIsRecordedAndEndsTheSlice) {
  start_up();
  published();
  fake_console port(clock);
  port.fail_with_errno = EIO;
  testing::internal::CaptureStdout();
  m.handleComms(&port);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Error read uart? : "), std::string::npos);
  // The record carries the errno of the failed read as its value, so the cause can be told from
  // the log.
  EXPECT_TRUE(has_value(env.take_errors(), "main", 200, ERR_PORT_READ, EIO));
  EXPECT_EQ(published(), 1);
}

TEST_F(CtrlMain, RepeatedPortFailureIsReportedOnChange) {
  start_up();
  env.take_errors();
  fake_console port(clock);
  // Per slice: the failure, and whether it is reported again.
  struct row {
    int fail_with_errno;
    // A failure is reported when it differs from the one before: EIO once for three slices, then
    // ENXIO. The slice with 0 reads idle and clears the memory, so the second ENXIO is reported
    // again.
    bool reported;
  } rows[] = {{EIO, true}, {EIO, false}, {EIO, false}, {ENXIO, true}, {0, false}, {ENXIO, true}};
  int eio = 0, enxio = 0;
  for (const row& r : rows) {
    port.fail_with_errno = r.fail_with_errno;
    testing::internal::CaptureStdout();
    m.handleComms(&port);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Error read uart? : ") != std::string::npos, r.reported) << r.fail_with_errno;
    for (const _tav_err_t& e : env.take_errors()) {
      if (std::string(e.source) != "main" || e.line != 200) continue;
      // Adds up the count in each record and not the number of records, so repeats merged into one
      // record would be noticed too.
      if (e.value == EIO) eio += static_cast<int>(e.count);
      if (e.value == ENXIO) enxio += static_cast<int>(e.count);
    }
  }
  EXPECT_EQ(eio, 1);
  EXPECT_EQ(enxio, 2);  // an idle read in between ends the failure
}

TEST_F(CtrlMain, FailingPortsStillLeaveTheUiLinkServedAtItsPace) {
  start_up();
  published();
  auto failing = std::make_unique<fake_console>(clock);
  failing->fail_with_errno = EIO;
  // Ownership moves to m.ports, and this plain pointer stays valid only as long as m keeps the
  // port.
  fake_console* port = failing.get();
  m.ports[0] = std::move(failing);
  m.ports[1].reset();
  const int64_t t0 = clock.monotonic_ns() / 1000000;
  testing::internal::CaptureStdout();
  m.step_comms();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(port->reads, 1);
  // The failed read took no time, so the 100 ms come from the slice that serves the interface
  // alone. Without it the control pass would spin at full speed while a port is broken.
  EXPECT_EQ(clock.monotonic_ns() / 1000000 - t0, 100);
  EXPECT_EQ(published(), 3);  // the console slice's, then the UI-only slice's two
  // A working console sets the pace itself.
  port->fail_with_errno = 0;
  const int64_t t1 = clock.monotonic_ns() / 1000000;
  sleeps = 0;
  m.step_comms();
  // The idle read uses its full timeout, which is pace enough: no sleep is added and there is a
  // single publication.
  EXPECT_EQ(clock.monotonic_ns() / 1000000 - t1, static_cast<int64_t>(CONSOLE_READ_TIMEOUT_MS));
  EXPECT_EQ(sleeps, 0);
  EXPECT_EQ(published(), 1);
}

TEST_F(CtrlMain, ClosedPortStillChecksOnceAndPublishes) {
  start_up();
  published();
  fake_console port(clock);
  port.open = false;
  port.lines = {"ID?"};
  m.handleComms(&port);
  // The queued line is not fetched while the port is closed, yet the interface still gets its
  // publication.
  EXPECT_EQ(port.reads, 0);
  EXPECT_EQ(published(), 1);
}

TEST_F(CtrlMain, WithoutConsolesTheUiLinkIsStillServedAtItsPace) {
  start_up();
  published();
  m.ports[0].reset();
  m.ports[1].reset();
  const int64_t t0 = clock.monotonic_ns() / 1000000;
  sleeps = 0;
  m.step_comms();
  EXPECT_EQ(published(), 2);  // at the start and when the budget is spent
  EXPECT_EQ(clock.monotonic_ns() / 1000000 - t0, 100);
  // Ten sleeps over 100 ms make 10 ms between two looks at the command queue.
  EXPECT_EQ(sleeps, 10);
  // A command ends the slice early, with a publication.
  send_ui(CMD_DRY_SYSTEM);
  sleeps = 0;
  m.step_comms();
  // The command is found at the first look, before any sleep. The two publications are the one at
  // the start and the one after the command.
  EXPECT_EQ(sleeps, 0);
  EXPECT_EQ(published(), 2);
  EXPECT_EQ(sc()->next_state, DRY_SYSTEM);
  sc()->next_state = IDLE;
}
