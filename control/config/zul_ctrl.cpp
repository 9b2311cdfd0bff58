#include "zul_ctrl.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "tav_cfg.h"
#include "zul_clock.h"
#include "zul_files.h"
#include "zul_paths.h"

namespace {

constexpr const char* SRC = "zul_ctrl";
// Call sites of the records (fixed per site).
constexpr int L_SAVE = 40;
constexpr int L_LOAD = 48;
constexpr int L_CONSTRUCT_WRITE = 60;
constexpr int L_CONSTRUCT_ASIDE = 62;
constexpr int L_GET_U32 = 80;
constexpr int L_GET_DBL = 88;
constexpr int L_SET_U32 = 96;
constexpr int L_SET_DBL = 104;
constexpr int L_SET_DBL_NONFINITE = 106;
constexpr int L_SET_MEMBER = 112;
constexpr int L_BAG_FILL = 130;
constexpr int L_BAG_UNKNOWN = 136;
constexpr int L_RESET = 150;
constexpr int L_PUMP_SAVE = 160;
constexpr int L_PUMP_SERVICE = 164;
constexpr int L_NEW_DAY = 170;

unsigned char* state_bytes(ZUL_STATE_CFG& s) { return reinterpret_cast<unsigned char*>(&s); }

// The state_cfg member at offset is of that kind; otherwise recorded (code 2, the offset) at line.
bool field_is(uint32_t offset, cfg_field_kind_t kind, int line) {
  const cfg_field_t* f = find_state_cfg_field(offset);
  if (f != nullptr && f->kind == kind) return true;
  tav_err_record(SRC, line, ERR_BAD_ARG, static_cast<int>(offset));
  return false;
}

// The save result as a changing operation answers it: a failed save is recorded once more.
TAV_ERR_T after_save(TAV_ERR_T rc, int line) {
  if (rc != ERR_NONE) tav_err_record(SRC, line, rc, 0);
  return rc;
}

}  // namespace

ZUL_CTRL* ZUL_CTRL::getInstance() {
  static ZUL_CTRL* instance = new ZUL_CTRL();
  return instance;
}

std::string ZUL_CTRL::cfg_path() { return zul::root_path(zul::CTRL_CFG_FILE); }

ZUL_CTRL::ZUL_CTRL() {
  const int rc = load_file();
  if (rc == 0) return;
  tav_err_record(SRC, L_LOAD, ERR_CFG_READ, rc);
  // cfg still holds the defaults.
  const std::string path = cfg_path();
  if (rc > 0 || rc == TAV_CFG::CFG_NOT_REGULAR) {
    // It could not be read at all (no permission, a FIFO or a folder in its place): what
    // it holds is unknown and may be fine, so it stays as it is and the settings of this
    // run stay in memory (later saves are refused while it cannot be read).
    std::fprintf(stderr, "zul_ctrl: %s cannot be read (%d): running on the built-in configuration, file left as it is\n",
                 path.c_str(), rc);
    return;
  }
  if (rc != TAV_CFG::CFG_NO_FILE) {
    // A file that exists but could not be used (it does not parse, is too large, or parses
    // to an invalid record) is kept aside for inspection, not destroyed.
    const int aside = zul::move_aside(path);
    if (aside != 0) tav_err_record(SRC, L_CONSTRUCT_ASIDE, ERR_FILE, aside);
  } else {
    zul::make_dirs(zul::root_path(zul::CFG_DIR));
  }
  const int wrc = TAV_CFG::write_cfg(path, cfg, false);
  if (wrc != 0) tav_err_record(SRC, L_CONSTRUCT_WRITE, ERR_CFG_WRITE, wrc);
}

int ZUL_CTRL::load_file() { return TAV_CFG::read_cfg(cfg_path(), &cfg); }

TAV_ERR_T ZUL_CTRL::read_cfg() {
  const int rc = load_file();
  if (rc != 0) {
    tav_err_record(SRC, L_LOAD, ERR_CFG_READ, rc);
    return ERR_CFG_READ;
  }
  return ERR_NONE;
}

TAV_ERR_T ZUL_CTRL::write_cfg_to_json() {
  const int rc = TAV_CFG::write_cfg(cfg_path(), cfg, false);
  if (rc != 0) {
    tav_err_record(SRC, L_SAVE, ERR_CFG_WRITE, rc);
    return ERR_CFG_WRITE;
  }
  return ERR_NONE;
}

uint32_t ZUL_CTRL::get_cfg_uint32(uint32_t offset) {
  if (!field_is(offset, CFG_FIELD_U32, L_GET_U32)) return 0;
  uint32_t v;
  std::memcpy(&v, state_bytes(cfg.state_cfg) + offset, sizeof(v));
  return v;
}

double ZUL_CTRL::get_cfg_double(uint32_t offset) {
  if (!field_is(offset, CFG_FIELD_DOUBLE, L_GET_DBL)) return 0.0;
  double v;
  std::memcpy(&v, state_bytes(cfg.state_cfg) + offset, sizeof(v));
  return v;
}

TAV_ERR_T ZUL_CTRL::set_cfg_uint32(uint32_t value, uint32_t offset) {
  if (!field_is(offset, CFG_FIELD_U32, L_SET_U32)) return ERR_BAD_ARG;
  std::memcpy(state_bytes(cfg.state_cfg) + offset, &value, sizeof(value));
  return after_save(write_cfg_to_json(), L_SET_U32);
}

TAV_ERR_T ZUL_CTRL::set_cfg_double(double value, uint32_t offset) {
  if (!field_is(offset, CFG_FIELD_DOUBLE, L_SET_DBL)) return ERR_BAD_ARG;
  // The file cannot hold NaN or infinity (they would be written as null and the next
  // start would refuse the whole file).
  if (!std::isfinite(value)) {
    tav_err_record(SRC, L_SET_DBL_NONFINITE, ERR_GENERIC, static_cast<int>(offset));
    return ERR_GENERIC;
  }
  std::memcpy(state_bytes(cfg.state_cfg) + offset, &value, sizeof(value));
  return after_save(write_cfg_to_json(), L_SET_DBL);
}

TAV_ERR_T ZUL_CTRL::set_cfg_member(double ZUL_CTRL_CFG::*member, double value) {
  if (member == nullptr || !std::isfinite(value)) {
    tav_err_record(SRC, L_SET_MEMBER, ERR_GENERIC, 0);
    return ERR_GENERIC;
  }
  cfg.*member = value;
  return after_save(write_cfg_to_json(), L_SET_MEMBER);
}

uint32_t ZUL_CTRL::calc_max_bag_capacity_ms() {
  const ZUL_BAG_CFG& b = cfg.state_cfg.bag;
  const double litres = b.internal_bag_capacity_l + (b.external_bag_enabled != 0 ? b.external_bag_capacity_l : 0.0);
  const double ms = litres * BAG_MS_PER_LITRE;
  // A negative or absurd capacity must not reach an undefined conversion.
  if (!(ms > 0.0)) return 0;
  if (ms >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(ms);
}

bool ZUL_CTRL::predict_bag_full(uint32_t ms) {
  const uint64_t after = static_cast<uint64_t>(cfg.state_cfg.bag.bag_fill_persistent_ms) + ms;
  if (after > calc_max_bag_capacity_ms()) return true;
  return cfg.state_cfg.bag.bag_fill_unknown != 0;
}

TAV_ERR_T ZUL_CTRL::set_current_bag_fill(uint32_t ms) { return set_current_bag_fill(ms, true); }

TAV_ERR_T ZUL_CTRL::set_current_bag_fill(uint32_t ms, bool save) {
  cfg.state_cfg.bag.bag_fill_persistent_ms = ms;
  cfg.state_cfg.bag.bag_fill_unknown = 0;
  if (!save) return ERR_NONE;
  return after_save(write_cfg_to_json(), L_BAG_FILL);
}

TAV_ERR_T ZUL_CTRL::set_bag_fill_unknown() {
  cfg.state_cfg.bag.bag_fill_unknown = 1;
  return after_save(write_cfg_to_json(), L_BAG_UNKNOWN);
}

TAV_ERR_T ZUL_CTRL::reset_statecfg_to_defaults() {
  const uint32_t fill = cfg.state_cfg.bag.bag_fill_persistent_ms;
  const uint32_t unknown = cfg.state_cfg.bag.bag_fill_unknown;
  cfg.state_cfg = DEFAULT_STATE_CFG;
  cfg.state_cfg.bag.bag_fill_persistent_ms = fill;
  cfg.state_cfg.bag.bag_fill_unknown = unknown;
  return after_save(write_cfg_to_json(), L_RESET);
}

TAV_ERR_T ZUL_CTRL::update_pump_run_time(uint32_t seconds) {
  const uint64_t total = static_cast<uint64_t>(cfg.pump_run_time_s) + seconds;
  cfg.pump_run_time_s = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
  const TAV_ERR_T rc = after_save(write_cfg_to_json(), L_PUMP_SAVE);
  if (cfg.pump_run_time_s >= cfg.state_cfg.pump_max_run_time_s) {
    tav_err_record(SRC, L_PUMP_SERVICE, ERR_PUMP_SERVICE, 0);
    return ERR_PUMP_SERVICE;
  }
  return rc;
}

TAV_ERR_T ZUL_CTRL::set_new_day() {
  cfg.state_cfg.last_test_heat_tm = static_cast<uint32_t>(zul::wall_time());
  return after_save(write_cfg_to_json(), L_NEW_DAY);
}
