#include "gpio_control.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "gpio_sim.h"
#include "tav_err.h"
#include "zul_paths.h"

static_assert(GPIOD_LINE_REQUEST_DIRECTION_OUTPUT == 3, "output request type is 3");
static_assert(GPIOD_LINE_REQUEST_FLAG_ACTIVE_LOW == 4, "active-low flag is 4");

namespace {

constexpr const char* SOURCE = "gpio_control";

// Record lines of the call sites.
constexpr int LINE_CHIPS_CTOR = 21;
constexpr int LINE_CHIP_OPEN = 34;
constexpr int LINE_GET_LINE = 80;
constexpr int LINE_REQUEST = 128;
constexpr int LINE_SET = 153;
constexpr int LINE_READ_BACK = 159;
constexpr int LINE_GET = 180;

// The libgpiod v1 calls the lines use. Handles are opaque tokens: real libgpiod
// objects, or the simulated chips' own. Failures return null / -1 with errno set.
class gpio_backend {
 public:
  virtual ~gpio_backend() = default;
  virtual gpiod_chip* open_by_label(const char* label) = 0;
  virtual void close_chip(gpiod_chip* chip) = 0;
  virtual gpiod_line* get_line(gpiod_chip* chip, unsigned offset) = 0;
  virtual int request(gpiod_line* line, const gpiod_line_request_config* config, int value) = 0;
  virtual int set_value(gpiod_line* line, int value) = 0;
  virtual int get_value(gpiod_line* line) = 0;
  virtual void release(gpiod_line* line) = 0;
};

class libgpiod_backend final : public gpio_backend {
 public:
  gpiod_chip* open_by_label(const char* label) override { return gpiod_chip_open_by_label(label); }
  void close_chip(gpiod_chip* chip) override { gpiod_chip_close(chip); }
  gpiod_line* get_line(gpiod_chip* chip, unsigned offset) override { return gpiod_chip_get_line(chip, offset); }
  int request(gpiod_line* line, const gpiod_line_request_config* config, int value) override {
    return gpiod_line_request(line, config, value);
  }
  int set_value(gpiod_line* line, int value) override { return gpiod_line_set_value(line, value); }
  int get_value(gpiod_line* line) override { return gpiod_line_get_value(line); }
  void release(gpiod_line* line) override { gpiod_line_release(line); }
};

// The simulated chips. As with libgpiod, a chip handle owns its line handles, and
// closing the chip releases the lines held through it.
class sim_backend final : public gpio_backend {
  struct sim_chip;
  struct sim_line {
    sim_chip* chip = nullptr;
    unsigned offset = 0;
    bool held = false;
  };
  struct sim_chip {
    unsigned index = 0;
    sim_line lines[zul::gpio_sim::MAX_LINES];
  };

  static sim_chip* as_chip(gpiod_chip* c) { return reinterpret_cast<sim_chip*>(c); }
  static sim_line* as_line(gpiod_line* l) { return reinterpret_cast<sim_line*>(l); }

  static int fail(int e) {
    errno = e;
    return -1;
  }

  // Maps the state on first use; kept for the life of the process (never unmapped,
  // so lines of static objects stay usable until exit).
  zul::gpio_sim::state* st() {
    if (state_ == nullptr) {
      std::string why;
      state_ = zul::gpio_sim::state::open_default(&why).release();
      if (state_ == nullptr) {
        const int e = errno;
        if (!warned_) std::fprintf(stderr, "gpio_control: %s\n", why.c_str());
        warned_ = true;
        errno = e;
      }
    }
    return state_;
  }

 public:
  gpiod_chip* open_by_label(const char* label) override {
    zul::gpio_sim::state* s = st();
    if (s == nullptr) return nullptr;
    const int index = zul::gpio_sim::state::chip_index(label ? label : "");
    // Only labels open a chip; an index given as text is no label.
    if (index < 0 || zul::gpio_sim::state::label(unsigned(index)) != label || s->chip_missing(unsigned(index))) {
      errno = ENOENT;
      return nullptr;
    }
    chips_.push_back(std::make_unique<sim_chip>());
    sim_chip* c = chips_.back().get();
    c->index = unsigned(index);
    for (unsigned i = 0; i < zul::gpio_sim::MAX_LINES; ++i) {
      c->lines[i].chip = c;
      c->lines[i].offset = i;
    }
    return reinterpret_cast<gpiod_chip*>(c);
  }

  void close_chip(gpiod_chip* chip) override {
    sim_chip* c = as_chip(chip);
    if (c == nullptr) return;
    for (auto& l : c->lines) release(reinterpret_cast<gpiod_line*>(&l));
    for (auto it = chips_.begin(); it != chips_.end(); ++it)
      if (it->get() == c) {
        chips_.erase(it);
        break;
      }
  }

  gpiod_line* get_line(gpiod_chip* chip, unsigned offset) override {
    sim_chip* c = as_chip(chip);
    if (c == nullptr || offset >= zul::gpio_sim::state::line_count(c->index)) {
      errno = EINVAL;
      return nullptr;
    }
    return reinterpret_cast<gpiod_line*>(&c->lines[offset]);
  }

  int request(gpiod_line* line, const gpiod_line_request_config* config, int value) override {
    sim_line* l = as_line(line);
    if (l == nullptr || config == nullptr || config->request_type != GPIOD_LINE_REQUEST_DIRECTION_OUTPUT)
      return fail(EINVAL);
    if (l->held) return fail(EBUSY);
    zul::gpio_sim::state* s = st();
    if (s == nullptr) return -1;
    const bool al = (config->flags & GPIOD_LINE_REQUEST_FLAG_ACTIVE_LOW) != 0;
    const int rc = s->request_line(l->chip->index, l->offset, config->consumer ? config->consumer : "", al, value);
    if (rc != 0) return fail(rc);
    l->held = true;
    return 0;
  }

  int set_value(gpiod_line* line, int value) override {
    sim_line* l = as_line(line);
    if (l == nullptr) return fail(EINVAL);
    if (!l->held) return fail(EPERM);
    const int rc = st()->set_value(l->chip->index, l->offset, value);
    return rc == 0 ? 0 : fail(rc);
  }

  int get_value(gpiod_line* line) override {
    sim_line* l = as_line(line);
    if (l == nullptr) return fail(EINVAL);
    if (!l->held) return fail(EPERM);
    int value = 0;
    const int rc = st()->get_value(l->chip->index, l->offset, &value);
    return rc == 0 ? value : fail(rc);
  }

  void release(gpiod_line* line) override {
    sim_line* l = as_line(line);
    if (l == nullptr || !l->held) return;
    st()->release_line(l->chip->index, l->offset);
    l->held = false;
  }

 private:
  zul::gpio_sim::state* state_ = nullptr;
  bool warned_ = false;
  std::vector<std::unique_ptr<sim_chip>> chips_;  // every open chip handle
};

// Chosen once per process: the simulated chips when ZUL_GPIO_SIM is set.
gpio_backend& backend() {
  static gpio_backend* const b = zul::gpio_sim_path().empty() ? static_cast<gpio_backend*>(new libgpiod_backend)
                                                             : static_cast<gpio_backend*>(new sim_backend);
  return *b;
}

void record(int line, TAV_ERR_T code, int value) { tav_err_record(SOURCE, line, code, value); }

}  // namespace

// ---------------------------------------------------------------------------

ZUL_GPIO_CHIPS::ZUL_GPIO_CHIPS() : chips{}, failed(false) {
  for (unsigned i = 0; i < GPIO_CHIP_COUNT; ++i) labels[i] = ZUL_GPIO_CHIP_LABELS[i];
  // All five are tried whatever fails.
  for (unsigned i = 0; i < GPIO_CHIP_COUNT; ++i) {
    if (open(static_cast<ZUL_GPIO_CHIP>(i)) != 0) {
      record(LINE_CHIPS_CTOR, ERR_GPIO_CHIP, static_cast<int>(i));
      failed = true;
    }
  }
}

int ZUL_GPIO_CHIPS::open(ZUL_GPIO_CHIP index) {
  if (index >= GPIO_CHIP_COUNT) {
    record(LINE_CHIP_OPEN, ERR_GPIO_CHIP, EINVAL);
    return ERR_GPIO_CHIP;
  }
  if (chips[index] != nullptr) return 0;  // a second handle would leak the first
  chips[index] = backend().open_by_label(labels[index].c_str());
  if (chips[index] == nullptr) {
    record(LINE_CHIP_OPEN, ERR_GPIO_CHIP, errno);
    return ERR_GPIO_CHIP;
  }
  return 0;
}

void ZUL_GPIO_CHIPS::close(ZUL_GPIO_CHIP index) {
  if (index >= GPIO_CHIP_COUNT || chips[index] == nullptr) return;
  backend().close_chip(chips[index]);
  chips[index] = nullptr;
}

void ZUL_GPIO_CHIPS::closeAll() {
  for (unsigned i = 0; i < GPIO_CHIP_COUNT; ++i) close(static_cast<ZUL_GPIO_CHIP>(i));
}

gpiod_chip* ZUL_GPIO_CHIPS::get(ZUL_GPIO_CHIP index) const {
  return index < GPIO_CHIP_COUNT ? chips[index] : nullptr;
}

// ---------------------------------------------------------------------------

ZUL_GPIO::ZUL_GPIO(gpiod_chip* chip_, unsigned char line_, std::string name_, bool active_low_)
    : opened(false),
      active_low(active_low_),
      line(line_),
      name(std::move(name_)),
      chip(chip_),
      gpio_line(nullptr),
      config{} {
  config.consumer = name.c_str();
  config.request_type = GPIOD_LINE_REQUEST_DIRECTION_OUTPUT;
  config.flags = active_low ? GPIOD_LINE_REQUEST_FLAG_ACTIVE_LOW : 0;
}

ZUL_GPIO::~ZUL_GPIO() { close(); }

int ZUL_GPIO::open() {
  if (opened) return 0;  // already held: a second request would be refused and drop the line
  if (chip == nullptr) {
    // The chip did not open; libgpiod would dereference the null handle.
    note_fault(LINE_GET_LINE, ERR_GPIO_OPEN, ENODEV);
    return ERR_GPIO_OPEN;
  }
  gpio_line = backend().get_line(chip, line);
  if (gpio_line == nullptr) {
    note_fault(LINE_GET_LINE, ERR_GPIO_OPEN, errno);
    return ERR_GPIO_OPEN;
  }
  opened = true;
  return set_config(GPIO_STATE_OFF);
}

void ZUL_GPIO::close() {
  if (gpio_line != nullptr) backend().release(gpio_line);
  gpio_line = nullptr;
  opened = false;
}

int ZUL_GPIO::set_config(ZUL_GPIO_STATE initial) {
  if (gpio_line == nullptr) return ERR_GPIO_MISSING;  // no line fetched yet: open() first
  config.consumer = name.c_str();
  config.request_type = GPIOD_LINE_REQUEST_DIRECTION_OUTPUT;
  config.flags = active_low ? GPIOD_LINE_REQUEST_FLAG_ACTIVE_LOW : 0;
  if (backend().request(gpio_line, &config, get_drive_state(initial)) != 0) {
    const int e = errno;
    note_fault(LINE_REQUEST, ERR_GPIO_CONFIG, e);
    // Drop the handle without releasing it: the request failed, so nothing is ours,
    // and libgpiod hands the same line object to every user of a chip handle, so a
    // release here would free the line of the object that does hold it.
    gpio_line = nullptr;
    opened = false;
    return ERR_GPIO_CONFIG;
  }
  return 0;
}

int ZUL_GPIO::set_state(ZUL_GPIO_STATE state) {
  if (!opened && open() != 0) return ERR_GPIO_MISSING;
  const int value = get_drive_state(state);
  if (backend().set_value(gpio_line, value) != 0) {
    const int e = errno;
    close();
    note_fault(LINE_SET, ERR_GPIO_SET, e);
    return ERR_GPIO_SET;
  }
  const int back = backend().get_value(gpio_line);
  if (back < 0 || back != value) {
    // A mismatch carries no errno of its own.
    const int e = back < 0 ? errno : 0;
    close();
    note_fault(LINE_READ_BACK, ERR_GPIO_SET, e);
    return ERR_GPIO_SET;
  }
  last_fault_site_ = 0;
  return 0;
}

int ZUL_GPIO::get_state(int* state) {
  if (!opened) {
    close();
    return ERR_GPIO_MISSING;
  }
  if (state == nullptr) return ERR_BAD_ARG;
  const int value = backend().get_value(gpio_line);
  if (value < 0) {
    note_fault(LINE_GET, ERR_GPIO_GET, errno);
    return ERR_GPIO_GET;
  }
  last_fault_site_ = 0;
  *state = get_drive_state(static_cast<ZUL_GPIO_STATE>(value != 0));
  return 0;
}

void ZUL_GPIO::note_fault(int site, int code, int value) {
  if (site == last_fault_site_ && value == last_fault_value_) return;
  last_fault_site_ = site;
  last_fault_value_ = value;
  record(site, static_cast<TAV_ERR_T>(code), value);
}

int ZUL_GPIO::get_drive_state(ZUL_GPIO_STATE state) const { return (state != 0) != active_low ? 1 : 0; }
