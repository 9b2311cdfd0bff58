// zul_ctrl's start-up and control loop.
//
// Start-up, in order: signals, error store, GPIO lines, console ports, the control
// queue, the UI link, the handshake with zul_adc and zul_mod, the state machine.
// Then one thread runs the control loop for ever: hard cancel, control queue, ADC
// data, module slots, the state machine, and the service slices that serve the UI
// link and the consoles (paced by the consoles' 50 ms read time-out, or by a
// bounded wait when no console is open).
#pragma once

#include <signal.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "change_recorder.h"
#include "tav_err.h"
#include "zul_state_t.h"

class TAV_QUEUE;
class TAV_ERR_SHM;
class TimeoutSerial;
class ZUL_ADC_CONTROLLER;
class ZUL_STATE_CONTROLLER;

// Source name of the start-up and loop error records.
inline constexpr const char* CTRL_MAIN_SRC = "main";
// Read time-out of the console ports (ms) and the budget of one service slice (ms).
inline constexpr unsigned CONSOLE_READ_TIMEOUT_MS = 50;
inline constexpr int64_t SLICE_BUDGET_MS = 100;
// Longest console line executed (characters).
inline constexpr size_t CONSOLE_LINE_MAX = 127;
// Poll period of the UI link while no console port is open (ms), and of the handshake.
inline constexpr unsigned UI_ONLY_POLL_MS = 10;
inline constexpr unsigned HANDSHAKE_POLL_MS = 100;

// Bytes of one console line held at most; a longer line is refused whole.
inline constexpr size_t CONSOLE_LINE_BOUND = 256;
// Characters of a refused line that are echoed and logged (masked), at most.
inline constexpr size_t CONSOLE_SHOWN_MAX = 32;
// Reply bytes a console port keeps while its device does not drain; beyond them replies are dropped.
inline constexpr size_t CONSOLE_OUTPUT_BOUND = 4096;
// Refused lines logged per port and second, at most (the rest are counted).
inline constexpr int CONSOLE_LOG_PER_S = 5;

// What one console read gave.
enum class console_read {
  line,      // a line up to LF, at most CONSOLE_LINE_BOUND bytes
  overlong,  // the first CONSOLE_LINE_BOUND bytes of a longer line (its rest is skipped)
  idle,      // nothing within the read time-out
  failed     // the port failed
};

// Where a service slice reads console lines from.
class console_port {
 public:
  virtual ~console_port() = default;
  // The port is open.
  virtual bool isOpen() = 0;
  // One line (without its LF) within the read time-out; never raises. error: errno of a failure.
  virtual console_read read_line(std::string* line, int* error) = 0;
  // Sends replies kept from earlier slices as far as the port takes them, without waiting.
  virtual void service_output() {}
  // The serial port the console's answers go to (null when there is none).
  virtual TimeoutSerial* serial() = 0;

  // Error of the last failed read, 0 after a read that did not fail (failures are reported on change).
  int last_read_error = 0;
  // Refused lines: the second they are counted in, how many were logged in it, how many not.
  int64_t log_second = -1;
  int logged_in_second = 0;
  unsigned long long not_logged = 0;
};

// A console on a serial device: 115200 baud, 8N1, no flow control, 50 ms read time-out,
// lines of at most 256 bytes, replies that never wait for the device (4 KiB kept).
class serial_console_port : public console_port {
 public:
  // Opens the device; raises boost::system::system_error when it cannot.
  explicit serial_console_port(const std::string& device);
  ~serial_console_port() override;
  // The port is open.
  bool isOpen() override;
  // One line of at most 256 bytes (time-out 50 ms).
  console_read read_line(std::string* line, int* error) override;
  // Sends what is kept; says when replies were dropped (once when it starts, then with the count).
  void service_output() override;
  // The port itself.
  TimeoutSerial* serial() override { return port_.get(); }

 private:
  std::unique_ptr<TimeoutSerial> port_;
  unsigned long long dropped_reported_ = 0;
  int64_t dropped_report_ms_ = 0;
};

// Removes the temporary files that runs of zul_ctrl killed in a save left behind (of its
// settings files and its test logs), last changed before started; answers how many.
int remove_stale_ctrl_temps(time_t started);

// The line without the characters " \t\n\r\f\v" at either end.
std::string trim_console_line(const std::string& line);
// Trims " \t\n\r\f\v" from both ends and keeps at most 127 characters, terminated, in buf.
void copy_console_line(const std::string& line, char (&buf)[CONSOLE_LINE_MAX + 1]);

// The signal handler of SIGUSR1 and SIGUSR2: only sets flags. SIGUSR2 counts only
// from the ADC service's published pid (or from anyone while it is unknown).
void signalHandler(int sig, siginfo_t* info, void* context);
// Installs signalHandler for SIGUSR2, then SIGUSR1; 0 or errno.
int install_signal_handlers();
// Where the handler finds the ADC service's pid (inside the ADC area); null: unknown.
void set_cancel_sender_pid(const volatile int32_t* adc_server_pid);
// The hard-cancel flag set by SIGUSR2.
bool cancel_pending();
void set_cancel(bool on);
// Takes the SIGUSR1 flag (true once per caught signal burst).
bool take_sigusr1();

class ZUL_CTRL_MAIN {
 public:
  ZUL_CTRL_MAIN();
  virtual ~ZUL_CTRL_MAIN();
  ZUL_CTRL_MAIN(const ZUL_CTRL_MAIN&) = delete;
  ZUL_CTRL_MAIN& operator=(const ZUL_CTRL_MAIN&) = delete;

  // The whole start-up up to the control loop; -1 when the error store cannot be attached.
  int start();
  // start(), then the control loop for ever; returns only when start() fails.
  int run();

  // Opens the controller's GPIO lines (1 when all 30 opened, else 0).
  int initGPIO();
  // Opens both console ports ("/dev/ttyS2", "/dev/ttyS4" under ZUL_ROOT); a port that
  // cannot be opened is left null after a message.
  void setupComms();
  // Creates the control queue (reader side); its status.
  TAV_ERR_T open_ctrl_queue();
  // Creates the UI handler and throws away commands left from before this start.
  void setupUI();
  // Waits (without limit) for zul_adc's {0, x} and zul_mod's {1, 15}, in either order.
  // A service found running at the start (its area set up, its server pid alive) counts
  // as announced: a restarted controller does not wait for notices sent long ago.
  void wait_for_subsystems();
  // The ADC area exists, is initialised and its server runs.
  static bool adc_service_running();
  // The modules area exists, its server runs, and an earlier controller was its client.
  static bool modules_service_running();
  // Attaches the ADC controller and its queue (created once), then refreshes its configuration.
  TAV_ERR_T setupADC();
  // Opens the modules queue and creates the twelve slot controllers.
  TAV_ERR_T setupModules();
  // Takes the state controller, registers the function states and enters IDLE.
  void setupStates();
  // Drains the control queue, acting on each message.
  void handle_ctrl_queue();

  // One pass of the control loop.
  void control_pass();
  // Step 1 of a pass: the SIGUSR2 hard cancel (spares EVAC_HOSE, EVAC_BAG, PUMP_BACK).
  virtual void step_cancel();
  // Step 2: the control queue when messages wait.
  virtual void step_ctrl_queue();
  // Step 3: the ADC data.
  virtual void step_adc();
  // Step 4: every slot controller, with the state read at the start of the pass.
  virtual void step_modules(ZUL_STATE_T state);
  // Step 5: bag fill and the state machine.
  virtual void step_states();
  // Step 6: the service slices (a UI-only slice when no console port is open).
  virtual void step_comms();

  // One service slice for the UI link and a console port; false when it ended on a port failure.
  bool handleComms(console_port* port);
  // A service slice without a console: publish, poll for commands up to the budget, publish.
  void serve_ui_only();

  // Waits ms milliseconds (tests replace it to advance a fake clock instead).
  std::function<void(unsigned ms)> sleep_ms;
  // Runs one console line (the console interpreter by default).
  std::function<int(char* line, TimeoutSerial* port)> execute_line;

  TAV_ERR_SHM* err_shm = nullptr;
  ZUL_ADC_CONTROLLER* adc_controller = nullptr;  // set by setupADC
  TAV_QUEUE* adc_queue = nullptr;                // writer, set by setupADC
  TAV_QUEUE* ctrl_queue = nullptr;               // reader
  TAV_QUEUE* modules_queue = nullptr;            // writer, set by setupModules
  std::unique_ptr<console_port> ports[2];        // "/dev/ttyS2", "/dev/ttyS4"
  ZUL_STATE_CONTROLLER* state_controller = nullptr;

 private:
  // Reads one control message into kind/index; false (recorded at line) when the read failed.
  bool read_ctrl_msg(int32_t* kind, int32_t* index, int line);

  change_recorder rec_adc_update_{CTRL_MAIN_SRC, 459};
  // zul_mod was found running at the start: its {1, 15}, if still on the way, is no fault.
  bool modules_found_running_ = false;
};
