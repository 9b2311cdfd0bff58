// Small helpers the function states share: which slots take part, and recording a
// failure where it is returned.
#pragma once

#include "tav_err.h"

class ZUL_MODULE_CTRL;

// A connected module of a known type in the slot (so asking its calculation records nothing).
bool module_present(ZUL_MODULE_CTRL* m);
// A present module that stands being pumped down.
bool module_vacuumable(ZUL_MODULE_CTRL* m);
// Records code (when nonzero) under source and line, and answers it.
TAV_ERR_T record_failure(const char* source, int line, TAV_ERR_T code, int value = 0);
