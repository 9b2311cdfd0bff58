#include "ctrl_main.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include <unistd.h>

#include <boost/system/system_error.hpp>

#include "zul_state_controller.h"

#include <cstddef>
#include <vector>

#include "command_parser.h"
#include "console_cfg.h"
#include "ctrl_gpio.h"
#include "ctrl_msg.h"
#include "function_states.h"
#include "modules_server_watch.h"
#include "run_samples_ui_link.h"
#include "zero_sf6_ui_link.h"
#include "tav_err.h"
#include "tav_shm.h"
#include "uart.h"
#include "ui_cmd_handler.h"
#include "zul_adc_controller.h"
#include "zul_clock.h"
#include "zul_ctrl.h"
#include "zul_files.h"
#include "zul_module_ctrl.h"
#include "zul_paths.h"

namespace {

const char* const SRC = CTRL_MAIN_SRC;

// Call sites of our own (the others carry the numbers the controller has always used).
constexpr int LINE_CTRL_QUEUE_OPEN = 318;
constexpr int LINE_MODULES_QUEUE_OPEN = 262;
constexpr int LINE_CONSOLE_HANDLER_FAILED = 402;  // an exception out of a console handler

// Set from the signal handler, read by the loop.
std::atomic<bool> g_cancel{false};
std::atomic<bool> g_usr1{false};
std::atomic<int32_t> g_refused_sender{0};
std::atomic<const volatile int32_t*> g_adc_pid{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int32_t>::is_always_lock_free &&
                  std::atomic<const volatile int32_t*>::is_always_lock_free,
              "the signal handler needs lock-free flags");

void print_refused_sender() {
  const int32_t pid = g_refused_sender.exchange(0);
  if (pid != 0) std::printf("Ignored SIGUSR2 from pid %d (not the ADC service)\n", static_cast<int>(pid));
}

}  // namespace

// ---- console ports ------------------------------------------------------------

serial_console_port::serial_console_port(const std::string& device)
    : port_(std::make_unique<TimeoutSerial>(device, 115200)) {
  port_->setTimeout(boost::posix_time::milliseconds(CONSOLE_READ_TIMEOUT_MS));
  // A terminal that does not read must never hold the control loop.
  port_->set_write_bound(CONSOLE_OUTPUT_BOUND);
}

serial_console_port::~serial_console_port() = default;

bool serial_console_port::isOpen() { return port_->isOpen(); }

console_read serial_console_port::read_line(std::string* line, int* error) {
  switch (port_->read_line(line, CONSOLE_LINE_BOUND, error)) {
    case TimeoutSerial::line_status::line:
      return console_read::line;
    case TimeoutSerial::line_status::overlong:
      return console_read::overlong;
    case TimeoutSerial::line_status::idle:
      return console_read::idle;
    case TimeoutSerial::line_status::failed:
      break;
  }
  return console_read::failed;
}

void serial_console_port::service_output() {
  if (port_->isOpen()) port_->flush_output();
  const unsigned long long dropped = port_->dropped_output();
  if (dropped == dropped_reported_) return;
  // Said when it starts, then at most every 10 s with the count: a flood must not flood the log.
  const int64_t now = zul::mono_ms();
  if (dropped_reported_ != 0 && now - dropped_report_ms_ < 10000) return;
  std::printf("Console %s: %llu reply bytes dropped in all (the port does not drain)\n", port_->portName().c_str(),
              dropped);
  std::fflush(stdout);
  dropped_reported_ = dropped;
  dropped_report_ms_ = now;
}

std::string trim_console_line(const std::string& line) {
  static const char* const kSpace = " \t\n\r\f\v";
  const size_t first = line.find_first_not_of(kSpace);
  if (first == std::string::npos) return std::string();
  return line.substr(first, line.find_last_not_of(kSpace) - first + 1);
}

void copy_console_line(const std::string& line, char (&buf)[CONSOLE_LINE_MAX + 1]) {
  const std::string trimmed = trim_console_line(line);
  const size_t n = trimmed.size() < CONSOLE_LINE_MAX ? trimmed.size() : CONSOLE_LINE_MAX;
  std::memcpy(buf, trimmed.data(), n);
  buf[n] = '\0';
}

int remove_stale_ctrl_temps(time_t started) {
  // The files this program writes, by their names: what other programs write is theirs to sweep.
  const auto test_log = [](const std::string& base) {
    return base.size() > 4 && base.compare(base.size() - 4, 4, ".log") == 0;
  };
  return zul::remove_own_stale_temps(zul::root_path(zul::CFG_DIR),
                                     {zul::CTRL_CFG_FILE, zul::ZERO_SF6_HISTORY_FILE, CONSOLE_CFG_FILE}, started) +
         zul::remove_own_stale_temps(zul::root_path(zul::SAVED_LOGS_DIR), test_log, started);
}

// ---- signals --------------------------------------------------------------------

void signalHandler(int sig, siginfo_t* info, void* /*context*/) {
  if (sig == SIGUSR1) {
    g_usr1.store(true);
    return;
  }
  if (sig != SIGUSR2) return;
  const volatile int32_t* p = g_adc_pid.load();
  const int32_t adc_pid = p != nullptr ? *p : 0;
  // Only the ADC service may cancel; while its pid is not known, any sender may.
  if (adc_pid > 0 && (info == nullptr || info->si_pid != adc_pid)) {
    g_refused_sender.store(info != nullptr ? info->si_pid : -1);
    return;
  }
  g_cancel.store(true);
}

int install_signal_handlers() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = &signalHandler;
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  if (sigaction(SIGUSR2, &sa, nullptr) != 0) return errno;
  if (sigaction(SIGUSR1, &sa, nullptr) != 0) return errno;
  return 0;
}

void set_cancel_sender_pid(const volatile int32_t* adc_server_pid) { g_adc_pid.store(adc_server_pid); }

bool cancel_pending() { return g_cancel.load(); }

void set_cancel(bool on) { g_cancel.store(on); }

bool take_sigusr1() { return g_usr1.exchange(false); }

// ---- start-up -------------------------------------------------------------------

ZUL_CTRL_MAIN::ZUL_CTRL_MAIN() {
  sleep_ms = [](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  execute_line = [](char* line, TimeoutSerial* port) {
    return FindExecuteCommand(line, MasterCommandList, nullptr, nullptr, port);
  };
}

// The queues, controllers and error store live as long as the process (peers and
// singletons hold their addresses), so they are not freed here.
ZUL_CTRL_MAIN::~ZUL_CTRL_MAIN() = default;

int ZUL_CTRL_MAIN::start() {
  const int swept = remove_stale_ctrl_temps(zul::wall_time());
  if (swept > 0) std::printf("Removed %d temporary file(s) of saves cut short\n", swept);
  const int sig = install_signal_handlers();
  if (sig != 0) std::printf("Could not install the signal handlers: %s\n", std::strerror(sig));
  err_shm = new TAV_ERR_SHM();
  if (err_shm->status != 0) return -1;
  initGPIO();
  setupComms();
  // Without its own queue the controller never hears its services: waiting would hang for ever.
  if (open_ctrl_queue() != ERR_NONE) {
    std::printf("zul_ctrl: cannot open its control queue (see above); stopping\n");
    std::fflush(stdout);
    return -1;
  }
  setupUI();
  wait_for_subsystems();
  setupStates();
  const std::time_t now = zul::wall_time();
  std::tm local{};
  localtime_r(&now, &local);
  char when[64] = {};
  asctime_r(&local, when);  // ends in its own line end
  std::printf("\n\nInit complete, starting at time: %s", when);
  std::fflush(stdout);
  ZUL_CTRL::getInstance();
  return 0;
}

int ZUL_CTRL_MAIN::run() {
  const int r = start();
  if (r != 0) return r;
  for (;;) control_pass();
}

int ZUL_CTRL_MAIN::initGPIO() { return ZUL_CTRL_GPIO::getInstance()->initGPIO(); }

void ZUL_CTRL_MAIN::setupComms() {
  const char* const devices[2] = {zul::CONSOLE_TTY_A, zul::CONSOLE_TTY_B};
  const char* const names[2] = {"uart2", "uart4"};
  for (int i = 0; i < 2; ++i) {
    try {
      ports[i] = std::make_unique<serial_console_port>(zul::root_path(devices[i]));
    } catch (const std::exception&) {
      std::printf("Error setting up %s\n", names[i]);
      ports[i].reset();
    }
  }
  std::fflush(stdout);
}

TAV_ERR_T ZUL_CTRL_MAIN::open_ctrl_queue() {
  if (ctrl_queue == nullptr) ctrl_queue = new TAV_QUEUE(zul::CTRL_QUEUE, zul::CTRL_QUEUE_MSG, zul::CTRL_QUEUE_DEPTH, 0);
  if (ctrl_queue->status != 0)
    tav_err_record(SRC, LINE_CTRL_QUEUE_OPEN, static_cast<TAV_ERR_T>(ctrl_queue->status), ctrl_queue->status_info);
  return static_cast<TAV_ERR_T>(ctrl_queue->status);
}

void ZUL_CTRL_MAIN::setupUI() {
  UI_CMD_HANDLER* ui = UI_CMD_HANDLER::getInstance();
  const int stale = ui->discard_waiting_commands();
  if (stale > 0) std::printf("Discarded %d UI command(s) sent before the controller started\n", stale);
  std::fflush(stdout);
}

bool ZUL_CTRL_MAIN::read_ctrl_msg(int32_t* kind, int32_t* index, int line) {
  // An impossible kind, so a failed read can never act on an older message.
  ctrl_msg_t msg{-1, -1};
  const int r = ctrl_queue->read_queue(&msg, sizeof msg);
  if (r != 0) {
    tav_err_record(SRC, line, static_cast<TAV_ERR_T>(r), 0);
    return false;
  }
  *kind = msg.kind;
  *index = msg.index;
  return true;
}

namespace {

// The int32 at offset of an existing area of size bytes; false when the area is not there.
bool peek_area_int32(const char* name, size_t size, size_t offset, int32_t* out) {
  if (size < offset + sizeof *out) return false;
  std::vector<unsigned char> bytes(size);
  if (peek_shm(name, static_cast<int>(size), bytes.data()) != 0) return false;
  std::memcpy(out, bytes.data() + offset, sizeof *out);
  return true;
}

// A live process other than this one (this process never serves the areas it reads).
bool is_peer(int32_t pid) { return pid != static_cast<int32_t>(getpid()) && tav_process_alive(pid); }

}  // namespace

bool ZUL_CTRL_MAIN::adc_service_running() {
  std::vector<unsigned char> bytes(sizeof(ZUL_ADC_SHM));
  if (peek_shm(zul::ADC_SHM, static_cast<int>(bytes.size()), bytes.data()) != 0) return false;
  int32_t pid = 0;
  std::memcpy(&pid, bytes.data() + offsetof(ZUL_ADC_SHM, server_pid), sizeof pid);
  return bytes[offsetof(ZUL_ADC_SHM, initialised)] == 1 && is_peer(pid);
}

bool ZUL_CTRL_MAIN::modules_service_running() {
  int32_t server = 0, client = 0;
  // The area has no "set up" mark: an earlier controller attached as its client says its
  // server has announced itself already. A zul_mod that is still probing its slots at the
  // first start has had no client yet, and its notice follows.
  return peek_area_int32(zul::MODULES_SHM, sizeof(ZUL_MODULES_SHM), offsetof(ZUL_MODULES_SHM, server_pid),
                         &server) &&
         peek_area_int32(zul::MODULES_SHM, sizeof(ZUL_MODULES_SHM), offsetof(ZUL_MODULES_SHM, client_pid),
                         &client) &&
         is_peer(server) && client > 0 && client != static_cast<int32_t>(getpid());
}

void ZUL_CTRL_MAIN::wait_for_subsystems() {
  bool adc_ready = false;
  bool modules_ready = false;
  // Services that run already announced themselves to an earlier controller.
  if (adc_service_running()) {
    setupADC();
    std::printf("adc complete (service already running)\n");
    adc_ready = true;
  }
  if (modules_service_running()) {
    setupModules();
    std::printf("mod complete (service already running)\n");
    modules_ready = true;
    modules_found_running_ = true;
  }
  std::fflush(stdout);
  while (!(adc_ready && modules_ready)) {
    int32_t kind = -1, index = -1;
    if (ctrl_queue == nullptr || ctrl_queue->peek() <= 0) {
      sleep_ms(HANDSHAKE_POLL_MS);
      continue;
    }
    if (!read_ctrl_msg(&kind, &index, 331)) {
      sleep_ms(HANDSHAKE_POLL_MS);  // a queue that keeps failing must not spin
      continue;
    }
    if (kind == CTRL_MSG_ADC) {
      setupADC();
      std::printf("adc complete\n");
      adc_ready = true;
    } else if (kind == CTRL_MSG_MODULES) {
      if (index != CTRL_MSG_ALL_SLOTS) continue;
      // A repeated notice must not create the slot controllers again.
      if (!modules_ready) setupModules();
      std::printf("mod complete\n");
      modules_ready = true;
    } else {
      tav_err_record(SRC, 350, ERR_NOT_HANDLED, kind);
    }
    std::fflush(stdout);
  }
}

TAV_ERR_T ZUL_CTRL_MAIN::setupADC() {
  adc_controller = ZUL_ADC_CONTROLLER::getInstance();
  const ZUL_ADC_SHM* area = adc_controller->area();
  set_cancel_sender_pid(area != nullptr ? &area->server_pid : nullptr);
  if (adc_controller->status != 0) {
    tav_err_record(SRC, 244, static_cast<TAV_ERR_T>(adc_controller->status), 0);
    return static_cast<TAV_ERR_T>(adc_controller->status);
  }
  // Created once: later notices only refresh the configuration.
  if (adc_queue == nullptr) adc_queue = new TAV_QUEUE(zul::ADC_QUEUE, zul::ADC_QUEUE_MSG, zul::ADC_QUEUE_DEPTH, 1);
  if (adc_queue->status != 0) {
    tav_err_record(SRC, 249, static_cast<TAV_ERR_T>(adc_queue->status), adc_queue->status_info);
    return static_cast<TAV_ERR_T>(adc_queue->status);
  }
  adc_controller->set_queue(adc_queue);
  return adc_controller->refresh_cfg();
}

TAV_ERR_T ZUL_CTRL_MAIN::setupModules() {
  if (modules_queue == nullptr)
    modules_queue = new TAV_QUEUE(zul::MODULES_QUEUE, zul::MODULES_QUEUE_MSG, zul::MODULES_QUEUE_DEPTH, 1);
  TAV_ERR_T result = static_cast<TAV_ERR_T>(modules_queue->status);
  if (result != ERR_NONE) tav_err_record(SRC, LINE_MODULES_QUEUE_OPEN, result, modules_queue->status_info);
  ZUL_CTRL_GPIO* gpio = ZUL_CTRL_GPIO::getInstance();
  for (unsigned n = 1; n <= ZUL_SOLENOID_SLOTS; ++n) {
    ZUL_GPIO* sa = gpio->get_gpio("SA" + std::to_string(n));
    if (sa == nullptr) {
      tav_err_record(SRC, 277, ERR_GPIO_MISSING, static_cast<int>(n));
      result = ERR_GPIO_MISSING;
    }
    ZUL_GPIO* sb = gpio->get_gpio("SB" + std::to_string(n));
    if (sb == nullptr) {
      tav_err_record(SRC, 287, ERR_GPIO_MISSING, static_cast<int>(n));
      result = ERR_GPIO_MISSING;
    }
    module_list[n - 1] = new ZUL_MODULE_CTRL(static_cast<uint8_t>(n - 1), sa, sb, modules_queue);
    if (module_list[n - 1]->status != 0) result = static_cast<TAV_ERR_T>(module_list[n - 1]->status);
  }
  for (unsigned slot = ZUL_SOLENOID_SLOTS; slot < ZUL_MODULE_SLOTS; ++slot) {
    module_list[slot] = new ZUL_MODULE_CTRL(static_cast<uint8_t>(slot), nullptr, nullptr, modules_queue);
    if (module_list[slot]->status != 0) result = static_cast<TAV_ERR_T>(module_list[slot]->status);
  }
  return result;
}

void ZUL_CTRL_MAIN::setupStates() {
  state_controller = ZUL_STATE_CONTROLLER::getInstance();
  register_function_states(*state_controller);
  install_zero_sf6_ui_link();     // the UI handler's view of the SF6 zero, then of the sample run
  install_run_samples_ui_link();  // the UI handler's view of the sample run
  state_controller->init();
}

// ---- control loop -----------------------------------------------------------------

void ZUL_CTRL_MAIN::handle_ctrl_queue() {
  if (ctrl_queue == nullptr) return;
  // Bounded by the queue's depth, so a peer that keeps sending cannot hold the loop.
  for (unsigned n = 0; n < zul::CTRL_QUEUE_DEPTH && ctrl_queue->peek() > 0; ++n) {
    int32_t kind = -1, index = -1;
    if (!read_ctrl_msg(&kind, &index, 364)) return;
    if (kind == CTRL_MSG_ADC) {
      std::printf("updating adc cfg");
      std::fflush(stdout);
      const TAV_ERR_T r = adc_controller != nullptr ? adc_controller->refresh_cfg() : ERR_BAD_ARG;
      if (r != ERR_NONE) tav_err_record(SRC, 371, r, 0);
    } else if (kind == CTRL_MSG_MODULES) {
      if (index == CTRL_MSG_ALL_SLOTS) {
        // A restarted zul_mod announcing its slots ends their loss; the notice of a
        // zul_mod that was already running when this controller started is no fault.
        if (modules_server_watch().notice_started()) continue;
        if (modules_found_running_) {
          modules_found_running_ = false;
          continue;
        }
      }
      if (index < 0 || index >= static_cast<int32_t>(ZUL_MODULE_SLOTS)) {
        tav_err_record(SRC, 376, ERR_BAD_ARG, index);
        continue;
      }
      ZUL_MODULE_CTRL* m = module_list[index];
      const TAV_ERR_T r = m != nullptr ? m->update_cfg() : ERR_BAD_ARG;
      if (r != ERR_NONE) tav_err_record(SRC, 381, r, index);
    } else {
      tav_err_record(SRC, 384, ERR_NOT_HANDLED, kind);
    }
  }
}

void ZUL_CTRL_MAIN::control_pass() {
  const ZUL_STATE_T state = state_controller != nullptr ? state_controller->cur_state : IDLE;
  step_cancel();
  step_ctrl_queue();
  step_adc();
  step_modules(state);
  step_states();
  step_comms();
}

void ZUL_CTRL_MAIN::step_cancel() {
  if (take_sigusr1()) std::printf("Caught sigusr1, unused currently\n");
  print_refused_sender();
  ZUL_STATE_CONTROLLER* sc = state_controller;
  if (sc == nullptr) return;
  const bool cancel = cancel_pending();
  sc->pressure_limit = cancel;
  if (!cancel) return;
  // The evacuations and the pump-back lower the pressure themselves: they run on with the flag set.
  const ZUL_STATE_T s = sc->cur_state;
  if (s == EVAC_HOSE || s == EVAC_BAG || s == PUMP_BACK) return;
  // Repeated on every conversion while the limit holds: said when it is news.
  if (sc->note_pressure_limit_cancel()) {
    std::printf("Hard cancel from adc\n");
    std::fflush(stdout);
  }
  set_cancel(false);
  sc->pressure_limit = false;
  sc->hard_cancel(false, ERR_BAG_FULL);
}

void ZUL_CTRL_MAIN::step_ctrl_queue() {
  if (ctrl_queue != nullptr && ctrl_queue->peek() > 0) handle_ctrl_queue();
}

void ZUL_CTRL_MAIN::step_adc() {
  if (adc_controller == nullptr) return;
  const TAV_ERR_T r = adc_controller->update_adc_data();
  // A failure that persists is recorded once, when it appears or changes; the ADC
  // controller records the end of its service itself.
  rec_adc_update_.note(r == ERR_ADC_SERVICE ? ERR_NONE : r, 0);
}

void ZUL_CTRL_MAIN::step_modules(ZUL_STATE_T state) {
  // A server that ended makes every slot read as unplugged before the slots are updated.
  if (module_list[0] != nullptr) modules_server_watch().check();
  for (unsigned slot = 0; slot < ZUL_MODULE_SLOTS; ++slot)
    if (module_list[slot] != nullptr) module_list[slot]->update_module(state);
}

void ZUL_CTRL_MAIN::step_states() {
  if (state_controller == nullptr) return;
  state_controller->update_bag_fill();
  state_controller->run_machinations();
}

void ZUL_CTRL_MAIN::step_comms() {
  bool any_open = false;
  for (auto& p : ports)
    if (p && p->isOpen()) any_open = true;
  // Without a console the UI link is still served, at the same pace.
  if (!any_open) {
    serve_ui_only();
    return;
  }
  bool paced = false;
  for (auto& p : ports)
    if (p && handleComms(p.get()) && p->isOpen()) paced = true;
  // Ports that fail at once would leave the loop without a pause.
  if (!paced) serve_ui_only();
}

namespace {

// Whether one more refused line of port may be logged in this second (counting those that may not).
bool may_log_refused(console_port* port) {
  const int64_t second = zul::mono_ms() / 1000;
  if (second != port->log_second) {
    if (port->not_logged > 0) {
      std::printf("%llu more invalid console line(s) not logged\n", port->not_logged);
      port->not_logged = 0;
    }
    port->log_second = second;
    port->logged_in_second = 0;
  }
  if (port->logged_in_second >= CONSOLE_LOG_PER_S) {
    ++port->not_logged;
    return false;
  }
  ++port->logged_in_second;
  return true;
}

// Answers a refused line on its port and, within the log's bound, in the log: the trimmed
// line as it came, masked (a mistyped access code must not reach the journal or the screen)
// and cut short.
void refuse_console_line(console_port* port, const std::string& line) {
  const std::string shown = "Error invalid command " + shown_console_line(trim_console_line(line), CONSOLE_SHOWN_MAX);
  if (may_log_refused(port)) std::printf("%s\n", shown.c_str());
  std::fflush(stdout);
  console_reply(port->serial(), shown);
}

// A port that keeps failing (code err, -1 when none was given) is reported when the failure
// appears or changes, not every pass.
void report_port_failure(console_port* port, int err, int recorded, const char* text) {
  if (err != port->last_read_error) {
    tav_err_record(SRC, 200, ERR_PORT_READ, recorded);
    std::printf("Error read uart? : %s\n", text);
    std::fflush(stdout);
  }
  port->last_read_error = err;
}

}  // namespace

bool ZUL_CTRL_MAIN::handleComms(console_port* port) {
  UI_CMD_HANDLER* ui = UI_CMD_HANDLER::getInstance();
  ZUL_STATE_CONTROLLER* sc = state_controller;
  ui->gather_data();
  port->service_output();
  const int64_t start = zul::mono_ms();
  try {
    for (;;) {
      const int64_t elapsed = zul::mono_ms() - start;
      const TAV_ERR_T r = ui->check_for_cmd(sc);
      if (elapsed >= SLICE_BUDGET_MS || r != ERR_NOTHING_WAITING) {
        ui->gather_data();
        return true;
      }
      if (!port->isOpen()) return true;
      std::string line;
      int read_error = 0;
      const console_read got = port->read_line(&line, &read_error);
      if (got == console_read::idle) {
        // An idle console: the slice ends here.
        port->last_read_error = 0;
        return true;
      }
      if (got == console_read::failed) {
        report_port_failure(port, read_error != 0 ? read_error : -1, read_error,
                            std::strerror(read_error != 0 ? read_error : EIO));
        return false;
      }
      port->last_read_error = 0;
      if (got == console_read::overlong) {
        // Refused once, by a short prefix; the rest of it never reaches the interpreter.
        refuse_console_line(port, line);
        continue;
      }
      char buf[CONSOLE_LINE_MAX + 1];
      copy_console_line(line, buf);
      int rc = 0;
      try {
        rc = execute_line(buf, port->serial());
      } catch (const boost::system::system_error&) {
        throw;
      } catch (const std::exception& e) {
        // A handler's failure costs its command, not the controller driving the valves.
        tav_err_record(SRC, LINE_CONSOLE_HANDLER_FAILED, ERR_NOT_HANDLED, 0);
        std::printf("Console command failed: %s\n", e.what());
        std::fflush(stdout);
        continue;
      }
      if (rc != 0) refuse_console_line(port, line);
    }
  } catch (const boost::system::system_error& e) {
    // A reply the port refused: reported like a failed read.
    report_port_failure(port, e.code().value() != 0 ? e.code().value() : -1, e.code().value(), e.what());
    return false;
  }
}

void ZUL_CTRL_MAIN::serve_ui_only() {
  UI_CMD_HANDLER* ui = UI_CMD_HANDLER::getInstance();
  ZUL_STATE_CONTROLLER* sc = state_controller;
  ui->gather_data();
  const int64_t start = zul::mono_ms();
  int64_t next = start;
  for (;;) {
    const int64_t elapsed = zul::mono_ms() - start;
    const TAV_ERR_T r = ui->check_for_cmd(sc);
    if (elapsed >= SLICE_BUDGET_MS || r != ERR_NOTHING_WAITING) {
      ui->gather_data();
      return;
    }
    // Deadlines follow from the previous one, so the pace does not drift.
    next += UI_ONLY_POLL_MS;
    const int64_t wait = next - zul::mono_ms();
    if (wait > 0) sleep_ms(static_cast<unsigned>(wait));
  }
}
