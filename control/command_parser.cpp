#include "command_parser.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "uart.h"

void strUp(char* text, int length) {
  if (text == nullptr) return;
  for (int i = 0; i < length && text[i] != '\0'; ++i)
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
}

namespace {

enum kind_t { KIND_EXEC, KIND_QUERY, KIND_SET, KIND_DESCEND };

void* add_address(void* param, void* base, void* offset) {
  return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(param) + reinterpret_cast<uintptr_t>(base) +
                                 reinterpret_cast<uintptr_t>(offset));
}

}  // namespace

int FindExecuteCommand(char* line, const commandList__* table, void* base, void* offset, TimeoutSerial* port) {
  if (line == nullptr || table == nullptr || line[0] == '\0') return ERR_NO_COMMAND;
  kind_t kind = KIND_EXEC;
  char* rest = line + std::strlen(line);
  char* delim = std::strpbrk(line, "=?.");
  if (delim != nullptr) {
    kind = *delim == '=' ? KIND_SET : *delim == '?' ? KIND_QUERY : KIND_DESCEND;
    *delim = '\0';
    rest = delim + 1;
  }
  // A token longer than the buffer names no command.
  const size_t len = std::strlen(line);
  if (len == 0 || len > CONSOLE_TOKEN_MAX) return ERR_NO_COMMAND;
  char token[CONSOLE_TOKEN_MAX + 1];
  std::memcpy(token, line, len);
  token[len] = '\0';
  strUp(token, static_cast<int>(len));

  for (const commandList__* e = table; e->name != nullptr && std::strcmp(e->name, "NULL") != 0; ++e) {
    if (std::strcmp(e->name, token) != 0) continue;
    void* address = add_address(e->param, base, offset);
    switch (kind) {
      case KIND_QUERY:
        if (e->query == nullptr) return ERR_NO_COMMAND;
        e->query(address, port);
        return ERR_NONE;
      case KIND_SET:
        if (e->set == nullptr) return ERR_NO_COMMAND;
        try {
          e->set(address, std::string(rest), port);
        } catch (const std::invalid_argument&) {
          tav_err_record(COMMAND_PARSER_SRC, PARSER_LINE_INVALID_ARG, ERR_GENERIC, 0);
        } catch (const std::out_of_range&) {
          tav_err_record(COMMAND_PARSER_SRC, PARSER_LINE_OUT_OF_RANGE, ERR_GENERIC, 0);
        }
        return ERR_NONE;
      case KIND_EXEC:
        if (e->exec == nullptr) return ERR_NO_COMMAND;
        e->exec(address, port);
        return ERR_NONE;
      case KIND_DESCEND:
        if (e->sub == nullptr) return ERR_NO_COMMAND;
        return FindExecuteCommand(rest, e->sub, e->param,
                                  add_address(nullptr, base, offset), port);
    }
    return ERR_NO_COMMAND;
  }
  return ERR_NO_COMMAND;
}

uint32_t console_to_u32(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
    throw std::invalid_argument("not a number");
  uint64_t v = 0;
  bool too_big = false;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    if (v > UINT32_MAX) {
      too_big = true;
      v = UINT32_MAX;  // keeps the loop from wrapping
    }
  }
  // An unsigned setting has no negative values: "-1" must not become 4294967295.
  if (negative || too_big) throw std::out_of_range("outside the unsigned range");
  return static_cast<uint32_t>(v);
}

int console_to_int(const std::string& text) { return std::stoi(text); }

double console_to_double(const std::string& text) { return std::stod(text); }

void console_reply(TimeoutSerial* port, const std::string& text) {
  if (port == nullptr || !port->isOpen()) return;
  port->writeString(text, true);
}

void console_replyf(TimeoutSerial* port, const char* fmt, ...) {
  // One controller thread: one buffer serves every reply.
  static char cmd_reply_buf[CMD_REPLY_BUF_SIZE];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(cmd_reply_buf, sizeof cmd_reply_buf, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  const size_t len = static_cast<size_t>(n) < sizeof cmd_reply_buf ? static_cast<size_t>(n) : sizeof cmd_reply_buf - 1;
  console_reply(port, std::string(cmd_reply_buf, len));
}

namespace {

// The commands whose argument is an access code, by their path.
const char* const kCodedCommands[] = {"ST.RESET_DEF", "LINUX_TERM", "ADMIN.SPEED"};

// Where the argument of an access-coded command starts in line, however it is split
// ("LINUX_TERM WRONG", "ADMIN.SPEED?WRONG", "linux_termWRONG"); npos for any other line.
size_t coded_argument_start(const std::string& line, size_t end) {
  // The letters, digits, '_' and '.' of the line, upper-cased, and where each came from.
  std::string path;
  std::vector<size_t> at;
  for (size_t i = 0; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (std::isalnum(c) == 0 && c != '_' && c != '.') continue;
    path.push_back(static_cast<char>(std::toupper(c)));
    at.push_back(i);
  }
  for (const char* name : kCodedCommands) {
    const size_t n = std::strlen(name);
    if (path.compare(0, n, name) != 0) continue;
    size_t start = at[n - 1] + 1;
    // The separator stays readable: "LINUX_TERM ***", "ADMIN.SPEED?***".
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t' || line[start] == '=' ||
                                   line[start] == '?'))
      ++start;
    return start;
  }
  return std::string::npos;
}

}  // namespace

std::string mask_console_line(const std::string& line) {
  const size_t eq = line.find('=');
  size_t keep = eq == std::string::npos ? std::string::npos : eq + 1;
  const size_t coded = coded_argument_start(line, eq == std::string::npos ? line.size() : eq);
  if (coded != std::string::npos && (keep == std::string::npos || coded < keep)) keep = coded;
  if (keep == std::string::npos || keep >= line.size()) return eq == std::string::npos ? line : line + "***";
  return line.substr(0, keep) + "***";
}

std::string shown_console_line(const std::string& line, size_t max) {
  std::string shown = mask_console_line(line);
  const bool cut = shown.size() > max;
  if (cut) shown.resize(max);
  for (char& c : shown)
    if (c < 0x20 || c > 0x7e) c = '?';
  if (cut) shown += "...";
  return shown;
}
