#include "ui_run_link.h"

namespace {
UI_RUN_LINK_STORE* stand_in() {
  static UI_RUN_LINK_STORE* store = new UI_RUN_LINK_STORE();  // lives as long as the process
  return store;
}
UI_RUN_LINK* installed = nullptr;
}  // namespace

UI_RUN_LINK* ui_run_link() { return installed != nullptr ? installed : stand_in(); }

void set_ui_run_link(UI_RUN_LINK* link) { installed = link; }
