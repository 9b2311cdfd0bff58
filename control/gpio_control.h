// GPIO output lines: the valves, the pump and the serial multiplexer's select lines.
//
// ZUL_GPIO_CHIPS opens the board's five GPIO chips by label; ZUL_GPIO is one named
// output line on one of them, driven and read back. The lines go through libgpiod
// (v1), or through the simulated chips when ZUL_GPIO_SIM names a state file; the
// choice is made once per process inside the GPIO code. The chip and line handles
// are opaque to callers: pass them on, never hand them to libgpiod yourself.
// Failures are codes (TAV_ERR_T) recorded under the source "gpio_control".
#pragma once

#include <gpiod.h>

#include <cstdint>
#include <string>

// Chip index; the label of each is in ZUL_GPIO_CHIP_LABELS.
enum ZUL_GPIO_CHIP : uint32_t {
  GPIO_CHIP_0_31 = 0,
  GPIO_CHIP_32_63 = 1,
  GPIO_CHIP_64_95 = 2,
  GPIO_CHIP_96_127 = 3,
  GPIO_CHIP_1_0020 = 4,  // the I2C I/O expander
  GPIO_CHIP_COUNT = 5,
};

// Chip labels by index, as the kernel names the chips.
inline constexpr const char* ZUL_GPIO_CHIP_LABELS[GPIO_CHIP_COUNT] = {
    "gpio-0-31", "gpio-32-63", "gpio-64-95", "gpio-96-127", "1-0020"};

// Logical line state: 1 = energised (a solenoid open, the pump running).
enum ZUL_GPIO_STATE : int {
  GPIO_STATE_OFF = 0,
  GPIO_STATE_ON = 1,
};

// The five chips, opened by label. Chips stay open for the life of the process
// (lines made from them outlive this object), so there is no closing destructor.
class ZUL_GPIO_CHIPS {
 public:
  // Opens all five chips; each failure is recorded and sets `failed`.
  ZUL_GPIO_CHIPS();

  // Opens one chip by its label: 0, or 5 when no chip has that label.
  int open(ZUL_GPIO_CHIP index);
  // Closes an open chip and clears its handle; nothing when it is not open.
  void close(ZUL_GPIO_CHIP index);
  // close() for chips 0 to 4 in order.
  void closeAll();
  // The handle of a chip, null when it is not open (or the index is out of range).
  gpiod_chip* get(ZUL_GPIO_CHIP index) const;

  std::string labels[GPIO_CHIP_COUNT];
  gpiod_chip* chips[GPIO_CHIP_COUNT];
  bool failed;  // set when any chip failed to open
};

// One named output line. Created with a chip handle; holds nothing until open().
class ZUL_GPIO {
 public:
  // Fills the record; the line is not requested yet.
  ZUL_GPIO(gpiod_chip* chip, unsigned char line, std::string name, bool active_low);
  // Releases the line when held.
  ~ZUL_GPIO();
  ZUL_GPIO(const ZUL_GPIO&) = delete;
  ZUL_GPIO& operator=(const ZUL_GPIO&) = delete;

  // Takes the line as an output at state 0: 0, 6 (line not available) or 9 (request refused).
  int open();
  // Releases the line when held.
  void close();
  // Requests the line as an output with the initial state: 0 or 9 (released on failure).
  int set_config(ZUL_GPIO_STATE initial);
  // Drives the line (taking it first when not held) and checks it: 0, 7 or 8.
  int set_state(ZUL_GPIO_STATE state);
  // Reads the line into *state as set_state takes it: 0, 8 (not held, *state untouched) or 13.
  int get_state(int* state);
  // The value handed to libgpiod for a state: (state != 0) XOR active_low.
  int get_drive_state(ZUL_GPIO_STATE state) const;

  bool opened;        // the line is held by this object
  bool active_low;    // given at construction
  uint8_t line;       // line offset on the chip
  std::string name;   // also the consumer name of the request
  gpiod_chip* chip;   // from ZUL_GPIO_CHIPS
  gpiod_line* gpio_line;            // null when not held
  gpiod_line_request_config config;  // consumer = name, output, active-low flag

 private:
  // Records a line fault once when it appears or changes: the state machine retries a
  // failing line every pass, and interleaved repeats would flood the error store.
  void note_fault(int site, int code, int value);
  int last_fault_site_ = 0;  // 0: the line worked at the last attempt
  int last_fault_value_ = 0;
};
