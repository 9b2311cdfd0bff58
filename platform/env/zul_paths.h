// Where the programs find their files and IPC objects.
//
// Every fixed absolute path keeps its board default and is moved as a whole by
// ZUL_ROOT; every queue and shared-area name is moved by ZUL_IPC_PREFIX. These
// two functions are the only places that build such paths, so tests and the
// simulator run side by side in temporary trees.
#pragma once

#include <cstdint>
#include <string>

namespace zul {

// Board paths, before ZUL_ROOT is applied.
inline constexpr const char* CFG_DIR = "/data/cfg";
inline constexpr const char* CTRL_CFG_FILE = "/data/cfg/ctrl_cfg.json";
inline constexpr const char* ADC_CFG_FILE = "/data/cfg/adc_cfg.json";
inline constexpr const char* ADC_DEFAULT_CFG_FILE = "/data/cfg/adc_default_cfg.json";
inline constexpr const char* ZERO_SF6_HISTORY_FILE = "/data/cfg/zero_sf6_history.json";
inline constexpr const char* SAVED_LOGS_DIR = "/var/opt/zor-udadezu-vezozuvi/saved";
inline constexpr const char* MODULES_TTY = "/dev/ttyS1";
inline constexpr const char* CONSOLE_TTY_A = "/dev/ttyS2";
inline constexpr const char* CONSOLE_TTY_B = "/dev/ttyS4";
inline constexpr const char* MCP3424_DIR = "/sys/bus/i2c/devices/2-0069/iio:device0";
inline constexpr const char* SOFTWARE_VERSIONS_FILE = "/etc/software-versions";
inline constexpr const char* UPDATE_READY_FILE = "/tmp/update_ready";
// Run by its path, never looked up in PATH (under ZUL_ROOT: the simulated stand-in).
inline constexpr const char* SYSTEMCTL = "/bin/systemctl";

// Queue and shared-area names, before ZUL_IPC_PREFIX is applied.
inline constexpr const char* CTRL_QUEUE = "/zul_ctrl_queue";
inline constexpr const char* ADC_QUEUE = "/zul_adc_queue";
inline constexpr const char* MODULES_QUEUE = "/zul_modules_queue";
inline constexpr const char* UI_COMMAND_QUEUE = "/zul_ui_command";
inline constexpr const char* UI_DATA_QUEUE = "/zul_ui_data";
inline constexpr const char* MODULES_SHM = "/zul_modules_shm";
inline constexpr const char* ADC_SHM = "/zul_adc_shm";
inline constexpr const char* ERR_SHM = "/tav_err_shm";

// Message sizes and depths of the queues (bytes, messages).
inline constexpr unsigned CTRL_QUEUE_MSG = 8, CTRL_QUEUE_DEPTH = 30;
inline constexpr unsigned ADC_QUEUE_MSG = 136, ADC_QUEUE_DEPTH = 10;
inline constexpr unsigned MODULES_QUEUE_MSG = 688, MODULES_QUEUE_DEPTH = 20;
inline constexpr unsigned UI_COMMAND_MSG = 40, UI_COMMAND_DEPTH = 10;
inline constexpr unsigned UI_DATA_MSG = 2232, UI_DATA_DEPTH = 10;

// "$ZUL_ROOT" + abs_path; abs_path itself when ZUL_ROOT is unset or empty.
std::string root_path(const std::string& abs_path);

// The current ZUL_ROOT ("" when unset).
std::string root_dir();

// "/<ZUL_IPC_PREFIX><name without its leading slash>".
std::string ipc_name(const std::string& name);

// As ipc_name, for an explicit prefix (the clean-up tool).
std::string ipc_name_with_prefix(const std::string& prefix, const std::string& name);

// The current ZUL_IPC_PREFIX ("" when unset).
std::string ipc_prefix();

// ZUL_GPIO_SIM: path of the simulated GPIO state, "" when the real chips are used.
std::string gpio_sim_path();

// This process's PID namespace (the inode of /proc/self/ns/pid; 0 when unknown): the same
// small pids stand for other processes in another one, so test prefixes carry it.
uint64_t pid_namespace_id();

}  // namespace zul
