#pragma once
// The interface's own settings ("zul_gui.json").
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "module_common.h"
#include "zul_enums.h"

struct gui_cfg_t {
    std::string md_name;
    std::string md_location;
    bool auto_pumpback = false;
    MODULE_COMMON::sf6_carrier_t sf6_carrier = MODULE_COMMON::NONE;
    uint8_t temp_units = 0;            // ZUL_ENUMS::TempUnits
    uint8_t pressure_units = 0;        // ZUL_ENUMS::PressureUnits
    uint8_t h2o_units = 2;             // H2OUnits of the display
    uint8_t h2o_test_limit_units = 2;  // H2OUnits of the limits
    std::string last_loaded_preset;
    ZUL_ENUMS::MixtureTypes gas_mixture = ZUL_ENUMS::SF6_MIX;
};

// Enumeration texts of the file: unknown values write the first text, unknown
// texts read as the first value.
const char *sf6_carrier_text(MODULE_COMMON::sf6_carrier_t c);
MODULE_COMMON::sf6_carrier_t sf6_carrier_from_text(const std::string &s);
const char *gas_mixture_text(ZUL_ENUMS::MixtureTypes m);
ZUL_ENUMS::MixtureTypes gas_mixture_from_text(const std::string &s);

// Missing keys keep their defaults; a key of the wrong kind throws (the read fails
// and the caller keeps its record).
void to_json(nlohmann::json &j, const gui_cfg_t &c);
void from_json(const nlohmann::json &j, gui_cfg_t &c);
