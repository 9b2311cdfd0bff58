#include "zul_adc_service.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "ctrl_msg.h"
#include "tav_err.h"
#include "zul_clock.h"
#include "zul_paths.h"

using namespace ADC_COMMON;

namespace {

constexpr const char* SRC = "zul_adc";
constexpr int LINE_CHAN_FAULT = 142;  // a channel's reading failed
constexpr int LINE_BAD_VALUES = 58;   // a message whose values cannot be applied

// The values a message of a known type carries are ones the converter can apply.
bool message_usable(const ZUL_ADC_MSG& m) {
  switch (m.type) {
    case ADC_MSG_UPDATE_CFG:
      return adc_chan_cfg_usable(m.cfg);
    case ADC_MSG_UPDATE_RESOLUTION:
      return m.resolution <= MCP_RES_18_BIT;
    case ADC_MSG_UPDATE_AVG_BAND:
      return std::isfinite(m.avg_band);
    default:
      return true;
  }
}

void real_sleep_us(uint32_t us) {
  struct timespec ts;
  ts.tv_sec = us / 1000000;
  ts.tv_nsec = static_cast<long>(us % 1000000) * 1000L;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

void signalHandler(int sig) {
  if (sig == SIGUSR2) {
    static const char line[] = "RECVD SIGUSR2\r\n";
    // write(2) is safe in a handler; stdio is not.
    ssize_t ignored = ::write(STDOUT_FILENO, line, sizeof line - 1);
    (void)ignored;
  }
}

int install_adc_signal_handlers() {
  struct sigaction sa {};
  sa.sa_handler = signalHandler;
  sigemptyset(&sa.sa_mask);
  // Interrupted queue calls and sleeps go on instead of failing.
  sa.sa_flags = SA_RESTART;
  if (sigaction(SIGUSR1, &sa, nullptr) != 0) return errno;
  if (sigaction(SIGUSR2, &sa, nullptr) != 0) return errno;
  return 0;
}

ZUL_ADC_SERVICE::ZUL_ADC_SERVICE(zul_adc_options opts)
    : opts_(std::move(opts)),
      chan_fault_{{SRC, LINE_CHAN_FAULT}, {SRC, LINE_CHAN_FAULT}, {SRC, LINE_CHAN_FAULT}, {SRC, LINE_CHAN_FAULT}} {
  if (!opts_.sleep_us) opts_.sleep_us = real_sleep_us;
}

ZUL_ADC_SERVICE::~ZUL_ADC_SERVICE() {
  // The converter announces on the control queue; it goes first.
  adc_.reset();
}

void ZUL_ADC_SERVICE::sleep_us(uint32_t us) {
  if (us > 0) opts_.sleep_us(us);
}

int ZUL_ADC_SERVICE::start() {
  adc_queue_ = std::make_unique<TAV_QUEUE>(zul::ADC_QUEUE, zul::ADC_QUEUE_MSG, zul::ADC_QUEUE_DEPTH, 0);
  if (adc_queue_->status != 0) {
    tav_err_record(SRC, 104, static_cast<TAV_ERR_T>(adc_queue_->status), adc_queue_->status_info);
    return -1;
  }
  ctrl_queue_ = std::make_unique<TAV_QUEUE>(zul::CTRL_QUEUE, zul::CTRL_QUEUE_MSG, zul::CTRL_QUEUE_DEPTH, 1);
  const bool ctrl_ok = ctrl_queue_->status == 0;
  if (!ctrl_ok) tav_err_record(SRC, 111, static_cast<TAV_ERR_T>(ctrl_queue_->status), ctrl_queue_->status_info);

  adc_ = std::make_unique<MCP3424>(false, opts_.adc_hooks);
  // A queue that did not open would fail every announcement; the service then runs without.
  if (ctrl_ok) adc_->set_ctrl_queue(ctrl_queue_.get());
  if (adc_->status != 0) {
    tav_err_record(SRC, 121, static_cast<TAV_ERR_T>(adc_->status), 0);
    adc_.reset();
    return -1;
  }
  // Without its area the service publishes nothing: the controller must see it gone, not frozen.
  if (!adc_->attached()) {
    std::printf("zul_adc: the ADC area cannot be used (see above); stopping\n");
    std::fflush(stdout);
    adc_.reset();
    return -1;
  }

  ctrl_msg_t started{CTRL_MSG_ADC, 0};
  const int rc = ctrl_queue_->write_queue(&started, sizeof started);
  if (rc != 0) tav_err_record(SRC, 129, static_cast<TAV_ERR_T>(rc), 0);
  return 0;
}

void ZUL_ADC_SERVICE::pass() {
  if (!adc_) return;
  const int64_t t0 = zul::mono_us();
  if (adc_queue_->peek() > 0) handle_adc_cfg_change();
  sleep_us(adc_->sample_period_us);
  // Recorded when a channel's fault changes, not on every pass.
  for (unsigned char ch = 0; ch < ADC_CHAN_COUNT; ++ch)
    chan_fault_[ch].note(static_cast<TAV_ERR_T>(adc_->read_chan(ch)), ch);
  // Readings block for a conversion each; when they fail at once the pass still lasts its minimum.
  const int64_t elapsed = zul::mono_us() - t0;
  if (elapsed >= 0 && elapsed < static_cast<int64_t>(opts_.min_pass_us))
    sleep_us(static_cast<uint32_t>(opts_.min_pass_us - elapsed));
}

int ZUL_ADC_SERVICE::handle_adc_cfg_change() {
  if (!adc_ || !adc_queue_) return 1;
  // An impossible channel first, so a failed read cannot act on the last message's channel.
  msg_.channel = ADC_MSG_NO_CHAN;
  const int rc = adc_queue_->read_queue(&msg_, sizeof msg_);
  if (rc != 0) {
    tav_err_record(SRC, 48, static_cast<TAV_ERR_T>(rc), 0);
    return rc;
  }
  const unsigned char ch = msg_.channel;
  if (ch >= ADC_CHAN_COUNT) {
    tav_err_record(SRC, 54, ERR_GENERIC, ch);
    return 1;
  }
  // Checked here whatever the sender checked: the queue is open to other writers, and a
  // value the tables cannot index or a number that is not one must never be applied.
  if (!message_usable(msg_)) {
    tav_err_record(SRC, LINE_BAD_VALUES, ERR_GENERIC, ch);
    return 1;
  }
  switch (msg_.type) {
    case ADC_MSG_UPDATE_CFG:
      adc_->update_chan_cfg(&msg_.cfg, ch);
      break;
    case ADC_MSG_UPDATE_RESOLUTION:
      adc_->update_adc_resolution(static_cast<MCP_RESOLUTION>(msg_.resolution));
      break;
    case ADC_MSG_UPDATE_AVG_COUNT:
      adc_->update_psi_avg_count(msg_.avg_count, ch);
      break;
    case ADC_MSG_UPDATE_AVG_BAND:
      adc_->update_psi_avg_band(msg_.avg_band, ch);
      break;
    case ADC_MSG_RESET_CHAN:
      adc_->reset_chan_data(ch);
      break;
    default:
      tav_err_record(SRC, 79, ERR_BAD_MSG, ch);
      return ERR_BAD_MSG;
  }
  return 0;
}
