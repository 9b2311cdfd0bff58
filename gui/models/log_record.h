#pragma once
// The test log as the touch interface reads it: a tolerant reader of the
// controller's JSON into its record, and the label patch of a saved log.
// Qt-free, so the fuzz harness runs it on its own.
#include <ctime>
#include <string>

#include <nlohmann/json.hpp>

#include "sample_results.h"

namespace zul_logs {

using ZUL_LOG_FILE::module_test_results_t;
using ZUL_LOG_FILE::test_results_t;

// Module slots a log holds.
inline constexpr unsigned LOG_MODULES = SAMPLE_SLOTS;

// "Starting Time" as the controller writes it ("%y/%m/%d/T%H:%M:%S", UTC);
// 0 when the text does not parse.
std::time_t parse_starting_time(const std::string &text);

// Reads a parsed log into rec. Every key has a default and null reads as absent;
// a key of the wrong JSON type or a parent that is not an object throws
// nlohmann::json::type_error, leaving rec cleared.
void read_test_log(const nlohmann::json &j, test_results_t &rec);

// The log with only "Metadata"/"user", "location" and "notes" replaced; every
// other key, and the other members of "Metadata", stay as they were. A log that
// is not an object, or whose "Metadata" is not one, throws type_error.
nlohmann::json with_labels(const nlohmann::json &log, const std::string &user, const std::string &location,
                           const std::string &notes);

// The text written to a log file: four-space indentation, a final newline.
std::string log_text(const nlohmann::json &log);

}  // namespace zul_logs
