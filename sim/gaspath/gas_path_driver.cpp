/*
 * Turns GPIO line levels into valve states, steps the gas model with them and copies the results
 * to the sensor inputs. tick() runs these in that order, so the published values already reflect
 * the lines just read. The driver keeps only the last valve states and the last time; pressures
 * and volumes live in the model.
 */
#include "gas_path_driver.h"

#include <cstdio>
#include <optional>

#include "ctrl_gpio.h"
#include "gpio_sim.h"
#include "sim_adc_inputs.h"
#include "sim_module_inputs.h"

namespace zul_sim {

namespace {

constexpr int64_t kMaxPassMs = 1000;

const gpio_def_t* find_def(const std::string& name) {
  for (const gpio_def_t& d : gpio_defs)
    if (d.name == name) return &d;
  return nullptr;
}

// A name missing from gpio_defs reads as off, with no error, so a misspelt line looks like a
// closed valve.
bool energised(const zul::gpio_sim::state& gpio, const std::string& name) {
  const gpio_def_t* d = find_def(name);
  if (d == nullptr) return false;
  const std::optional<zul::gpio_sim::line_info> li = gpio.line(d->chip, d->line);
  if (!li || !li->held) return false;
  // The controller drives an active-low line with the inverted value through an
  // active-low request, so "on" is a high level on every line of its table.
  return li->level == 1;
}

}  // namespace

valve_state read_valves(const zul::gpio_sim::state& gpio) {
  valve_state v;
  v.pp = energised(gpio, "PP");
  v.pump_sol = energised(gpio, "PUMP_SOL");
  v.cv_sol = energised(gpio, "CV_SOL");
  v.atm_sol = energised(gpio, "ATM_SOL");
  v.inlet_sol = energised(gpio, "INLET_SOL");
  v.bypass_sol = energised(gpio, "BYPASS_SOL");
  v.bag_sol = energised(gpio, "BAG_SOL");
  for (unsigned b = 0; b < GAS_BAYS; ++b) {
    // Bay b carries the lines named with its number counted from 1.
    v.sa[b] = energised(gpio, "SA" + std::to_string(b + 1));
    v.sb[b] = energised(gpio, "SB" + std::to_string(b + 1));
  }
  return v;
}

std::string status_line(const valve_state& v, const gas_path_model& m) {
  std::string bays;
  // 'O' is a bay with both valves open, 'h' one of the two, '.' neither: SA1, SB1 and SA5 on give
  // "O...h....".
  for (unsigned b = 0; b < GAS_BAYS; ++b) bays += (v.sa[b] && v.sb[b]) ? 'O' : (v.sa[b] || v.sb[b]) ? 'h' : '.';
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "PP=%d INLET=%d BAG=%d ATM=%d BYP=%d CV=%d PUMP=%d bays[%s] vessel %.2f hose %.2f bag %.2f psig %.2f l",
                v.pp, v.inlet_sol, v.bag_sol, v.atm_sol, v.bypass_sol, v.cv_sol, v.pump_sol, bays.c_str(),
                m.vessel_psig(), m.hose_psig(), m.bag_psig(), m.bag_litres());
  return buf;
}

gas_path_driver::gas_path_driver(gas_path_model& model, const zul::gpio_sim::state* gpio, sim_adc::inputs* adc,
                                 sim_module_inputs* modules)
    : model_(model), gpio_(gpio), adc_(adc), modules_(modules) {}

void gas_path_driver::tick(int64_t now_ms) {
  if (gpio_ != nullptr) valves_ = read_valves(*gpio_);
  // The initial -1 marks that no pass has run, so now_ms must not be negative.
  if (last_ms_ >= 0 && now_ms > last_ms_) {
    const int64_t dt = now_ms - last_ms_ > kMaxPassMs ? kMaxPassMs : now_ms - last_ms_;
    model_.step(valves_, static_cast<double>(dt) / 1000.0);
  }
  // Stored even after a capped pass, so the excess is dropped: a 600000 ms gap steps 1.0 s and the
  // next pass counts from now.
  last_ms_ = now_ms;
  publish();
}

void gas_path_driver::publish() {
  if (adc_ != nullptr) {
    // The hose pressure, not the vessel's, so a capped hose shows its own vacuum.
    adc_->set_psi(GAS_ADC_VESSEL_CHANNEL, model_.hose_psig());
    adc_->set_psi(GAS_ADC_BAG_CHANNEL, model_.bag_psig());
  }
  if (modules_ != nullptr && modules_->is_open()) {
    for (unsigned s = 0; s < GAS_SLOTS; ++s) {
      const gas_module_t& g = model_.scenario().modules[s];
      if (!g.present) continue;
      modules_->set_readings(s, model_.reading(s), model_.cell_psia(s), g.temp_c);
    }
  }
}

}  // namespace zul_sim
