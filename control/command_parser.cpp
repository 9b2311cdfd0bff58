#include "command_parser.h"

// Only the closing entry until the console's command tables are built in.
const commandList__ MasterCommandList[] = {
    {"NULL", nullptr, nullptr, nullptr, nullptr, nullptr},
};

int FindExecuteCommand(char* line, const commandList__* /*table*/, void* /*base*/, void* /*offset*/,
                       TimeoutSerial* /*port*/) {
  (void)line;
  return ERR_NO_COMMAND;
}
