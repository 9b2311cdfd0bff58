#include "zul_mod_service.h"

#include <cstdio>
#include <cstring>

#include "ctrl_msg.h"
#include "tav_err.h"
#include "zul_paths.h"

using namespace MODULE_COMMON;

namespace {

constexpr const char* kSource = "zul_mod";
constexpr int kFirstAuxSlot = 9;
constexpr int kBaySlots = 9;
constexpr int kAuxSlots = 3;
constexpr int kReplyLen = 256;

enum : int {
  LINE_REQ_READ = 91,
  LINE_REQ_SLOT = 97,
  LINE_REQ_FAILED = 120,
  LINE_MODULES_QUEUE = 145,
  LINE_CTRL_QUEUE = 152,
};

}  // namespace

ZUL_MOD_SERVICE::ZUL_MOD_SERVICE(ZUL_MODULE_LINK* link_) : link(link_) {}

ZUL_MOD_SERVICE::~ZUL_MOD_SERVICE() {
  for (auto& m : module_table) {
    delete m;
    m = nullptr;
  }
  delete modules_queue;
  delete ctrl_queue;
}

void ZUL_MOD_SERVICE::record(int line, int code, int value) const {
  tav_err_record(kSource, line, static_cast<TAV_ERR_T>(code), value);
}

int ZUL_MOD_SERVICE::start() {
  std::memset(module_reply_buf, 0, sizeof module_reply_buf);
  modules_queue = new TAV_QUEUE(zul::MODULES_QUEUE, zul::MODULES_QUEUE_MSG, zul::MODULES_QUEUE_DEPTH, 0);
  if (modules_queue->status != 0) {
    record(LINE_MODULES_QUEUE, modules_queue->status, modules_queue->status_info);
    return -1;
  }
  ctrl_queue = new TAV_QUEUE(zul::CTRL_QUEUE, zul::CTRL_QUEUE_MSG, zul::CTRL_QUEUE_DEPTH, 1);
  if (ctrl_queue->status != 0) {
    record(LINE_CTRL_QUEUE, ctrl_queue->status, ctrl_queue->status_info);
    return -1;
  }
  // The queue is given after construction, so the slots' first publications send no notice.
  for (unsigned slot = 0; slot < MODULE_SLOT_COUNT; ++slot) {
    module_table[slot] = new ZUL_MODULE(static_cast<unsigned char>(slot), module_reply_buf, kReplyLen, link);
    module_table[slot]->set_ctrl_queue(ctrl_queue);
  }
  // The area is the service's whole output: one that cannot be mapped (refused, another size)
  // would leave the controller reading nothing for ever.
  if (!module_table[0]->attached()) {
    std::printf("zul_mod: the modules area cannot be used (see above); stopping\n");
    std::fflush(stdout);
    return -1;
  }
  probe_modules(true);
  ctrl_msg_t notice;
  notice.kind = CTRL_MSG_MODULES;
  notice.index = CTRL_MSG_ALL_SLOTS;
  ctrl_queue->write_queue(&notice, sizeof notice);
  return 0;
}

void ZUL_MOD_SERVICE::run_pass() {
  if (modules_queue != nullptr && modules_queue->peek() > 0) module_cfg_recieved();
  probe_next_modules();
}

int ZUL_MOD_SERVICE::probe_modules(bool all) {
  if (!all) return probe_next_modules();
  for (unsigned slot = 0; slot < MODULE_SLOT_COUNT; ++slot) {
    if (module_table[slot] != nullptr) module_table[slot]->probe_module();
  }
  next_module_slot = 0;
  next_aux_slot = 0;
  return 0;
}

int ZUL_MOD_SERVICE::probe_next_modules() {
  // Each module records its own failures.
  if (module_table[next_module_slot] != nullptr) module_table[next_module_slot]->probe_module();
  next_module_slot = (next_module_slot + 1) % kBaySlots;
  const int aux = kFirstAuxSlot + next_aux_slot;
  if (module_table[aux] != nullptr) module_table[aux]->probe_module();
  next_aux_slot = (next_aux_slot + 1) % kAuxSlots;
  return 0;
}

int ZUL_MOD_SERVICE::module_cfg_recieved() {
  if (modules_queue == nullptr) return ERR_NO_QUEUE;
  static ZUL_MODULE_REQ req;  // 688 bytes, kept off the stack
  req = ZUL_MODULE_REQ{};
  req.slot = MODULE_REQ_NO_SLOT;  // a failed read cannot act on a stale slot
  int rc = modules_queue->read_queue(&req, sizeof req);
  if (rc != 0) {
    record(LINE_REQ_READ, rc, 0);
    return rc;
  }
  if (req.slot >= MODULE_SLOT_COUNT) {
    record(LINE_REQ_SLOT, ERR_GENERIC, req.slot);
    return ERR_GENERIC;
  }
  ZUL_MODULE* m = module_table[req.slot];
  if (m == nullptr) return ERR_GENERIC;
  switch (req.kind) {
    case QUEUE_REQ_CFG_UPDATE:
      rc = m->module_update_cfg_from_req(&req.cfg, req.field_offset);
      break;
    case QUEUE_REQ_PASSTHROUGH:
      rc = m->send_passthrough(req.passthrough, sizeof req.passthrough - 1);
      break;
    case QUEUE_REQ_RESET_AVG:
      std::printf("received module reset for %d\n", req.slot);
      std::fflush(stdout);
      rc = m->reset_data();
      break;
    case QUEUE_REQ_TEST_LED:
    case QUEUE_REQ_FAULT_LED:
      rc = m->set_led(req.led != 0, static_cast<QUEUE_REQ_T>(req.kind));
      break;
    default:
      return 0;  // unknown kinds are dropped silently
  }
  if (rc != 0) record(LINE_REQ_FAILED, rc, req.slot);
  return rc;
}

ZUL_MODULE* ZUL_MOD_SERVICE::module(unsigned slot) const {
  return slot < MODULE_SLOT_COUNT ? module_table[slot] : nullptr;
}
