// Registers every function state that is built into zul_ctrl with the state controller.
#pragma once

class ZUL_STATE_CONTROLLER;

// Registers the state accessors (IDLE is always there); call before init().
void register_function_states(ZUL_STATE_CONTROLLER& controller);
