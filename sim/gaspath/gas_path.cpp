/*
 * Turns scenario text into checked parameters and steps a pressure model of hose, bag and cells
 * from them. Parsing and operator commands both validate their whole input before they change the
 * caller's object. Each step first derives the active pump, vent and flow conditions from the
 * valves, then updates hose, bag, vessel and cells in that order, because later parts read the
 * pressures the earlier ones have just set. Time comes in only as the caller's dt, so equal inputs
 * give equal results.
 */
#include "gas_path.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

namespace zul_sim {

namespace {

// Upper bound of one integration step: flow conditions are decided once per step, so a longer one
// would keep gas moving after the pressures have met.
constexpr double kMaxStepS = 0.05;
constexpr double kVentTauS = 0.3;      // an open vent equalises quickly
constexpr double kEqualiseTauS = 0.5;  // an open cell follows the volume it is open to
constexpr double kCellPumpTauS = 0.5;  // a module cell is a small volume
constexpr double kOpenAirPumpedPsig = -1.0;  // what the pump reaches through an open hose end
constexpr double kFlowMinDiffPsi = 0.05;     // gas flows by its own pressure only above this
constexpr double kBagFullPsig = 0.02;        // the slack bag at its capacity

// First-order lag of x toward target over dt with time constant tau.
double lag(double x, double target, double tau_s, double dt_s) {
  // Avoids a division by zero; without a time constant the value jumps to the target.
  if (tau_s <= 0) return target;
  // The exponential form cannot overshoot, however large dt is. With tau 3 s and dt 0.05 s it
  // covers about 1.65 % of the gap, so 0 moves to about -0.2 on the way to -12.
  return x + (target - x) * (1.0 - std::exp(-dt_s / tau_s));
}

using json = nlohmann::json;

// Reads an optional number key into out; false (with *error) when present but not a finite number.
bool take(const json& obj, const char* key, const std::string& where, double* out, std::string* error) {
  // An absent key keeps the value already in *out, which is how the defaults survive. A key
  // present as null is refused, since null is not a number.
  if (!obj.contains(key)) return true;
  const json& v = obj.at(key);
  if (!v.is_number() || !std::isfinite(v.get<double>())) {
    if (error) *error = where + "\"" + key + "\" is not a finite number";
    return false;
  }
  *out = v.get<double>();
  return true;
}

bool positive(double v, const char* key, const std::string& where, std::string* error) {
  if (v > 0) return true;
  if (error) *error = where + "\"" + key + "\" must be above 0";
  return false;
}

}  // namespace

bool hose_mode_from_text(const std::string& text, hose_mode* out) {
  // The comma expression stores the mode and returns true; on unknown text *out stays untouched.
  if (text == "vessel") return *out = hose_mode::vessel, true;
  if (text == "capped") return *out = hose_mode::capped, true;
  if (text == "open") return *out = hose_mode::open_air, true;
  return false;
}

const char* hose_mode_text(hose_mode m) {
  switch (m) {
    case hose_mode::vessel: return "vessel";
    case hose_mode::capped: return "capped";
    case hose_mode::open_air: return "open";
  }
  return "(invalid)";
}

int parse_gas_scenario(const std::string& json_text, gas_scenario* out, std::string* error) {
  // The false argument turns exceptions off: malformed text comes back as a discarded value,
  // tested next.
  const json j = json::parse(json_text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    if (error) *error = "scenario is not a JSON object";
    return 1;
  }
  // Filled locally and copied to *out only at the end, so a refused scenario leaves the caller's
  // object as it was.
  gas_scenario s;
  // Returns true for an absent section too, with *obj null; false means the key exists but is not
  // an object.
  auto section = [&](const char* name, const json** obj) {
    *obj = nullptr;
    if (!j.contains(name)) return true;
    if (!j.at(name).is_object()) {
      if (error) *error = std::string("\"") + name + "\" is not an object";
      return false;
    }
    *obj = &j.at(name);
    return true;
  };
  const json* o = nullptr;
  if (!section("vessel", &o)) return 1;
  if (o) {
    const std::string w = "vessel: ";
    // The volume must be above 0 because step_once divides by it when gas leaves or enters the
    // vessel. The bag capacity is checked below for the same reason, as bag_psig divides by it.
    if (!take(*o, "psig", w, &s.vessel_psig, error) || !take(*o, "volume_l", w, &s.vessel_volume_l, error) ||
        !take(*o, "hose_leak_psi_s", w, &s.hose_leak_psi_s, error) ||
        !take(*o, "flow_drop_psi", w, &s.flow_drop_psi, error) ||
        !positive(s.vessel_volume_l, "volume_l", w, error))
      return 1;
    if (o->contains("hose")) {
      const json& h = o->at("hose");
      if (!h.is_string() || !hose_mode_from_text(h.get<std::string>(), &s.hose)) {
        if (error) *error = w + "\"hose\" must be \"vessel\", \"capped\" or \"open\"";
        return 1;
      }
    }
  }
  if (!section("bag", &o)) return 1;
  if (o) {
    const std::string w = "bag: ";
    if (!take(*o, "capacity_l", w, &s.bag_capacity_l, error) || !take(*o, "start_l", w, &s.bag_start_l, error) ||
        !take(*o, "stiffness_psi_l", w, &s.bag_stiffness_psi_l, error) ||
        !positive(s.bag_capacity_l, "capacity_l", w, error))
      return 1;
    if (s.bag_start_l < 0) {
      if (error) *error = w + "\"start_l\" must not be negative";
      return 1;
    }
  }
  if (!section("pump", &o)) return 1;
  if (o) {
    const std::string w = "pump: ";
    if (!take(*o, "ultimate_psig", w, &s.pump_ultimate_psig, error) || !take(*o, "tau_s", w, &s.pump_tau_s, error) ||
        !take(*o, "rate_l_s", w, &s.pump_rate_l_s, error) ||
        !take(*o, "cell_psia", w, &s.cell_pumped_psia, error) || !positive(s.pump_tau_s, "tau_s", w, error) ||
        !positive(s.pump_rate_l_s, "rate_l_s", w, error))
      return 1;
  }
  if (j.contains("modules")) {
    const json& list = j.at("modules");
    if (!list.is_array()) {
      if (error) *error = "\"modules\" is not a list";
      return 1;
    }
    for (size_t i = 0; i < list.size(); ++i) {
      const json& m = list[i];
      const std::string w = "modules[" + std::to_string(i) + "]: ";
      if (!m.is_object() || !m.contains("slot") || !m.at("slot").is_number_integer()) {
        if (error) *error = w + "needs an integer \"slot\"";
        return 1;
      }
      const int slot = m.at("slot").get<int>();
      if (slot < 0 || slot >= static_cast<int>(GAS_SLOTS)) {
        if (error) *error = w + "slot out of range 0-11";
        return 1;
      }
      gas_module_t g;
      g.present = true;
      if (m.contains("type") && m.at("type").is_string()) g.type = m.at("type").get<std::string>();
      if (!take(m, "reading", w, &g.sample_reading, error)) return 1;
      // Must come after "reading" is taken and before the two optional keys. With "reading" 12 and
      // "dry_reading" 3, the cell starts at 12 and dries to 3.
      g.air_reading = g.sample_reading;  // without an air value the cell starts at the sample's
      g.dry_reading = g.sample_reading;
      if (!take(m, "air_reading", w, &g.air_reading, error) || !take(m, "dry_reading", w, &g.dry_reading, error) ||
          !take(m, "settle_s", w, &g.settle_s, error) || !take(m, "temp", w, &g.temp_c, error) ||
          !take(m, "cell_leak_psi_s", w, &g.cell_leak_psi_s, error) || !positive(g.settle_s, "settle_s", w, error))
        return 1;
      // Replaces the whole slot, so when a slot is listed twice the last entry wins and nothing of
      // the earlier one remains.
      s.modules[static_cast<unsigned>(slot)] = g;
    }
  }
  *out = s;
  return 0;
}

gas_path_model::gas_path_model(const gas_scenario& scenario)
    : sc_(scenario), vessel_psig_(scenario.vessel_psig), bag_l_(scenario.bag_start_l) {
  hose_psig_ = sc_.hose == hose_mode::vessel ? vessel_psig_ : 0.0;
  cell_psia_.fill(GAS_ONE_BAR_PSI);
  for (unsigned s = 0; s < GAS_SLOTS; ++s) reading_[s] = sc_.modules[s].present ? sc_.modules[s].air_reading : 0.0;
  // Overrides the start value set by the loop: this slot shows the hose as absolute pressure, so
  // 50 psig reads about 64.5.
  if (sc_.modules[GAS_VESSEL_SLOT].present) reading_[GAS_VESSEL_SLOT] = hose_psig_ + GAS_ONE_BAR_PSI;
}

double gas_path_model::bag_psig() const {
  if (bag_vacuum_psig_ < 0) return bag_vacuum_psig_;
  const double cap = sc_.bag_capacity_l;
  double p = kBagFullPsig * std::min(bag_l_, cap) / cap;
  if (bag_l_ > cap) p += sc_.bag_stiffness_psi_l * (bag_l_ - cap);
  return p;
}

double gas_path_model::cell_psia(unsigned slot) const {
  if (slot < GAS_BAYS) return cell_psia_[slot];
  if (slot == GAS_VESSEL_SLOT) return hose_psig_ + GAS_ONE_BAR_PSI;
  return GAS_ONE_BAR_PSI;
}

double gas_path_model::reading(unsigned slot) const { return slot < GAS_SLOTS ? reading_[slot] : 0.0; }

// Moves only the target; the reading of a bay follows with its settling time, and only while
// sample flows through it.
void gas_path_model::set_sample_reading(unsigned slot, double value) {
  if (slot < GAS_SLOTS) sc_.modules[slot].sample_reading = value;
}

void gas_path_model::move_hose(hose_mode m) {
  // Only leaving the vessel resets the hose to air. Between capped and open it keeps its pressure,
  // and the next steps carry it on from there.
  if (sc_.hose == hose_mode::vessel && m != hose_mode::vessel) hose_psig_ = 0.0;  // the operator's fresh hose
  sc_.hose = m;
  if (m == hose_mode::vessel) hose_psig_ = vessel_psig_;
}

int apply_gas_command(const std::string& text, gas_path_model* model, std::string* error) {
  // One checked line; hose tells whether mode or leak is the field that counts.
  struct change {
    bool hose;
    hose_mode mode;
    double leak;
  };
  std::vector<change> changes;
  size_t start = 0;
  unsigned n = 0;
  // The <= lets a last line without a newline through and also ends the loop: after a final
  // newline one empty line is read and skipped. Empty lines still count in n, so error messages
  // match the text.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    ++n;
    std::istringstream in(line);
    std::string key, value, extra;
    if (!(in >> key)) continue;
    const std::string where = "line " + std::to_string(n) + ": ";
    if (!(in >> value) || (in >> extra)) {
      if (error) *error = where + "expected one value after \"" + key + "\"";
      return 1;
    }
    if (key == "hose") {
      hose_mode m;
      if (!hose_mode_from_text(value, &m)) {
        if (error) *error = where + "the hose is \"vessel\", \"capped\" or \"open\"";
        return 1;
      }
      changes.push_back({true, m, 0.0});
    } else if (key == "hose_leak") {
      char* e = nullptr;
      const double v = std::strtod(value.c_str(), &e);
      // Refuses text without a number, trailing characters as in "0.5psi", and the "inf" and "nan"
      // that strtod accepts.
      if (e == value.c_str() || *e != '\0' || !std::isfinite(v) || v < 0) {
        if (error) *error = where + "hose_leak must be a finite number of psi/s, 0 or more";
        return 1;
      }
      changes.push_back({false, hose_mode::vessel, v});
    } else {
      if (error) *error = where + "unknown command \"" + key + "\"";
      return 1;
    }
  }
  if (model == nullptr) return 0;
  for (const change& c : changes) {
    if (c.hose)
      model->move_hose(c.mode);
    else
      model->set_hose_leak(c.leak);
  }
  return 0;
}

// A dt of 0.12 s runs as 0.05, 0.05 and 0.02. The 1e-9 limit drops rounding remains; a zero or
// negative dt changes nothing, not even the flow flags.
void gas_path_model::step(const valve_state& v, double dt_s) {
  while (dt_s > 1e-9) {
    const double dt = std::min(dt_s, kMaxStepS);
    step_once(v, dt);
    dt_s -= dt;
  }
}

void gas_path_model::step_once(const valve_state& v, double dt) {
  unsigned paths = v.bypass_sol ? 1 : 0;
  for (unsigned b = 0; b < GAS_BAYS; ++b) paths += (v.sa[b] && v.sb[b]) ? 1 : 0;
  open_paths_ = paths;
  const bool path = paths > 0;

  // The two pump-downs exclude each other through BAG_SOL, while bag_pump and pump_back may hold
  // together; the bag then still loses the pump rate only once.
  const bool hose_pump = v.pp && v.inlet_sol && path && !v.bag_sol;
  const bool bag_pump = v.pp && v.bag_sol && v.atm_sol && !v.inlet_sol && path;
  const bool pump_back = v.pp && v.bag_sol && v.cv_sol && v.pump_sol;
  const bool vent = v.bag_sol && v.atm_sol && !v.pp;
  // Gas moves from the hose into the bag by its own pressure.
  const bool flow = v.inlet_sol && v.bag_sol && path && !v.pp && hose_psig_ > bag_psig() + kFlowMinDiffPsi;

  // Hose (the vessel side of the inlet valve).
  switch (sc_.hose) {
    case hose_mode::vessel:
      break;  // follows the vessel, below
    case hose_mode::capped:
      if (hose_pump) {
        hose_psig_ = lag(hose_psig_, sc_.pump_ultimate_psig, sc_.pump_tau_s, dt);
      } else if (v.inlet_sol && v.bag_sol && path && !v.pp) {
        // Also runs below the flow threshold and with the bag above the hose, so the two pressures
        // meet from either side.
        hose_psig_ = lag(hose_psig_, bag_psig(), kEqualiseTauS, dt);  // the dead volume empties into the bag
      } else if (hose_psig_ < 0) {
        // The leak only fills a vacuum and stops at 0; pressure above 0 in a capped hose stays.
        hose_psig_ = std::min(0.0, hose_psig_ + sc_.hose_leak_psi_s * dt);
      }
      break;
    case hose_mode::open_air:
      hose_psig_ = lag(hose_psig_, hose_pump ? kOpenAirPumpedPsig : 0.0, hose_pump ? sc_.pump_tau_s : kVentTauS, dt);
      break;
  }

  // Bag.
  if (flow) {
    // One path over 0.05 s gives 0.05 * 1000 / 114000, about 0.00044 l; three paths give three
    // times that.
    const double litres = paths * dt * 1000.0 / GAS_BAG_MS_PER_LITRE;
    bag_l_ += litres;
    bag_vacuum_psig_ = 0;
    if (sc_.hose == hose_mode::vessel)
      vessel_psig_ -= GAS_ONE_BAR_PSI * litres / sc_.vessel_volume_l;  // the bag holds it at about 1 bar
  }
  if (bag_pump || pump_back) {
    // Content goes first and vacuum builds only from the step after the bag is empty. At 1 l/s, 10
    // l last about 10 s.
    if (bag_l_ > 0) {
      const double taken = std::min(bag_l_, sc_.pump_rate_l_s * dt);
      bag_l_ -= taken;
      if (pump_back && sc_.hose == hose_mode::vessel) vessel_psig_ += GAS_ONE_BAR_PSI * taken / sc_.vessel_volume_l;
    } else {
      bag_vacuum_psig_ = lag(bag_vacuum_psig_, sc_.pump_ultimate_psig, sc_.pump_tau_s, dt);
    }
  } else if (vent) {
    bag_vacuum_psig_ = lag(bag_vacuum_psig_, 0.0, kVentTauS, dt);
    // The lag only approaches 0, and bag_psig ignores the content while the value is negative, so
    // the last trace is cut off here.
    if (bag_vacuum_psig_ > -1e-4) bag_vacuum_psig_ = 0;
    if (bag_l_ > sc_.bag_capacity_l) bag_l_ = lag(bag_l_, sc_.bag_capacity_l, kVentTauS, dt);
  }

  // Has to follow the bag part, which may just have changed the vessel pressure. Two open paths at
  // the default drop put the hose 0.1 psi below the vessel.
  if (sc_.hose == hose_mode::vessel) hose_psig_ = vessel_psig_ - (flow ? sc_.flow_drop_psi * paths : 0.0);

  // Module cells and readings.
  const double bag_psia = GAS_ONE_BAR_PSI + bag_psig();
  for (unsigned b = 0; b < GAS_BAYS; ++b) {
    const bool open = v.sa[b] && v.sb[b];
    flowing_[b] = flow && open;
    double& cell = cell_psia_[b];
    // The first match wins, so pumping comes before any equalising. It needs only SB, whereas the
    // open branches need SA and SB.
    if (v.pp && v.sb[b] && (v.atm_sol || v.inlet_sol)) {
      cell = lag(cell, sc_.cell_pumped_psia, kCellPumpTauS, dt);
    } else if (flowing_[b]) {
      cell = bag_psia;
    } else if (open && v.bag_sol) {
      cell = lag(cell, bag_psia, kEqualiseTauS, dt);
    } else if (open && v.inlet_sol) {
      cell = lag(cell, GAS_ONE_BAR_PSI + hose_psig_, kEqualiseTauS, dt);
    } else if (!v.sa[b] && !v.sb[b] && cell < GAS_ONE_BAR_PSI) {
      cell = std::min(GAS_ONE_BAR_PSI, cell + sc_.modules[b].cell_leak_psi_s * dt);
    }

    const gas_module_t& m = sc_.modules[b];
    // An empty bay still has its cell pressure modelled above; only the reading needs a module.
    if (!m.present) continue;
    if (flowing_[b]) {
      reading_[b] = lag(reading_[b], m.sample_reading, m.settle_s, dt);
    } else if (v.pp && v.atm_sol && open) {
      reading_[b] = lag(reading_[b], m.dry_reading, m.settle_s, dt);
    }
  }
  // Follows the hose without a lag, and comes last so that it shows this step's pressure.
  if (sc_.modules[GAS_VESSEL_SLOT].present) reading_[GAS_VESSEL_SLOT] = hose_psig_ + GAS_ONE_BAR_PSI;
}

}  // namespace zul_sim
