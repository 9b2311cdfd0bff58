/*
 * Builds file paths and IPC names from environment variables. These are read afresh on each call
 * and nothing is cached, so a changed variable counts from the next call on.
 */
#include "zul_paths.h"

#include <cstdlib>

#include <sys/stat.h>

namespace zul {
namespace {

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

std::string root_dir() {
  std::string root = env_or_empty("ZUL_ROOT");
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::string root_path(const std::string& abs_path) {
  const std::string root = root_dir();
  // With ZUL_ROOT=/tmp/t/ the root is /tmp/t and /dev/ttyS1 becomes /tmp/t/dev/ttyS1; a root of
  // "/" would only double the slash.
  if (root.empty() || root == "/") return abs_path;
  if (!abs_path.empty() && abs_path.front() != '/') return root + "/" + abs_path;
  return root + abs_path;
}

std::string ipc_prefix() { return env_or_empty("ZUL_IPC_PREFIX"); }

std::string ipc_name_with_prefix(const std::string& prefix, const std::string& name) {
  // Prefix "t1_" and "/zul_adc_shm" give "/t1_zul_adc_shm": one slash, at the front.
  std::string bare = name;
  while (!bare.empty() && bare.front() == '/') bare.erase(bare.begin());
  return "/" + prefix + bare;
}

std::string ipc_name(const std::string& name) { return ipc_name_with_prefix(ipc_prefix(), name); }

std::string gpio_sim_path() { return env_or_empty("ZUL_GPIO_SIM"); }

uint64_t pid_namespace_id() {
  struct stat st {};
  return stat("/proc/self/ns/pid", &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

}  // namespace zul
