// Configuration and history records kept as JSON text files.
//
// read_cfg and write_cfg work for every type with nlohmann to_json/from_json
// conversions (and for nlohmann::json itself). No exception leaves them: every
// problem is printed and returned as a number. Qt-free on purpose: the daemons,
// the touch UI and the update display share this header.
//
// Results: 0 done (write_cfg: also "nothing needed writing"); -1 out is null;
// -2 the file does not exist; -3 the file cannot be created for writing; -4 a
// stream or other failure without an errno; -5 not a regular file (a FIFO, a
// device, a folder, a symbolic link); -6 larger than CFG_MAX_BYTES; -7 nested deeper
// than CFG_MAX_DEPTH; a positive number: errno of a
// file that exists but cannot be opened or read (EACCES ...); minus a JSON
// exception id (-101 not valid JSON, -302 wrong type, -403 missing key, ...).
#pragma once

#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <ios>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "zul_files.h"

namespace TAV_CFG {

inline constexpr int CFG_NULL_OUT = -1;
inline constexpr int CFG_NO_FILE = -2;
inline constexpr int CFG_CANNOT_CREATE = -3;
inline constexpr int CFG_STREAM_NO_ERRNO = -4;
inline constexpr int CFG_NOT_REGULAR = -5;
inline constexpr int CFG_TOO_LARGE = -6;
inline constexpr int CFG_TOO_DEEP = -7;

// No configuration or history file is anywhere near this; a bigger one is refused
// before it is read (parsed, it could take many times its size in memory).
inline constexpr long long CFG_MAX_BYTES = 1024 * 1024;
// No file of ours nests anywhere near this; a deeper one is refused while it is parsed
// (every later step, dumping it too, would recurse once per level).
inline constexpr int CFG_MAX_DEPTH = 64;

// Pretty-printed text of j: 4-space indent, invalid UTF-8 replaced, trailing newline.
inline std::string dump(const nlohmann::json& j) {
  return j.dump(4, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// A whole number of type T from v: a JSON integer within T's range, else a type_error
// (a float or an out-of-range value would be undefined or wrap when converted).
template <class T>
T whole_number(const nlohmann::json& v, const char* what) {
  static_assert(std::is_integral_v<T>, "whole numbers only");
  bool fits = false;
  if (v.is_number_unsigned())
    fits = v.get<unsigned long long>() <= static_cast<unsigned long long>(std::numeric_limits<T>::max());
  else if (v.is_number_integer())
    fits = v.get<long long>() >= static_cast<long long>(std::numeric_limits<T>::min()) &&
           (v.get<long long>() < 0 || static_cast<unsigned long long>(v.get<long long>()) <=
                                          static_cast<unsigned long long>(std::numeric_limits<T>::max()));
  if (!fits)
    throw nlohmann::json::type_error::create(302, std::string(what) + " must be a whole number in range", &v);
  return v.is_number_unsigned() ? static_cast<T>(v.get<unsigned long long>()) : static_cast<T>(v.get<long long>());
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

// What a file in the way is, for the message that refuses it.
inline const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

// What a reader may do with the descriptor it read from, once that was checked to be a
// regular file of ours (e.g. narrow its mode with fchmod, never by path).
using checked_file_fn = std::function<void(int fd, const struct stat& st)>;

// Reads the whole file at path into text. Only a regular file of at most
// CFG_MAX_BYTES is opened at all (a FIFO would block, a device could do anything on
// open), never through a symbolic link. 0, CFG_NO_FILE, CFG_NOT_REGULAR, CFG_TOO_LARGE,
// or errno; every refusal but a missing file is printed. on_file, when given, runs on
// the checked descriptor after the whole text was read.
inline int read_text(const std::string& path, std::string* text, const checked_file_fn& on_file = nullptr) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return CFG_NO_FILE;
    std::cerr << "ifstream read failed " << path << " " << std::strerror(err) << std::endl;
    return err != 0 ? err : CFG_STREAM_NO_ERRNO;
  }
  const auto refuse_kind = [&](mode_t mode) {
    std::cerr << "ifstream read failed " << path << " refused: " << kind_of(mode) << ", not a regular file"
              << std::endl;
    return CFG_NOT_REGULAR;
  };
  const auto refuse_size = [&] {
    std::cerr << "ifstream read failed " << path << " refused: larger than " << CFG_MAX_BYTES << " bytes"
              << std::endl;
    return CFG_TOO_LARGE;
  };
  if (!S_ISREG(st.st_mode)) return refuse_kind(st.st_mode);
  if (st.st_size > CFG_MAX_BYTES) return refuse_size();
  // Non-blocking, so that a FIFO put in its place after the check cannot hang the open;
  // never through a link, whose target could be any file of the system.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return CFG_NO_FILE;
    if (err == ELOOP) return refuse_kind(S_IFLNK);
    std::cerr << "ifstream read failed " << path << " " << std::strerror(err) << std::endl;
    return err != 0 ? err : CFG_STREAM_NO_ERRNO;
  }
  int rc = 0;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    rc = refuse_kind(st.st_mode);
  } else {
    std::string buf;
    char chunk[16384];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int err = errno;
        std::cerr << "ifstream read failed " << path << " " << std::strerror(err) << std::endl;
        rc = err != 0 ? err : CFG_STREAM_NO_ERRNO;
        break;
      }
      if (n == 0) break;
      buf.append(chunk, static_cast<size_t>(n));
      // It grew after the check.
      if (static_cast<long long>(buf.size()) > CFG_MAX_BYTES) {
        rc = refuse_size();
        break;
      }
    }
    if (rc == 0) {
      if (on_file) on_file(fd, st);
      *text = std::move(buf);
    }
  }
  ::close(fd);
  return rc;
}

struct too_deep {};

}  // namespace detail

// The whole text of a file under the same rules as read_cfg (regular files only, no
// symbolic link, at most CFG_MAX_BYTES): 0, CFG_NO_FILE, CFG_NOT_REGULAR, CFG_TOO_LARGE or errno.
inline int read_file_text(const std::string& path, std::string* text) { return detail::read_text(path, text); }

// Parses text with the nesting capped at CFG_MAX_DEPTH: 0, CFG_TOO_DEEP, or minus the
// JSON exception id; the reason is printed with what (a path or a name).
inline int parse_json(const std::string& text, nlohmann::json* out, const std::string& what) {
  try {
    const nlohmann::json::parser_callback_t cap = [](int depth, nlohmann::json::parse_event_t,
                                                     nlohmann::json&) {
      if (depth > CFG_MAX_DEPTH) throw detail::too_deep{};
      return true;
    };
    *out = nlohmann::json::parse(text, cap, true, false);
    return 0;
  } catch (const detail::too_deep&) {
    std::cerr << "json read failed " << what << " refused: nested deeper than " << CFG_MAX_DEPTH << std::endl;
    return CFG_TOO_DEEP;
  } catch (const nlohmann::json::exception& e) {
    std::cerr << "json read failed " << what << " " << e.what() << std::endl;
    return -e.id;
  }
}

// Reads the JSON file at path into *out; *out changes only when the whole file
// was read and converted. on_file: see detail::read_text (it runs before the parse).
template <class T>
int read_cfg(const std::string& path, T* out, const detail::checked_file_fn& on_file = nullptr) {
  zul::sync_fs_of(path);
  if (out == nullptr) return CFG_NULL_OUT;
  std::string text;
  const int text_rc = detail::read_text(path, &text, on_file);
  if (text_rc != 0) return text_rc;
  nlohmann::json j;
  const int parse_rc = parse_json(text, &j, path);
  if (parse_rc != 0) return parse_rc;
  try {
    errno = 0;
    text = std::string();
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
// or always when force is true. The file is replaced atomically; a file that cannot
// be read (it does not parse, is refused, or cannot be opened) is refused by an
// ordinary write and moved aside to "<path>.bad" by a forced one, which gives up
// when it cannot be moved. What is not a regular file is never replaced.
template <class T>
int write_cfg(const std::string& path, T value, bool force) {
  nlohmann::json old;
  const int old_rc = read_cfg(path, &old);
  if (old_rc != 0 && old_rc != CFG_NO_FILE && (!force || old_rc == CFG_NOT_REGULAR)) {
    std::cout << "read failed on old cfg " << path << " err " << old_rc << std::endl;
    return old_rc;
  }
  try {
    const nlohmann::json next = value;
    if (force || old_rc != 0 || next != old) {
      if (old_rc != 0 && old_rc != CFG_NO_FILE) {
        // A file that could not be used: keep it for inspection rather than destroying it.
        const int rc = zul::move_aside(path);
        if (rc != 0) {
          std::cerr << "Failed to move aside " << path << " errno " << rc << std::endl;
          return rc;
        }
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
