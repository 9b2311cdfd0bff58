#include "mcp3424.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mcp3424_conv.h"
#include "tav_err.h"
#include "zul_clock.h"
#include "zul_paths.h"

using namespace ADC_COMMON;

namespace {

constexpr const char* SRC = "mcp3424";

// Call sites of our own records (not numbered elsewhere).
constexpr int LINE_BAD_RESOLUTION = 390;  // a resolution above 18 bit refused
constexpr int LINE_BAD_CHAN_CFG = 340;    // a channel configuration with an impossible value refused
constexpr int LINE_BAD_AVG_BAND = 330;    // a band that is not a finite number refused
constexpr int LINE_SIGNAL_REFUSED = 232;  // the published client is not a live controller
constexpr int LINE_BAD_CHANNEL = 264;     // a channel above 3 refused

constexpr int RAW_BUF = 128;
constexpr int SCALE_BUF = 32;
constexpr int RATE_BUF = 128;

void real_sleep_ms(uint32_t ms) {
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Takes want into cur; true when they differed.
template <class T>
bool take_changed(T& cur, const T& want) {
  if (want == cur) return false;
  cur = want;
  return true;
}

}  // namespace

MCP3424::MCP3424(bool client, mcp3424_hooks hooks)
    : ZUL_ADC_PARENT(client),
      chan_stats{{{0, 0}, {0, 0}, {0, 0}, {0, 0}},
                 {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
                 {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
                 {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
      hooks_(std::move(hooks)),
      refused_signal_(SRC, LINE_SIGNAL_REFUSED) {
  if (!hooks_.sleep_ms) hooks_.sleep_ms = real_sleep_ms;
  dir_ = hooks_.dir.empty() ? zul::root_path(zul::MCP3424_DIR) : hooks_.dir;
  if (dir_.empty() || dir_.back() != '/') dir_ += '/';

  // Channels 1 (vessel) and 3 (bag) average; 0 and 2 follow every sample.
  for (unsigned ch : {1u, 3u}) {
    chan_stats[ch][STAT_COUNTS].init(1000.0, 10);
    chan_stats[ch][STAT_VOLTS].init(0.05, 10);
    chan_stats[ch][STAT_AMPS].init(0.001, 10);
    chan_stats[ch][STAT_PSI].init(ch == 1 ? 1.0 : 0.01, 10);
    refresh_local_data(static_cast<int>(ch));
  }

  update_adc_resolution(static_cast<MCP_RESOLUTION>(adc_cfg.nbits));

  for (unsigned char ch = 0; ch < ADC_CHAN_COUNT; ++ch) {
    const int rc = update_chan_gain(ch);
    if (rc != 0) {
      tav_err_record(SRC, 76, static_cast<TAV_ERR_T>(rc), ch);
      status = rc;
    }
  }
  if (status != 0) tav_err_record(SRC, 83, ERR_ADC_GAIN, status);
}

MCP3424::~MCP3424() = default;

bool MCP3424::bad_channel(unsigned ch) {
  if (ch < ADC_CHAN_COUNT) return false;
  tav_err_record(SRC, LINE_BAD_CHANNEL, ERR_GENERIC, static_cast<int>(ch));
  return true;
}

std::string MCP3424::raw_path(unsigned ch) const { return dir_ + "in_voltage" + std::to_string(ch) + "_raw"; }
std::string MCP3424::scale_path(unsigned ch) const { return dir_ + "in_voltage" + std::to_string(ch) + "_scale"; }
std::string MCP3424::rate_path() const { return dir_ + "in_voltage_sampling_frequency"; }

void MCP3424::note_read_fault(unsigned ch, int line, int code) {
  // A channel that fails every pass is recorded when its fault changes, and again while
  // it lasts, not every pass. Keyed by the call site, which tells the kind of fault apart.
  const int64_t now = zul::mono_ms();
  if (last_read_fault_[ch] == line && now - last_read_fault_ms_[ch] < change_recorder::REPEAT_MS) return;
  last_read_fault_[ch] = line;
  last_read_fault_ms_[ch] = now;
  if (line == 246 || line == 250) {
    tav_err_record(SRC, line, static_cast<TAV_ERR_T>(code), static_cast<int>(ch));
  } else {
    tav_err_record(SRC, line, static_cast<TAV_ERR_T>(code), 0);
    tav_err_record(SRC, 238, static_cast<TAV_ERR_T>(code), static_cast<int>(ch));
  }
}

void MCP3424::mark_invalid(unsigned ch) {
  // One failed reading changes nothing: the driver fails a conversion now and then, and
  // that must not fail a sample run. Failures that persist past the bound make the last
  // good values stop counting as a live reading (they stay, marked not valid).
  const int64_t now = zul::mono_ms();
  if (!failing_[ch]) {
    failing_[ch] = true;
    failing_since_ms_[ch] = now;
  }
  if (now - failing_since_ms_[ch] <= READ_FAILURE_GRACE_MS) return;
  if (chan_data[ch].valid == 0) return;
  chan_data[ch].valid = 0;
  if (shm != nullptr) copy_local_data_to_shm(static_cast<int>(ch));
}

int MCP3424::read_chan(unsigned char ch) {
  if (bad_channel(ch)) return 1;
  char buf[RAW_BUF] = {};
  int n = 0;
  int line = 0;
  const int rc = read_attr(raw_path(ch), buf, RAW_BUF, &n, &line);
  if (rc != 0) {
    note_read_fault(ch, line, rc);
    mark_invalid(ch);
    return rc;
  }
  // Signed decimal as std::stoi reads it: leading blanks, an optional sign, digits; the rest ignored.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(buf, &end, 10);
  if (end == buf) {
    note_read_fault(ch, 246, ERR_BAD_READING);
    mark_invalid(ch);
    return ERR_BAD_READING;
  }
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) {
    note_read_fault(ch, 250, ERR_BAD_READING);
    mark_invalid(ch);
    return ERR_BAD_READING;
  }
  last_read_fault_[ch] = 0;
  failing_[ch] = false;
  return calc(ch, static_cast<int>(v));
}

int MCP3424::calc(unsigned char ch, int counts) {
  if (bad_channel(ch)) return 1;
  const ZUL_ADC_CHAN_CFG& cfg = adc_cfg.chan_cfg[ch];
  const unsigned res = adc_cfg.nbits;
  const unsigned gain = cfg.adc_gain;

  bool valid = true;
  if (static_cast<double>(counts) < mcp_conv::low_signal_threshold(res, gain)) {
    if (low_count[ch] < mcp_conv::LOW_SIGNAL_VALID_READINGS)
      ++low_count[ch];
    else
      valid = false;
  } else {
    low_count[ch] = 0;
  }
  // A count the chip cannot deliver at this resolution is not a reading of the sensor.
  if (counts < mcp_conv::min_counts(res) || counts > mcp_conv::max_counts(res)) valid = false;

  const double volts = mcp_conv::counts_to_volts(counts, res, gain);
  const double amps = volts / cfg.res_val;
  const double pressure = cfg.adc_to_pres.eval(amps);

  const int rc = update_chan_data(ch, counts, volts, amps, pressure, valid);
  if (rc != 0) tav_err_record(SRC, 225, static_cast<TAV_ERR_T>(rc), ch);
  return rc;
}

int MCP3424::update_chan_data(unsigned char ch, int counts, double volts, double amps, double pressure, bool valid) {
  if (shm == nullptr) {
    tav_err_record(SRC, 142, ERR_GENERIC, 0);
    return 1;
  }
  if (bad_channel(ch)) return 1;
  // Correction and limit come from the published configuration (only this process writes it).
  const double psi = shm->cfg.chan_cfg[ch].coefs.eval(pressure);
  const double limit = shm->cfg.chan_cfg[ch].press_limit;

  // A conversion that is not a number (an impossible calibration) is an invalid reading,
  // and it stays out of the statistics so the averages recover at the next good one.
  const bool finite = std::isfinite(volts) && std::isfinite(amps) && std::isfinite(pressure) && std::isfinite(psi);
  chan_data[ch].valid = (valid && finite) ? 1 : 0;
  if (finite) {
    chan_stats[ch][STAT_COUNTS].set_current(static_cast<double>(counts));
    chan_stats[ch][STAT_VOLTS].set_current(volts);
    chan_stats[ch][STAT_AMPS].set_current(amps);
    chan_stats[ch][STAT_PSI].set_current(psi);
    if (limit > 0 && psi >= limit && valid) signal_controller();
  }
  return refresh_local_data(ch);
}

bool MCP3424::is_live_controller(pid_t pid) {
  if (pid <= 1 || pid == getpid()) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/comm", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char name[32] = {};
  const ssize_t n = ::read(fd, name, sizeof name - 1);
  ::close(fd);
  if (n <= 0) return false;
  name[n] = '\0';
  if (char* nl = std::strchr(name, '\n')) *nl = '\0';
  return std::strcmp(name, "zul_ctrl") == 0;
}

void MCP3424::signal_controller() {
  const pid_t pid = shm->client_pid;
  if (pid == 0) return;
  // Only a live controller: a stale, foreign or negative pid (a process group, or every
  // process) is never signalled.
  if (!is_live_controller(pid)) {
    refused_signal_.note(ERR_GENERIC, static_cast<int>(pid));
    return;
  }
  refused_signal_.note(ERR_NONE, 0);
  ::kill(pid, SIGUSR2);
}

int MCP3424::refresh_local_data(int ch) {
  if (ch < 0 || ch >= static_cast<int>(ADC_CHAN_COUNT)) return 1;
  // The record's order is counts, volts, psi, amps.
  chan_data[ch].counts = chan_stats[ch][STAT_COUNTS].head();
  chan_data[ch].volts = chan_stats[ch][STAT_VOLTS].head();
  chan_data[ch].psi = chan_stats[ch][STAT_PSI].head();
  chan_data[ch].amps = chan_stats[ch][STAT_AMPS].head();
  return copy_local_data_to_shm(ch);
}

int MCP3424::reset_chan_data(unsigned char ch) {
  if (bad_channel(ch)) return 1;
  for (auto& s : chan_stats[ch]) s.reset = true;
  return 0;
}

bool MCP3424::check_update_poly(poly_t* local, poly_t* given) {
  if (local == nullptr || given == nullptr) return false;
  bool changed = take_changed(local->a0, given->a0);
  changed |= take_changed(local->a1, given->a1);
  changed |= take_changed(local->a2, given->a2);
  changed |= take_changed(local->a3, given->a3);
  return changed;
}

int MCP3424::update_psi_avg_count(unsigned count, unsigned char ch) {
  if (bad_channel(ch)) return 1;
  data_t& psi = chan_stats[ch][STAT_PSI];
  if (psi.avg_count == count) return 0;
  psi.avg_count = count;
  reset_chan_data(ch);
  const int rc = refresh_local_data(ch);
  if (rc != 0) tav_err_record(SRC, 317, static_cast<TAV_ERR_T>(rc), 0);
  return rc;
}

int MCP3424::update_psi_avg_band(double band, unsigned char ch) {
  if (bad_channel(ch)) return 1;
  if (!std::isfinite(band)) {
    tav_err_record(SRC, LINE_BAD_AVG_BAND, ERR_GENERIC, ch);
    return 1;
  }
  data_t& psi = chan_stats[ch][STAT_PSI];
  if (psi.avg_band == band) return 0;
  psi.avg_band = band;
  reset_chan_data(ch);
  const int rc = refresh_local_data(ch);
  if (rc != 0) tav_err_record(SRC, 332, static_cast<TAV_ERR_T>(rc), 0);
  return rc;
}

int MCP3424::update_chan_gain(unsigned char ch) {
  if (ch >= ADC_CHAN_COUNT) {
    tav_err_record(SRC, 112, ERR_GENERIC, ch);
    return 1;
  }
  const std::string text = mcp_conv::scale_text(adc_cfg.nbits, adc_cfg.chan_cfg[ch].adc_gain);
  if (write_adc_file(scale_path(ch), text, SCALE_BUF) != 0) {
    tav_err_record(SRC, 122, ERR_STREAM, ch);
    return ERR_STREAM;
  }
  return 0;
}

int MCP3424::update_chan_cfg(ZUL_ADC_CHAN_CFG* cfg, unsigned char ch) {
  if (cfg == nullptr || ch >= ADC_CHAN_COUNT) {
    tav_err_record(SRC, LINE_BAD_CHAN_CFG, ERR_GENERIC, ch);
    return 1;
  }
  // Values the conversion cannot use are refused whole: a gain the chip lacks, a sense
  // resistor of 0 or less (infinite current), a gauge flag other than 0 or 1, or any
  // number that is not finite.
  if (!adc_chan_cfg_usable(*cfg)) {
    tav_err_record(SRC, LINE_BAD_CHAN_CFG, ERR_GENERIC, ch);
    return 1;
  }
  ZUL_ADC_CHAN_CFG& cur = adc_cfg.chan_cfg[ch];
  bool changed = false;
  if (cfg->adc_gain != cur.adc_gain) {
    const uint32_t old_gain = cur.adc_gain;
    cur.adc_gain = cfg->adc_gain;
    const int rc = update_chan_gain(ch);
    if (rc != 0) {
      cur.adc_gain = old_gain;
      tav_err_record(SRC, 347, static_cast<TAV_ERR_T>(rc), ch);
      return rc;
    }
    changed = true;
  }
  changed |= take_changed(cur.res_val, cfg->res_val);
  changed |= take_changed(cur.press_limit, cfg->press_limit);
  changed |= take_changed(cur.is_guage, cfg->is_guage);
  changed |= take_changed(cur.guage_offset, cfg->guage_offset);
  changed |= check_update_poly(&cur.adc_to_pres, &cfg->adc_to_pres);
  changed |= check_update_poly(&cur.coefs, &cfg->coefs);
  if (!changed) return 0;

  reset_chan_data(ch);
  const int rc = copy_local_cfg_to_shm();
  if (rc != 0) {
    tav_err_record(SRC, 378, static_cast<TAV_ERR_T>(rc), 0);
    return rc;
  }
  return 0;
}

int MCP3424::update_adc_resolution(MCP_RESOLUTION res) {
  // The tables have four rows; a larger value is refused rather than read as 18 bit.
  if (res > MCP_RES_18_BIT) {
    tav_err_record(SRC, LINE_BAD_RESOLUTION, ERR_GENERIC, static_cast<int>(res));
    return 1;
  }
  const std::string rate = mcp_conv::rate_text(res);
  for (int attempt = 0; attempt < RATE_WRITE_TRIES; ++attempt) {
    const int rc = write_adc_file(rate_path(), rate, RATE_BUF);
    if (rc == 0) {
      adc_cfg.nbits = res;
      sample_period_us = period_by_resolution[res];
      break;
    }
    hooks_.sleep_ms(hooks_.retry_wait_ms);
    tav_err_record(SRC, 398, static_cast<TAV_ERR_T>(rc), 0);
  }
  for (unsigned char ch = 0; ch < ADC_CHAN_COUNT; ++ch) reset_chan_data(ch);
  const int rc = copy_local_cfg_to_shm();
  if (rc != 0) {
    tav_err_record(SRC, 414, static_cast<TAV_ERR_T>(rc), 0);
    return rc;
  }
  return 0;
}

int MCP3424::write_adc_file(std::string path, const char* text, int size) {
  (void)size;  // the caller's buffer size; the text goes up to its terminator
  if (text == nullptr) {
    tav_err_record(SRC, 432, ERR_GENERIC, 0);
    return 1;
  }
  // Never created: an attribute exists only while the driver offers it. Truncated, so a
  // shorter value does not leave the tail of a longer one in a plain file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    tav_err_record(SRC, 447, ERR_STREAM, 0);
    return ERR_STREAM;
  }
  // The driver refuses a value it does not accept on write (or close): that is a failure,
  // never a value taken as applied.
  const size_t len = std::strlen(text);
  size_t done = 0;
  int err = 0;
  while (done < len) {
    const ssize_t w = ::write(fd, text + done, len - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(w);
  }
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) {
    std::fprintf(stderr, "write of %s to %s failed: %s\n", text, path.c_str(), std::strerror(err));
    tav_err_record(SRC, 455, ERR_STREAM, err);
    return ERR_STREAM;
  }
  std::printf("Wrote %s to file %s\n", text, path.c_str());
  return 0;
}

int MCP3424::write_adc_file(std::string path, std::string text, int size) {
  return write_adc_file(std::move(path), text.c_str(), size);
}

int MCP3424::read_attr(const std::string& path, char* buf, int size, int* n, int* line) {
  if (buf == nullptr || n == nullptr || size <= 0) {
    *line = 478;
    return 1;
  }
  buf[0] = '\0';
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *line = 492;
    return ERR_FILE;
  }
  // At most size - 1 bytes, so the text stays terminated.
  int got = 0;
  int err = 0;
  while (got < size - 1) {
    const ssize_t r = ::read(fd, buf + got, static_cast<size_t>(size - 1 - got));
    if (r < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (r == 0) break;
    got += static_cast<int>(r);
  }
  ::close(fd);
  buf[got] = '\0';
  if (err != 0) {
    std::fprintf(stderr, "read of %s failed: %s\n", path.c_str(), std::strerror(err));
    *line = 500;
    return ERR_STREAM;
  }
  if (got == 0) {
    *line = 514;
    return ERR_NO_DATA;
  }
  *n = got;
  return 0;
}

int MCP3424::read_adc_file(std::string path, char* buf, int size, int* n) {
  int line = 0;
  const int rc = read_attr(path, buf, size, n, &line);
  if (rc != 0) tav_err_record(SRC, line, static_cast<TAV_ERR_T>(rc), 0);
  return rc;
}
