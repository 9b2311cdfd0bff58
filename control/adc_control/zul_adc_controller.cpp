/*
 * Turns setting changes into messages for the ADC service and keeps checked local copies of what
 * that service publishes. A setter checks its arguments, stores the value in adc_cfg and sends the
 * whole channel, so adc_cfg can run ahead of the area until refresh_cfg copies it again.
 * update_adc_data, meant for every pass, refreshes chan_data and clears valid where a reading
 * cannot be relied on; the readers at the end answer from that copy. A lost service stays lost
 * until refresh_cfg finds its pid alive. set_queue has to come before the first send.
 */
#include "zul_adc_controller.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tav_shm.h"
#include "zul_clock.h"
#include "zul_ctrl.h"
#include "zul_paths.h"

using namespace ADC_COMMON;

namespace {

constexpr const char* SRC = "zul_adc_controller";

// Call sites of the error records.
enum err_line : int {
  // Fixed labels passed as the line of a record. They do not follow the real position of the code,
  // so moving code leaves them unchanged.
  L_REFRESH = 61,
  L_UPDATE_DATA = 71,
  L_CHANNEL = 81,
  L_VALUE = 91,
  L_NO_QUEUE = 101,
  L_WRITE = 111,
  L_RESET_CFG = 121,
  L_SERVER_ENDED = 131,
  L_STALE = 141,
};

// The instrument ID that lets the bag states run without a bag pressure sensor.
constexpr const char* FAKE_BAG_ID = "FAKEBAG";

void note_error(int line, TAV_ERR_T code, int value) { tav_err_record(SRC, line, code, value); }

// A message as the service expects it: zero but for a default channel configuration.
ZUL_ADC_MSG blank_msg() {
  ZUL_ADC_MSG msg{};
  return msg;
}

}  // namespace

// The local static is initialised once even with several threads calling. The object is never
// deleted, so its destructor does not run at exit.
ZUL_ADC_CONTROLLER* ZUL_ADC_CONTROLLER::getInstance() {
  static ZUL_ADC_CONTROLLER* instance = new ZUL_ADC_CONTROLLER();
  return instance;
}

// Each channel has its own recorder, so a fault on one does not hide or repeat a change on
// another.
ZUL_ADC_CONTROLLER::ZUL_ADC_CONTROLLER()
    : ZUL_ADC_PARENT(true),
      data_fault_{{{SRC, L_UPDATE_DATA}, {SRC, L_UPDATE_DATA}, {SRC, L_UPDATE_DATA}, {SRC, L_UPDATE_DATA}}} {}

// The pointer is kept as given, so the queue must outlive its use here; null makes every send
// answer ERR_NO_QUEUE.
void ZUL_ADC_CONTROLLER::set_queue(TAV_QUEUE* queue) { adc_queue_ = queue; }

// Besides copying the configuration, this is the one place that ends the lost state, and it does
// so when the pid now in the area belongs to a running process.
TAV_ERR_T ZUL_ADC_CONTROLLER::refresh_cfg() {
  // The service announces itself with the same notice after a restart.
  if (server_lost_ && shm != nullptr && tav_process_alive(shm->server_pid)) {
    std::printf("ADC service zul_adc is back (pid %d, was %d)\n", static_cast<int>(shm->server_pid),
                static_cast<int>(lost_pid_));
    std::fflush(stdout);
    server_lost_ = false;
    lost_pid_ = 0;
  }
  const TAV_ERR_T r = static_cast<TAV_ERR_T>(copy_shm_to_local_cfg());
  if (r != ERR_NONE) note_error(L_REFRESH, r, 0);
  return r;
}

bool ZUL_ADC_CONTROLLER::check_server() {
  // Once lost, a new pid in the area changes nothing here; readings are accepted again after
  // refresh_cfg has run.
  if (server_lost_) return false;
  const int32_t pid = shm != nullptr ? shm->server_pid : 0;
  // Without an area or a stored pid there is no process to miss. An unattached area then shows up
  // as failed copies in update_adc_data.
  if (pid <= 0) return true;
  if (server_watch_.still_running(pid)) return true;
  // Set before returning, so later passes leave at the top and the loss is recorded and printed
  // once.
  server_lost_ = true;
  lost_pid_ = pid;
  note_error(L_SERVER_ENDED, ERR_ADC_SERVICE, pid);
  std::printf("ADC service zul_adc (pid %d) is not running: no pressure channel is valid\n", static_cast<int>(pid));
  std::fflush(stdout);
  return false;
}

TAV_ERR_T ZUL_ADC_CONTROLLER::update_adc_data() {
  if (!check_server()) {
    // Frozen readings, and no pressure-limit signal any more: nothing here may be trusted.
    for (ZUL_ADC_CHAN_DATA& d : chan_data) d.valid = 0;
    return ERR_ADC_SERVICE;
  }
  TAV_ERR_T r = ERR_NONE;
  // Read once, so all channels are judged against the same moment.
  const int64_t now = zul::mono_ms();
  for (int ch = 0; ch < ADC_CHANNELS; ++ch) {
    // Overwrites the whole local record, including a valid flag cleared on the previous pass. The
    // clearing below therefore has to follow the copy, and a channel recovers by itself once it is
    // fresh.
    r = static_cast<TAV_ERR_T>(copy_shm_to_local_data(ch));
    // Called every pass: a channel that keeps failing is recorded once per change of its code.
    data_fault_[ch].note(r, ch);
    // A reading that could not be taken under its lock, or that zul_adc has stopped
    // refreshing (stopped, stuck), decides nothing: the channel is not valid.
    const bool fresh = r == ERR_NONE && refresh_[ch].note(chan_data[ch].refresh_seq, now);
    if (!fresh) {
      chan_data[ch].valid = 0;
      if (r == ERR_NONE) r = ERR_NO_DATA;
    }
    // Kept apart from valid, which the service may also publish as 0 for a channel it still
    // refreshes.
    stale_[ch] = !fresh;
    // Acts on a change of state, so a channel that stays stale is not reported on every pass.
    if (fresh != fresh_recorded_[ch]) {
      fresh_recorded_[ch] = fresh;
      // A failed copy is recorded above already.
      if (!fresh && r == ERR_NO_DATA) {
        note_error(L_STALE, ERR_NO_DATA, ch);
        std::printf("ADC channel %d: no fresh reading from zul_adc: not valid\n", ch);
        std::fflush(stdout);
      }
    }
  }
  return r;
}

// The comparison is strict: with a threshold of 1.6, a reading of 1.0 is empty and 1.6 is not.
// With FAKE_BAG_ID an invalid channel is still compared, so -14.0 gives true.
bool ZUL_ADC_CONTROLLER::is_bag_empty(double thresh) {
  const ZUL_ADC_CHAN_DATA& bag = chan_data[ADC_BAG_CHANNEL];
  // An invalid bag channel reads as a deep vacuum; it must not pass for an empty bag.
  if (!bag.valid && ZUL_CTRL::getInstance()->cfg.ID != FAKE_BAG_ID) return false;
  return bag.psi.rolling_average < thresh;
}

// ---- setters -------------------------------------------------------------------

TAV_ERR_T ZUL_ADC_CONTROLLER::check_chan(int ch) {
  // Tested as an int, before the senders narrow it to uint8_t; otherwise 256 would turn into
  // channel 0.
  if (ch < 0 || ch >= ADC_CHANNELS) {
    note_error(L_CHANNEL, ERR_GENERIC, ch);
    return ERR_GENERIC;
  }
  return ERR_NONE;
}

TAV_ERR_T ZUL_ADC_CONTROLLER::check_value(int ch, double v) {
  // ERR_NONE is zero, so the branch is taken on an error. The channel comes first, and a bad one
  // is recorded once.
  if (TAV_ERR_T r = check_chan(ch)) return r;
  // NaN or infinity would be written as null into the service's configuration file.
  if (!std::isfinite(v)) {
    note_error(L_VALUE, ERR_GENERIC, ch);
    return ERR_GENERIC;
  }
  return ERR_NONE;
}

// The member pointer selects the field to change. The check precedes the store, so a refused value
// leaves adc_cfg as it was, while a failed send keeps the new value locally.
TAV_ERR_T ZUL_ADC_CONTROLLER::set_double(int ch, double ZUL_ADC_CHAN_CFG::*field, double v) {
  if (TAV_ERR_T r = check_value(ch, v)) return r;
  adc_cfg.chan_cfg[ch].*field = v;
  return send_update_cfg(ch);
}

// poly selects coefs or adc_to_pres and coef one of its terms: set_a2(0, 0.5) ends up writing
// chan_cfg[0].coefs.a2.
TAV_ERR_T ZUL_ADC_CONTROLLER::set_poly(int ch, poly_t ZUL_ADC_CHAN_CFG::*poly, double poly_t::*coef, double v) {
  if (TAV_ERR_T r = check_value(ch, v)) return r;
  adc_cfg.chan_cfg[ch].*poly.*coef = v;
  return send_update_cfg(ch);
}

TAV_ERR_T ZUL_ADC_CONTROLLER::set_adc_resistor_val(int ch, double ohms) {
  return set_double(ch, &ZUL_ADC_CHAN_CFG::res_val, ohms);
}

TAV_ERR_T ZUL_ADC_CONTROLLER::set_gain(int ch, MCP_GAIN gain) {
  if (TAV_ERR_T r = check_chan(ch)) return r;
  // The unsigned cast turns a negative code into a large one, so one comparison covers both ends
  // of 0 to 3.
  if (static_cast<uint32_t>(gain) > MCP_GAIN_X8) {
    note_error(L_VALUE, ERR_GENERIC, ch);
    return ERR_GENERIC;
  }
  adc_cfg.chan_cfg[ch].adc_gain = gain;
  return send_update_cfg(ch);
}

TAV_ERR_T ZUL_ADC_CONTROLLER::set_a0(int ch, double v) { return set_poly(ch, &ZUL_ADC_CHAN_CFG::coefs, &poly_t::a0, v); }
TAV_ERR_T ZUL_ADC_CONTROLLER::set_a1(int ch, double v) { return set_poly(ch, &ZUL_ADC_CHAN_CFG::coefs, &poly_t::a1, v); }
TAV_ERR_T ZUL_ADC_CONTROLLER::set_a2(int ch, double v) { return set_poly(ch, &ZUL_ADC_CHAN_CFG::coefs, &poly_t::a2, v); }
TAV_ERR_T ZUL_ADC_CONTROLLER::set_a3(int ch, double v) { return set_poly(ch, &ZUL_ADC_CHAN_CFG::coefs, &poly_t::a3, v); }

TAV_ERR_T ZUL_ADC_CONTROLLER::set_a0_adc_to_pres(int ch, double v) {
  return set_poly(ch, &ZUL_ADC_CHAN_CFG::adc_to_pres, &poly_t::a0, v);
}
TAV_ERR_T ZUL_ADC_CONTROLLER::set_a1_adc_to_pres(int ch, double v) {
  return set_poly(ch, &ZUL_ADC_CHAN_CFG::adc_to_pres, &poly_t::a1, v);
}
TAV_ERR_T ZUL_ADC_CONTROLLER::set_a2_adc_to_pres(int ch, double v) {
  return set_poly(ch, &ZUL_ADC_CHAN_CFG::adc_to_pres, &poly_t::a2, v);
}
TAV_ERR_T ZUL_ADC_CONTROLLER::set_a3_adc_to_pres(int ch, double v) {
  return set_poly(ch, &ZUL_ADC_CHAN_CFG::adc_to_pres, &poly_t::a3, v);
}

TAV_ERR_T ZUL_ADC_CONTROLLER::set_press_limit(int ch, double psi) {
  return set_double(ch, &ZUL_ADC_CHAN_CFG::press_limit, psi);
}

TAV_ERR_T ZUL_ADC_CONTROLLER::set_is_guage(int ch, bool is_guage) {
  if (TAV_ERR_T r = check_chan(ch)) return r;
  adc_cfg.chan_cfg[ch].is_guage = is_guage;
  return send_update_cfg(ch);
}

TAV_ERR_T ZUL_ADC_CONTROLLER::set_guage_offset(int ch, double psi) {
  return set_double(ch, &ZUL_ADC_CHAN_CFG::guage_offset, psi);
}

// One resolution serves all channels, so there is no channel to check and the error value is 0.
TAV_ERR_T ZUL_ADC_CONTROLLER::set_resolution(MCP_RESOLUTION res) {
  if (static_cast<uint32_t>(res) > MCP_RES_18_BIT) {
    note_error(L_VALUE, ERR_GENERIC, 0);
    return ERR_GENERIC;
  }
  adc_cfg.nbits = res;
  return send_update_resolution();
}

// Nothing is stored in adc_cfg, which has no field for it; the same holds for the band below.
TAV_ERR_T ZUL_ADC_CONTROLLER::set_avg_count_psi(int ch, unsigned count) { return send_update_avg_count(ch, count); }

TAV_ERR_T ZUL_ADC_CONTROLLER::set_avg_band_psi(int ch, double band) { return send_update_avg_band(ch, band); }

// Deletes the file and does nothing else: adc_cfg and the area keep their values and no message is
// sent. A file that is already missing counts as a failure, with errno recorded.
TAV_ERR_T ZUL_ADC_CONTROLLER::reset_adc_cfg() {
  const std::string path = zul::root_path(zul::ADC_CFG_FILE);
  if (std::remove(path.c_str()) != 0) {
    note_error(L_RESET_CFG, ERR_FILE, errno);
    return ERR_FILE;
  }
  return ERR_NONE;
}

// ---- messages ------------------------------------------------------------------

TAV_ERR_T ZUL_ADC_CONTROLLER::send(ZUL_ADC_MSG& msg, int ch) {
  if (!adc_queue_) {
    note_error(L_NO_QUEUE, ERR_NO_QUEUE, ch);
    return ERR_NO_QUEUE;
  }
  const TAV_ERR_T r = static_cast<TAV_ERR_T>(adc_queue_->write_queue(&msg, sizeof msg));
  // A change that never reached the service is not a success.
  if (r != ERR_NONE) note_error(L_WRITE, r, ch);
  return r;
}

// Sends every field of the channel from adc_cfg, so a change whose own send failed goes out with
// the next one for that channel, unless a refresh has replaced it.
TAV_ERR_T ZUL_ADC_CONTROLLER::send_update_cfg(int ch) {
  if (TAV_ERR_T r = check_chan(ch)) return r;
  ZUL_ADC_MSG msg = blank_msg();
  msg.type = ADC_MSG_UPDATE_CFG;
  msg.channel = static_cast<uint8_t>(ch);
  msg.cfg = adc_cfg.chan_cfg[ch];
  // The local copy came from the area: clear its padding, as every unused byte is zero.
  msg.cfg.pad0 = 0;
  std::memset(msg.cfg.pad1, 0, sizeof msg.cfg.pad1);
  return send(msg, ch);
}

TAV_ERR_T ZUL_ADC_CONTROLLER::send_update_resolution() {
  ZUL_ADC_MSG msg = blank_msg();
  msg.type = ADC_MSG_UPDATE_RESOLUTION;
  // The service refuses a channel out of range before it looks at the type, so this needs an
  // existing one even though the resolution applies to all.
  msg.channel = 0;
  msg.resolution = adc_cfg.nbits;
  return send(msg, 0);
}

TAV_ERR_T ZUL_ADC_CONTROLLER::send_update_avg_count(int ch, unsigned count) {
  if (TAV_ERR_T r = check_chan(ch)) return r;
  ZUL_ADC_MSG msg = blank_msg();
  msg.type = ADC_MSG_UPDATE_AVG_COUNT;
  msg.channel = static_cast<uint8_t>(ch);
  msg.avg_count = count;
  return send(msg, ch);
}

TAV_ERR_T ZUL_ADC_CONTROLLER::send_update_avg_band(int ch, double band) {
  // The service refuses a band that is not finite as well; checking here gives the caller the
  // error directly.
  if (TAV_ERR_T r = check_value(ch, band)) return r;
  ZUL_ADC_MSG msg = blank_msg();
  msg.type = ADC_MSG_UPDATE_AVG_BAND;
  msg.channel = static_cast<uint8_t>(ch);
  msg.avg_band = band;
  return send(msg, ch);
}

// The configuration part of this message holds defaults, which the service does not apply for this
// type.
TAV_ERR_T ZUL_ADC_CONTROLLER::reset_adc_chan(int ch) {
  if (TAV_ERR_T r = check_chan(ch)) return r;
  ZUL_ADC_MSG msg = blank_msg();
  msg.type = ADC_MSG_RESET_CHAN;
  msg.channel = static_cast<uint8_t>(ch);
  return send(msg, ch);
}

// ---- local copies --------------------------------------------------------------

const ZUL_ADC_CFG& ZUL_ADC_CONTROLLER::local_cfg() const { return adc_cfg; }

// A reference has to refer to something, so a bad number yields channel 0's record without any
// error.
const ZUL_ADC_CHAN_DATA& ZUL_ADC_CONTROLLER::local_chan_data(int ch) const {
  return chan_data[(ch >= 0 && ch < ADC_CHANNELS) ? ch : 0];
}

// Does not look at valid: a stale channel still returns its last average, and 0.0 for a bad number
// looks like a real reading. Ask chan_valid first.
double ZUL_ADC_CONTROLLER::chan_pressure(int ch) const {
  return (ch >= 0 && ch < ADC_CHANNELS) ? chan_data[ch].psi.rolling_average : 0.0;
}

// Both tests are needed: a pass that finds the service lost returns before it updates stale_,
// which may then still say fresh.
bool ZUL_ADC_CONTROLLER::chan_fresh(int ch) const {
  return ch >= 0 && ch < ADC_CHANNELS && server_alive() && !stale_[ch];
}

// Answers as of the last update_adc_data, which clears the flag for stale, failed or lost
// readings.
bool ZUL_ADC_CONTROLLER::chan_valid(int ch) const {
  return ch >= 0 && ch < ADC_CHANNELS && chan_data[ch].valid != 0;
}
