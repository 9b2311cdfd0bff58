// The measuring object of zul_adc: the four channels of the MCP3424 converter,
// read through the kernel's industrial-I/O attribute files, turned into volts,
// loop current and pressure, kept as running statistics and published in
// "/zul_adc_shm" (server side of ZUL_ADC_PARENT).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "adc_common.h"
#include "change_recorder.h"
#include "data_t.h"
#include "zul_adc_parent.h"

// What tests and the program may change about an MCP3424 before it is built.
struct mcp3424_hooks {
  // Waits between tries of a refused sampling-frequency write (default: a real sleep).
  std::function<void(uint32_t ms)> sleep_ms;
  // Time between those tries.
  uint32_t retry_wait_ms = 1000;
  // Attribute folder with a trailing slash; empty: the board folder under ZUL_ROOT.
  std::string dir;
};

class MCP3424 : public ZUL_ADC_PARENT {
 public:
  // Statistics of a channel, in the order of chan_stats.
  enum stat_index : unsigned { STAT_COUNTS = 0, STAT_VOLTS = 1, STAT_AMPS = 2, STAT_PSI = 3 };
  // Tries of a sampling-frequency write before it is given up.
  static constexpr int RATE_WRITE_TRIES = 5;
  // How long a channel's readings may keep failing before its record is marked not valid.
  static constexpr int64_t READ_FAILURE_GRACE_MS = 1000;

  // Attaches as server (client false) or client, builds the statistics, applies the
  // loaded resolution and gains; the outcome is in status (0 = ready).
  explicit MCP3424(bool client, mcp3424_hooks hooks = {});
  // Destroys the statistics.
  ~MCP3424();

  // One reading of channel ch (0..3) through conversion, statistics and publication; 0 or a code.
  int read_chan(unsigned char ch);
  // Converts one reading of ch given in counts; 0 or a code.
  int calc(unsigned char ch, int counts);
  // Feeds the statistics, applies the correction polynomial, checks the limit, publishes.
  int update_chan_data(unsigned char ch, int counts, double volts, double amps, double pressure, bool valid);
  // Copies the statistics' published heads into ch's record and into the shared area.
  int refresh_local_data(int ch);
  // Restarts the rolling statistics of ch at its next sample.
  int reset_chan_data(unsigned char ch);
  // Copies each coefficient of given that differs into local; true when any differed.
  bool check_update_poly(ADC_COMMON::poly_t* local, ADC_COMMON::poly_t* given);
  // Sets the rolling-average count of ch's psi statistic.
  int update_psi_avg_count(unsigned count, unsigned char ch);
  // Sets the rolling-average band of ch's psi statistic.
  int update_psi_avg_band(double band, unsigned char ch);
  // Writes ch's scale attribute for the current resolution and ch's gain.
  int update_chan_gain(unsigned char ch);
  // Applies a received channel configuration; publishes it when anything changed.
  int update_chan_cfg(ADC_COMMON::ZUL_ADC_CHAN_CFG* cfg, unsigned char ch);
  // Writes the sampling frequency of res and, once accepted, takes it as the resolution.
  int update_adc_resolution(ADC_COMMON::MCP_RESOLUTION res);
  // Writes one attribute (size is the caller's buffer size; the text goes up to its terminator).
  int write_adc_file(std::string path, const char* text, int size);
  // As above, for a string.
  int write_adc_file(std::string path, std::string text, int size);
  // Reads at most size - 1 bytes of one attribute into buf, terminated; *n = bytes read.
  int read_adc_file(std::string path, char* buf, int size, int* n);

  // True when pid is a live process other than this one, above 1, named "zul_ctrl".
  static bool is_live_controller(pid_t pid);

  // Path of channel ch's raw attribute, ch's scale attribute, and the sampling-frequency attribute.
  std::string raw_path(unsigned ch) const;
  std::string scale_path(unsigned ch) const;
  std::string rate_path() const;

  // counts, volts, amps, psi per channel.
  data_t chan_stats[ADC_COMMON::ADC_CHAN_COUNT][4];
  // The main loop's sleep between passes, microseconds; 1000 until a resolution was applied.
  uint32_t sample_period_us = 1000;
  // Loop sleep by resolution, microseconds.
  uint32_t period_by_resolution[4] = {250000, 250000, 100000, 0};
  // Consecutive low-signal readings per channel.
  uint8_t low_count[ADC_COMMON::ADC_CHAN_COUNT] = {0, 0, 0, 0};

 private:
  // Reads an attribute without recording; *line is the call site of a failure.
  int read_attr(const std::string& path, char* buf, int size, int* n, int* line);
  // Records a reading failure of ch only when it differs from the channel's last one.
  void note_read_fault(unsigned ch, int line, int code);
  // After a failed reading: once ch has failed for longer than READ_FAILURE_GRACE_MS,
  // clears its valid byte and publishes it; statistics stay.
  void mark_invalid(unsigned ch);
  // Sends SIGUSR2 to the controller published in the area, if it is one.
  void signal_controller();
  // Records a channel out of range; true when ch is one.
  static bool bad_channel(unsigned ch);

  mcp3424_hooks hooks_;
  std::string dir_;
  int last_read_fault_[ADC_COMMON::ADC_CHAN_COUNT] = {0, 0, 0, 0};  // call site of the last failure, 0 none
  int64_t last_read_fault_ms_[ADC_COMMON::ADC_CHAN_COUNT] = {0, 0, 0, 0};  // when it was recorded
  bool failing_[ADC_COMMON::ADC_CHAN_COUNT] = {false, false, false, false};  // readings failing since...
  int64_t failing_since_ms_[ADC_COMMON::ADC_CHAN_COUNT] = {0, 0, 0, 0};     // ...the first failure (mono ms)
  change_recorder refused_signal_;  // a published client that is not a live controller, by pid
};
