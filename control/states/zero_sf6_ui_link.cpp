/*
 * Carries the UI's two zero commands to the ZERO_SF6 instance and puts this link in front of the
 * one already installed.
 */
#include "zero_sf6_ui_link.h"

#include "zero_sf6.h"

void ZERO_SF6_UI_LINK::set_zero_adjust(bool adjust) { ZERO_SF6::getInstance()->adjust = adjust; }

void ZERO_SF6_UI_LINK::reset_sf6_zeros() { ZERO_SF6::getInstance()->reset_zeros(); }

void install_zero_sf6_ui_link() {
  static ZERO_SF6_UI_LINK* link = nullptr;
  if (link != nullptr) return;
  link = new ZERO_SF6_UI_LINK(ui_run_link());  // lives as long as the process
  set_ui_run_link(link);
}
