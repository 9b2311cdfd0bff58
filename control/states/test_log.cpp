/*
 * Turns the record of one sample run into its JSON log document and its file name. The document
 * builder fills in the run's own fields, then adds one object for each selected slot. The file
 * name joins a local-time stamp to a cleaned tail of the serial number, while the start time
 * inside the document is in UTC. Nothing here keeps state or touches the disk.
 */
#include "test_log.h"

#include <cmath>
#include <cstring>

namespace ZUL_LOG_FILE {
namespace {

// Indexed by state minus SAMPLE_PASSED, so the order must follow the enum: state 6 takes entry 2.
constexpr const char* kResultTexts[] = {
    "Sample Passed",                                     // 4
    "Sample unable to run because contaminants failed",  // 5
    "Sample failed to stay within threshold values",     // 6
    "Sample failed due to internal error",               // 7
};

// Text of a fixed field up to its first zero byte, never past the field.
template <std::size_t N>
std::string text_of(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// A bag pressure that is no number is logged as 0.0 (the vessel's stays null).
double bag_value(double psi) { return std::isnan(psi) ? 0.0 : psi; }

bool name_char_ok(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Gives an empty string when the time can't be converted or the text doesn't fit in buf, since
// strftime then returns 0.
std::string format_time(std::time_t t, const char* fmt, bool utc) {
  struct tm parts {};
  if ((utc ? gmtime_r(&t, &parts) : localtime_r(&t, &parts)) == nullptr) return std::string();
  char buf[32] = {};
  const std::size_t n = std::strftime(buf, sizeof buf, fmt, &parts);
  return std::string(buf, n);
}

nlohmann::json module_json(const module_test_results_t& r) {
  nlohmann::json j;
  j["Module Channel"] = static_cast<unsigned>(r.channel);
  const char* verdict = test_result_text(r.state);
  // A slot that ended without a verdict, say still gathering (3), is logged as null; building a
  // JSON string from a null pointer would be undefined behaviour.
  j["Test Result"] = verdict != nullptr ? nlohmann::json(verdict) : nlohmann::json(nullptr);
  if (r.state == SAMPLE_INTERNAL_ERROR) j["Fail Reason"] = get_err_str(r.error);
  j["SN"] = text_of(r.sn);
  j["Module Type"] = MODULE_COMMON::module_type_name(r.module_type);
  j["Sensor Reading"] = r.reading;
  j["Standard Deviation Threshold"] = r.stddev_threshold;
  j["Minimum Threshold"] = r.min_threshold;
  j["Maximum Threshold"] = r.max_threshold;
  j["Runtime"] = r.runtime;
  j["Max Runtime"] = r.max_runtime;
  j["Sensor Data"] = r.data;
  j["Sensor Config"] = r.cfg;
  return j;
}

}  // namespace

const char* test_result_text(uint32_t state) {
  if (state < SAMPLE_PASSED || state > SAMPLE_INTERNAL_ERROR) return nullptr;
  return kResultTexts[state - SAMPLE_PASSED];
}

nlohmann::json test_log_json(const test_results_t& t) {
  nlohmann::json j;
  j["ID"] = text_of(t.id);
  j["SN"] = text_of(t.sn);
  j["Starting Time"] = starting_time_text(t.start_time);
  j["Vessel PSI Start"] = t.vessel_psi_start;
  j["Vessel PSI End"] = t.vessel_psi_end;
  j["Bag PSI Start"] = bag_value(t.bag_psi_start);
  j["Bag PSI End"] = bag_value(t.bag_psi_end);
  // Each inner pair starts with a string, so nlohmann::json builds an object; an entry of another
  // shape would turn the whole list into an array.
  j["Metadata"] = {
      {"user", t.metadata.user},
      {"location", t.metadata.location},
      {"notes", t.metadata.notes},
      {"h2o_units", t.metadata.h2o_units},
      {"temp_units", t.metadata.temp_units},
      {"press_units", t.metadata.press_units},
  };
  j["SF6 Carrier"] = MODULE_COMMON::carrier_name(t.sf6_carrier);
  nlohmann::json results = nlohmann::json::array();
  for (const module_test_results_t& r : t.results)
    if (r.selected) results.push_back(module_json(r));
  // With no slot selected the key is absent, not an empty array.
  if (!results.empty()) j["Results"] = std::move(results);
  return j;
}

std::string log_name_stamp(std::time_t t) { return format_time(t, "%Y-%m-%d_%H-%M-%S", false); }

std::string starting_time_text(std::time_t t) { return format_time(t, "%y/%m/%d/T%H:%M:%S", true); }

std::string log_name_serial(const char (&sn)[16]) {
  std::string s = text_of(sn);
  // A ten-character "ABCD123456" is cut from index 4, leaving "123456".
  if (s.size() > 6) s = s.substr(s.size() - 6);
  // The serial number comes from the console or a shared file: it must not move the file elsewhere.
  for (char& c : s)
    if (!name_char_ok(c)) c = '_';
  return s;
}

std::string log_file_name(const test_results_t& t, unsigned n) {
  std::string name = log_name_stamp(t.start_time) + "[" + log_name_serial(t.sn) + "]";
  // The stamp resolves only whole seconds, so n tells apart runs that share a stamp and serial.
  if (n > 0) name += "-" + std::to_string(n);
  return name + ".log";
}

}  // namespace ZUL_LOG_FILE
