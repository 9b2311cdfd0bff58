#include "sim_mcp3424.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <memory>

#include <nlohmann/json.hpp>

#include "mcp3424_conv.h"
#include "zul_clock.h"
#include "zul_files.h"
#include "zul_paths.h"

namespace sim_adc {

namespace {

std::string raw_name(unsigned ch) { return "in_voltage" + std::to_string(ch) + "_raw"; }
std::string scale_name(unsigned ch) { return "in_voltage" + std::to_string(ch) + "_scale"; }
constexpr const char* RATE_NAME = "in_voltage_sampling_frequency";
constexpr const char* REFUSING_TARGET = "/dev/full";  // every write to it fails with ENOSPC

// The first bytes of a small attribute file without surrounding blanks; "" when unreadable.
std::string read_attribute(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  char buf[64];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return "";
  std::string s(buf, static_cast<size_t>(n));
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Puts a link to a device that refuses writes in place of path.
int refuse_writes(const std::string& path) {
  const std::string tmp = path + ".refusing";
  ::unlink(tmp.c_str());
  if (::symlink(REFUSING_TARGET, tmp.c_str()) != 0) return errno;
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return e;
  }
  return 0;
}

bool is_fifo(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Reads every waiting event of an inotify descriptor; true when there was one.
bool drain(int fd) {
  if (fd < 0) return false;
  alignas(struct inotify_event) char buf[1024];
  bool any = false;
  while (::read(fd, buf, sizeof buf) > 0) any = true;
  return any;
}

}  // namespace

transducers_t default_transducers() {
  transducers_t t;
  t[0] = {50.0, 0.2, 1.0};
  t[1] = {50.0, 0.0, 145.0376};
  t[2] = {50.0, 0.2, 1.0};
  t[3] = {50.0, -12.0, 0.0};
  return t;
}

int parse_transducers(const std::string& json_text, transducers_t* out, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return 1;
  };
  const nlohmann::json j = nlohmann::json::parse(json_text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail("scenario is not a JSON object");
  transducers_t result = default_transducers();
  if (j.contains("adc")) {
    const auto& adc = j["adc"];
    if (!adc.is_object()) return fail("\"adc\" is not an object");
    if (adc.contains("channels")) {
      const auto& list = adc["channels"];
      if (!list.is_array()) return fail("\"adc.channels\" is not a list");
      for (size_t i = 0; i < list.size(); ++i) {
        const auto& c = list[i];
        const std::string where = "adc.channels[" + std::to_string(i) + "]";
        if (!c.is_object() || !c.contains("ch") || !c["ch"].is_number_unsigned() || c["ch"].get<uint64_t>() >= CHANNELS)
          return fail(where + ": \"ch\" 0-3 missing");
        transducer_t& t = result[c["ch"].get<size_t>()];
        for (const auto& [key, field] : {std::make_pair("sense_ohms", &t.sense_ohms),
                                          std::make_pair("psi_at_4ma", &t.psi_at_4ma),
                                          std::make_pair("psi_at_20ma", &t.psi_at_20ma)}) {
          if (!c.contains(key)) continue;
          if (!c[key].is_number()) return fail(where + ": \"" + key + "\" is not a number");
          *field = c[key].get<double>();
        }
        if (!(t.sense_ohms > 0) || !std::isfinite(t.sense_ohms) || !std::isfinite(t.psi_at_4ma) ||
            !std::isfinite(t.psi_at_20ma) || t.psi_at_4ma == t.psi_at_20ma)
          return fail(where + ": needs a resistor above 0 and two different end points");
      }
    }
  }
  *out = result;
  return 0;
}

double loop_amps(const transducer_t& t, double psi) {
  return 0.004 + 0.016 * (psi - t.psi_at_4ma) / (t.psi_at_20ma - t.psi_at_4ma);
}

int32_t counts_for_input(const transducer_t& t, const channel_input_t& in, unsigned res, unsigned gain) {
  double volts = in.value;
  if (in.kind != INPUT_VOLTS) volts = loop_amps(t, in.value) * t.sense_ohms;
  if (!std::isfinite(volts)) return 0;
  return mcp_conv::volts_to_counts(volts, res, gain);
}

std::string raw_text_for(const transducer_t& t, const channel_input_t& in, unsigned res, unsigned gain) {
  switch (in.fault) {
    case RAW_GARBAGE:
      return "garbage\n";
    case RAW_EMPTY:
      return "";
    case RAW_OVERFLOW:
      return "99999999999\n";
    default:
      return std::to_string(counts_for_input(t, in, res, gain)) + "\n";
  }
}

simulated_mcp3424::simulated_mcp3424(options opts) : opts_(std::move(opts)) {
  dir_ = opts_.dir.empty() ? zul::root_path(zul::MCP3424_DIR) : opts_.dir;
  if (dir_.empty() || dir_.back() != '/') dir_ += '/';
  if (!(opts_.time_scale >= 0.0)) opts_.time_scale = 1.0;
  for (unsigned ch = 0; ch < CHANNELS; ++ch) {
    conversions_[ch] = 0;
    serving_[ch] = false;
  }
}

simulated_mcp3424::~simulated_mcp3424() {
  stop();
  if (notify_fd_ >= 0) ::close(notify_fd_);
}

int simulated_mcp3424::start() {
  if (!threads_.empty()) return 0;
  if (int rc = zul::make_dirs(dir_.substr(0, dir_.size() - 1)); rc != 0) return rc;
  for (unsigned ch = 0; ch < CHANNELS; ++ch) {
    const std::string raw = dir_ + raw_name(ch);
    if (!is_fifo(raw)) {
      ::unlink(raw.c_str());
      if (::mkfifo(raw.c_str(), 0660) != 0) return errno;
    }
  }
  // The chip's power-up state: 240 samples per second, gain x1.
  res_ = 0;
  if (int rc = zul::write_file_atomic(dir_ + RATE_NAME, mcp_conv::rate_text(0)); rc != 0) return rc;
  for (unsigned ch = 0; ch < CHANNELS; ++ch) {
    gain_[ch] = 0;
    if (int rc = zul::write_file_atomic(dir_ + scale_name(ch), mcp_conv::scale_text(0, 0)); rc != 0) return rc;
  }
  if (notify_fd_ < 0) {
    notify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify_fd_ < 0) return errno;
    if (::inotify_add_watch(notify_fd_, dir_.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
      const int e = errno;
      ::close(notify_fd_);
      notify_fd_ = -1;
      return e;
    }
  }
  if (!inputs_) {
    inputs_ = std::make_unique<inputs>(opts_.inputs_path.empty() ? inputs::default_path() : opts_.inputs_path);
    if (const int rc = inputs_->status(); rc != 0) {
      inputs_.reset();
      return rc;
    }
  }
  {
    std::lock_guard<std::mutex> lk(mu_);
    running_ = true;
    scan_attributes();
  }
  for (unsigned ch = 0; ch < CHANNELS; ++ch) {
    serving_[ch] = true;
    threads_.emplace_back(&simulated_mcp3424::serve_channel, this, ch);
  }
  threads_.emplace_back(&simulated_mcp3424::watch_attributes, this);
  return 0;
}

void simulated_mcp3424::stop() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (!running_) return;
    running_ = false;
  }
  cv_.notify_all();
  // A channel thread may wait in open() for a reader; opening the FIFO for reading releases it.
  for (int round = 0; round < 2000; ++round) {
    bool any = false;
    for (unsigned ch = 0; ch < CHANNELS; ++ch) {
      if (serving_[ch]) {
        any = true;
        release_blocked_writer(ch);
      }
    }
    if (!any) break;
    struct timespec ts {0, 1000000};
    ::nanosleep(&ts, nullptr);
  }
  for (auto& t : threads_) t.join();
  threads_.clear();
}

void simulated_mcp3424::release_blocked_writer(unsigned ch) {
  const int fd = ::open((dir_ + raw_name(ch)).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

unsigned simulated_mcp3424::resolution() const {
  std::lock_guard<std::mutex> lk(mu_);
  return res_;
}

unsigned simulated_mcp3424::gain(unsigned ch) const {
  std::lock_guard<std::mutex> lk(mu_);
  return ch < CHANNELS ? gain_[ch] : 0;
}

uint64_t simulated_mcp3424::conversions(unsigned ch) const { return ch < CHANNELS ? conversions_[ch].load() : 0; }

bool simulated_mcp3424::wait_for_us(int64_t us) {
  std::unique_lock<std::mutex> lk(mu_);
  const int64_t deadline = zul::mono_us() + us;
  while (running_) {
    const int64_t left = deadline - zul::mono_us();
    if (left <= 0) return true;
    cv_.wait_for(lk, std::chrono::microseconds(left));
  }
  return false;
}

void simulated_mcp3424::serve_channel(unsigned ch) {
  // A reader that goes away turns the write into EPIPE instead of a signal for the whole process.
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);

  const std::string raw = dir_ + raw_name(ch);
  // Tells when a reader has closed the attribute.
  int reader_closes = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (reader_closes >= 0 && ::inotify_add_watch(reader_closes, raw.c_str(), IN_CLOSE_NOWRITE) < 0) {
    ::close(reader_closes);
    reader_closes = -1;
  }
  for (;;) {
    {
      std::lock_guard<std::mutex> lk(mu_);
      if (!running_) break;
    }
    // Blocks until the service opens the attribute for reading, as a read starts a conversion.
    const int fd = ::open(raw.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno != EINTR && !wait_for_us(100000)) break;
      continue;
    }
    drain(reader_closes);  // closes of earlier readers
    unsigned res;
    {
      std::lock_guard<std::mutex> lk(mu_);
      res = res_;
    }
    const auto conv_us = static_cast<int64_t>(mcp_conv::conversion_time_us(res) * opts_.time_scale);
    if (!wait_for_us(conv_us)) {
      ::close(fd);
      break;
    }
    std::string text;
    {
      std::lock_guard<std::mutex> lk(mu_);
      scan_attributes();
      const channel_input_t in = inputs_->snapshot().ch[ch];
      text = raw_text_for(opts_.sensors[ch], in, res_, gain_[ch]);
    }
    ++conversions_[ch];  // counted before the reader can see it
    // One write, so the reader sees the whole line or nothing; then the end of the reading.
    if (!text.empty() && ::write(fd, text.data(), text.size()) < 0 && errno == EPIPE) {
      struct timespec zero {0, 0};
      sigtimedwait(&pipe_set, nullptr, &zero);
    }
    ::close(fd);
    // No write end is open now, so the next reader waits in open(). Open again once this
    // reader has closed, so the open meets the next reader, not the old one; but never wait
    // long for that close: a reader that went before its reading (killed, or a stray one)
    // leaves no close to see, and the service's next open must not wait on this thread.
    // Counted in slices of the line's own time, not the programs' clock (a test's may stand still).
    for (int64_t waited = 0; reader_closes >= 0 && waited < READER_CLOSE_WAIT_MS; waited += 10) {
      struct pollfd p {reader_closes, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0 && drain(reader_closes)) break;
      std::lock_guard<std::mutex> lk(mu_);
      if (!running_) break;
    }
  }
  if (reader_closes >= 0) ::close(reader_closes);
  serving_[ch] = false;
}

void simulated_mcp3424::watch_attributes() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lk(mu_);
      if (!running_) break;
      scan_attributes();
    }
    // Wakes at a write, or after the poll period to pick up changed write faults.
    struct pollfd p {notify_fd_, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(opts_.attribute_poll_ms));
  }
}

void simulated_mcp3424::scan_attributes() {
  const inputs_area_t in = inputs_->snapshot();
  const std::string rate_path = dir_ + RATE_NAME;

  // Write faults: the attribute becomes a link to a device that refuses every write.
  if (in.refuse_rate_write && !rate_refused_) {
    rate_refused_ = refuse_writes(rate_path) == 0;
  } else if (!in.refuse_rate_write && rate_refused_) {
    rate_refused_ = zul::write_file_atomic(rate_path, mcp_conv::rate_text(res_)) != 0;
  }
  for (unsigned ch = 0; ch < CHANNELS; ++ch) {
    const std::string path = dir_ + scale_name(ch);
    if (in.ch[ch].refuse_scale_write && !scale_refused_[ch]) {
      scale_refused_[ch] = refuse_writes(path) == 0;
    } else if (!in.ch[ch].refuse_scale_write && scale_refused_[ch]) {
      scale_refused_[ch] = zul::write_file_atomic(path, mcp_conv::scale_text(res_, gain_[ch])) != 0;
    }
  }

  // Written values, in the order they were written (inotify keeps it), so a scale is
  // always read against the rate written before it. A value the chip does not know
  // leaves its setting as it was; the gain bits stay when the rate changes, as in the chip.
  alignas(struct inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = notify_fd_ >= 0 ? ::read(notify_fd_, buf, sizeof buf) : -1;
    if (n <= 0) break;
    for (ssize_t off = 0; off < n;) {
      const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + off);
      off += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) {
        adopt_rate();
        for (unsigned ch = 0; ch < CHANNELS; ++ch) adopt_scale(ch);
        continue;
      }
      if (ev->len == 0) continue;
      const std::string name(ev->name);
      if (name == RATE_NAME) adopt_rate();
      for (unsigned ch = 0; ch < CHANNELS; ++ch)
        if (name == scale_name(ch)) adopt_scale(ch);
    }
  }
}

void simulated_mcp3424::adopt_rate() {
  if (rate_refused_) return;
  const std::string text = read_attribute(dir_ + RATE_NAME);
  if (text.empty()) return;
  const int r = mcp_conv::resolution_of_rate_text(text);
  if (r >= 0) res_ = static_cast<unsigned>(r);
}

void simulated_mcp3424::adopt_scale(unsigned ch) {
  if (scale_refused_[ch]) return;
  const std::string text = read_attribute(dir_ + scale_name(ch));
  if (text.empty()) return;
  const int g = mcp_conv::gain_of_scale_text(res_, text);
  if (g >= 0) gain_[ch] = static_cast<unsigned>(g);
}

}  // namespace sim_adc
