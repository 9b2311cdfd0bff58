// The JSON test log of a sample run: its document, its file name and its texts.
// Pure functions of the run's record, so the log's shape is testable on its own;
// SAMPLE_RESULTS::write_test_log puts them together and writes the file.
#pragma once

#include <ctime>
#include <string>

#include <nlohmann/json.hpp>

#include "sample_results.h"

namespace ZUL_LOG_FILE {

// Text of "Test Result" for states 4 to 7; null for every other state.
const char* test_result_text(uint32_t state);

// The whole document of a run (keys in byte order, as nlohmann::json keeps them).
nlohmann::json test_log_json(const test_results_t& t);

// start_time in local time as "%Y-%m-%d_%H-%M-%S" (the stamp of the file name).
std::string log_name_stamp(std::time_t t);
// start_time in UTC as "%y/%m/%d/T%H:%M:%S" ("Starting Time").
std::string starting_time_text(std::time_t t);
// The serial-number part of the name: the last 6 characters of sn (all when shorter),
// each one that is not a letter, a digit, "_" or "-" replaced by "_".
std::string log_name_serial(const char (&sn)[16]);
// "<stamp>[<serial>].log", or "<stamp>[<serial>]-<n>.log" for n > 0 (a name already taken).
std::string log_file_name(const test_results_t& t, unsigned n);

}  // namespace ZUL_LOG_FILE
