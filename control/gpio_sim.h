// The simulated GPIO chips: one state file that every process maps.
//
// It holds the board's five chips (32 lines each, 16 on "1-0020"). Per line it keeps
// the physical level, whether and by whom (consumer name, pid) it is requested, the
// active-low flag of that request and injected faults. The GPIO code uses it instead
// of libgpiod when ZUL_GPIO_SIM is set; the simulator, the tool and tests read and
// change it through this class. Levels are physical (1 high): a line requested
// active-low reads and writes inverted values, as libgpiod does.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zul {
namespace gpio_sim {

inline constexpr unsigned CHIP_COUNT = 5;
inline constexpr unsigned MAX_LINES = 32;
inline constexpr unsigned CONSUMER_MAX = 31;  // characters kept of a consumer name

// Per-line faults, combinable; stuck 0 and stuck 1 exclude each other.
enum fault_t : uint32_t {
  FAULT_NONE = 0,
  FAULT_REFUSE = 1u << 0,  // a request fails with EBUSY
  FAULT_SET = 1u << 1,     // setting the value fails with EIO
  FAULT_READ = 1u << 2,    // reading the value fails with EIO
  FAULT_STUCK0 = 1u << 3,  // the level reads 0 whatever is driven
  FAULT_STUCK1 = 1u << 4,  // the level reads 1 whatever is driven
  FAULT_ALL = 0x1Fu,
};

// "refuse", "set", "read", "stuck0", "stuck1" (and "none") to a fault; nullopt when unknown.
std::optional<uint32_t> fault_from_text(const std::string& text);
// Faults as text ("-" for none, else the names joined by ",").
std::string fault_text(uint32_t faults);

// A snapshot of one line.
struct line_info {
  unsigned chip = 0;
  std::string label;     // chip label
  unsigned line = 0;
  bool held = false;     // requested by a live process
  bool active_low = false;
  std::string consumer;  // "" when not held
  int owner_pid = 0;     // 0 when not held
  int level = 0;         // physical level as read (stuck faults applied)
  uint32_t faults = FAULT_NONE;
  // The value its requester reads (level, inverted when active-low).
  int logical() const { return active_low ? !level : level; }
};

class state {
 public:
  // Maps the state file at path, creating it (all lines free and low) when absent.
  // Null on failure, with errno set and *error (when given) naming the cause.
  static std::unique_ptr<state> open(const std::string& path, std::string* error = nullptr);
  // Replaces the file at path with a fresh one and maps it. Processes that mapped the
  // old file keep the old one. Null on failure as open().
  static std::unique_ptr<state> create_fresh(const std::string& path, std::string* error = nullptr);
  // The state named by ZUL_GPIO_SIM; null (errno ENOENT) when it is unset.
  static std::unique_ptr<state> open_default(std::string* error = nullptr);
  ~state();
  state(const state&) = delete;
  state& operator=(const state&) = delete;

  // Chip index of a label or of a decimal index ("1-0020", "4"); -1 when unknown.
  static int chip_index(const std::string& label_or_index);
  // Label of a chip index, "" when out of range.
  static std::string label(unsigned chip);
  // Number of lines of a chip (0 when out of range).
  static unsigned line_count(unsigned chip);

  // Physical level as read (stuck faults applied); -1 for an unknown chip or line.
  int level(unsigned chip, unsigned line) const;
  // As level(), by chip label.
  int level(const std::string& chip, unsigned line) const;
  // Sets the physical level (0 or nonzero = 1) as an outside force would; false when unknown.
  bool set_level(unsigned chip, unsigned line, int level);
  // Faults of a line (FAULT_NONE for an unknown one).
  uint32_t faults(unsigned chip, unsigned line) const;
  // Replaces the faults of a line; false when unknown or both stuck faults are given.
  bool set_faults(unsigned chip, unsigned line, uint32_t faults);
  // Marks a chip missing (open by label then fails with ENOENT) or present again.
  bool set_chip_missing(unsigned chip, bool missing);
  // True when the chip is marked missing.
  bool chip_missing(unsigned chip) const;

  // Snapshot of one line; nullopt when unknown.
  std::optional<line_info> line(unsigned chip, unsigned line) const;
  // Every line held by a live process, in chip and line order.
  std::vector<line_info> held_lines() const;
  // The held line with this consumer name (first in chip and line order); nullopt when none.
  std::optional<line_info> find_consumer(const std::string& consumer) const;
  // Raised on every change of a level, a request, a fault or a chip's presence.
  uint32_t generation() const;

  // --- Used by the GPIO code in place of the kernel. Each returns 0 or an errno. ---
  // Takes a line for this process; EBUSY when a live process holds it or a refusal is injected.
  int request_line(unsigned chip, unsigned line, const std::string& consumer, bool active_low, int value);
  // Gives a line back when this process holds it.
  void release_line(unsigned chip, unsigned line);
  // Drives a held line with a value (inverted when active-low); EPERM when not held by this process.
  int set_value(unsigned chip, unsigned line, int value);
  // Reads a held line's value into *value (inverted when active-low).
  int get_value(unsigned chip, unsigned line, int* value) const;

  struct file_t;  // the mapped layout (defined in gpio_sim.cpp)

 private:
  explicit state(file_t* file);
  file_t* file_;
};

}  // namespace gpio_sim
}  // namespace zul
