#include "zul_module_parent.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "tav_err.h"
#include "zul_paths.h"

using MODULE_COMMON::MODULE_SLOT_COUNT;
using MODULE_COMMON::module_sens_cfg_t;
using MODULE_COMMON::module_sens_data_t;

namespace {
constexpr const char* SRC = "zul_module_parent";
// Fixed line numbers of the call sites that record.
constexpr int LINE_BAD_SLOT = 40;
constexpr int LINE_INIT_SHM = 52;
constexpr int LINE_SEM_DATA = 61;
constexpr int LINE_SEM_CFG = 62;
constexpr int LINE_CFG_PEND = 90;
constexpr int LINE_CFG_POST = 96;
constexpr int LINE_CFG_SEND = 104;
}  // namespace

ZUL_MODULE_PARENT::ZUL_MODULE_PARENT(uint8_t slot, bool client) : slot(slot) {
  std::memset(static_cast<void*>(&data), 0, sizeof data);
  std::memset(static_cast<void*>(&cfg), 0, sizeof cfg);
  status = get_shm(client);
}

ZUL_MODULE_PARENT::~ZUL_MODULE_PARENT() {
  sem_data.reset();
  sem_cfg.reset();
  if (shm != nullptr) munmap(shm, sizeof(ZUL_MODULES_SHM));
}

int ZUL_MODULE_PARENT::get_shm(bool client) {
  if (shm != nullptr) return 0;  // already attached
  if (slot >= MODULE_SLOT_COUNT) {
    // The slot indexes the area's arrays: never map past them.
    std::fprintf(stderr, "zul_module_parent: slot %u out of range\n", static_cast<unsigned>(slot));
    tav_err_record(SRC, LINE_BAD_SLOT, ERR_GENERIC, slot);
    return ERR_GENERIC;
  }
  void* addr = nullptr;
  bool existed = false;
  const int rc = init_shm(&addr, &existed, SHM_SIZE, zul::MODULES_SHM);
  if (rc != 0) {
    tav_err_record(SRC, LINE_INIT_SHM, static_cast<TAV_ERR_T>(rc), 0);
    return rc;
  }
  shm = static_cast<ZUL_MODULES_SHM*>(addr);
  shm_data = &shm->data[slot];
  shm_cfg = &shm->cfg[slot];
  const int32_t self = static_cast<int32_t>(getpid());
  if (client) {
    shm->client_pid = self;
    sem_data = std::make_unique<TAV_SEM>(&shm->data_sem[slot], false);
    sem_cfg = std::make_unique<TAV_SEM>(&shm->cfg_sem[slot], false);
    return 0;
  }
  shm->server_pid = self;
  sem_data = std::make_unique<TAV_SEM>(&shm->data_sem[slot], true);
  sem_cfg = std::make_unique<TAV_SEM>(&shm->cfg_sem[slot], true);
  if (sem_data->status != 0) tav_err_record(SRC, LINE_SEM_DATA, static_cast<TAV_ERR_T>(sem_data->status), slot);
  if (sem_cfg->status != 0) tav_err_record(SRC, LINE_SEM_CFG, static_cast<TAV_ERR_T>(sem_cfg->status), slot);
  return 0;
}

void ZUL_MODULE_PARENT::set_ctrl_queue(TAV_QUEUE* queue) { ctrl_queue = queue; }

int ZUL_MODULE_PARENT::unattached_code() const { return status != 0 ? status : ERR_SHM_MAP; }

int ZUL_MODULE_PARENT::copy_shm_to_local_data() {
  if (shm == nullptr) return unattached_code();
  int rc = sem_data->tav_sem_pend();
  if (rc != 0) return rc;
  std::memcpy(static_cast<void*>(&data), shm_data, sizeof data);
  return sem_data->tav_sem_post();
}

int ZUL_MODULE_PARENT::copy_shm_to_local_cfg() {
  if (shm == nullptr) return unattached_code();
  int rc = sem_cfg->tav_sem_pend();
  if (rc != 0) return rc;
  std::memcpy(static_cast<void*>(&cfg), shm_cfg, sizeof cfg);
  return sem_cfg->tav_sem_post();
}

int ZUL_MODULE_PARENT::copy_local_data_to_shm() {
  if (shm == nullptr) return unattached_code();
  int rc = sem_data->tav_sem_pend();
  if (rc != 0) return rc;
  stamp_refresh();
  std::memcpy(static_cast<void*>(shm_data), &data, sizeof data);
  return sem_data->tav_sem_post();
}

int ZUL_MODULE_PARENT::copy_local_cfg_to_shm() {
  if (shm == nullptr) return unattached_code();
  int rc = sem_cfg->tav_sem_pend();
  if (rc != 0) {
    tav_err_record(SRC, LINE_CFG_PEND, static_cast<TAV_ERR_T>(rc), slot);
    return rc;
  }
  std::memcpy(static_cast<void*>(shm_cfg), &cfg, sizeof cfg);
  rc = sem_cfg->tav_sem_post();
  if (rc != 0) {
    // The lock was not ours to release: do not announce a copy made outside it.
    tav_err_record(SRC, LINE_CFG_POST, static_cast<TAV_ERR_T>(rc), slot);
    return rc;
  }
  if (ctrl_queue == nullptr) return 0;
  ctrl_msg_t msg;
  msg.kind = CTRL_MSG_MODULES;
  msg.index = slot;
  rc = ctrl_queue->write_queue(&msg, sizeof msg);
  if (rc != 0) tav_err_record(SRC, LINE_CFG_SEND, static_cast<TAV_ERR_T>(rc), slot);
  return rc;
}

int ZUL_MODULE_PARENT::get_cfg(module_sens_cfg_t* out) const {
  if (out == nullptr) return ERR_BAD_ARG;
  std::memcpy(static_cast<void*>(out), &cfg, sizeof cfg);
  return 0;
}
