#include "zul_files.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace zul {
namespace {

std::string dir_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int err_or(int fallback) { return errno != 0 ? errno : fallback; }

int fsync_dir(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return err_or(EIO);
  const int rc = ::fsync(fd) == 0 ? 0 : err_or(EIO);
  ::close(fd);
  return rc;
}

constexpr const char* kTempSuffix = ".tmp";  // then mkstemp's six characters
constexpr size_t kTempRandom = 6;
// A temporary file untouched this long belongs to a writer that died: a live writer's
// lasts only while it writes and syncs.
constexpr time_t kStaleTempSeconds = 10;

bool is_temp_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Removes the regular files of dir named BASE.tmpXXXXXX (the temp-name pattern) whose base
// ours accepts and that stale finds left behind; how many were removed.
int remove_temps(const std::string& dir, const std::function<bool(const std::string& base)>& ours,
                 const std::function<bool(const struct stat&)>& stale) {
  const std::string suffix = kTempSuffix;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  int removed = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() <= suffix.size() + kTempRandom) continue;
    const size_t at = name.size() - kTempRandom - suffix.size();
    if (name.compare(at, suffix.size(), suffix) != 0) continue;
    bool pattern = true;
    for (size_t i = at + suffix.size(); i < name.size(); ++i) pattern = pattern && is_temp_char(name[i]);
    if (!pattern || !ours(name.substr(0, at))) continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!stale(st)) continue;
    if (::unlinkat(::dirfd(d), name.c_str(), 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

// Removes the temporary files of earlier writes of path that a killed writer left behind
// (not modified for kStaleTempSeconds).
void remove_stale_temps(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const time_t now = ::time(nullptr);
  remove_temps(
      dir_of(path), [&base](const std::string& b) { return b == base; },
      [now](const struct stat& st) {
        // Either way from now: a clock set back must not keep a dead writer's file for ever.
        const time_t age = now > st.st_mtime ? now - st.st_mtime : st.st_mtime - now;
        return age >= kStaleTempSeconds;
      });
}

int write_all(int fd, const std::string& content) {
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err_or(EIO);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

// Writes content into a fresh temporary file beside path; returns its name or "" (errno set).
std::string write_temp(const std::string& path, const std::string& content, int* err, unsigned mode = 0644) {
  remove_stale_temps(path);
  std::string tmp = path + kTempSuffix + "XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    *err = err_or(EIO);
    return {};
  }
  ::fchmod(fd, static_cast<mode_t>(mode));
  if (const int rc = write_all(fd, content); rc != 0) {
    *err = rc;
    ::close(fd);
    ::unlink(tmp.c_str());
    return {};
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    *err = err_or(EIO);
    ::unlink(tmp.c_str());
    return {};
  }
  *err = 0;
  return tmp;
}

link_fn_t link_fn = nullptr;


// The exclusive write of a file system without hard links: the name is taken with O_EXCL
// and the file written in place; what this call created is removed when it fails.
int write_new_in_place(const std::string& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return err_or(EIO);
  int err = write_all(fd, content);
  if (err == 0 && ::fsync(fd) != 0) err = err_or(EIO);
  if (::close(fd) != 0 && err == 0) err = err_or(EIO);
  if (err != 0) {
    ::unlink(path.c_str());
    return err;
  }
  return fsync_dir(dir_of(path));
}

// The name of the n-th kept copy of path: ".bad", then ".bad.1", ".bad.2" ...
std::string bad_copy_name(const std::string& path, int n) {
  return path + ".bad" + (n == 0 ? std::string() : "." + std::to_string(n));
}

}  // namespace

void set_link_for_tests(link_fn_t fn) { link_fn = fn; }

int write_file_atomic(const std::string& path, const std::string& content) {
  return write_file_atomic(path, content, 0644);
}

int write_file_atomic(const std::string& path, const std::string& content, unsigned mode) {
  int err = 0;
  const std::string tmp = write_temp(path, content, &err, mode);
  if (tmp.empty()) return err;
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    err = err_or(EIO);
    ::unlink(tmp.c_str());
    return err;
  }
  return fsync_dir(dir_of(path));
}

int write_file_exclusive(const std::string& path, const std::string& content) {
  int err = 0;
  const std::string tmp = write_temp(path, content, &err);
  if (tmp.empty()) return err;
  // link() refuses an existing target, so two writers can never share a name.
  if ((link_fn != nullptr ? link_fn : ::link)(tmp.c_str(), path.c_str()) != 0) {
    err = err_or(EIO);
    ::unlink(tmp.c_str());
    if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS) return write_new_in_place(path, content);
    return err;
  }
  ::unlink(tmp.c_str());
  return fsync_dir(dir_of(path));
}

int move_aside(const std::string& path) {
  const std::string bad = bad_copy_name(path, 0);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return err_or(EIO);
  if (const int rc = shift_bad_copies(path)) return rc;
  if (::rename(path.c_str(), bad.c_str()) != 0) return err_or(EIO);
  return fsync_dir(dir_of(path));
}

int keep_aside(const std::string& path, std::string* kept) {
  constexpr int kCopies = 5;
  for (int i = 0; i < kCopies; ++i) {
    const std::string bad = bad_copy_name(path, i);
    // renameat2's no-replace would say it in one step, but not every file system has it;
    // only this program writes these names, so a look first is enough.
    struct stat st {};
    if (::lstat(bad.c_str(), &st) == 0) continue;
    if (errno != ENOENT) return err_or(EIO);
    if (::rename(path.c_str(), bad.c_str()) != 0) return err_or(EIO);
    if (kept != nullptr) *kept = bad;
    return fsync_dir(dir_of(path));
  }
  return EEXIST;
}

int shift_bad_copies(const std::string& path) {
  auto copy = [&path](int n) { return bad_copy_name(path, n); };
  // A folder among the copies is nobody's copy to move: nothing moves, and nothing is lost.
  for (int n = 0; n < BAD_COPIES; ++n) {
    struct stat st {};
    if (::lstat(copy(n).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
  }
  ::unlink(copy(BAD_COPIES - 1).c_str());
  for (int n = BAD_COPIES - 2; n >= 0; --n) ::rename(copy(n).c_str(), copy(n + 1).c_str());  // ENOENT: no such copy
  return 0;
}

int remove_own_stale_temps(const std::string& dir, const std::function<bool(const std::string& base)>& ours,
                           time_t started) {
  // One this program is writing now would be newer than its start.
  return remove_temps(dir, ours, [started](const struct stat& st) { return st.st_mtime < started; });
}

int remove_own_stale_temps(const std::string& dir, std::initializer_list<const char*> paths, time_t started) {
  std::vector<std::string> bases;
  for (const char* p : paths) {
    const std::string path = p;
    const auto slash = path.find_last_of('/');
    bases.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
  }
  const auto ours = [&bases](const std::string& base) {
    for (const std::string& b : bases)
      if (base == b) return true;
    return false;
  };
  return remove_own_stale_temps(dir, ours, started);
}

bool is_safe_name(const std::string& name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  if (name.find("..") != std::string::npos) return false;
  for (const unsigned char c : name) {
    if (c == '/' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

int make_dirs(const std::string& path) {
  if (path.empty()) return EINVAL;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  const std::string parent = dir_of(path);
  if (parent != path) {
    const int rc = make_dirs(parent);
    if (rc != 0) return rc;
  }
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return err_or(EIO);
  return 0;
}

int sync_fs_of(const std::string& path) {
  // A folder itself, else the file's folder; never the file: opening a FIFO in its place
  // would block, opening a device could do anything.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fd = ::open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return err_or(EIO);
  const int rc = ::syncfs(fd) == 0 ? 0 : err_or(EIO);
  ::close(fd);
  return rc;
}

}  // namespace zul
