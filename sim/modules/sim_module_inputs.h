// Live inputs of the simulated gas modules, settable from any process.
//
// A small file mapped by the module simulator and by whoever drives it (the
// gas-path model, tests, a tool): per slot it may override the scenario's
// readings, plug or unplug the module, and queue faults for the next replies.
// The file has a fixed layout, the same on the 32-bit board and a 64-bit host.
//
// Writers of the values take a per-slot sequence word (odd while writing), so
// readers always see one consistent set; fault counters are single atomic words
// that the simulator counts down as it uses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zul_sim {

// Board-style path of the inputs file, resolved with zul::root_path.
inline constexpr const char* SIM_MODULE_INPUTS_FILE = "/run/zul_sim/module_inputs";
inline constexpr unsigned SIM_MODULE_SLOTS = 12;
inline constexpr uint32_t SIM_MODULE_INPUTS_MAGIC = 0x5a4d4931;  // "ZMI1"

// Which values of a slot override the scenario.
enum sim_input_flags : uint32_t {
  SIM_IN_READING = 1u << 0,  // the module's main reading (its own unit)
  SIM_IN_PSI = 1u << 1,      // its pressure reading, psi
  SIM_IN_TEMP = 1u << 2,     // its temperature, degrees C
  SIM_IN_RAW = 1u << 3,      // its raw sensor value (RH, SF6 raw, O2 raw)
  SIM_IN_PLUG = 1u << 4,     // `plugged` decides whether the module answers
};

// One slot's inputs (80 bytes).
struct sim_module_input_t {
  uint32_t seq;           // even when stable, odd while a writer changes the values
  uint32_t flags;         // sim_input_flags in force
  double reading;         // main reading: frost point C (H2O), SF6 %vol, SO2 ppm, psi (PSI), O2 %
  double psi;             // pressure reading, psi
  double temp;            // temperature, degrees C
  double raw;             // raw sensor value
  uint32_t plugged;       // 1 answers, 0 silent (with SIM_IN_PLUG)
  uint32_t late_ms;       // delay of a late reply, ms
  uint32_t late_count;    // replies still to send late
  uint32_t garble_count;  // replies still to replace by noise without digits
  uint32_t split_count;   // replies still to send in two writes
  uint32_t split_gap_ms;  // gap between the two writes, ms (0: 20 ms)
  uint32_t extra_count;   // replies still to follow by an unasked extra line
  uint32_t extra_gap_ms;  // when that line follows the reply, ms (0: 5 ms)
  uint32_t spare[2];
};
static_assert(sizeof(sim_module_input_t) == 80, "slot inputs are 80 bytes");
static_assert(offsetof(sim_module_input_t, reading) == 8 && offsetof(sim_module_input_t, plugged) == 40 &&
                  offsetof(sim_module_input_t, extra_count) == 64,
              "slot inputs layout");

// The whole file (976 bytes).
struct sim_module_inputs_t {
  uint32_t magic;    // SIM_MODULE_INPUTS_MAGIC once initialised
  uint32_t version;  // 1
  uint32_t spare[2];
  sim_module_input_t slot[SIM_MODULE_SLOTS];
};
static_assert(sizeof(sim_module_inputs_t) == 16 + 12 * 80, "inputs file size");

// A consistent copy of one slot's values.
struct sim_input_snapshot {
  uint32_t flags = 0;
  double reading = 0, psi = 0, temp = 0, raw = 0;
  bool plugged = true;
};

// Faults that can be queued for a slot's next replies.
enum class sim_fault { late, garble, split, extra_line };

// A mapping of the inputs file. Any number of processes may map it.
class sim_module_inputs {
 public:
  sim_module_inputs() = default;
  ~sim_module_inputs();
  sim_module_inputs(const sim_module_inputs&) = delete;
  sim_module_inputs& operator=(const sim_module_inputs&) = delete;

  // Maps the file at path (default: the resolved SIM_MODULE_INPUTS_FILE),
  // creating it zeroed when create is true. 0 or an errno value.
  int open(const std::string& path = "", bool create = true);
  bool is_open() const { return area_ != nullptr; }

  // Overrides one value of a slot (flag: one of SIM_IN_READING..SIM_IN_RAW).
  void set_value(unsigned slot, sim_input_flags flag, double value);
  // Main reading, pressure and temperature of a slot in one consistent update.
  void set_readings(unsigned slot, double reading, double psi, double temp);
  // Plugs the slot's module in (true) or pulls it out (false).
  void set_plugged(unsigned slot, bool plugged);
  // Drops every override of a slot (values and plug state) and its pending faults.
  void clear(unsigned slot);
  // Queues count faults of one kind for the slot's next replies; for late, param
  // is the delay in ms (0: 700, past the controller's 500 ms time-out); for split,
  // the gap between the two writes in ms (0: 20); for extra_line, how long after
  // the reply the extra line is written, as a write of its own (0: 5).
  void add_fault(unsigned slot, sim_fault kind, unsigned count, unsigned param = 0);

  // A consistent copy of a slot's values.
  sim_input_snapshot snapshot(unsigned slot) const;
  // Faults of a kind still pending for a slot.
  unsigned pending(unsigned slot, sim_fault kind) const;
  // Takes one pending fault of a kind: true (and *param set) when one was pending.
  bool take_fault(unsigned slot, sim_fault kind, unsigned* param);

 private:
  sim_module_input_t* slot_ptr(unsigned slot) const;

  sim_module_inputs_t* area_ = nullptr;
};

}  // namespace zul_sim
