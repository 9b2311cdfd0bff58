// One module slot's access to the shared area "/zul_modules_shm".
//
// zul_mod (the server) publishes each slot's data and configuration records
// there; zul_ctrl (the client) reads them. ZUL_MODULE of zul_mod and
// ZUL_MODULE_CTRL of zul_ctrl derive from this class, one object per slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "ctrl_msg.h"
#include "module_common.h"
#include "tav_shm.h"

// Layout of "/zul_modules_shm" (7208 bytes on every architecture).
struct ZUL_MODULES_SHM {
  MODULE_COMMON::module_sens_data_t data[MODULE_COMMON::MODULE_SLOT_COUNT];
  tav_sem_t data_sem[MODULE_COMMON::MODULE_SLOT_COUNT];
  MODULE_COMMON::module_sens_cfg_t cfg[MODULE_COMMON::MODULE_SLOT_COUNT];
  tav_sem_t cfg_sem[MODULE_COMMON::MODULE_SLOT_COUNT];
  int32_t server_pid;  // zul_mod
  int32_t client_pid;  // zul_ctrl
};

static_assert(sizeof(ZUL_MODULES_SHM) == 7208, "modules area is 7208 bytes");
static_assert(offsetof(ZUL_MODULES_SHM, data) == 0, "slot data at 0");
static_assert(offsetof(ZUL_MODULES_SHM, data_sem) == 1824, "data locks at 1824");
static_assert(offsetof(ZUL_MODULES_SHM, cfg) == 2016, "slot configurations at 2016");
static_assert(offsetof(ZUL_MODULES_SHM, cfg_sem) == 7008, "configuration locks at 7008");
static_assert(offsetof(ZUL_MODULES_SHM, server_pid) == 7200, "server pid at 7200");
static_assert(offsetof(ZUL_MODULES_SHM, client_pid) == 7204, "client pid at 7204");
static_assert(std::is_standard_layout<ZUL_MODULES_SHM>::value, "offsetof needs standard layout");

class ZUL_MODULE_PARENT {
 public:
  // Zeroes the local records, stores the slot and attaches (status = result of get_shm).
  ZUL_MODULE_PARENT(uint8_t slot, bool client);
  // Releases this object's locks and its mapping of the area.
  ~ZUL_MODULE_PARENT();
  ZUL_MODULE_PARENT(const ZUL_MODULE_PARENT&) = delete;
  ZUL_MODULE_PARENT& operator=(const ZUL_MODULE_PARENT&) = delete;

  // Maps the area, stores this side's pid and wraps the slot's two locks; 0 or a TAV_ERR_T code.
  int get_shm(bool client);
  // The queue on which configuration changes are announced ("/zul_ctrl_queue"); null: none.
  void set_ctrl_queue(TAV_QUEUE* queue);
  // Copies the slot's shared data record into the local one, under the data lock.
  int copy_shm_to_local_data();
  // Copies the slot's shared configuration record into the local one, under the configuration lock.
  int copy_shm_to_local_cfg();
  // Publishes the local configuration, then sends {1, slot} on the control queue when one is set.
  int copy_local_cfg_to_shm();
  // Copies the local configuration to out; 2 when out is null.
  int get_cfg(MODULE_COMMON::module_sens_cfg_t* out) const;

  // The local records as last copied or filled.
  const MODULE_COMMON::module_sens_data_t& local_data() const { return data; }
  const MODULE_COMMON::module_sens_cfg_t& local_cfg() const { return cfg; }
  // True while the area is mapped and the slot's records are reachable.
  bool attached() const { return shm != nullptr; }

  // Size of the area in bytes.
  static constexpr int SHM_SIZE = static_cast<int>(sizeof(ZUL_MODULES_SHM));

 protected:
  // Publishes the local data record, under the data lock (the server's poll result).
  int copy_local_data_to_shm();
  // Raises the local record's refresh sequence before it is published; the count runs
  // on across disconnections, so a reader never sees an old value come back.
  void stamp_refresh() { data.refresh_seq = ++publications_; }
  // Nonzero code a copy answers while the area is not attached.
  int unattached_code() const;

 public:
  uint8_t slot;  // 0 to 11

 protected:
  ZUL_MODULES_SHM* shm = nullptr;
  MODULE_COMMON::module_sens_data_t* shm_data = nullptr;  // the slot's record in the area
  MODULE_COMMON::module_sens_data_t data{};
  std::unique_ptr<TAV_SEM> sem_data;
  MODULE_COMMON::module_sens_cfg_t* shm_cfg = nullptr;  // the slot's record in the area
  MODULE_COMMON::module_sens_cfg_t cfg{};
  std::unique_ptr<TAV_SEM> sem_cfg;
  TAV_QUEUE* ctrl_queue = nullptr;
  uint32_t publications_ = 0;

 public:
  int32_t status = 0;  // result of attaching; 0 = attached
};
