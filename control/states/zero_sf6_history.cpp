/*
 * Turns the zero runs into JSON and back and moves them between memory and the history file.
 * Reading is strict and all or nothing: one bad entry throws, the half-built map is dropped and
 * the caller gets an empty history with an error code.
 */
#include "zero_sf6_history.h"

#include <iostream>

#include "tav_cfg.h"
#include "zul_files.h"

namespace {

// to_json picks these by position, and final_psi comes after the other two final values, unlike in
// the structure. from_json spells the keys out itself, so a renamed key must change in both
// places.
const char* const kKeys[] = {"sn",          "initial_psi", "initial_raw", "initial_pcomp", "final_raw",
                             "final_pcomp", "final_psi",   "old_zero",    "new_zero"};

}  // namespace

bool operator==(const zsf6_map_value_t& a, const zsf6_map_value_t& b) {
  return a.sn == b.sn && a.initial_psi == b.initial_psi && a.initial_raw == b.initial_raw &&
         a.initial_pcomp == b.initial_pcomp && a.final_psi == b.final_psi && a.final_raw == b.final_raw &&
         a.final_pcomp == b.final_pcomp && a.old_zero == b.old_zero && a.new_zero == b.new_zero;
}

// The library writes NaN as null, which from_json refuses, so entries must hold finite numbers.
void to_json(nlohmann::json& j, const zsf6_map_value_t& v) {
  j = nlohmann::json{{kKeys[0], v.sn},          {kKeys[1], v.initial_psi}, {kKeys[2], v.initial_raw},
                     {kKeys[3], v.initial_pcomp}, {kKeys[4], v.final_raw},   {kKeys[5], v.final_pcomp},
                     {kKeys[6], v.final_psi},   {kKeys[7], v.old_zero},    {kKeys[8], v.new_zero}};
}

void from_json(const nlohmann::json& j, zsf6_map_value_t& v) {
  j.at("sn").get_to(v.sn);
  j.at("initial_psi").get_to(v.initial_psi);
  j.at("initial_raw").get_to(v.initial_raw);
  j.at("initial_pcomp").get_to(v.initial_pcomp);
  j.at("final_raw").get_to(v.final_raw);
  j.at("final_pcomp").get_to(v.final_pcomp);
  j.at("final_psi").get_to(v.final_psi);
  j.at("old_zero").get_to(v.old_zero);
  j.at("new_zero").get_to(v.new_zero);
}

// No matching writer is needed: the library stores a map with non-string keys as an array of
// pairs, such as [[1700000000, [...]]]. An empty array gives an empty history.
void from_json(const nlohmann::json& j, zsf6_history_t& h) {
  if (!j.is_array()) throw nlohmann::json::type_error::create(302, "the history is an array", &j);
  zsf6_history_t r;
  for (const auto& e : j) {
    if (!e.is_array() || e.size() != 2)
      throw nlohmann::json::type_error::create(302, "a run is [calibration time, [entries]]", &e);
    // emplace keeps the first run if a key appears twice.
    r.emplace(TAV_CFG::whole_number<long>(e[0], "a calibration time"), e[1].get<std::vector<zsf6_map_value_t>>());
  }
  h = std::move(r);
}

TAV_ERR_T read_zsf6_history_file(const std::string& path, zsf6_history_t* out) {
  if (out == nullptr) return ERR_BAD_ARG;
  // Emptied up front, so no failure below leaves old runs in the output.
  out->clear();
  zsf6_history_t h;
  const int rc = TAV_CFG::read_cfg(path, &h);
  if (rc == 0) {
    *out = std::move(h);
    return ERR_NONE;
  }
  // A missing file is normal before the first run and has nothing to move. If moving fails, that
  // is only logged and the answer stays the same.
  if (rc != TAV_CFG::CFG_NO_FILE) {
    // Kept for inspection; left in place, every later run would overwrite or trip on it.
    const int mv = zul::move_aside(path);
    if (mv != 0) std::cerr << "Failed to move aside " << path << " errno " << mv << std::endl;
  }
  return ERR_CFG_READ;
}

TAV_ERR_T write_zsf6_history_file(const std::string& path, const zsf6_history_t& history) {
  return TAV_CFG::write_cfg(path, history, false) == 0 ? ERR_NONE : ERR_CFG_WRITE;
}
