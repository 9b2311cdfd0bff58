/*
 * Runs the simulated instrument in one process: start() prepares the root, parses the scenario and
 * brings up the module line, the converter, the gas model and two console relays. After that
 * run_once() does one round on the caller's thread, servicing the consoles and then whichever of
 * the model tick, the operator's command and the status line is due. The valve lines reach the
 * model through the driver, which is also given the inputs that the simulators serve.
 * send_gas_command() is the operator's end and shares only files with the instrument: the ready
 * file says one is running, and the disappearance of the command file says the command was taken.
 */
#include "zul_sim.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "console_relay.h"
#include "gpio_sim.h"
#include "sim_adc_inputs.h"
#include "sim_mcp3424.h"
#include "sim_module_bank.h"
#include "sim_module_inputs.h"
#include "sim_setup.h"
#include "zul_clock.h"
#include "zul_files.h"
#include "zul_paths.h"

namespace zul_sim {

// Members are destroyed in reverse order of declaration, so the driver goes before the model,
// inputs and GPIO state it was given pointers or references to. Keep it declared after them.
struct sim_instrument::parts {
  std::unique_ptr<zul::gpio_sim::state> gpio;
  std::unique_ptr<sim_module_bank> bank;
  std::unique_ptr<sim_adc::simulated_mcp3424> adc;
  std::unique_ptr<sim_adc::inputs> adc_inputs;
  sim_module_inputs module_inputs;
  std::unique_ptr<gas_path_model> model;
  std::unique_ptr<gas_path_driver> driver;
  std::unique_ptr<console_relay> console_a, console_b;
  std::string last_status;
  // True only once this object has written the ready file, so stop() after a failed start does not
  // delete a file it did not write.
  bool ready = false;
};

sim_instrument::sim_instrument(instrument_options opts) : opts_(std::move(opts)), p_(std::make_unique<parts>()) {}

sim_instrument::~sim_instrument() { stop(); }

// Needs a start() that got as far as creating the model; before that there is nothing to refer to.
gas_path_model& sim_instrument::model() { return *p_->model; }

// Empty until the first status is due in run_once(), and stays so when status_period_ms is 0 or
// less.
std::string sim_instrument::status() const { return p_->last_status; }

// Stops at the first step that fails and returns its code, with a text naming the step. Parts
// already created stay in place until stop() or destruction.
int sim_instrument::start(std::string* error) {
  auto fail = [&](int rc, const std::string& why) {
    if (error) *error = why;
    return rc;
  };
  setup_options so;
  so.replace_cfg = opts_.replace_cfg;
  std::string why;
  if (int rc = prepare_root(so, &why)) return fail(rc, why);

  nlohmann::json scenario;
  if (int rc = load_scenario(opts_.scenario_path, zul::wall_time(), &scenario, &why)) return fail(rc, why);
  // One text feeds all three parsers, so modules, gas path and sensors come from the same
  // scenario, with "today" dates already filled in.
  const std::string text = scenario.dump();
  sim_scenario modules;
  if (parse_sim_scenario(text, &modules, &why) != 0) return fail(1, opts_.scenario_path + ": " + why);
  gas_scenario gas;
  if (parse_gas_scenario(text, &gas, &why) != 0) return fail(1, opts_.scenario_path + ": " + why);
  sim_adc::transducers_t sensors;
  if (sim_adc::parse_transducers(text, &sensors, &why) != 0) return fail(1, opts_.scenario_path + ": " + why);

  const std::string gpio_path = zul::gpio_sim_path();
  if (gpio_path.empty()) return fail(EINVAL, "ZUL_GPIO_SIM is not set: the programs would look for real chips");
  p_->gpio = zul::gpio_sim::state::create_fresh(gpio_path, &why);
  // The fallback to EIO keeps a failure from being returned as 0, which callers read as success.
  if (!p_->gpio) return fail(errno ? errno : EIO, "GPIO state " + gpio_path + ": " + why);

  // The live inputs first, so the first readings the simulators serve are the model's.
  p_->adc_inputs = std::make_unique<sim_adc::inputs>();
  if (p_->adc_inputs->status() != 0)
    return fail(p_->adc_inputs->status(), "ADC inputs: " + std::string(std::strerror(p_->adc_inputs->status())));
  if (int rc = p_->module_inputs.open()) return fail(rc, "module inputs: " + std::string(std::strerror(rc)));
  // Clearing comes before the first tick, which publishes the model's readings to these same
  // inputs.
  for (unsigned s = 0; s < SIM_MODULE_SLOTS; ++s) p_->module_inputs.clear(s);
  p_->model = std::make_unique<gas_path_model>(gas);
  p_->driver = std::make_unique<gas_path_driver>(*p_->model, p_->gpio.get(), p_->adc_inputs.get(), &p_->module_inputs);
  // One tick by hand, before the module bank and the converter start, fills the inputs they will
  // serve.
  p_->driver->tick(zul::mono_ms());

  p_->bank = std::make_unique<sim_module_bank>(modules);
  if (int rc = p_->bank->start()) return fail(rc, "module line: " + std::string(std::strerror(rc)));
  sim_adc::options ao;
  ao.time_scale = opts_.adc_time_scale;
  ao.sensors = sensors;
  p_->adc = std::make_unique<sim_adc::simulated_mcp3424>(ao);
  if (int rc = p_->adc->start()) return fail(rc, "converter: " + std::string(std::strerror(rc)));

  p_->console_a = std::make_unique<console_relay>(zul::root_path(zul::CONSOLE_TTY_A), zul::root_path(SIM_CONSOLE_SOCKET_A));
  p_->console_b = std::make_unique<console_relay>(zul::root_path(zul::CONSOLE_TTY_B), zul::root_path(SIM_CONSOLE_SOCKET_B));
  if (int rc = p_->console_a->open()) return fail(rc, "console ttyS2: " + std::string(std::strerror(rc)));
  if (int rc = p_->console_b->open()) return fail(rc, "console ttyS4: " + std::string(std::strerror(rc)));

  const int64_t now = zul::mono_ms();
  next_tick_ms_ = now + opts_.tick_ms;
  // The first status is due at once, while the next tick waits a full period because one has just
  // been done.
  next_status_ms_ = now;
  const std::string ready = zul::root_path(SIM_READY_FILE);
  // Written last, because send_gas_command() takes the file's existence to mean that the
  // instrument is up.
  if (int rc = zul::write_file_atomic(ready, std::to_string(getpid()) + "\n")) return fail(rc, "cannot write " + ready);
  p_->ready = true;
  return 0;
}

void sim_instrument::run_once(int max_wait_ms) {
  const int64_t now = zul::mono_ms();
  // Sleeps no longer than the next tick allows: with max_wait_ms 10 and a tick due in 4 ms the
  // wait is 4. An overdue tick gives a negative number, which poll would take as waiting without
  // limit, hence the clamp to 0.
  int64_t wait = std::min<int64_t>(max_wait_ms, next_tick_ms_ - now);
  if (wait < 0) wait = 0;
  std::vector<pollfd> fds;
  if (p_->console_a) p_->console_a->add_poll_fds(&fds);
  if (p_->console_b) p_->console_b->add_poll_fds(&fds);
  // A signal merely cuts the wait short and the round goes on; any other poll error ends the
  // round.
  if (::poll(fds.data(), fds.size(), static_cast<int>(wait)) < 0 && errno != EINTR) return;
  if (p_->console_a) p_->console_a->service();
  if (p_->console_b) p_->console_b->service();

  // The clock is read again because poll may have slept since the first reading.
  const int64_t t = zul::mono_ms();
  if (p_->driver && t >= next_tick_ms_) {
    p_->driver->tick(t);
    // The next deadline follows the previous one, so the pace does not drift; a long stall skips ahead.
    next_tick_ms_ += opts_.tick_ms;
    // With a 50 ms tick due at 1000 and served at 1020, the next is due at 1050, not 1070. Served
    // at 1200 instead, 1050 has already passed, so the next is 1250 and the missed ticks are
    // dropped.
    if (next_tick_ms_ <= t) next_tick_ms_ = t + opts_.tick_ms;
  }
  if (p_->driver && t >= next_command_ms_) {
    take_gas_command();
    next_command_ms_ = t + kGasCommandPeriodMs;
  }
  if (p_->driver && opts_.status_period_ms > 0 && t >= next_status_ms_) {
    p_->last_status = status_line(p_->driver->valves(), *p_->model);
    if (opts_.status_out) {
      std::fprintf(opts_.status_out, "zul_sim: %s\n", p_->last_status.c_str());
      std::fflush(opts_.status_out);
    }
    next_status_ms_ += opts_.status_period_ms;
    if (next_status_ms_ <= t) next_status_ms_ = t + opts_.status_period_ms;
  }
}

// Runs on the thread that calls run_once(), between ticks, so the model is not changed in the
// middle of one.
void sim_instrument::take_gas_command() {
  const std::string path = zul::root_path(SIM_GAS_COMMAND_FILE);
  std::ifstream in(path, std::ios::binary);
  if (!in) return;  // none waiting
  std::string text(kGasCommandMaxBytes, '\0');
  in.read(&text[0], static_cast<std::streamsize>(text.size()));
  // Cuts the buffer to the bytes actually read, so a short command is not followed by zero bytes.
  text.resize(static_cast<size_t>(in.gcount()));
  std::string why;
  // Applied before the file is removed, since the sender treats the removal as its answer and may
  // go on at once.
  const int rc = apply_gas_command(text, p_->model.get(), &why);
  // Taken either way: the tool checked it before writing, and a bad one must not come back.
  ::unlink(path.c_str());
  if (opts_.status_out) {
    if (rc == 0)
      std::fprintf(opts_.status_out, "zul_sim: gas command applied: hose %s, leak %.3f psi/s\n",
                   hose_mode_text(p_->model->scenario().hose), p_->model->scenario().hose_leak_psi_s);
    else
      std::fprintf(opts_.status_out, "zul_sim: gas command refused: %s\n", why.c_str());
    std::fflush(opts_.status_out);
  }
}

// Returns 2 when the text itself is refused, 1 when no instrument is running, the write fails or
// time runs out, and 0 once the file has been taken. The null model in the first call means the
// text is checked without changing anything.
int send_gas_command(const std::string& text, int timeout_ms, std::string* error) {
  if (apply_gas_command(text, nullptr, error) != 0) return 2;
  if (::access(zul::root_path(SIM_READY_FILE).c_str(), F_OK) != 0) {
    if (error) *error = "no simulated instrument runs under " + zul::root_dir() + " (start it with ./dorn run)";
    return 1;
  }
  const std::string path = zul::root_path(SIM_GAS_COMMAND_FILE);
  if (int rc = zul::write_file_atomic(path, text)) {
    if (error) *error = "cannot write " + path + ": " + std::strerror(rc);
    return 1;
  }
  // The simulator removes the file once it has applied it.
  const int64_t deadline = zul::mono_ms() + timeout_ms;
  while (::access(path.c_str(), F_OK) == 0) {
    // On a timeout the command is withdrawn, so an instrument that resumes later does not act on
    // something the operator was told had failed.
    if (zul::mono_ms() >= deadline) {
      ::unlink(path.c_str());
      if (error) *error = "the simulator did not take the command within " + std::to_string(timeout_ms) + " ms";
      return 1;
    }
    ::usleep(10000);  // a person's tool waiting for one file
  }
  return 0;
}

void sim_instrument::run(const std::atomic<bool>& stop) {
  while (!stop.load()) run_once(opts_.tick_ms);
}

// Can be called more than once, as when the destructor follows an explicit stop, and after a start
// that failed halfway, hence the null checks. The ready file goes first, so new commands are
// turned away before the simulators halt.
void sim_instrument::stop() {
  if (!p_) return;
  if (p_->ready) {
    ::unlink(zul::root_path(SIM_READY_FILE).c_str());
    p_->ready = false;
  }
  if (p_->adc) p_->adc->stop();
  if (p_->bank) p_->bank->stop();
}

}  // namespace zul_sim
