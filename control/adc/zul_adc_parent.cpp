#include "zul_adc_parent.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include <nlohmann/json.hpp>

#include "tav_cfg.h"
#include "tav_err.h"
#include "zul_files.h"
#include "zul_paths.h"

using ADC_COMMON::ADC_CHAN_COUNT;
using ADC_COMMON::ZUL_ADC_CFG;

namespace {
constexpr const char* SRC = "zul_adc_parent";
// Fixed line numbers of the call sites that record.
constexpr int LINE_READ_CFG = 60;       // adc_cfg.json unreadable
constexpr int LINE_READ_DEFAULT = 64;   // adc_default_cfg.json unreadable
constexpr int LINE_FALLBACK = 68;       // neither file gave a configuration
constexpr int LINE_ATTACH = 72;         // get_shm failed at construction
constexpr int LINE_INIT_SHM = 80;       // init_shm failed
constexpr int LINE_SEM = 88;            // a lock slot could not be wrapped
constexpr int LINE_ADOPT_CFG = 96;      // adopting the area's configuration failed
constexpr int LINE_ADOPT_DATA = 97;     // adopting a channel record failed
constexpr int LINE_FILL_CFG = 102;      // filling the area's configuration failed
constexpr int LINE_FILL_DATA = 103;     // filling a channel record failed
constexpr int LINE_FILE_BAD = 130;      // the file mirror found an unreadable file
constexpr int LINE_FILE_WRITE = 134;    // the file mirror could not be written
constexpr int LINE_AREA_REFUSED = 98;   // the area left by an earlier run holds an unusable configuration

bool is_channel(int ch) { return ch >= 0 && ch < static_cast<int>(ADC_CHAN_COUNT); }

bool finite_poly(const ADC_COMMON::poly_t& p) {
  return std::isfinite(p.a0) && std::isfinite(p.a1) && std::isfinite(p.a2) && std::isfinite(p.a3);
}
}  // namespace

bool adc_chan_cfg_usable(const ADC_COMMON::ZUL_ADC_CHAN_CFG& cfg) {
  // The flag's byte as stored: from a queue or an area it may hold any value.
  uint8_t gauge = 0;
  std::memcpy(&gauge, &cfg.is_guage, sizeof gauge);
  return cfg.adc_gain <= ADC_COMMON::MCP_GAIN_X8 && std::isfinite(cfg.res_val) && cfg.res_val > 0 && gauge <= 1 &&
         std::isfinite(cfg.press_limit) && std::isfinite(cfg.guage_offset) && finite_poly(cfg.adc_to_pres) &&
         finite_poly(cfg.coefs);
}

bool adc_cfg_usable(const ADC_COMMON::ZUL_ADC_CFG& cfg) {
  if (cfg.nbits > ADC_COMMON::MCP_RES_18_BIT) return false;
  for (const auto& c : cfg.chan_cfg)
    if (!adc_chan_cfg_usable(c)) return false;
  return true;
}

ZUL_ADC_PARENT::ZUL_ADC_PARENT(bool client) : client_side(client) {
  for (auto& ch : chan_data) {
    std::memset(static_cast<void*>(&ch), 0, sizeof ch);
    ch.valid = 1;
  }
  adc_cfg = ZUL_ADC_CFG{};
  if (!client) {
    if (read_cfg_file(zul::ADC_CFG_FILE, LINE_READ_CFG) != 0 &&
        read_cfg_file(zul::ADC_DEFAULT_CFG_FILE, LINE_READ_DEFAULT) != 0) {
      std::fprintf(stderr, "zul_adc_parent: no readable configuration file, using the built-in one\n");
      tav_err_record(SRC, LINE_FALLBACK, ERR_NO_DATA, 0);
      adc_cfg = ADC_COMMON::fallback_adc_cfg();
    }
  }
  const int rc = get_shm(client);
  if (rc != 0) tav_err_record(SRC, LINE_ATTACH, static_cast<TAV_ERR_T>(rc), 0);
  status = rc;
}

ZUL_ADC_PARENT::~ZUL_ADC_PARENT() {
  for (auto& s : sem_chan) s.reset();
  sem_cfg.reset();
  if (shm != nullptr) munmap(shm, sizeof(ZUL_ADC_SHM));
}

int ZUL_ADC_PARENT::read_cfg_file(const char* abs_path, int line) {
  ZUL_ADC_CFG read{};
  const int rc = TAV_CFG::read_cfg(zul::root_path(abs_path), &read);
  if (rc == 0) {
    adc_cfg = read;
    return 0;
  }
  // A missing file is the ordinary first start; one that exists but is refused is a fault.
  if (rc != TAV_CFG::CFG_NO_FILE) tav_err_record(SRC, line, ERR_FILE, rc);
  return rc;
}

int ZUL_ADC_PARENT::get_shm(bool client) {
  if (shm != nullptr) return 0;  // already attached
  void* addr = nullptr;
  bool existed = false;
  const int rc = init_shm(&addr, &existed, SHM_SIZE, zul::ADC_SHM);
  if (rc != 0) {
    tav_err_record(SRC, LINE_INIT_SHM, static_cast<TAV_ERR_T>(rc), 0);
    return rc;
  }
  shm = static_cast<ZUL_ADC_SHM*>(addr);
  const int32_t self = static_cast<int32_t>(getpid());
  if (client) {
    shm->client_pid = self;
  } else {
    shm->server_pid = self;
  }
  for (unsigned ch = 0; ch < ADC_CHAN_COUNT; ++ch) {
    sem_chan[ch] = std::make_unique<TAV_SEM>(&shm->chan_sem[ch], !client);
    if (sem_chan[ch]->status != 0) tav_err_record(SRC, LINE_SEM, static_cast<TAV_ERR_T>(sem_chan[ch]->status), ch);
  }
  sem_cfg = std::make_unique<TAV_SEM>(&shm->cfg_sem, !client);
  if (sem_cfg->status != 0) tav_err_record(SRC, LINE_SEM, static_cast<TAV_ERR_T>(sem_cfg->status), ADC_CHAN_COUNT);
  if (client) return 0;

  // Adopt only what a server finished filling; an area left half-made is filled afresh.
  if (existed && __atomic_load_n(&shm->initialised, __ATOMIC_ACQUIRE) == 1) {
    const ZUL_ADC_CFG from_file = adc_cfg;
    int r = copy_shm_to_local_cfg();
    if (r != 0) tav_err_record(SRC, LINE_ADOPT_CFG, static_cast<TAV_ERR_T>(r), 0);
    if (r == 0 && !adc_cfg_usable(adc_cfg)) {
      // Garbled or written by something else: the file's configuration replaces it.
      std::fprintf(stderr, "zul_adc_parent: the shared area holds an unusable configuration; using the file's\n");
      tav_err_record(SRC, LINE_AREA_REFUSED, ERR_BAD_READING, 0);
      adc_cfg = from_file;
      r = copy_local_cfg_to_shm();
      if (r != 0) tav_err_record(SRC, LINE_FILL_CFG, static_cast<TAV_ERR_T>(r), 0);
    }
    for (unsigned ch = 0; ch < ADC_CHAN_COUNT; ++ch) {
      r = copy_shm_to_local_data(static_cast<int>(ch));
      if (r != 0) tav_err_record(SRC, LINE_ADOPT_DATA, static_cast<TAV_ERR_T>(r), ch);
    }
    return 0;
  }
  bool filled = true;
  int r = copy_local_cfg_to_shm();
  if (r != 0) {
    tav_err_record(SRC, LINE_FILL_CFG, static_cast<TAV_ERR_T>(r), 0);
    filled = false;
  }
  for (unsigned ch = 0; ch < ADC_CHAN_COUNT; ++ch) {
    chan_data[ch].valid = 1;
    r = copy_local_data_to_shm(static_cast<int>(ch));
    if (r != 0) {
      tav_err_record(SRC, LINE_FILL_DATA, static_cast<TAV_ERR_T>(r), ch);
      filled = false;
    }
  }
  // Marked last, so a restart adopts only a complete area.
  if (filled) __atomic_store_n(&shm->initialised, static_cast<uint8_t>(1), __ATOMIC_RELEASE);
  return 0;
}

void ZUL_ADC_PARENT::set_ctrl_queue(TAV_QUEUE* queue) { ctrl_queue = queue; }

int ZUL_ADC_PARENT::unattached_code() const { return status != 0 ? status : ERR_SHM_MAP; }

int ZUL_ADC_PARENT::copy_local_data_to_shm(int ch) {
  if (!is_channel(ch)) return ERR_GENERIC;
  if (shm == nullptr) return unattached_code();
  const int rc = sem_chan[ch]->tav_sem_pend();
  if (rc != 0) return rc;
  // Raised at every publication, so the controller sees a reading that stands still.
  chan_data[ch].refresh_seq = ++publications_[ch];
  std::memcpy(static_cast<void*>(&shm->chan[ch]), &chan_data[ch], sizeof chan_data[ch]);
  return sem_chan[ch]->tav_sem_post();
}

int ZUL_ADC_PARENT::copy_shm_to_local_data(int ch) {
  if (!is_channel(ch)) return ERR_GENERIC;
  if (shm == nullptr) return unattached_code();
  const int rc = sem_chan[ch]->tav_sem_pend();
  if (rc != 0) return rc;
  std::memcpy(static_cast<void*>(&chan_data[ch]), &shm->chan[ch], sizeof chan_data[ch]);
  return sem_chan[ch]->tav_sem_post();
}

int ZUL_ADC_PARENT::copy_shm_to_local_cfg() {
  if (shm == nullptr) return unattached_code();
  const int rc = sem_cfg->tav_sem_pend();
  if (rc != 0) return rc;
  std::memcpy(static_cast<void*>(&adc_cfg), &shm->cfg, sizeof adc_cfg);
  return sem_cfg->tav_sem_post();
}

int ZUL_ADC_PARENT::copy_local_cfg_to_shm() {
  if (shm == nullptr) return unattached_code();
  int rc = sem_cfg->tav_sem_pend();
  if (rc != 0) return rc;
  std::memcpy(static_cast<void*>(&shm->cfg), &adc_cfg, sizeof adc_cfg);
  rc = sem_cfg->tav_sem_post();
  if (rc == 0 && ctrl_queue != nullptr) {
    ctrl_msg_t msg;
    msg.kind = CTRL_MSG_ADC;
    msg.index = 0;
    rc = ctrl_queue->write_queue(&msg, sizeof msg);
  }
  if (!client_side) sync_cfg_file();
  return rc;
}

void ZUL_ADC_PARENT::sync_cfg_file() {
  const std::string path = zul::root_path(zul::ADC_CFG_FILE);
  try {
    const nlohmann::json next = adc_cfg;
    nlohmann::json old;
    const int read_rc = TAV_CFG::read_cfg(path, &old);
    if (read_rc == 0 && old == next) return;  // equal: leave the file (and its mtime) alone
    if (read_rc > 0 || read_rc == TAV_CFG::CFG_NOT_REGULAR) {
      // It cannot be read at all (no permission, not a regular file): it is left as it
      // is and the configuration of this run stays in memory.
      tav_err_record(SRC, LINE_FILE_BAD, ERR_FILE, read_rc);
      return;
    }
    if (read_rc != 0 && read_rc != TAV_CFG::CFG_NO_FILE) {
      // The one writer repairs it, or every later change would be lost at the next start.
      tav_err_record(SRC, LINE_FILE_BAD, ERR_FILE, read_rc);
      const int mv = zul::move_aside(path);
      if (mv != 0) std::cerr << "Failed to move aside " << path << " errno " << mv << std::endl;
    }
    const int wr = zul::write_file_atomic(path, TAV_CFG::dump(next));
    if (wr != 0) {
      std::cerr << "Failed to write " << path << ": " << std::strerror(wr) << std::endl;
      tav_err_record(SRC, LINE_FILE_WRITE, ERR_FILE, wr);
    }
  } catch (const std::exception& e) {
    std::cerr << "adc cfg file " << path << ": " << e.what() << std::endl;
    tav_err_record(SRC, LINE_FILE_WRITE, ERR_FILE, 0);
  }
}
