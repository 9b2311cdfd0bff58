/*
 * Builds modules from a JSON scenario and serves them over a pseudo-terminal. run_once reads the
 * master side and cuts the input into lines; on_line hands a line to the module on the addressed
 * channel and queues its reply with a due time, changed by injected faults; send_due writes what
 * has come due. One mutex guards modules, log and queue, as callers may look in while the serving
 * thread runs. open() has to succeed before anything is served.
 */
#include "sim_module_bank.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "gpio_sim.h"
#include "zul_clock.h"
#include "zul_files.h"
#include "zul_paths.h"

namespace zul_sim {
namespace {

constexpr const char* kMuxChip = "gpio-32-63";
constexpr const char* kGarbled = "#~%&*@!";  // noise without a digit in it
constexpr unsigned kDefaultSplitGapMs = 20;
constexpr unsigned kDefaultLateMs = 700;      // past the controller's 500 ms time-out
constexpr unsigned kDefaultExtraGapMs = 5;
constexpr const char* kExtraLine = "OK\r\n";

void make_raw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
}

// Settings are passed on as text, so true becomes "1" and 0.5 becomes "0.5". A null becomes
// "null", which a numeric setting cannot read and so ignores.
std::string setting_text(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
  return v.dump();
}

}  // namespace

struct sim_module_bank::gpio_reader {
  std::unique_ptr<zul::gpio_sim::state> state;
  int channel() {
    // Opened on first use and tried again on later calls until it succeeds; until then no channel
    // is addressed.
    if (!state) state = zul::gpio_sim::state::open_default();
    if (!state) return -1;
    return sim_mux_channel(state->level(kMuxChip, 0), state->level(kMuxChip, 1), state->level(kMuxChip, 2),
                           state->level(kMuxChip, 3));
  }
};

// EN high covers channels 0-7 and EN low 8-11: A0 = 1, A1 = 0, A2 = 1 gives 5 with EN high, and A0
// = A1 = 1, A2 = 0 gives 11 with EN low.
int sim_mux_channel(int a0, int a1, int a2, int en) {
  if (a0 < 0 || a1 < 0 || a2 < 0 || en < 0) return -1;
  if (en) return a0 + 2 * a1 + 4 * a2;
  if (!a2) return 8 + a0 + 2 * a1;
  return -1;
}

// Entries are gathered in a local result and copied to *out on success, so a failed parse leaves
// the caller's scenario untouched. An object without "modules" succeeds with no slot filled.
int parse_sim_scenario(const std::string& json_text, sim_scenario* out, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return 1;
  };
  const nlohmann::json j = nlohmann::json::parse(json_text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail("scenario is not a JSON object");
  sim_scenario result;
  if (!j.contains("modules")) {
    *out = result;
    return 0;
  }
  const auto& list = j.at("modules");
  if (!list.is_array()) return fail("\"modules\" is not a list");
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& m = list[i];
    const std::string where = "modules[" + std::to_string(i) + "]";
    if (!m.is_object()) return fail(where + " is not an object");
    if (!m.contains("slot") || !m["slot"].is_number_integer()) return fail(where + ": \"slot\" missing");
    const int slot = m["slot"].get<int>();
    if (slot < 0 || slot >= static_cast<int>(SIM_MODULE_SLOTS)) return fail(where + ": slot out of range 0-11");
    if (result.slots[slot]) return fail(where + ": slot " + std::to_string(slot) + " given twice");
    sim_module_spec spec;
    // value() and get() throw when a field has the wrong JSON type; the catch turns that into an
    // error naming the entry.
    try {
      spec.type = m.value("type", spec.type);
      if (!sim_is_module_type(spec.type)) return fail(where + ": unknown type \"" + spec.type + "\"");
      spec.sn = m.value("sn", spec.sn);
      spec.version = m.value("version", spec.version);
      spec.caldate = m.value("caldate", spec.caldate);
      // Read before psi, whose default depends on it: a PSI module with reading 30 and no psi gets
      // psi 30, while an H2O module keeps 14.7.
      spec.reading = m.value("reading", spec.reading);
      // A pressure module's own reading is its pressure unless told otherwise.
      spec.psi = m.value("psi", spec.type == "PSI" && m.contains("reading") ? spec.reading : spec.psi);
      spec.temp = m.value("temp", spec.temp);
      if (m.contains("raw") && !m["raw"].is_null()) spec.raw = m["raw"].get<double>();
      spec.noise = m.value("noise", spec.noise);
      spec.plugged = m.value("plugged", spec.plugged);
      if (m.contains("settings")) {
        if (!m["settings"].is_object()) return fail(where + ": \"settings\" is not an object");
        for (const auto& [key, value] : m["settings"].items()) spec.settings[key] = setting_text(value);
      }
    } catch (const nlohmann::json::exception& e) {
      return fail(where + ": " + e.what());
    }
    if (m.contains("faults")) {
      const auto& f = m["faults"];
      if (!f.is_object()) return fail(where + ": \"faults\" is not an object");
      struct kind_row {
        const char* name;
        sim_fault kind;
        const char* param;
      };
      const kind_row kinds[] = {{"late", sim_fault::late, "ms"},
                                {"split", sim_fault::split, "gap_ms"},
                                {"extra_line", sim_fault::extra_line, "gap_ms"},
                                {"garble", sim_fault::garble, nullptr}};
      for (const auto& [name, value] : f.items()) {
        const kind_row* row = nullptr;
        for (const auto& k : kinds)
          if (name == k.name) row = &k;
        if (row == nullptr) return fail(where + ": unknown fault \"" + name + "\"");
        const auto& entry = value;  // a structured binding cannot be captured before C++20
        // A missing key passes and leaves 0, which for a delay on_line later replaces by its
        // default. Negative or fractional numbers and values above 3600000 are refused.
        auto number = [&entry](const char* key, unsigned* out) {
          if (!entry.contains(key)) return true;
          const auto& v = entry[key];
          if (!v.is_number_unsigned() || v.get<uint64_t>() > 3600000) return false;
          *out = static_cast<unsigned>(v.get<uint64_t>());
          return true;
        };
        sim_fault_plan plan{row->kind, 0, 0};
        if (!value.is_object() || !number("count", &plan.count) || (row->param && !number(row->param, &plan.param)))
          return fail(where + ": fault \"" + name + "\" needs unsigned \"count\"" +
                      (row->param ? std::string(" and \"") + row->param + "\"" : std::string()));
        result.faults[slot].push_back(plan);
      }
    }
    result.slots[slot] = spec;
  }
  *out = result;
  return 0;
}

int load_sim_scenario(const std::string& path, sim_scenario* out, std::string* error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    if (error != nullptr) *error = "cannot read " + path;
    return 16;
  }
  std::ostringstream s;
  s << f.rdbuf();
  const int rc = parse_sim_scenario(s.str(), out, error);
  if (rc != 0 && error != nullptr) *error = path + ": " + *error;
  return rc;
}

// No descriptor is opened here; that waits for open(). An unplugged module is built as well, so
// that the live inputs can plug it in later.
sim_module_bank::sim_module_bank(const sim_scenario& scenario, sim_bank_options options)
    : options_(std::move(options)), faults_at_start_(scenario.faults), gpio_(std::make_unique<gpio_reader>()) {
  for (unsigned s = 0; s < SIM_MODULE_SLOTS; ++s) {
    if (scenario.slots[s]) {
      modules_[s] = std::make_unique<sim_module>(*scenario.slots[s]);
      plugged_at_start_[s] = scenario.slots[s]->plugged;
    }
  }
}

// The thread has to end before its descriptors close. The link is removed only if it still points
// at our slave, as another bank may have replaced it; readlink adds no terminator, hence the
// explicit length.
sim_module_bank::~sim_module_bank() {
  stop();
  if (!link_path_.empty()) {
    char target[256] = {};
    const ssize_t n = readlink(link_path_.c_str(), target, sizeof target - 1);
    if (n > 0 && slave_path_ == std::string(target, static_cast<size_t>(n))) unlink(link_path_.c_str());
  }
  if (slave_fd_ >= 0) close(slave_fd_);
  if (master_fd_ >= 0) close(master_fd_);
}

int sim_module_bank::open() {
  if (master_fd_ >= 0) return 0;
  const int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0) return errno;
  char name[128];
  if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, sizeof name) != 0) {
    const int e = errno;
    close(m);
    return e;
  }
  // Our own raw slave keeps the line up while the module port is closed and
  // stops the line discipline from echoing replies back to us.
  const int s = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (s < 0) {
    const int e = errno;
    close(m);
    return e;
  }
  make_raw(s);
  make_raw(m);
  // Without this the read loop in run_once would block once the input is drained, and due replies
  // would wait.
  fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
  master_fd_ = m;
  slave_fd_ = s;
  slave_path_ = name;

  link_path_ = options_.link_path.empty() ? zul::root_path(zul::MODULES_TTY) : options_.link_path;
  const auto slash = link_path_.find_last_of('/');
  if (slash != std::string::npos && slash > 0) zul::make_dirs(link_path_.substr(0, slash));
  // symlink fails when the name exists, so an old link has to go first.
  unlink(link_path_.c_str());
  if (symlink(slave_path_.c_str(), link_path_.c_str()) != 0) return errno;
  const int rc = inputs_.open(options_.inputs_path, true);
  if (rc != 0) return rc;
  // on_line takes faults from the inputs, so the scenario's are added there, once the inputs are
  // open.
  for (unsigned s = 0; s < SIM_MODULE_SLOTS; ++s)
    for (const auto& f : faults_at_start_[s]) inputs_.add_fault(s, f.kind, f.count, f.param);
  return 0;
}

int sim_module_bank::start() {
  if (running_) return 0;
  const int rc = open();
  if (rc != 0) return rc;
  // Set before the thread starts, or its loop could see false and end at once. The 50 ms limit on
  // the wait keeps stop() short.
  running_ = true;
  thread_ = std::thread([this] {
    while (running_) run_once(50);
  });
  return 0;
}

void sim_module_bank::stop() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
}

int sim_module_bank::current_channel() const {
  if (options_.channel) return options_.channel();
  return gpio_->channel();
}

void sim_module_bank::set_plugged(unsigned slot, bool plugged) { inputs_.set_plugged(slot, plugged); }

std::vector<sim_exchange> sim_module_bank::log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::vector<sim_exchange>(log_.begin(), log_.end());
}

void sim_module_bank::clear_log() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

// The mutex is not recursive: fn must not call log(), clear_log() or with_module() on this bank.
// The serving thread cannot use the module while fn runs.
bool sim_module_bank::with_module(unsigned slot, const std::function<void(sim_module&)>& fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (slot >= SIM_MODULE_SLOTS || !modules_[slot]) return false;
  fn(*modules_[slot]);
  return true;
}

void sim_module_bank::on_line(const std::string& raw_line, int64_t now_ms) {
  std::string line = raw_line;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  // The channel is found before the lock is taken, so an options_.channel callback may use locking
  // methods such as log().
  const int ch = current_channel();
  std::lock_guard<std::mutex> lock(mutex_);
  sim_exchange ex{ch, line, std::nullopt};
  if (ch >= 0 && ch < static_cast<int>(SIM_MODULE_SLOTS) && modules_[ch]) {
    const sim_input_snapshot live = inputs_.snapshot(ch);
    // A plug state set in the live inputs overrides the scenario. A pulled module is not called,
    // so its command is logged without a reply.
    const bool plugged = (live.flags & SIM_IN_PLUG) ? live.plugged : plugged_at_start_[ch];
    if (plugged) ex.reply = modules_[ch]->handle(line, now_ms, &live);
  }
  if (ex.reply) {
    unsigned param = 0;
    // Faults are asked for only when there is a reply, so silent commands use none up. Garbling
    // changes the bytes sent but not the logged reply.
    std::string bytes = inputs_.take_fault(ch, sim_fault::garble, nullptr) ? kGarbled : *ex.reply;
    bytes += "\r\n";
    int64_t due = now_ms;
    if (inputs_.take_fault(ch, sim_fault::late, &param)) due += param ? param : kDefaultLateMs;
    std::vector<pending_write> writes;
    int64_t last = due;
    // With no gap given, "OK\r\n" leaves as "OK" at due and "\r\n" 20 ms later; last then holds
    // the time from which an extra line is delayed.
    if (inputs_.take_fault(ch, sim_fault::split, &param)) {
      const size_t half = bytes.size() / 2;
      last = due + (param ? param : kDefaultSplitGapMs);
      writes.push_back({due, ch, bytes.substr(0, half)});
      writes.push_back({last, ch, bytes.substr(half)});
    } else {
      writes.push_back({due, ch, bytes});
    }
    // An unasked line some milliseconds after the reply, as a write of its own.
    if (inputs_.take_fault(ch, sim_fault::extra_line, &param))
      writes.push_back({last + (param ? param : kDefaultExtraGapMs), ch, kExtraLine});
    // Keeps pending_ sorted by due time, which send_due and next_wait_ms rely on. Equal times stay
    // in arrival order, and a prompt reply overtakes an earlier late one.
    for (auto& w : writes) {
      auto pos = std::upper_bound(pending_.begin(), pending_.end(), w.due_ms,
                                  [](int64_t d, const pending_write& p) { return d < p.due_ms; });
      pending_.insert(pos, w);
    }
  }
  log_.push_back(std::move(ex));
  while (log_.size() > LOG_LIMIT) log_.pop_front();
}

void sim_module_bank::send_due(int64_t now_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!pending_.empty() && pending_.front().due_ms <= now_ms) {
    pending_write& w = pending_.front();
    const int channel = w.channel;
    lock.unlock();
    // The channel is checked when writing, not when queueing, so the second half of a split reply
    // is lost if the select lines moved in between. The lock is released for the callback's sake,
    // as in on_line.
    const bool same_channel = current_channel() == channel;
    lock.lock();
    if (pending_.empty()) return;
    if (!same_channel) {
      pending_.pop_front();  // the multiplexer no longer connects this module
      continue;
    }
    const ssize_t n = write(master_fd_, w.bytes.data(), w.bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;  // the line is full; try again later
      pending_.pop_front();
      continue;
    }
    // The unsent rest stays at the front, so the next call goes on from there and the byte order
    // holds.
    if (static_cast<size_t>(n) < w.bytes.size()) {
      w.bytes.erase(0, static_cast<size_t>(n));
      return;
    }
    pending_.pop_front();
  }
}

int sim_module_bank::next_wait_ms(int64_t now_ms, int max_wait_ms) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pending_.empty()) return max_wait_ms;
  // With a write due at 1500, now at 1480 and a limit of 50, the wait is 20; an overdue write
  // gives 0.
  const int64_t until = pending_.front().due_ms - now_ms;
  if (until <= 0) return 0;
  return static_cast<int>(std::min<int64_t>(until, max_wait_ms));
}

void sim_module_bank::run_once(int max_wait_ms) {
  if (master_fd_ < 0) return;
  const int64_t start = zul::mono_ms();
  pollfd p{master_fd_, POLLIN, 0};
  const int wait = next_wait_ms(start, max_wait_ms);
  const int r = poll(&p, 1, wait);
  if (r > 0 && (p.revents & POLLIN)) {
    char buf[1024];
    for (;;) {
      const ssize_t n = read(master_fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      partial_.append(buf, static_cast<size_t>(n));
    }
    size_t nl;
    // partial_ keeps an unfinished line between calls: "FP.av" followed by "g?\n" is served as one
    // command. It has no lock, so run_once must not run on two threads at once.
    while ((nl = partial_.find('\n')) != std::string::npos) {
      const std::string line = partial_.substr(0, nl);
      partial_.erase(0, nl + 1);
      on_line(line, zul::mono_ms());
    }
    // A line that never ends must not grow without bound.
    if (partial_.size() > 4096) partial_.clear();
  }
  // The clock is read again, so a reply queued above without delay can go out in this same call.
  send_due(zul::mono_ms());
}

}  // namespace zul_sim
