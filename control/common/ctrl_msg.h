// The 8-byte notice on the control queue "/zul_ctrl_queue".
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct ctrl_msg_t {
  int32_t kind = 0;   // CTRL_MSG_ADC or CTRL_MSG_MODULES
  int32_t index = 0;  // module slot for CTRL_MSG_MODULES; CTRL_MSG_ALL_SLOTS after the start-up probe
};

// The ADC service started, or its published configuration changed.
inline constexpr int32_t CTRL_MSG_ADC = 0;
// A module slot's configuration changed, or all slots were probed.
inline constexpr int32_t CTRL_MSG_MODULES = 1;
// Index of CTRL_MSG_MODULES sent once after every slot was probed at start-up.
inline constexpr int32_t CTRL_MSG_ALL_SLOTS = 15;

static_assert(sizeof(ctrl_msg_t) == 8, "control queue message is 8 bytes");
static_assert(offsetof(ctrl_msg_t, kind) == 0 && offsetof(ctrl_msg_t, index) == 4, "control queue message layout");
static_assert(std::is_trivially_copyable<ctrl_msg_t>::value, "copied byte for byte");
