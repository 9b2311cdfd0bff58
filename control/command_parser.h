// The service console's command interpreter.
//
// A console line (at most 127 characters, trimmed) is handed to FindExecuteCommand
// with the top table MasterCommandList. The line is split at its first '=', '?' or
// '.'; the token before it is upper-cased (the argument keeps its case) and looked
// up in the table; '?' runs the entry's query handler, '=' its set handler with the
// rest as argument, '.' descends into its sub-table with the rest. The handlers get
// param + (base + offset): a descent hands (entry param, base + offset) down, so the
// values add up along the path. A nonzero answer makes the caller reply
// "Error invalid command ".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tav_err.h"

class TimeoutSerial;

// Source name of the interpreter's error records, and its two call sites.
inline constexpr const char* COMMAND_PARSER_SRC = "command_parser";
inline constexpr int PARSER_LINE_INVALID_ARG = 77;  // a set argument that is not a number
inline constexpr int PARSER_LINE_OUT_OF_RANGE = 81;  // a number outside its field's range

// Longest token looked up (characters; longer ones match nothing).
inline constexpr size_t CONSOLE_TOKEN_MAX = 63;
// Size of the reply buffer; an answer is cut to one less.
inline constexpr size_t CMD_REPLY_BUF_SIZE = 1000;

// One entry of a command table; the entry named "NULL" ends a table.
struct commandList__ {
  const char* name;  // upper case
  void* param;       // handed to the handlers (offset, slot address or constant text)
  void (*query)(void* param, TimeoutSerial* port);                     // "NAME?"
  void (*set)(void* param, std::string argument, TimeoutSerial* port);  // "NAME=value"
  void (*exec)(void* param, TimeoutSerial* port);                      // "NAME"
  const commandList__* sub;                                            // "NAME.rest"
};

// The top command table.
extern const commandList__ MasterCommandList[];

// Upper-cases a-z in place, up to the terminating zero or length characters.
void strUp(char* text, int length);

// Looks up and runs the command of line in table: 0 when a handler ran, 12 otherwise.
// The line's delimiter is overwritten with a zero byte. A set argument that does not
// convert (std::invalid_argument, std::out_of_range from a handler) is recorded as
// error 1 and answers 0; other exceptions reach the caller.
int FindExecuteCommand(char* line, const commandList__* table, void* base, void* offset, TimeoutSerial* port);

// Argument conversions of the set handlers. They raise std::invalid_argument when no
// number starts the text and std::out_of_range when it does not fit; trailing
// characters are ignored ("1a" is 1), leading blanks and a sign are accepted.
// Unsigned: the full 32-bit range; a leading '-' is out of range.
uint32_t console_to_u32(const std::string& text);
// Signed: the int range.
int console_to_int(const std::string& text);
// Double; "nan" and "inf" convert (callers refuse non-finite values themselves).
double console_to_double(const std::string& text);

// Replies on port: the text and "\r\n". Nothing for a null or closed port.
void console_reply(TimeoutSerial* port, const std::string& text);
// printf-style reply, formatted into the reply buffer (cut to 999 characters).
void console_replyf(TimeoutSerial* port, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The line as it may be printed or logged: everything after the first '=' becomes "***",
// and so does the argument of an access-coded command (ST.RESET_DEF, LINUX_TERM,
// ADMIN.SPEED) however the line is split ("LINUX_TERM WRONG" -> "LINUX_TERM ***").
std::string mask_console_line(const std::string& line);
// The line as it is echoed and logged: masked, every byte outside printable ASCII shown as
// '?', at most max characters of it, then "..." when it was cut.
std::string shown_console_line(const std::string& line, size_t max);
