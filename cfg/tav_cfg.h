// Configuration and history records kept as JSON text files.
//
// read_cfg and write_cfg work for every type with nlohmann to_json/from_json
// conversions (and for nlohmann::json itself). No exception leaves them: every
// problem is printed and returned as a number. Qt-free on purpose: the daemons,
// the touch UI and the update display share this header.
//
// Results: 0 done (write_cfg: also "nothing needed writing"); -1 out is null;
// -2 the file does not exist or cannot be opened for reading; -3 the file cannot
// be created for writing; -4 a stream or other failure without an errno; a
// positive number: errno after a stream failure; minus a JSON exception id (-101
// not valid JSON, -302 wrong type, -403 missing key, ...).
#pragma once

#include <cerrno>
#include <exception>
#include <fstream>
#include <iostream>
#include <ios>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "zul_files.h"

namespace TAV_CFG {

inline constexpr int CFG_NULL_OUT = -1;
inline constexpr int CFG_NO_FILE = -2;
inline constexpr int CFG_CANNOT_CREATE = -3;
inline constexpr int CFG_STREAM_NO_ERRNO = -4;

// Pretty-printed text of j: 4-space indent, invalid UTF-8 replaced, trailing newline.
inline std::string dump(const nlohmann::json& j) {
  return j.dump(4, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

namespace detail {

// errno as the result of a stream failure; never 0, which would read as success.
inline int stream_errno(int saved) { return saved != 0 ? saved : CFG_STREAM_NO_ERRNO; }

// Errors of the create/rename step that mean "the file cannot be created here".
inline bool is_create_error(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
    case ENOENT:
    case ENOTDIR:
    case EROFS:
    case EISDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return true;
    default:
      return false;
  }
}

}  // namespace detail

// Reads the JSON file at path into *out; *out changes only when the whole file
// was read and converted.
template <class T>
int read_cfg(const std::string& path, T* out) {
  zul::sync_fs_of(path);
  if (out == nullptr) return CFG_NULL_OUT;
  std::ifstream in(path);
  if (!in.is_open()) return CFG_NO_FILE;
  try {
    in.exceptions(std::ios_base::badbit);
    errno = 0;
    nlohmann::json j = nlohmann::json::parse(in, nullptr, true, false);
    in.close();
    if constexpr (std::is_same<T, nlohmann::json>::value) {
      *out = std::move(j);
    } else {
      T fresh{};
      j.get_to(fresh);
      *out = std::move(fresh);
    }
    return 0;
  } catch (const nlohmann::json::exception& e) {
    std::cerr << "json read failed " << path << " " << e.what() << std::endl;
    return -e.id;
  } catch (const std::ios_base::failure& e) {
    const int err = errno;
    std::cerr << "ifstream read failed " << path << " " << e.what() << std::endl;
    return detail::stream_errno(err);
  } catch (const std::exception& e) {
    // A conversion that refuses a value with its own exception type.
    std::cerr << "json read failed " << path << " " << e.what() << std::endl;
    return CFG_STREAM_NO_ERRNO;
  }
}

// Writes value to path when it differs from the file's content (JSON equality),
// or always when force is true. The file is replaced atomically; a file that does
// not parse is refused by an ordinary write and moved aside to "<path>.bad" by a
// forced one.
template <class T>
int write_cfg(const std::string& path, T value, bool force) {
  nlohmann::json old;
  const int old_rc = read_cfg(path, &old);
  if (old_rc != 0 && old_rc != CFG_NO_FILE && !force) {
    std::cout << "read failed on old cfg " << path << " err " << old_rc << std::endl;
    return old_rc;
  }
  try {
    const nlohmann::json next = value;
    if (force || old_rc != 0 || next != old) {
      if (old_rc <= -100) {
        // A file that does not parse: keep it for inspection rather than destroying it.
        const int rc = zul::move_aside(path);
        if (rc != 0) std::cerr << "Failed to move aside " << path << " errno " << rc << std::endl;
      }
      const int rc = zul::write_file_atomic(path, dump(next));
      if (rc != 0) {
        if (detail::is_create_error(rc)) {
          std::cerr << "Failed to create file " << path << std::endl;
          return CFG_CANNOT_CREATE;
        }
        std::cerr << "fstream write failed " << path << " " << std::generic_category().message(rc) << std::endl;
        return rc;
      }
    }
  } catch (const nlohmann::json::exception& e) {
    std::cerr << "json write failed " << path << " " << e.what() << std::endl;
    return -e.id;
  } catch (const std::ios_base::failure& e) {
    const int err = errno;
    std::cerr << "fstream write failed " << path << " " << e.what() << std::endl;
    return detail::stream_errno(err);
  } catch (const std::exception& e) {
    std::cerr << "json write failed " << path << " " << e.what() << std::endl;
    return CFG_STREAM_NO_ERRNO;
  }
  zul::sync_fs_of(path);
  return 0;
}

}  // namespace TAV_CFG
