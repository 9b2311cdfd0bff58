// What crosses a process or a file, as this build sees it: the sizes and offsets of the
// link records and of the update service's progress record, and a saved log, a preset
// file and the interface's settings written and read back with the programs' own code.
// Built in the native and the board build; compare_builds.sh sets the two side by side.
//
//   zul_layout_probe layout      sizes and offsets, one "record.field offset size" a line
//   zul_layout_probe write DIR   writes the sample files into DIR
//   zul_layout_probe read DIR    reads them, prints what was read, exits 1 unless it is the sample
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "fixture_logs.h"
#include "gui_cfg.h"
#include "log_record.h"
#include "progress_layout.h"
#include "tav_cfg.h"
#include "test_limits.h"
#include "ui_link.h"

namespace {

// The type's name is printed as written in the source, so both builds give the same labels and
// only the numbers can differ.
#define SIZE(T) std::printf("%s size %zu align %zu\n", #T, sizeof(T), alignof(T))
// The offset comes first, then the size, both in bytes. sizeof(T::f) needs no object because its
// operand is never evaluated.
#define FIELD(T, f) std::printf("%s.%s %zu %zu\n", #T, #f, offsetof(T, f), sizeof(T::f))

// The records are printed in a fixed order, so two outputs can be compared line by line. A field
// added to a record shows up by name only when it is also added here.
void print_layout()
{
    SIZE(UI_CMD);
    FIELD(UI_CMD, id);
    FIELD(UI_CMD, h2o_units);
    FIELD(UI_CMD, temp_units);
    FIELD(UI_CMD, press_units);
    FIELD(UI_CMD, arg);
    FIELD(UI_CMD, value);
    FIELD(UI_CMD, sf6_carrier);

    SIZE(UI_DATA);
    FIELD(UI_DATA, reserved);
    FIELD(UI_DATA, ctrl_sn);
    FIELD(UI_DATA, prev_state);
    FIELD(UI_DATA, cur_state);
    FIELD(UI_DATA, next_state);
    FIELD(UI_DATA, substate_name);
    FIELD(UI_DATA, state_err);
    FIELD(UI_DATA, log_path);
    FIELD(UI_DATA, state_results);
    FIELD(UI_DATA, state_elapsed_ms);
    FIELD(UI_DATA, state_max_runtime_ms);
    FIELD(UI_DATA, bag_fill);
    FIELD(UI_DATA, bag_fill_unknown);
    FIELD(UI_DATA, vessel_psi);
    FIELD(UI_DATA, vessel_sn);
    FIELD(UI_DATA, vessel_version);
    FIELD(UI_DATA, vessel_caldate);
    FIELD(UI_DATA, error);
    FIELD(UI_DATA, test_complete);
    FIELD(UI_DATA, module_lost);
    FIELD(UI_DATA, cf4_gain);
    FIELD(UI_DATA, cf4_off);
    // This gives the offset and size of the whole array. The offsets inside one element follow
    // with ui_module_block_t, whose size is the step from one slot to the next.
    FIELD(UI_DATA, modules);

    SIZE(ui_module_block_t);
    FIELD(ui_module_block_t, connected);
    FIELD(ui_module_block_t, sn);
    FIELD(ui_module_block_t, version);
    FIELD(ui_module_block_t, caldate);
    FIELD(ui_module_block_t, type);
    FIELD(ui_module_block_t, sens_data);
    FIELD(ui_module_block_t, sens_cfg);
    FIELD(ui_module_block_t, reading);
    FIELD(ui_module_block_t, progress);
    FIELD(ui_module_block_t, sample_state);

    // Only the size is printed for the enclosing record. The offsets below count from the start of
    // each inner record, not from the start of state_results_t.
    SIZE(state_results_t);
    FIELD(press_results_t, press_start);
    FIELD(press_results_t, press_reading);
    FIELD(press_results_t, press_thresh);
    FIELD(press_results_t, runtime);
    FIELD(press_results_t, min_runtime);
    FIELD(press_results_t, max_runtime);
    FIELD(press_results_t, success);
    FIELD(press_results_t, err);
    FIELD(press_results_t, cancelled);
    FIELD(module_results_t, type);
    FIELD(module_results_t, module_initial_reading);
    FIELD(module_results_t, module_final_reading);
    FIELD(module_results_t, module_thresh);
    FIELD(module_results_t, module_result);
    FIELD(module_results_t, success);
    FIELD(module_results_t, runtime);
    FIELD(module_results_t, min_runtime);
    FIELD(module_results_t, max_runtime);
    FIELD(module_results_t, err);
    FIELD(module_results_t, cancelled);
    FIELD(zero_results_t, success);
    FIELD(zero_results_t, err);
    FIELD(zero_results_t, cancelled);
    FIELD(zero_results_t, cal_time);

    SIZE(_tav_err_t);
    FIELD(_tav_err_t, source);
    FIELD(_tav_err_t, line);
    FIELD(_tav_err_t, code);
    FIELD(_tav_err_t, value);
    FIELD(_tav_err_t, count);

    using MODULE_COMMON::module_sens_cfg_t;
    using MODULE_COMMON::module_sens_data_t;
    SIZE(module_sens_data_t);
    FIELD(module_sens_data_t, is_connected);
    FIELD(module_sens_data_t, current);
    FIELD(module_sens_data_t, average);
    FIELD(module_sens_data_t, rolling_average);
    FIELD(module_sens_data_t, psi_rolling_average);
    FIELD(module_sens_data_t, temp_rolling_average);
    FIELD(module_sens_data_t, rolling_variance);
    FIELD(module_sens_data_t, rolling_std_dev);
    FIELD(module_sens_data_t, variance);
    FIELD(module_sens_data_t, std_dev);
    FIELD(module_sens_data_t, derivative);
    FIELD(module_sens_data_t, stability);
    FIELD(module_sens_data_t, isstable);
    FIELD(module_sens_data_t, spec);
    SIZE(module_sens_cfg_t);
    FIELD(module_sens_cfg_t, module_type);
    FIELD(module_sens_cfg_t, sn);
    FIELD(module_sens_cfg_t, version);
    FIELD(module_sens_cfg_t, passthrough_resp);
    FIELD(module_sens_cfg_t, caldate);
    FIELD(module_sens_cfg_t, avg_count);
    FIELD(module_sens_cfg_t, avg_band);
    FIELD(module_sens_cfg_t, a0);
    FIELD(module_sens_cfg_t, a1);
    FIELD(module_sens_cfg_t, a2);
    FIELD(module_sens_cfg_t, a3);
    FIELD(module_sens_cfg_t, stale_cfg);
    FIELD(module_sens_cfg_t, stable_avg_count);
    FIELD(module_sens_cfg_t, stable_entry_thresh);
    FIELD(module_sens_cfg_t, stable_exit_thresh);
    FIELD(module_sens_cfg_t, test_led);
    FIELD(module_sens_cfg_t, fault_led);
    FIELD(module_sens_cfg_t, spec);

    print_progress_layout();
}

#undef FIELD
#undef SIZE

// Each name begins with a slash because it is appended directly to DIR.
const char *const LOG_FILE = "/sample.log";
const char *const PRESETS_FILE = "/test_limit_presets.json";
const char *const SETTINGS_FILE = "/zul_gui.json";

// Values a narrower type, another alignment or a text conversion would change:
// fractions with no short binary form, the extremes the limits use, UTF-8 texts.
std::string sample_log()
{
    // The time is a fixed argument, so separate runs build the same text. The quotes, line break
    // and tab must be escaped in JSON, and the umlauts and the dash take several bytes each in
    // UTF-8.
    return fixture_logs::sample_run_log(1767225600, "Jürgen Ø", "Halle 7 – Feld 3",
                                        "Druck 0.1 bar, \"zweiter\" Versuch\nTab\tEnde");
}

std::map<std::string, limit_preset_t> sample_presets()
{
    limit_preset_t p;
    p.h2o_units = MODULE_COMMON::PPMV;
    p.sf6_carrier = MODULE_COMMON::CF4;
    // 4294967295 is the largest 32-bit unsigned value and would turn negative in a signed 32-bit
    // type. The large negative number is the lowest finite double, and the last one has more
    // digits than a double can hold, so it is rounded when compiled.
    p.limits["H2O"] = {270000, 4294967295u, 30000, 0.005, -1.7976931348623157e308, 123.456789012345678};
    p.limits["SF6"] = {60000, 90000, 20000, 1e-300, 97.0, 1.7976931348623157e308};
    // 0.30000000000000004 is the double just above the one for 0.3. Written with 15 significant
    // digits it would become 0.3 and read back as a different value.
    p.limits["SO2"] = {1, 2, 3, 0.1, 0.2, 0.30000000000000004};
    limit_preset_t q;
    // The smallest normal double, a negative zero and the smallest subnormal one: the first and
    // last are lost if tiny values are flushed to zero, the middle one if the sign of zero is
    // dropped.
    q.limits["O2"] = {0, 0, 0, 2.2250738585072014e-308, -0.0, 4.9e-324};
    // The map sorts by key bytes, so "Werk Süd" comes before "zero" whatever the order here.
    return {{"Werk Süd", p}, {"zero", q}};
}

gui_cfg_t sample_settings()
{
    gui_cfg_t c;
    c.md_name = "Prüfstand 2";
    c.md_location = "Umspannwerk Nord, Bay 4";
    c.auto_pumpback = true;
    c.sf6_carrier = MODULE_COMMON::N2;
    c.temp_units = ZUL_ENUMS::Kelvin;
    c.pressure_units = ZUL_ENUMS::MPascals;
    // The two unit fields hold different values, so a mix-up between them would change the text.
    c.h2o_units = 1;
    c.h2o_test_limit_units = 0;
    c.last_loaded_preset = "Werk Süd";
    c.gas_mixture = ZUL_ENUMS::SF6_N2_MIX;
    return c;
}

// Used for writing the file and for both sides of the later comparison, so all have the same
// shape. Starting from an object makes an empty map give {} and not null, which read_files would
// refuse.
nlohmann::json presets_json(const std::map<std::string, limit_preset_t> &m)
{
    nlohmann::json j = nlohmann::json::object();
    for (const auto &kv : m)
        j[kv.first] = kv.second;
    return j;
}

bool write_text(const std::string &path, const std::string &text)
{
    // Binary mode keeps the bytes as given, with no translation of line ends.
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its result counts too, since buffered data may fail to reach the disk only at this point.
    return std::fclose(f) == 0 && ok;
}

// Stops at the first failure and leaves the files already written in place. The log is written as
// finished text, the other two through the configuration writer.
int write_files(const std::string &dir)
{
    if (!write_text(dir + LOG_FILE, sample_log())) {
        std::fprintf(stderr, "cannot write %s%s\n", dir.c_str(), LOG_FILE);
        return 1;
    }
    if (TAV_CFG::write_cfg(dir + PRESETS_FILE, presets_json(sample_presets()), true) != 0 ||
        TAV_CFG::write_cfg(dir + SETTINGS_FILE, sample_settings(), true) != 0) {
        std::fprintf(stderr, "cannot write the presets or the settings in %s\n", dir.c_str());
        return 1;
    }
    return 0;
}

// Each file read with the reader its program uses, then written out again: equal texts,
// equal records (the JSON writer keeps every bit of a double).
int read_files(const std::string &dir)
{
    // A mismatch is only noted here, so the remaining files are still read and shown. A file that
    // cannot be read ends the function at once.
    int bad = 0;
    auto report = [&](const char *what, const std::string &got, const std::string &want) {
        // Printed before the comparison, so the text that was read is on stdout even when it is
        // wrong. Complaints go to stderr and stay out of the output that is compared between
        // builds.
        std::printf("== %s\n%s\n", what, got.c_str());
        if (got != want) {
            std::fprintf(stderr, "%s: what was read is not the sample\n", what);
            bad = 1;
        }
    };

    nlohmann::json log;
    if (TAV_CFG::read_cfg(dir + LOG_FILE, &log) != 0) {
        std::fprintf(stderr, "cannot read %s%s\n", dir.c_str(), LOG_FILE);
        return 1;
    }
    ZUL_LOG_FILE::test_results_t rec;
    // An exception from the reader becomes a message and exit code 1 instead of ending the program
    // abnormally.
    try {
        zul_logs::read_test_log(log, rec);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "the log does not read: %s\n", e.what());
        return 1;
    }
    // The expected side is the sample text itself, not a parsed and dumped copy, so the writer's
    // formatting has to match as well as the values.
    report("log", TAV_CFG::dump(ZUL_LOG_FILE::test_log_json(rec)), sample_log());

    nlohmann::json presets;
    std::map<std::string, limit_preset_t> read_presets;
    // The loop below uses it.key(), which exists only for objects, so any other JSON value is
    // turned away here.
    if (TAV_CFG::read_cfg(dir + PRESETS_FILE, &presets) != 0 || !presets.is_object()) {
        std::fprintf(stderr, "cannot read %s%s\n", dir.c_str(), PRESETS_FILE);
        return 1;
    }
    try {
        for (auto it = presets.begin(); it != presets.end(); ++it)
            read_presets[it.key()] = it.value().get<limit_preset_t>();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "the presets do not read: %s\n", e.what());
        return 1;
    }
    // Comparing texts can tell -0.0 from 0.0, which == on doubles treats as equal.
    report("presets", TAV_CFG::dump(presets_json(read_presets)), TAV_CFG::dump(presets_json(sample_presets())));

    gui_cfg_t settings;
    if (TAV_CFG::read_cfg(dir + SETTINGS_FILE, &settings) != 0) {
        std::fprintf(stderr, "cannot read %s%s\n", dir.c_str(), SETTINGS_FILE);
        return 1;
    }
    // Both sides go through the same conversion to JSON, so a settings field which that conversion
    // leaves out is not checked.
    report("settings", TAV_CFG::dump(nlohmann::json(settings)), TAV_CFG::dump(nlohmann::json(sample_settings())));
    return bad;
}

// Exit code 2 keeps a wrong call apart from the 1 of a failed write or read.
int usage()
{
    std::fprintf(stderr, "usage: zul_layout_probe layout | write DIR | read DIR\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("zul_layout_probe layout      sizes and offsets of the link and progress records\n"
                    "zul_layout_probe write DIR   the sample log, presets and settings files into DIR\n"
                    "zul_layout_probe read DIR    reads them back; exit 1 unless they hold the sample\n");
        return 0;
    }
    // This mode judges nothing and returns 0: differences appear only when two outputs are
    // compared.
    if (argc == 2 && std::strcmp(argv[1], "layout") == 0) {
        print_layout();
        return 0;
    }
    // The argument count must match exactly, so "write" without DIR, or with an extra argument,
    // falls through to usage.
    if (argc == 3 && std::strcmp(argv[1], "write") == 0)
        return write_files(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "read") == 0)
        return read_files(argv[2]);
    return usage();
}
