// The SF6 zero history "/data/cfg/zero_sf6_history.json": every zero run, keyed by its
// calibration time, with each SF6 module's readings before and after and its old and
// new zero offset. Runs are only ever added.
//
// File layout: an array, one element per run in ascending key order, each element
// [key, [entry, ...]] with key the calibration time (s since 1970) and each entry an
// object with all nine keys of zsf6_map_value_t.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tav_err.h"

// One SF6 module in one zero run.
struct zsf6_map_value_t {
  std::string sn;              // the module's serial number
  double initial_psi = 0.0;    // module pressure (psia) when the new zero was computed
  double initial_raw = 0.0;    // raw SF6 value then
  double initial_pcomp = 0.0;  // compensated SF6 reading (%) then
  double final_psi = 0.0;      // the same at the end of the run
  double final_raw = 0.0;
  double final_pcomp = 0.0;
  double old_zero = 0.0;       // a0 before the run
  double new_zero = 0.0;       // a0 computed and sent
};

bool operator==(const zsf6_map_value_t& a, const zsf6_map_value_t& b);

// Every key is required; a missing one (or a null number) makes the read fail.
void to_json(nlohmann::json& j, const zsf6_map_value_t& v);
void from_json(const nlohmann::json& j, zsf6_map_value_t& v);

using zsf6_history_t = std::map<long, std::vector<zsf6_map_value_t>>;
// The file's array of [key, [entry, ...]]; a key that is not a whole number of seconds
// makes the read fail (found by ADL for the map, before the library's own reader).
void from_json(const nlohmann::json& j, zsf6_history_t& h);

// Reads the history at path into *out (emptied first). 0; 64 when the file is missing
// or unreadable; a file that is there but does not read is moved aside to "<path>.bad"
// first, so the next write starts a fresh file instead of failing for ever.
TAV_ERR_T read_zsf6_history_file(const std::string& path, zsf6_history_t* out);
// Writes the whole history atomically; 0 or 63.
TAV_ERR_T write_zsf6_history_file(const std::string& path, const zsf6_history_t& history);
