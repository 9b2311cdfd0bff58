// What every state built on a fixed substate order shares: the singleton, the substate
// index and the walk along the order. Each state's class derives from
// FUNCTION_STATE<class NAME>, passes its order to this constructor and names the
// template its friend (the singleton calls the state's private constructor).
//
// Each such class shares its name with its state number (zul_state_t.h): outside the
// class write `class NAME*` where the type is meant (NAME::getInstance() needs nothing).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zul_state.h"

template <class Derived>
class FUNCTION_STATE : public ZUL_STATE {
 public:
  // The singleton, created on first use.
  static Derived* getInstance() {
    static Derived* instance = new Derived();
    return instance;
  }

  uint32_t get_substate_index() override { return substate_index; }
  const char* get_substate_name() override { return substate_name_in(order_, order_count_, substate_index); }
  // 1 past the last entry.
  TAV_ERR_T next_substate() override { return advance_substate(&substate_index, order_count_); }
  // Nothing of the state's own to undo; a state that leaves something behind says so.
  TAV_ERR_T child_cancel() override { return ERR_NONE; }

  uint32_t substate_index = 0;

 protected:
  // order: the substate names by index, the table keys themselves; it outlives the state.
  template <std::size_t N>
  explicit FUNCTION_STATE(const char* const (&order)[N]) : order_(order), order_count_(static_cast<uint32_t>(N)) {}

 private:
  const char* const* order_;
  uint32_t order_count_;
};
