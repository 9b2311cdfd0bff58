// The service console's command interpreter, as the control loop calls it.
//
// A console line (at most 127 characters, trimmed) is handed to FindExecuteCommand
// with the top table MasterCommandList; a nonzero answer makes the caller reply
// "Error invalid command ". The command tables and their handlers come with the
// console interpreter; until then every line answers 12.
#pragma once

#include <string>

#include "tav_err.h"

class TimeoutSerial;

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

// Looks up and runs the command of line in table: 0 when a handler ran, 12 otherwise.
int FindExecuteCommand(char* line, const commandList__* table, void* base, void* offset, TimeoutSerial* port);
