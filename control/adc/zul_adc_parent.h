// The ADC configuration and the four channel records of one process, exchanged
// with the shared area "/zul_adc_shm".
//
// MCP3424 of zul_adc derives from this class as the server (it also keeps
// "/data/cfg/adc_cfg.json" equal to what it publishes); ZUL_ADC_CONTROLLER of
// zul_ctrl as the client, which never writes the area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "adc_common.h"
#include "ctrl_msg.h"
#include "tav_shm.h"

// Layout of "/zul_adc_shm" (1960 bytes on every architecture).
struct ZUL_ADC_SHM {
  uint8_t initialised;  // 1 once a server filled the area
  uint8_t pad0[7];
  ADC_COMMON::ZUL_ADC_CFG cfg;
  ADC_COMMON::ZUL_ADC_CHAN_DATA chan[ADC_COMMON::ADC_CHAN_COUNT];
  tav_sem_t chan_sem[ADC_COMMON::ADC_CHAN_COUNT];
  tav_sem_t cfg_sem;
  int32_t server_pid;  // zul_adc
  int32_t client_pid;  // zul_ctrl; the server signals it with SIGUSR2
};

static_assert(sizeof(ZUL_ADC_SHM) == 1960, "ADC area is 1960 bytes");
static_assert(offsetof(ZUL_ADC_SHM, initialised) == 0, "initialised at 0");
static_assert(offsetof(ZUL_ADC_SHM, cfg) == 8, "configuration at 8");
static_assert(offsetof(ZUL_ADC_SHM, chan) == 432, "channel records at 432");
static_assert(offsetof(ZUL_ADC_SHM, chan_sem) == 1872, "channel locks at 1872");
static_assert(offsetof(ZUL_ADC_SHM, cfg_sem) == 1936, "configuration lock at 1936");
static_assert(offsetof(ZUL_ADC_SHM, server_pid) == 1952, "server pid at 1952");
static_assert(offsetof(ZUL_ADC_SHM, client_pid) == 1956, "client pid at 1956");
static_assert(std::is_standard_layout<ZUL_ADC_SHM>::value, "offsetof needs standard layout");

// A resolution value safe to index per-resolution tables with (above 3 gives 3).
inline uint32_t adc_clamp_resolution(uint32_t nbits) {
  return nbits > ADC_COMMON::MCP_RES_18_BIT ? static_cast<uint32_t>(ADC_COMMON::MCP_RES_18_BIT) : nbits;
}

// A gain value safe to index per-gain tables with (above 3 gives 3).
inline uint32_t adc_clamp_gain(uint32_t gain) {
  return gain > ADC_COMMON::MCP_GAIN_X8 ? static_cast<uint32_t>(ADC_COMMON::MCP_GAIN_X8) : gain;
}

// True when the converter can use cfg: a gain the chip has, a sense resistor above 0,
// a gauge flag of 0 or 1, every number finite. zul_adc refuses anything else, from a
// message, a file or an area left by an earlier run.
bool adc_chan_cfg_usable(const ADC_COMMON::ZUL_ADC_CHAN_CFG& cfg);
// As above for every channel, and a resolution the chip has.
bool adc_cfg_usable(const ADC_COMMON::ZUL_ADC_CFG& cfg);

class ZUL_ADC_PARENT {
 public:
  // Defaults, then (server only) the configuration file, then attaching; the result is in status.
  explicit ZUL_ADC_PARENT(bool client);
  // Releases this object's locks and its mapping of the area.
  ~ZUL_ADC_PARENT();
  ZUL_ADC_PARENT(const ZUL_ADC_PARENT&) = delete;
  ZUL_ADC_PARENT& operator=(const ZUL_ADC_PARENT&) = delete;

  // Maps the area, stores this side's pid, wraps the five locks; the server adopts or fills the area.
  int get_shm(bool client);
  // The queue on which configuration changes are announced ("/zul_ctrl_queue"); null: none.
  void set_ctrl_queue(TAV_QUEUE* queue);
  // Publishes channel ch's local record (server), under the channel's lock; 1 for a bad channel.
  int copy_local_data_to_shm(int ch);
  // Copies channel ch's shared record into the local one, under the channel's lock; 1 for a bad channel.
  int copy_shm_to_local_data(int ch);
  // Copies the shared configuration into the local one, under the configuration lock.
  int copy_shm_to_local_cfg();
  // Publishes the local configuration, sends {0, 0} when a queue is set, and (server) mirrors it to the file.
  int copy_local_cfg_to_shm();

  // True while the area is mapped.
  bool attached() const { return shm != nullptr; }
  // The mapped area (read-only view; null when not attached).
  const ZUL_ADC_SHM* area() const { return shm; }

  // Size of the area in bytes.
  static constexpr int SHM_SIZE = static_cast<int>(sizeof(ZUL_ADC_SHM));

 protected:
  // Brings "/data/cfg/adc_cfg.json" up to the local configuration; failures are recorded only.
  void sync_cfg_file();
  // Reads the configuration file at board path abs_path into adc_cfg; 0 when it was used.
  int read_cfg_file(const char* abs_path, int line);
  // Nonzero code a copy answers while the area is not attached.
  int unattached_code() const;

  ZUL_ADC_SHM* shm = nullptr;
  std::unique_ptr<TAV_SEM> sem_chan[ADC_COMMON::ADC_CHAN_COUNT];
  std::unique_ptr<TAV_SEM> sem_cfg;
  uint32_t publications_[ADC_COMMON::ADC_CHAN_COUNT] = {};  // per channel, for refresh_seq

 public:
  ADC_COMMON::ZUL_ADC_CHAN_DATA chan_data[ADC_COMMON::ADC_CHAN_COUNT];  // local channel records
  ADC_COMMON::ZUL_ADC_CFG adc_cfg;                                      // local configuration
  TAV_QUEUE* ctrl_queue = nullptr;                                      // null until set
  int32_t status = 0;                                                   // result of attaching; 0 = attached

 protected:
  bool client_side;  // built as the client: never reads or writes the configuration file
};
