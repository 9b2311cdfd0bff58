// What the update display reads from the update service's progress socket, as this
// build lays it out (one "record.field offset size" a line).
#pragma once

void print_progress_layout();
