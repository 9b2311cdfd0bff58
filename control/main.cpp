// zul_ctrl: the instrument controller.
#include <cstdio>

#include "ctrl_main.h"

int main() {
  // One line at a time, so a log collector sees each message when it happens.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Created once and never freed: the loop runs until the process is killed.
  ZUL_CTRL_MAIN* ctrl = new ZUL_CTRL_MAIN();
  return ctrl->run();
}
