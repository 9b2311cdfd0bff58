// Connects the gas-path model to the simulated instrument.
//
// Each pass reads the controller's valve and pump lines from the simulated GPIO
// state, advances the model by the time since the previous pass and writes what
// the sensors see: the vessel side on converter channel 1, the bag on channel 3
// (both gauge psi), and each module's reading, cell pressure and temperature into
// the simulated modules' live inputs.
#pragma once

#include <cstdint>
#include <string>

#include "gas_path.h"

namespace zul {
namespace gpio_sim {
class state;
}
}  // namespace zul
namespace sim_adc {
class inputs;
}

namespace zul_sim {

class sim_module_inputs;

inline constexpr unsigned GAS_ADC_VESSEL_CHANNEL = 1;
inline constexpr unsigned GAS_ADC_BAG_CHANNEL = 3;

// The controller's lines as the model needs them. A line counts as energised only
// while a process holds it and its level is high (what the controller's "on" gives),
// so a line nobody holds is a closed valve, as on a powered-down board.
valve_state read_valves(const zul::gpio_sim::state& gpio);

// One-line summary of the lines and pressures ("PP=1 INLET=1 BAG=0 ... bag 1.20 l").
std::string status_line(const valve_state& v, const gas_path_model& m);

class gas_path_driver {
 public:
  // Any of the outputs may be null (not driven). The objects must outlive the driver.
  gas_path_driver(gas_path_model& model, const zul::gpio_sim::state* gpio, sim_adc::inputs* adc,
                  sim_module_inputs* modules);

  // One pass at monotonic time now_ms: the first pass only writes the outputs; later
  // passes step the model by the time since the previous one (at most 1 s, so a
  // stopped process does not replay a long pause).
  void tick(int64_t now_ms);
  // The lines as read by the last pass.
  const valve_state& valves() const { return valves_; }
  // Writes the model's current values to the outputs.
  void publish();

 private:
  gas_path_model& model_;
  const zul::gpio_sim::state* gpio_;
  sim_adc::inputs* adc_;
  sim_module_inputs* modules_;
  valve_state valves_;
  int64_t last_ms_ = -1;
};

}  // namespace zul_sim
