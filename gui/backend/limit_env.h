/*
 * Adapts the back end to the interface the limit presets work against, keeping no state besides a
 * pointer.
 */
#pragma once
// The test-limit presets' view of the back end.
#include "backend.h"
#include "test_limits.h"

class BackEndLimitEnv : public limit_env_t {
public:
    explicit BackEndLimitEnv(BackEnd *b) : be(b) {}
    MODULE_COMMON::H2OUnits h2o_limit_unit() const override;
    MODULE_COMMON::sf6_carrier_t sf6_carrier() const override;
    int temp_unit() const override;
    std::string last_loaded_preset() const override;
    void save_last_loaded_preset(const std::string &name) override;
    void apply(const limit_preset_t &p) override;

private:
    // Not owned and used without a null check, so the back end must outlive this object.
    BackEnd *be;
};
