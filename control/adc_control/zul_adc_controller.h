// The controller's client of the pressure ADC service zul_adc.
//
// Keeps local copies of the ADC configuration and of the four channels'
// published statistics, refreshed from "/zul_adc_shm", and asks zul_adc for
// configuration changes with 136-byte ZUL_ADC_MSG messages on "/zul_adc_queue".
// Channel 1 is the vessel pressure sensor, channel 3 the bag pressure sensor.
// A channel's pressure is the rolling average of its psi statistic.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "adc_common.h"
#include "change_recorder.h"
#include "peer_liveness.h"
#include "refresh_watch.h"
#include "tav_err.h"
#include "zul_adc_parent.h"

class TAV_QUEUE;

inline constexpr int ADC_CHANNELS = 4;
inline constexpr int ADC_VESSEL_CHANNEL = 1;
inline constexpr int ADC_BAG_CHANNEL = 3;

class ZUL_ADC_CONTROLLER : public ZUL_ADC_PARENT {
 public:
  // The singleton, attached to the ADC area as a client on first use.
  static ZUL_ADC_CONTROLLER* getInstance();

  // Stores the writer end of the ADC queue (not owned).
  void set_queue(TAV_QUEUE* queue);
  // Copies the shared configuration into the local one.
  TAV_ERR_T refresh_cfg();
  // Copies channels 0 to 3 from the area; each failure recorded; answers channel 3's code.
  // While the area's server (zul_adc) has ended, no channel is valid (its readings are
  // frozen): recorded once (69, value its pid), until the service announces itself again.
  // A channel whose lock cannot be taken, or whose record zul_adc has not refreshed within
  // its bound (refresh_watch), is not valid either (17 recorded once, value the channel;
  // 17 answered for channel 3).
  TAV_ERR_T update_adc_data();
  // False from the pass that found zul_adc ended until it announced itself again (refresh_cfg).
  bool server_alive() const { return !server_lost_; }
  // True when the bag channel's pressure lies below thresh and the channel is valid (its
  // flag is not needed while the instrument ID is "FAKEBAG").
  bool is_bag_empty(double thresh);

  // Channel setters: change the local configuration of channel ch, then send it whole.
  // 1 for ch of 4 or more, or a non-finite value (nothing changed); 31 before set_queue.
  TAV_ERR_T set_adc_resistor_val(int ch, double ohms);
  TAV_ERR_T set_gain(int ch, ADC_COMMON::MCP_GAIN gain);
  TAV_ERR_T set_a0(int ch, double v);
  TAV_ERR_T set_a1(int ch, double v);
  TAV_ERR_T set_a2(int ch, double v);
  TAV_ERR_T set_a3(int ch, double v);
  TAV_ERR_T set_a0_adc_to_pres(int ch, double v);
  TAV_ERR_T set_a1_adc_to_pres(int ch, double v);
  TAV_ERR_T set_a2_adc_to_pres(int ch, double v);
  TAV_ERR_T set_a3_adc_to_pres(int ch, double v);
  TAV_ERR_T set_press_limit(int ch, double psi);
  TAV_ERR_T set_is_guage(int ch, bool is_guage);
  TAV_ERR_T set_guage_offset(int ch, double psi);
  // Local resolution, then sent; 1 for a value above 3.
  TAV_ERR_T set_resolution(ADC_COMMON::MCP_RESOLUTION res);
  // Rolling-average count / band of channel ch's psi statistic (nothing kept locally).
  TAV_ERR_T set_avg_count_psi(int ch, unsigned count);
  TAV_ERR_T set_avg_band_psi(int ch, double band);
  // Asks zul_adc to reset channel ch.
  TAV_ERR_T reset_adc_chan(int ch);
  // Deletes "/data/cfg/adc_cfg.json"; 0 when deleted, 16 when the deletion failed.
  TAV_ERR_T reset_adc_cfg();

  // Messages as sent (each 136 bytes, unused bytes zero).
  TAV_ERR_T send_update_cfg(int ch);
  TAV_ERR_T send_update_resolution();
  TAV_ERR_T send_update_avg_count(int ch, unsigned count);
  TAV_ERR_T send_update_avg_band(int ch, double band);

  // Local copies (what the last refresh and update copied, plus local changes).
  const ADC_COMMON::ZUL_ADC_CFG& local_cfg() const;
  // Channel ch's local record (channel 0's for ch out of range).
  const ADC_COMMON::ZUL_ADC_CHAN_DATA& local_chan_data(int ch) const;
  // Rolling average of channel ch's psi statistic (0.0 for ch out of range).
  double chan_pressure(int ch) const;
  // False while channel ch's record is not refreshed by a live zul_adc (lost, stale or
  // its lock not taken); false for ch out of range.
  bool chan_fresh(int ch) const;
  // Channel ch's sensor-valid flag (false for ch out of range).
  bool chan_valid(int ch) const;

  // Builds a fresh client (tests only; the singleton stays as it is).
  ZUL_ADC_CONTROLLER();

 private:
  // 1 (recorded with the channel) for a channel outside 0 to 3.
  TAV_ERR_T check_chan(int ch);
  // check_chan, then 1 for a non-finite value.
  TAV_ERR_T check_value(int ch, double v);
  TAV_ERR_T set_double(int ch, double ADC_COMMON::ZUL_ADC_CHAN_CFG::*field, double v);
  TAV_ERR_T set_poly(int ch, ADC_COMMON::poly_t ADC_COMMON::ZUL_ADC_CHAN_CFG::*poly,
                     double ADC_COMMON::poly_t::*coef, double v);
  // Writes one message: 31 without a queue, else the write's code.
  TAV_ERR_T send(ADC_COMMON::ZUL_ADC_MSG& msg, int ch);

  // Checks the area's server pid; true while it runs (or while no pid is published yet).
  // The process is looked up at most every LIVENESS_PERIOD_MS, and at once for a new pid.
  bool check_server();
  peer_liveness server_watch_;

 public:
  static constexpr int64_t LIVENESS_PERIOD_MS = peer_liveness::PERIOD_MS;

 private:

  TAV_QUEUE* adc_queue_ = nullptr;
  bool server_lost_ = false;
  int32_t lost_pid_ = 0;
  std::array<refresh_watch, ADC_CHANNELS> refresh_{};
  std::array<bool, ADC_CHANNELS> stale_{};
  std::array<bool, ADC_CHANNELS> fresh_recorded_{{true, true, true, true}};
  std::array<change_recorder, ADC_CHANNELS> data_fault_;  // per channel, so a lasting failure is recorded once
};
