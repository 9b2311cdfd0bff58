// A simulated MCP3424 behind the industrial-I/O attribute folder.
//
// It keeps the nine attribute files the ADC service uses under ZUL_ROOT: the
// four raw attributes are FIFOs, so a read blocks for one conversion time of the
// written resolution and then delivers one reading, as the driver does; the scale
// and sampling-frequency attributes are plain files whose written values it
// adopts (and whose writes it can make fail). Readings are the channel inputs of
// sim_adc_inputs.h, run backwards through the channel's configured conversion.
#pragma once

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

// What the converter needs of a channel's configuration to run the chain backwards.
struct channel_calib_t {
  double res_val = 1.0;                       // sense resistor, ohms
  double adc_to_pres[4] = {0.0, 1.0, 0.0, 0.0};  // amps -> pressure, a0..a3
  double coefs[4] = {0.0, 1.0, 0.0, 0.0};        // pressure -> psi, a0..a3
};

// Fills the four channels' calibrations; false keeps the previous ones.
using calib_source = std::function<bool(channel_calib_t out[CHANNELS])>;

// The calibration the ADC service uses: its configuration file, else its default
// file, else its built-in configuration (re-read when the file changes).
calib_source service_calib_source();

// Counts the chip reports for one channel input at a resolution and gain.
int32_t counts_for_input(const channel_calib_t& cal, const channel_input_t& in, unsigned res, unsigned gain);

// The text one read of a raw attribute delivers ("" for an empty read).
std::string raw_text_for(const channel_calib_t& cal, const channel_input_t& in, unsigned res, unsigned gain);

struct options {
  std::string dir;                  // attribute folder; default: the board folder under ZUL_ROOT
  std::string inputs_path;          // inputs file; default: inputs::default_path()
  double time_scale = 1.0;          // conversion times are multiplied by this (tests speed it up)
  calib_source calib;               // default: service_calib_source()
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
  channel_calib_t calib_[CHANNELS];
  std::atomic<uint64_t> conversions_[CHANNELS];
  std::atomic<bool> serving_[CHANNELS];

  std::vector<std::thread> threads_;
};

}  // namespace sim_adc
