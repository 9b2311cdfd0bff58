/*
 * Opens the board's lines once, in table order, and then answers lookups by name from a map. The
 * vector owns the line objects and the map only points at them, so both are filled together. Until
 * initGPIO has run, each lookup reports a missing line.
 */
#include "ctrl_gpio.h"

const gpio_def_t gpio_defs[ZUL_GPIO_DEF_COUNT] = {
    {GPIO_CHIP_1_0020, 0, "SA1", true},         {GPIO_CHIP_1_0020, 1, "SB1", true},
    {GPIO_CHIP_1_0020, 2, "SB2", true},         {GPIO_CHIP_1_0020, 3, "SA2", true},
    {GPIO_CHIP_1_0020, 4, "SB3", true},         {GPIO_CHIP_1_0020, 5, "SA3", true},
    {GPIO_CHIP_1_0020, 6, "SB4", true},         {GPIO_CHIP_1_0020, 7, "SA4", true},
    {GPIO_CHIP_1_0020, 8, "SB5", true},         {GPIO_CHIP_1_0020, 9, "SA5", true},
    {GPIO_CHIP_1_0020, 10, "SB6", true},        {GPIO_CHIP_1_0020, 11, "SA6", true},
    {GPIO_CHIP_1_0020, 12, "SB7", true},        {GPIO_CHIP_1_0020, 13, "SA7", true},
    {GPIO_CHIP_96_127, 19, "SA8", true},        {GPIO_CHIP_96_127, 20, "SB8", true},
    {GPIO_CHIP_96_127, 21, "SA9", true},        {GPIO_CHIP_32_63, 29, "SB9", true},
    {GPIO_CHIP_64_95, 2, "PUMP_SOL", true},     {GPIO_CHIP_64_95, 3, "CV_SOL", true},
    {GPIO_CHIP_64_95, 4, "ATM_SOL", true},      {GPIO_CHIP_64_95, 5, "INLET_SOL", true},
    {GPIO_CHIP_32_63, 4, "BYPASS_SOL", true},   {GPIO_CHIP_32_63, 5, "EXSC", true},
    {GPIO_CHIP_32_63, 6, "BAG_SOL", true},      {GPIO_CHIP_32_63, 7, "EXSA", true},
    {GPIO_CHIP_32_63, 16, "PP", true},          {GPIO_CHIP_1_0020, 14, "BYPASSA", true},
    {GPIO_CHIP_1_0020, 15, "BYPASSB", true},    {GPIO_CHIP_96_127, 18, "SA9_2", true},
};

// Created on first use and never deleted, so line pointers handed out stay valid even while other
// statics are destroyed at exit.
ZUL_CTRL_GPIO* ZUL_CTRL_GPIO::getInstance() {
  static ZUL_CTRL_GPIO* instance = new ZUL_CTRL_GPIO();
  return instance;
}

int ZUL_CTRL_GPIO::initGPIO() {
  // The flag is set before any work, so a failed first attempt is final too: later calls return
  // its 0 without retrying.
  if (initialised_) return init_result_;
  initialised_ = true;
  chips_ = std::make_unique<ZUL_GPIO_CHIPS>();
  if (chips_->failed) return init_result_ = 0;
  for (const gpio_def_t& d : gpio_defs) {
    auto line = std::make_unique<ZUL_GPIO>(chips_->get(static_cast<ZUL_GPIO_CHIP>(d.chip)), d.line, d.name,
                                           d.active_low);
    const int rc = line->open();
    if (rc != 0) {
      // A line the board does not give leaves it and the rest out; who needs one finds it missing (8).
      tav_err_record(CTRL_GPIO_ERR_SOURCE, CTRL_GPIO_ERR_LINE_OPEN, static_cast<TAV_ERR_T>(rc), d.line);
      // Lines opened earlier stay usable: if CV_SOL, the 20th row, fails, the 19 before it remain
      // in the map.
      return init_result_ = 0;
    }
    // The raw pointer must be taken before the move empties line; the object itself stays put when
    // the vector grows.
    gpio_map[d.name] = line.get();
    lines_.push_back(std::move(line));
  }
  return init_result_ = 1;
}

// On success *err is left untouched, so callers should test the returned pointer.
ZUL_GPIO* ZUL_CTRL_GPIO::get_gpio(const std::string& name, TAV_ERR_T* err) const {
  auto it = gpio_map.find(name);
  if (it == gpio_map.end()) {
    if (err != nullptr) *err = ERR_GPIO_MISSING;
    return nullptr;
  }
  return it->second;
}

ZUL_GPIO* get_ctrl_gpio(const std::string& name, TAV_ERR_T* err) {
  return ZUL_CTRL_GPIO::getInstance()->get_gpio(name, err);
}
