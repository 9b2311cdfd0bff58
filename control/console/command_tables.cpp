// The console's vocabulary: eighteen constant tables, each ended by "NULL".
#include <cstddef>
#include <cstdint>

#include "command_parser.h"
#include "commands.h"
#include "zul_ctrl_cfg.h"
#include "zul_module_ctrl.h"

namespace {

// An address-sized parameter from a byte offset.
void* ofs(size_t offset) { return reinterpret_cast<void*>(static_cast<uintptr_t>(offset)); }
// An address-sized parameter from a constant text (a GPIO line name, an ADC channel).
void* txt(const char* text) { return const_cast<char*>(text); }
// The address of a module_list slot.
void* slot(unsigned i) { return &module_list[i]; }

#define STATE_OFS(member) ofs(offsetof(ZUL_STATE_CFG, member))
#define BAG_OFS(member) ofs(offsetof(ZUL_STATE_CFG, bag) + offsetof(ZUL_BAG_CFG, member))
#define TEST_OFS(member) ofs(offsetof(MODULE_TEST_CFG, member))
#define MODULE_CFG_OFS(type) ofs(offsetof(ZUL_STATE_CFG, module_cfg) + (type) * sizeof(MODULE_TEST_CFG))

#define END {"NULL", nullptr, nullptr, nullptr, nullptr, nullptr}
#define QS(name, param, q, s) {name, param, q, s, nullptr, nullptr}
#define Q(name, q) {name, nullptr, q, nullptr, nullptr, nullptr}
#define S(name, s) {name, nullptr, nullptr, s, nullptr, nullptr}
#define SUB(name, param, sub) {name, param, nullptr, nullptr, nullptr, sub}
#define U32(name, param) QS(name, param, get_syscfg_uint32, set_syscfg_uint32)
#define DBL(name, param) QS(name, param, get_syscfg_double, set_syscfg_double)
#define GPIO(name) QS(name, txt(name), get_gpio, set_gpio)

const commandList__ ModTestCfgList[] = {
    U32("TMINST", TEST_OFS(minst_ms)),
    U32("TMAXST", TEST_OFS(maxst_ms)),
    U32("TG", TEST_OFS(max_gathertm_ms)),
    DBL("DEV_THRESH", TEST_OFS(stddev_thresh)),
    DBL("MIN_THRESH", TEST_OFS(avg_min)),
    DBL("MAX_THRESH", TEST_OFS(avg_max)),
    END,
};

const commandList__ StateCommandList[] = {
    Q("CURRENT", get_current_state),
    Q("PREVIOUS", get_previous_state),
    QS("NEXT", nullptr, get_next_state, set_next_state),
    Q("SS", get_current_substate),
    Q("SSE", get_current_substate_enum),
    Q("ERR", get_state_err),
    Q("MAX_RUNTIME", get_max_runtime),
    Q("MAX_FLOWTIME", get_max_flowtime),
    Q("TST", get_state_runtime),
    Q("TSB", get_substate_runtime),
    U32("TOS", STATE_OFS(sol_open_time_ms)),
    U32("TCS", STATE_OFS(sol_close_time_ms)),
    U32("PTOT", STATE_OFS(pump_turnoff_time_ms)),
    DBL("PSIMINRS", STATE_OFS(rs_min_vessel_psig)),
    SUB("H2O", MODULE_CFG_OFS(MODULE_COMMON::H2O), ModTestCfgList),
    SUB("SO2", MODULE_CFG_OFS(MODULE_COMMON::SO2), ModTestCfgList),
    SUB("SF6", MODULE_CFG_OFS(MODULE_COMMON::SF6), ModTestCfgList),
    SUB("O2", MODULE_CFG_OFS(MODULE_COMMON::O2), ModTestCfgList),
    U32("RST_ST", STATE_OFS(reset_on_stable)),
    U32("RESET_ON_STABLE", STATE_OFS(reset_on_stable)),
    U32("VESSEL_TEST_FLOW_TIME", STATE_OFS(vessel_test_flow_time_ms)),
    DBL("VESSEL_NOT_DROP_THRESH", STATE_OFS(vessel_not_connected_drop_thresh)),
    DBL("VESSEL_NOT_START_THRESH", STATE_OFS(vessel_not_connected_start_thresh)),
    DBL("VESSEL_CON_RESET_THRESH", STATE_OFS(vessel_connected_reset_thresh)),
    U32("TEH", STATE_OFS(eh_timeout_ms)),
    DBL("PEH", STATE_OFS(eh_pressure_thresh)),
    U32("TEB", STATE_OFS(eb_timeout_ms)),
    U32("TMINEB", STATE_OFS(eb_min_runtime_ms)),
    DBL("PEB", STATE_OFS(eb_pressure_thresh)),
    U32("TPB", STATE_OFS(pb_timeout_ms)),
    U32("TMINPB", STATE_OFS(pb_min_runtime_ms)),
    DBL("PPB", STATE_OFS(pb_pressure_thresh)),
    DBL("PMAXPB", STATE_OFS(pb_pressure_max)),
    U32("PET", STATE_OFS(pressure_equalize_time_ms)),
    DBL("PSTD", STATE_OFS(press_std_dev)),
    U32("HEATTM_BFT", STATE_OFS(heat_bft_tm)),
    U32("HEATTM_BT", STATE_OFS(heat_bt_tm)),
    U32("HEATTM_DT", STATE_OFS(heat_dt_tm)),
    U32("HEATTM_AT", STATE_OFS(heat_dt_tm)),
    U32("HEAT_FTD", STATE_OFS(heat_first_test_day)),
    U32("LAST_HEAT_TM", STATE_OFS(last_test_heat_tm)),
    U32("HEATTM_IDLE", STATE_OFS(heat_idle_tm)),
    U32("COOLTM_IDLE", STATE_OFS(cool_idle_tm)),
    U32("MVESS_DCC", STATE_OFS(module_vessel_dc_counts)),
    DBL("PLC", STATE_OFS(lc_pressure_thresh)),
    DBL("PMINLC", STATE_OFS(lc_min_pressure_thresh)),
    U32("TLC", STATE_OFS(lc_pressure_settle_tm)),
    S("RESET_DEF", reset_statecfg_to_defaults),
    U32("PUMP_MAX_RUN_TIME", STATE_OFS(pump_max_run_time_s)),
    END,
};

const commandList__ AdminCommandList[] = {
    S("SPEED", setup_for_SPEED),
    QS("DISABLE_MODS", nullptr, are_all_modules_disabled, disable_all_modules),
    END,
};

const commandList__ SF6CfgCommandList[] = {
    QS("MIN", nullptr, get_sf6_min, set_sf6_min),
    QS("MAX", nullptr, get_sf6_max, set_sf6_max),
    QS("CGAIN", nullptr, get_cf4_gain, set_cf4_gain),
    QS("COFF", nullptr, get_cf4_off, set_cf4_off),
    END,
};

const commandList__ H2OCfgCommandList[] = {
    QS("ONE_BAR_PSI", nullptr, get_h2o_one_bar_psi, set_h2o_one_bar_psi),
    QS("WATER_MOLECULAR_WEIGHT", nullptr, get_h2o_water_molecular_weight, set_h2o_water_molecular_weight),
    QS("SF6_MOLECULAR_WEIGHT", nullptr, get_h2o_sf6_molecular_weight, set_h2o_sf6_molecular_weight),
    END,
};

const commandList__ GModCfgCommandList[] = {
    SUB("H2O", nullptr, H2OCfgCommandList),
    SUB("SF6", nullptr, SF6CfgCommandList),
    END,
};

const commandList__ ADCSubCommandList[] = {
    QS("RESOLUTION", nullptr, get_adc_resolution, set_adc_resolution),
    QS("OHMS", nullptr, get_adc_res_val, set_adc_res_val),
    QS("GAIN", nullptr, get_adc_gain, set_adc_gain),
    QS("G", nullptr, get_adc_gain, set_adc_gain),
    Q("VOLTS", get_adc_volts),
    Q("V", get_adc_volts),
    Q("COUNTS", get_adc_counts),
    Q("PSI", get_adc_psi),
    QS("AVGBAND", nullptr, get_adc_psi_avg_band, set_adc_psi_avg_band),
    QS("AVGCOUNT", nullptr, get_adc_psi_avg_count, set_adc_psi_avg_count),
    QS("A0", nullptr, get_adc_a0, set_adc_a0),
    QS("A1", nullptr, get_adc_a1, set_adc_a1),
    QS("A2", nullptr, get_adc_a2, set_adc_a2),
    QS("A3", nullptr, get_adc_a3, set_adc_a3),
    QS("A0_ADC_TO_PRES", nullptr, get_adc_a0_adc_to_pres, set_adc_a0_adc_to_pres),
    QS("A1_ADC_TO_PRES", nullptr, get_adc_a1_adc_to_pres, set_adc_a1_adc_to_pres),
    QS("A2_ADC_TO_PRES", nullptr, get_adc_a2_adc_to_pres, set_adc_a2_adc_to_pres),
    QS("A3_ADC_TO_PRES", nullptr, get_adc_a3_adc_to_pres, set_adc_a3_adc_to_pres),
    QS("PRESSLIMIT", nullptr, get_adc_press_limit, set_adc_press_limit),
    QS("RESVAL", nullptr, get_adc_res_val, set_adc_res_val),
    QS("ISGUAGE", nullptr, get_isguage, set_isguage),
    QS("GUAGEOFF", nullptr, get_guageoff, set_guageoff),
    END,
};

const commandList__ ADCCommandList[] = {
    QS("RESOLUTION", nullptr, get_adc_resolution, set_adc_resolution),
    SUB("CHAN1", txt("0"), ADCSubCommandList),
    SUB("CHAN2", txt("1"), ADCSubCommandList),
    SUB("CHAN3", txt("2"), ADCSubCommandList),
    SUB("CHAN4", txt("3"), ADCSubCommandList),
    END,
};

const commandList__ BagCommandList[] = {
    Q("FBAG", get_bag_perc),
    U32("FBAG_UNK", BAG_OFS(bag_fill_unknown)),
    U32("EXBAG_EN", BAG_OFS(external_bag_enabled)),
    QS("FBAG_MS", BAG_OFS(bag_fill_persistent_ms), get_syscfg_uint32, nullptr),
    Q("FBAG_MAX", get_max_bag_capacity_ms),
    DBL("BAG_CAPL", BAG_OFS(internal_bag_capacity_l)),
    DBL("EXBAG_CAPL", BAG_OFS(external_bag_capacity_l)),
    DBL("EBAG", BAG_OFS(bag_empty_thresh)),
    SUB("ADC", txt("3"), ADCSubCommandList),
    END,
};

const commandList__ ERRCommandList[] = {
    Q("NEXT", get_err_next),
    Q("COUNT", get_err_count),
    END,
};

const commandList__ GPIOCommandList[] = {
    GPIO("SA1"),       GPIO("SB1"),      GPIO("SB2"),     GPIO("SA2"),     GPIO("SB3"),      GPIO("SA3"),
    GPIO("SB4"),       GPIO("SA4"),      GPIO("SB5"),     GPIO("SA5"),     GPIO("SB6"),      GPIO("SA6"),
    GPIO("SB7"),       GPIO("SA7"),      GPIO("SA8"),     GPIO("SB8"),     GPIO("SA9"),      GPIO("SA9_2"),
    GPIO("SB9"),       GPIO("INLET_SOL"), GPIO("CV_SOL"), GPIO("ATM_SOL"), GPIO("PUMP_SOL"), GPIO("BAG_SOL"),
    GPIO("BYPASS_SOL"), GPIO("EXSC"),    GPIO("EXSA"),    GPIO("PP"),      GPIO("BYPASSA"),  GPIO("BYPASSB"),
    END,
};

const commandList__ O2SubCommandList[] = {
    Q("BATGOOD", module_get_battery_good),
    QS("O2TEMP_A0", nullptr, module_get_o2temp_a0, module_set_o2temp_a0),
    QS("O2TEMP_A1", nullptr, module_get_o2temp_a1, module_set_o2temp_a1),
    END,
};

const commandList__ PSISubCommandList[] = {
    QS("HPA2PSI", nullptr, module_get_hpa2psi, module_set_hpa2psi),
    QS("OHMS", nullptr, module_get_ohms, module_set_ohms),
    Q("COUNTS", module_get_psicounts),
    QS("CNT2PSI_A0", nullptr, module_get_cnt2psi_a0, module_set_cnt2psi_a0),
    QS("CNT2PSI_A1", nullptr, module_get_cnt2psi_a1, module_set_cnt2psi_a1),
    END,
};

const commandList__ SO2SubCommandList[] = {
    QS("SOL", nullptr, module_get_so2sol, module_set_so2sol),
    END,
};

const commandList__ SF6SubCommandList[] = {
    Q("CF4", module_get_cf4),
    Q("N2", module_get_n2),
    END,
};

const commandList__ H2OSubCommandList[] = {
    Q("RH", module_get_rh),
    Q("RHRAW", module_get_rhraw),
    QS("HEATPIN", nullptr, module_get_heatpin, module_set_heatpin),
    Q("FPA", module_get_fp_ambient),
    Q("FPV", module_get_fp_vessel),
    Q("PPMV", module_get_ppmv),
    Q("PPMW", module_get_ppmw),
    END,
};

const commandList__ ModuleCommandList[] = {
    QS("ID", nullptr, module_get_id, module_set_id),
    QS("SN", nullptr, module_get_sn, module_set_sn),
    QS("TEST", nullptr, module_get_test, module_set_test),
    QS("CALDATE", nullptr, module_get_caldate, module_set_caldate),
    Q("TEST_DATA", module_get_test_data),
    Q("PASSTHROUGH", get_module_passthrough),
    Q("CURRENT", module_get_current),
    Q("AVG", module_get_avg),
    Q("ROLLINGAVG", module_get_rolling_avg),
    Q("STDDEV", module_get_std_dev),
    Q("ROLLINGSTDDEV", module_get_rolling_std_dev),
    Q("DERIVATIVE", module_get_derivative),
    Q("STABILITY", module_get_stability),
    Q("ISSTABLE", module_get_isstable),
    QS("STABLE_AVG_COUNT", nullptr, module_get_stable_avg_count, module_set_stable_avg_count),
    QS("STABLE_ENTRY_THRESH", nullptr, module_get_stable_entry_thresh, module_set_stable_entry_thresh),
    QS("STABLE_EXIT_THRESH", nullptr, module_get_stable_exit_thresh, module_set_stable_exit_thresh),
    Q("T", module_get_temp),
    QS("TYPE", nullptr, module_get_type, module_set_type),
    QS("AVGCOUNT", nullptr, module_get_avg_count, module_set_avg_count),
    QS("AVGBAND", nullptr, module_get_avg_band, module_set_avg_band),
    QS("A0", nullptr, module_get_a0, module_set_a0),
    QS("A1", nullptr, module_get_a1, module_set_a1),
    QS("A2", nullptr, module_get_a2, module_set_a2),
    QS("A3", nullptr, module_get_a3, module_set_a3),
    Q("RESET", module_reset_avg),
    SUB("H2O", nullptr, H2OSubCommandList),
    QS("HEATPIN", nullptr, module_get_heatpin, module_set_heatpin),
    Q("TMH", module_get_heattm),
    Q("TMC", module_get_cooltm),
    SUB("SF6", nullptr, SF6SubCommandList),
    SUB("SO2", nullptr, SO2SubCommandList),
    {"PSI", nullptr, module_get_psi, nullptr, nullptr, PSISubCommandList},
    SUB("O2", nullptr, O2SubCommandList),
    Q("SS", module_get_rs_state),
    END,
};

#define MODULE(name, i) {name, slot(i), nullptr, module_passthrough, nullptr, ModuleCommandList}

}  // namespace

const commandList__ MasterCommandList[] = {
    QS("ID", nullptr, get_id, set_id),
    QS("SN", nullptr, get_sn, set_sn),
    QS("PUMP_RUN_TIME", nullptr, get_pump_runtime, set_pump_runtime),
    Q("VERSION", get_version),
    SUB("GPIO", nullptr, GPIOCommandList),
    {"ERR", nullptr, get_err_next, nullptr, nullptr, ERRCommandList},
    {"ST", nullptr, get_current_state_enum, set_next_state, nullptr, StateCommandList},
    Q("CANCEL", call_cancel),
    Q("HCANCEL", call_hcancel),
    {"BAG", nullptr, get_bag_perc, nullptr, nullptr, BagCommandList},
    MODULE("M1", 0),
    MODULE("M2", 1),
    MODULE("M3", 2),
    MODULE("M4", 3),
    MODULE("M5", 4),
    MODULE("M6", 5),
    MODULE("M7", 6),
    MODULE("M8", 7),
    MODULE("M9", 8),
    MODULE("M10", 9),
    MODULE("VESS", 9),
    MODULE("M11", 10),
    MODULE("M12", 11),
    Q("DP_AMBIENT", get_fp_ambient),
    Q("DP_VESSEL", get_fp_vessel),
    Q("PPMV", get_ppmv),
    Q("PPMW", get_ppmw),
    Q("SF6_PCOMP", get_sf6_pcomp),
    SUB("CFG", nullptr, GModCfgCommandList),
    Q("CLOSEALLMODULESOL", close_all_module_sols),
    Q("OPENALLMODULESOL", open_all_module_sols),
    Q("CLOSEALLSOL", close_all_sols),
    Q("OPENALLSOL", open_all_sols),
    SUB("ADC", nullptr, ADCCommandList),
    S("LINUX_TERM", setup_linux_terminal),
    S("TEST_ERR", write_test_error),
    SUB("ADMIN", nullptr, AdminCommandList),
    END,
};
