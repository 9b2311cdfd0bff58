// Lines typed on the service console: the interpreter answers 0 only when exactly one
// handler ran, hands it the address summed along the path and the text after the
// delimiter; the argument conversions take what they say and raise only what the
// interpreter catches; a masked line shows nothing after its first '=' (nor after the name
// of an access-coded command).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "command_parser.h"
#include "fuzz_check.h"

namespace {

struct call_t {
  int count = 0;
  char kind = 0;
  uintptr_t address = 0;
  std::string argument;
};
call_t call;

void on_query(void* p, TimeoutSerial*) { ++call.count, call.kind = '?', call.address = reinterpret_cast<uintptr_t>(p); }
void on_exec(void* p, TimeoutSerial*) { ++call.count, call.kind = 'x', call.address = reinterpret_cast<uintptr_t>(p); }
void on_set(void* p, std::string a, TimeoutSerial*) {
  ++call.count, call.kind = '=', call.address = reinterpret_cast<uintptr_t>(p), call.argument = a;
}
// A set handler that converts its argument as the real ones do.
void on_set_number(void* p, std::string a, TimeoutSerial* port) {
  on_set(p, a, port);
  (void)console_to_u32(a);
  (void)console_to_double(a);
}

void* at(uintptr_t v) { return reinterpret_cast<void*>(v); }

// Addresses are powers of two so that a sum names its path.
const commandList__ leaf[] = {
    {"VAL", at(0x100), on_query, on_set_number, nullptr, nullptr},
    {"GO", at(0x200), nullptr, nullptr, on_exec, nullptr},
    {"NULL", nullptr, nullptr, nullptr, nullptr, nullptr},
};
const commandList__ mid[] = {
    {"SLOT", at(0x10), nullptr, nullptr, nullptr, leaf},
    {"NAME", at(0x20), on_query, on_set, nullptr, nullptr},
    {"NULL", nullptr, nullptr, nullptr, nullptr, nullptr},
};
const commandList__ top[] = {
    {"MOD", at(0x1), nullptr, nullptr, nullptr, mid},
    {"ID", at(0x2), on_query, on_set, nullptr, nullptr},
    {"ST", at(0x4), on_query, on_set_number, on_exec, leaf},
    {"NULL", nullptr, nullptr, nullptr, nullptr, nullptr},
};

std::string upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

void check_conversions(const std::string& text) {
  try {
    const uint32_t v = console_to_u32(text);
    // What it took is the leading number, as strtoull reads it.
    const char* s = text.c_str();
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    FUZZ_CHECK(*s != '-');
    FUZZ_CHECK(std::strtoull(s, nullptr, 10) == v);
  } catch (const std::invalid_argument&) {
  } catch (const std::out_of_range&) {
  }
  try {
    (void)console_to_int(text);
  } catch (const std::invalid_argument&) {
  } catch (const std::out_of_range&) {
  }
  try {
    (void)console_to_double(text);
  } catch (const std::invalid_argument&) {
  } catch (const std::out_of_range&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size > 200) return 0;  // the console reads at most 127 characters a line
  const std::string text(reinterpret_cast<const char*>(data), size);
  check_conversions(text);

  const std::string masked = mask_console_line(text);
  const size_t eq = text.find('=');
  // Either the whole line (nothing to hide), or a prefix that ends at the first '=' at the latest.
  if (masked != text) {
    FUZZ_CHECK(masked.size() >= 3 && masked.compare(masked.size() - 3, 3, "***") == 0);
    const size_t kept = masked.size() - 3;
    FUZZ_CHECK(text.compare(0, kept, masked, 0, kept) == 0);
    FUZZ_CHECK(eq == std::string::npos || kept <= eq + 1);
  } else {
    // Unchanged: nothing to hide, or what follows the '=' is the mask already.
    FUZZ_CHECK(eq == std::string::npos || text.compare(eq + 1, std::string::npos, "***") == 0);
  }
  // What is echoed and logged of a line stays short and printable.
  const std::string shown = shown_console_line(text, 32);
  FUZZ_CHECK(shown.size() <= 35);
  for (const char c : shown) FUZZ_CHECK(c >= 0x20 && c <= 0x7e);

  std::string line = text.substr(0, text.find('\0'));
  call = call_t{};
  const int rc = FindExecuteCommand(line.data(), top, nullptr, nullptr, nullptr);
  FUZZ_CHECK(rc == 0 || rc == 12);
  FUZZ_CHECK(call.count == (rc == 0 ? 1 : 0));
  if (rc != 0) return 0;

  // Walk the path the line names and check the handler got its sum and its argument.
  const std::string original = text.substr(0, text.find('\0'));
  size_t pos = 0;
  uintptr_t sum = 0;
  const commandList__* table = top;
  for (;;) {
    const size_t d = original.find_first_of("=?.", pos);
    const std::string token = upper(original.substr(pos, d == std::string::npos ? std::string::npos : d - pos));
    const commandList__* e = table;
    while (std::strcmp(e->name, "NULL") != 0 && token != e->name) ++e;
    FUZZ_CHECK(std::strcmp(e->name, "NULL") != 0);
    sum += reinterpret_cast<uintptr_t>(e->param);
    const char kind = d == std::string::npos ? 'x' : original[d];
    if (kind == '.') {
      table = e->sub;
      pos = d + 1;
      continue;
    }
    FUZZ_CHECK(call.kind == kind);
    FUZZ_CHECK(call.address == sum);
    if (kind == '=') FUZZ_CHECK(call.argument == original.substr(d + 1));
    break;
  }
  return 0;
}
