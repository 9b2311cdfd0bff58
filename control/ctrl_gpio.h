// The controller's named GPIO lines: the valves, the pump and the module solenoids.
//
// gpio_defs is the fixed table of the board (chip, line, name, active-low); the one
// ZUL_CTRL_GPIO of the process opens the chips and every line of it at start-up and
// finds a line by name for the state controller, the module controllers and the console.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gpio_control.h"
#include "tav_err.h"

// One GPIO definition: chip index (ZUL_GPIO_CHIP), line offset on it, name, active-low.
struct gpio_def_t {
  uint32_t chip;
  uint8_t line;
  std::string name;
  bool active_low;
};

// Number of named lines of the controller.
inline constexpr unsigned ZUL_GPIO_DEF_COUNT = 30;

// The table, in the board's order ("SA1" first, "SA9_2" last). All lines are active-low.
extern const gpio_def_t gpio_defs[ZUL_GPIO_DEF_COUNT];

// Source and call-site line of the open failure record (the start-up module's).
inline constexpr const char* CTRL_GPIO_ERR_SOURCE = "main";
inline constexpr int CTRL_GPIO_ERR_LINE_OPEN = 231;

class ZUL_CTRL_GPIO {
 public:
  // The process's instance (holds nothing until initGPIO).
  static ZUL_CTRL_GPIO* getInstance();

  // Opens the five chips, then the lines of gpio_defs in table order; stops at the first
  // line that fails to open (recorded as (main, 231, result, line offset)), leaving it and
  // every later line out. Opens no line when a chip failed. 1 when all 30 opened, else 0.
  // A second call does nothing and answers as the first did.
  int initGPIO();

  // The opened line of that name; null and *err = 8 (when err is given) when it is not there.
  ZUL_GPIO* get_gpio(const std::string& name, TAV_ERR_T* err = nullptr) const;

  // Number of lines opened.
  size_t size() const { return gpio_map.size(); }

  // The chips (null before initGPIO).
  ZUL_GPIO_CHIPS* chips() const { return chips_.get(); }

  // Every opened line by name (owned here, kept for the life of the process).
  std::map<std::string, ZUL_GPIO*> gpio_map;

  ZUL_CTRL_GPIO(const ZUL_CTRL_GPIO&) = delete;
  ZUL_CTRL_GPIO& operator=(const ZUL_CTRL_GPIO&) = delete;

 private:
  ZUL_CTRL_GPIO() = default;

  std::unique_ptr<ZUL_GPIO_CHIPS> chips_;
  std::vector<std::unique_ptr<ZUL_GPIO>> lines_;
  bool initialised_ = false;
  int init_result_ = 0;
};

// Shorthand for ZUL_CTRL_GPIO::getInstance()->get_gpio(name, err).
ZUL_GPIO* get_ctrl_gpio(const std::string& name, TAV_ERR_T* err = nullptr);
