// The gas path of the simulated instrument: vessel, hose, bag and module cells.
//
// A small lumped model. The pressures and each module's reading follow the
// valve and pump lines with first-order lags or at fixed rates; nothing here
// reads a clock, a file or a line, so tests step it by hand. The topology is an
// assumption of this simulator: the hose meets a manifold through INLET_SOL; the
// manifold joins the bag side through the bypass (BYPASS_SOL) or through a
// module bay (its SA and SB both open); BAG_SOL opens the bag; the pump (PP)
// draws on the bag side and exhausts through ATM_SOL to the air or through
// CV_SOL and PUMP_SOL back into the vessel.
//
// | rule          | when                                         | effect                                   |
// |---------------|----------------------------------------------|------------------------------------------|
// | hose pump-down| PP, INLET_SOL, a path, BAG_SOL shut          | capped hose -> pump's ultimate vacuum    |
// | hose at rest  | otherwise                                    | capped hose rises by its leak (up to 0)  |
// | on the vessel | hose mode "vessel"                           | hose = vessel pressure (less flow drop)  |
// | sample flow   | INLET_SOL, BAG_SOL, a path, pump off         | bag gains 1 l per 114 s per open path    |
// | bag pump-down | PP, BAG_SOL, ATM_SOL, INLET_SOL shut, a path | bag loses pump rate; empty -> vacuum     |
// | pump-back     | PP, BAG_SOL, CV_SOL, PUMP_SOL                | bag loses pump rate into the vessel      |
// | bag vent      | BAG_SOL, ATM_SOL, pump off                   | bag pressure -> 0, overfill escapes      |
// | cell pump-down| PP, the bay's SB, ATM_SOL or INLET_SOL       | cell -> pumped pressure (psia)           |
// | cell flushed  | sample flow through the bay                  | cell = bag pressure; reading -> sample   |
// | drying        | PP, ATM_SOL, the bay's SA and SB             | reading -> dry value                     |
// | cell sealed   | SA and SB shut                               | cell rises by its leak up to the air     |
// | operator      | a gas command "hose capped"                  | off the vessel: the hose holds air (0)   |
//
// Assumptions of this simulator, not of the instrument: the topology above, the pump
// exhausting into the vessel through CV_SOL and PUMP_SOL (pump-back raises the vessel
// by the returned gas at about one bar), a hose evacuated only while capped (on the
// open vessel it follows the vessel), and the operator's hose moves, which arrive as
// gas commands (apply_gas_command) because the real instrument never sees them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zul_sim {

inline constexpr unsigned GAS_BAYS = 9;    // module bays 0-8 with the SA and SB solenoids
inline constexpr unsigned GAS_SLOTS = 12;  // module slots; slot 9 measures the vessel side
inline constexpr unsigned GAS_VESSEL_SLOT = 9;
inline constexpr double GAS_ONE_BAR_PSI = 14.50377;      // the controller's gauge-to-absolute offset
inline constexpr double GAS_BAG_MS_PER_LITRE = 114000.0; // one open path fills one litre in 114 s

// What the lines say: true = energised (valve open, pump running).
struct valve_state {
  bool pp = false;
  bool pump_sol = false;
  bool cv_sol = false;
  bool atm_sol = false;
  bool inlet_sol = false;
  bool bypass_sol = false;
  bool bag_sol = false;
  std::array<bool, GAS_BAYS> sa{};
  std::array<bool, GAS_BAYS> sb{};
};

// Where the sample hose ends.
enum class hose_mode {
  vessel,    // on the vessel's fitting with its valve open
  capped,    // on a closed fitting: a dead volume that the pump can empty
  open_air,  // not connected: the pump cannot pull it below about -1 psig
};

// "vessel", "capped", "open" to a mode; false when unknown.
bool hose_mode_from_text(const std::string& text, hose_mode* out);
// The text of a mode.
const char* hose_mode_text(hose_mode m);

// The gas behaviour of one module slot.
struct gas_module_t {
  bool present = false;
  std::string type;           // "H2O", "SF6", "SO2", "PSI", "O2"
  double sample_reading = 0;  // reading the cell settles to in sample gas (module's unit)
  double air_reading = 0;     // reading at start (the cell holds air)
  double dry_reading = 0;     // reading the cell dries to while pumped with air
  double settle_s = 2.0;      // time constant of the reading, s
  double temp_c = 22.0;       // temperature reported with the readings
  double cell_leak_psi_s = 0; // rise of a sealed, pumped cell, psi/s
};

// The parameters of one scenario.
struct gas_scenario {
  double vessel_psig = 50.0;          // gauge pressure of the compartment
  double vessel_volume_l = 500.0;     // its gas volume at that pressure, litres
  hose_mode hose = hose_mode::vessel;
  double hose_leak_psi_s = 0.0;       // rise of a capped, evacuated hose, psi/s
  double flow_drop_psi = 0.05;        // vessel-side drop per open path while gas flows
  double bag_capacity_l = 10.0;       // what the bag takes before it stretches
  double bag_start_l = 0.0;           // content at start, litres
  double bag_stiffness_psi_l = 5.0;   // pressure rise per litre beyond the capacity
  double pump_ultimate_psig = -12.0;  // best vacuum of the pump
  double pump_tau_s = 3.0;            // time constant of pumping a closed volume
  double pump_rate_l_s = 1.0;         // litres per second the pump takes from the bag
  double cell_pumped_psia = 2.5;      // absolute pressure of a pumped module cell
  std::array<gas_module_t, GAS_SLOTS> modules{};
};

// Reads the gas part of a scenario JSON text: "vessel" {"psig", "volume_l", "hose",
// "hose_leak_psi_s"}, "bag" {"capacity_l", "start_l", "stiffness_psi_l"}, "pump"
// {"ultimate_psig", "tau_s", "rate_l_s"}, and per entry of "modules" (by "slot")
// "type", "reading" (the sample value), "air_reading", "dry_reading", "settle_s",
// "temp", "cell_leak_psi_s". Absent keys keep their defaults; a present key of the
// wrong kind or out of range is refused. 0, or 1 with *error naming the key.
int parse_gas_scenario(const std::string& json_text, gas_scenario* out, std::string* error);


// The model. Pressures in psig unless the name says psia; volumes in litres.
class gas_path_model {
 public:
  explicit gas_path_model(const gas_scenario& scenario);

  // Advances the model by dt_s seconds with the lines as given (dt is split into
  // steps of at most 50 ms so a long pause does not overshoot).
  void step(const valve_state& v, double dt_s);

  double vessel_psig() const { return vessel_psig_; }
  double hose_psig() const { return hose_psig_; }
  double bag_psig() const;
  double bag_litres() const { return bag_l_; }
  // Absolute pressure of a bay's cell; the vessel side for slot 9; the air for others.
  double cell_psia(unsigned slot) const;
  // Current reading of a slot's module (its own unit); 0 for an empty slot.
  double reading(unsigned slot) const;
  // True while sample gas flowed through the bay in the last step.
  bool flowing(unsigned bay) const { return bay < GAS_BAYS && flowing_[bay]; }
  // Open flow paths in the last step (bays with SA and SB open, plus the bypass).
  unsigned open_paths() const { return open_paths_; }
  const gas_scenario& scenario() const { return sc_; }

  // Changes made while running (a leak switched on, the hose moved, the vessel refilled).
  void set_hose(hose_mode m) { sc_.hose = m; }
  void set_hose_leak(double psi_s) { sc_.hose_leak_psi_s = psi_s; }
  void set_vessel_psig(double psig) { vessel_psig_ = psig; }
  void set_bag_litres(double litres) { bag_l_ = litres < 0 ? 0 : litres; bag_vacuum_psig_ = 0; }
  // Sets the sample value a slot's reading settles to.
  void set_sample_reading(unsigned slot, double value);
  // The operator moves the hose: taken off the open vessel it holds air (0 psig); put
  // on the vessel it takes the vessel's pressure at once.
  void move_hose(hose_mode m);

 private:
  void step_once(const valve_state& v, double dt_s);

  gas_scenario sc_;
  double vessel_psig_;
  double hose_psig_;
  double bag_l_;
  double bag_vacuum_psig_ = 0;  // below 0 only while the emptied bag is pumped
  std::array<double, GAS_BAYS> cell_psia_{};
  std::array<double, GAS_SLOTS> reading_{};
  std::array<bool, GAS_BAYS> flowing_{};
  unsigned open_paths_ = 0;
};

// What the operator does while the instrument runs, one command a line:
//   hose vessel|capped|open     the hose moved (move_hose)
//   hose_leak PSI_S             the capped hose's leak from now on (finite, 0 or more)
// Empty lines are skipped. Every line is checked before any is applied: 0, or 1 with
// *error naming the line (the model is then unchanged). A null model only checks.
int apply_gas_command(const std::string& text, gas_path_model* model, std::string* error);

}  // namespace zul_sim
