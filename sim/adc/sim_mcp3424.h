// A simulated MCP3424 behind the industrial-I/O attribute folder.
//
// It keeps the nine attribute files the ADC service uses under ZUL_ROOT: the
// four raw attributes are FIFOs, so a read blocks for one conversion time of the
// written resolution and then delivers one reading, as the driver does; the scale
// and sampling-frequency attributes are plain files whose written values it
// adopts (and whose writes it can make fail). Readings are the channel inputs of
// sim_adc_inputs.h (true pressures) through each channel's own sensor model.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim_adc_inputs.h"

namespace sim_adc {

// The sensor on a channel as the hardware has it: a 4-20 mA pressure transmitter, linear
// between its two end points, read across a sense resistor. This is the instrument's
// truth, independent of the service's calibration file: a wrong calibration there reads
// as a wrong pressure.
struct transducer_t {
  double sense_ohms = 50.0;    // resistor the loop current flows through
  double psi_at_4ma = 0.0;     // pressure at 4 mA
  double psi_at_20ma = 145.0;  // pressure at 20 mA (the line goes on beyond both ends)
};
using transducers_t = std::array<transducer_t, CHANNELS>;

// The sensors of the instrument: on channel 1 the vessel's 0-145.04 psi (0-10 bar)
// transmitter, on channel 3 the bag's -12-0 psi one, on channels 0 and 2 spare inputs
// reading 0.2-1.0; all across 50 ohms. The service's built-in calibration matches them.
transducers_t default_transducers();
// Reads the "adc" part of a scenario:
//   {"adc": {"channels": [{"ch": 1, "sense_ohms": 50, "psi_at_4ma": 0, "psi_at_20ma": 145.04}]}}
// A channel not listed keeps its default. 0, or 1 with *error naming the fault.
int parse_transducers(const std::string& json_text, transducers_t* out, std::string* error);

// Loop current of a sensor at a pressure, amperes.
double loop_amps(const transducer_t& t, double psi);
// Counts the chip reports for one channel input at a resolution and gain.
int32_t counts_for_input(const transducer_t& t, const channel_input_t& in, unsigned res, unsigned gain);
// The text one read of a raw attribute delivers ("" for an empty read).
std::string raw_text_for(const transducer_t& t, const channel_input_t& in, unsigned res, unsigned gain);

struct options {
  std::string dir;                  // attribute folder; default: the board folder under ZUL_ROOT
  std::string inputs_path;          // inputs file; default: inputs::default_path()
  double time_scale = 1.0;          // conversion times are multiplied by this (tests speed it up)
  transducers_t sensors = default_transducers();  // what each channel's sensor does
  uint32_t attribute_poll_ms = 20;  // how often written attributes and write faults are looked at
};

class simulated_mcp3424 {
 public:
  // Longest wait of a channel's writer for the last reader's close before it serves the next.
  static constexpr int64_t READER_CLOSE_WAIT_MS = 50;
  explicit simulated_mcp3424(options opts = {});
  ~simulated_mcp3424();
  simulated_mcp3424(const simulated_mcp3424&) = delete;
  simulated_mcp3424& operator=(const simulated_mcp3424&) = delete;

  // Creates the attribute files (the chip's power-up state: 12 bit, x1) and starts
  // serving readings. 0, or errno of the step that failed.
  int start();
  // Stops serving and joins the threads; the files stay.
  void stop();

  // The attribute folder, with a trailing slash.
  const std::string& dir() const { return dir_; }
  // Resolution and channel gain as last written by the service.
  unsigned resolution() const;
  unsigned gain(unsigned ch) const;
  // Readings delivered on a channel so far.
  uint64_t conversions(unsigned ch) const;

 private:
  void serve_channel(unsigned ch);
  void watch_attributes();
  // Adopts written attribute values and applies the write faults of the inputs.
  void scan_attributes();
  void adopt_rate();
  void adopt_scale(unsigned ch);
  bool wait_for_us(int64_t us);
  void release_blocked_writer(unsigned ch);

  options opts_;
  std::string dir_;
  std::unique_ptr<inputs> inputs_;
  int notify_fd_ = -1;  // inotify on the attribute folder: written attributes, in order

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool running_ = false;
  unsigned res_ = 0;
  unsigned gain_[CHANNELS] = {0, 0, 0, 0};
  bool rate_refused_ = false;
  bool scale_refused_[CHANNELS] = {false, false, false, false};
  std::atomic<uint64_t> conversions_[CHANNELS];
  std::atomic<bool> serving_[CHANNELS];

  std::vector<std::thread> threads_;
};

}  // namespace sim_adc
