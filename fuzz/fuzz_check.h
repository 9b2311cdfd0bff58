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
