// zul_adc: start-up and the paced loop of the pressure ADC service, as a class the
// program's main and the tests drive alike.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "adc_common.h"
#include "change_recorder.h"
#include "mcp3424.h"
#include "tav_shm.h"

// Environment setting that shortens the wait between refused sampling-frequency
// writes (milliseconds); tests set it, the board leaves it unset (1000).
inline constexpr const char* ADC_RETRY_MS_ENV = "ZUL_ADC_RETRY_MS";

struct zul_adc_options {
  // Sleeps of the loop, microseconds (default: a real sleep).
  std::function<void(uint32_t us)> sleep_us;
  // Handed to the MCP3424 (retry waits, attribute folder).
  mcp3424_hooks adc_hooks;
  // Shortest pass, microseconds, so the loop never spins when readings fail at once.
  uint32_t min_pass_us = 100000;
};

class ZUL_ADC_SERVICE {
 public:
  explicit ZUL_ADC_SERVICE(zul_adc_options opts = {});
  ~ZUL_ADC_SERVICE();
  ZUL_ADC_SERVICE(const ZUL_ADC_SERVICE&) = delete;
  ZUL_ADC_SERVICE& operator=(const ZUL_ADC_SERVICE&) = delete;

  // Opens the queues, builds the MCP3424 and sends the start-up notice {0, 0};
  // 0, or -1 when the service cannot run (the error store must be attached first).
  int start();
  // One pass of the loop: at most one ADC message, the sleep, the four readings.
  void pass();
  // Reads and applies one message from "/zul_adc_queue"; 0 or a code.
  int handle_adc_cfg_change();

  // The converter (null before start() or after a failed one).
  MCP3424* adc() const { return adc_.get(); }
  // The queue reader of "/zul_adc_queue" and writer of "/zul_ctrl_queue" (null before start()).
  TAV_QUEUE* adc_queue() const { return adc_queue_.get(); }
  TAV_QUEUE* ctrl_queue() const { return ctrl_queue_.get(); }

 private:
  void sleep_us(uint32_t us);

  zul_adc_options opts_;
  std::unique_ptr<TAV_QUEUE> adc_queue_;
  std::unique_ptr<TAV_QUEUE> ctrl_queue_;
  std::unique_ptr<MCP3424> adc_;
  ADC_COMMON::ZUL_ADC_MSG msg_;  // reused for every message read
  change_recorder chan_fault_[ADC_COMMON::ADC_CHAN_COUNT];  // a channel's reading fault, recorded on change
};

// SIGUSR2 prints "RECVD SIGUSR2"; SIGUSR1 is ignored; neither ends the service.
void signalHandler(int sig);
// Installs signalHandler for SIGUSR1 and SIGUSR2 (restarting interrupted calls); 0 or errno.
int install_adc_signal_handlers();
