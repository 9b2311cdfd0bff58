// File helpers shared by every writer of the programs.
#pragma once

#include <ctime>
#include <functional>
#include <initializer_list>
#include <string>

namespace zul {

// Refused copies kept of one file: "<path>.bad" (the newest), ".bad.1", ... ".bad.3".
inline constexpr int BAD_COPIES = 4;

// Writes content whole to a temporary file beside path, flushes and fsyncs it,
// renames it over path and fsyncs the folder, so a power loss leaves the old
// file or the new one. Returns 0, or errno of the failing step (never 0 on failure).
int write_file_atomic(const std::string& path, const std::string& content);

// As write_file_atomic, with the file's permission bits (e.g. 0600 for a file of
// secrets); they are set before anything is written.
int write_file_atomic(const std::string& path, const std::string& content, unsigned mode);

// As write_file_atomic, but fails with EEXIST instead of replacing an existing
// file (the link step is exclusive). On a file system without hard links (FAT and
// exFAT sticks refuse link with EPERM) the file is created with O_EXCL and written
// in place, so it still never replaces one.
int write_file_exclusive(const std::string& path, const std::string& content);

// Tests stand in for link(2) here to play a file system that has none; nullptr
// puts the real one back.
using link_fn_t = int (*)(const char* from, const char* to);
void set_link_for_tests(link_fn_t fn);


// Moves a refused file aside to the first free name of "<path>.bad", "<path>.bad.1"
// ... "<path>.bad.4", so an earlier copy is never overwritten. EEXIST when all are
// taken (the file then stays where it is); else 0 or errno. *kept, when given,
// receives the name it now has.
int keep_aside(const std::string& path, std::string* kept = nullptr);

// Moves a file that could not be parsed aside to "<path>.bad"; earlier copies move on
// to ".bad.1", ".bad.2", ... (the oldest beyond BAD_COPIES goes). Returns 0 or errno (EISDIR:
// a folder stands among the copies, and nothing was moved).
int move_aside(const std::string& path);

// Makes room for a new "<path>.bad": each kept copy moves one place on, the oldest
// beyond BAD_COPIES goes. EISDIR (nothing moved) when a folder stands among the copies.
int shift_bad_copies(const std::string& path);

// Removes from dir the temporary files that writes of this program left when they were
// cut short: regular files "<base>.tmpXXXXXX" (the writers' own pattern) whose base ours()
// accepts and that were last modified before started. Answers how many went.
int remove_own_stale_temps(const std::string& dir, const std::function<bool(const std::string& base)>& ours,
                           time_t started);
// The same for the files named as the last parts of paths (the board's paths of the files).
int remove_own_stale_temps(const std::string& dir, std::initializer_list<const char*> paths, time_t started);

// A file name from outside (a serial number, a label, a log name): not empty, no
// "/", no "..", no control characters, at most 255 bytes.
bool is_safe_name(const std::string& name);

// Creates a folder and its parents (mode 0755); 0 when it exists afterwards, else errno.
int make_dirs(const std::string& path);

// Commits the file system that holds path (syncfs); 0 or errno.
int sync_fs_of(const std::string& path);

}  // namespace zul
