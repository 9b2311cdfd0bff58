// What the simulated MCP3424 measures: a small shared file of per-channel inputs.
//
// Any process (the gas-path model, a test, the sim tool) opens the same file and
// sets each channel's pressure or voltage and its faults; the simulated converter
// reads it at every conversion. The file is mapped; a sequence word makes every
// snapshot consistent, so readers never see half of a change.
//
// Pressures are the true pressures at the channels' sensors, in psi; the converter
// turns them into counts through each sensor's own model (sim_mcp3424.h), never
// through the service's calibration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace sim_adc {

// Board-form path of the inputs file; resolved through ZUL_ROOT.
inline constexpr const char* INPUTS_FILE = "/run/zul_sim/adc_inputs";

inline constexpr unsigned CHANNELS = 4;
inline constexpr uint32_t INPUTS_MAGIC = 0x5a414449;  // "IDAZ"
inline constexpr uint32_t INPUTS_VERSION = 1;

// How a channel's value is meant.
enum input_kind : uint32_t {
  INPUT_PSI = 0,    // value is the channel's pressure in psi
  INPUT_VOLTS = 1,  // value is the voltage at the converter input
};

// What a read of the channel's raw attribute delivers instead of a reading.
enum raw_fault : uint32_t {
  RAW_OK = 0,
  RAW_GARBAGE = 1,   // text without digits
  RAW_EMPTY = 2,     // nothing at all
  RAW_OVERFLOW = 3,  // a number beyond 32 bits
};

struct channel_input_t {
  uint32_t kind;                // input_kind
  uint32_t fault;               // raw_fault
  double value;                 // psi or volts, as kind says
  uint32_t refuse_scale_write;  // 1: writes to the channel's scale attribute fail
  uint32_t reserved;
};

struct inputs_area_t {
  uint32_t magic;
  uint32_t version;
  uint32_t seq;                // odd while a writer changes the area
  uint32_t refuse_rate_write;  // 1: writes to the sampling-frequency attribute fail
  channel_input_t ch[CHANNELS];
};

static_assert(sizeof(channel_input_t) == 24 && offsetof(channel_input_t, value) == 8, "channel input layout");
static_assert(sizeof(inputs_area_t) == 112 && offsetof(inputs_area_t, ch) == 16, "inputs area layout");
static_assert(std::is_trivially_copyable<inputs_area_t>::value, "copied byte for byte");

// The inputs file as one process sees it.
class inputs {
 public:
  // Maps the file at path (default: INPUTS_FILE under ZUL_ROOT), creating it with every
  // channel at 0 psi and no faults when absent. status() tells the outcome.
  explicit inputs(const std::string& path = default_path());
  ~inputs();
  inputs(const inputs&) = delete;
  inputs& operator=(const inputs&) = delete;

  // 0 when mapped, else errno (EINVAL for a file that is not an inputs file).
  int status() const { return status_; }
  // The resolved default path.
  static std::string default_path();

  // Sets a channel's pressure in psi. Returns false for a channel above 3 or an unmapped area.
  bool set_psi(unsigned ch, double psi);
  // Sets a channel's input voltage.
  bool set_volts(unsigned ch, double volts);
  // Sets what the channel's raw attribute delivers.
  bool set_raw_fault(unsigned ch, raw_fault fault);
  // Makes writes to a channel's scale attribute fail (or succeed again).
  bool set_refuse_scale_write(unsigned ch, bool refuse);
  // Makes writes to the sampling-frequency attribute fail (or succeed again).
  bool set_refuse_rate_write(bool refuse);

  // A consistent copy of the whole area (all zero when unmapped).
  inputs_area_t snapshot() const;

 private:
  template <class F>
  bool change(F&& f);

  inputs_area_t* area_ = nullptr;
  int status_ = 0;
};

}  // namespace sim_adc
