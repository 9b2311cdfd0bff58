// What the harnesses share: a failed property ends the run with the input saved.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// A property that must hold on every input the parser accepted.
#define FUZZ_CHECK(cond)                                                          \
  do {                                                                            \
    if (!(cond)) {                                                                \
      std::fprintf(stderr, "property failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                               \
    }                                                                             \
  } while (0)

// The bytes as JSON the way the programs read their files (no comments, no
// exceptions); nothing when they do not parse.
inline std::optional<nlohmann::json> fuzz_json(const unsigned char* data, size_t size) {
  nlohmann::json j = nlohmann::json::parse(data, data + size, nullptr, false, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// Text the programs write back: as dumped to a file, invalid UTF-8 replaced.
inline std::string fuzz_dump(const nlohmann::json& j) {
  return j.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Whether any value in the tree is null (how a non-finite number is written).
inline bool fuzz_has_null(const nlohmann::json& j) {
  if (j.is_null()) return true;
  if (j.is_structured())
    for (const auto& v : j)
      if (fuzz_has_null(v)) return true;
  return false;
}

// The record the programs would take from the bytes; nothing when they do not parse or
// the reader refuses them.
template <class T>
std::optional<T> fuzz_read(const unsigned char* data, size_t size) {
  const auto j = fuzz_json(data, size);
  if (!j) return std::nullopt;
  try {
    return j->get<T>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// What was written, read back as the programs read it at their next start; a refusal
// (of what they once accepted) ends the run, naming what was written.
template <class T>
T fuzz_reread(const nlohmann::json& written, const char* what) {
  const std::string text = fuzz_dump(written);
  const auto again = fuzz_json(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  FUZZ_CHECK(again.has_value());
  try {
    return again->get<T>();
  } catch (const nlohmann::json::exception& e) {
    std::fprintf(stderr, "written %s refused: %s\n", what, e.what());
    std::abort();
  }
}
