/*
 * Keeps named sets of test limits in a map, mirrors that map in one JSON file and hands the chosen
 * set to the environment object. The constructor reads the file, restores the built-in sets and
 * announces the last used name. Saving and deleting change the map first, write the whole file and
 * undo the change if the write fails, so memory and disk stay in step. The list shown to the user
 * is rebuilt from the map in set_loaded_preset, which therefore has to follow each change. H2O
 * limits are stored as dew points in °C whatever unit they were entered in.
 */
#include "test_limits.h"

#include <QDebug>
#include <QFile>

#include <cfloat>
#include <cmath>

#include "tav_cfg.h"
#include "water_vapour.h"
#include "zul_files.h"
#include "zul_paths.h"

// These three names are also the map and file keys, and is_builtin compares them byte for byte
// after decoding.
const char *const TestLimitModel::DEFAULTS = "Defaults";
// This name holds an en dash and the next one a plain hyphen; swapping them would create a
// different preset.
const char *const TestLimitModel::IEC_60480 = "REUSE SF6 \u2013 IEC 60480";
const char *const TestLimitModel::IEC_60376 = "NEW SF6 - IEC 60376";

namespace {

// In these tables the index is the enum value. The names go into the file, so changing one makes
// stored presets read differently.
const char *const h2o_unit_names[] = {"DPATM", "DPVESS", "PPMV"};
const char *const carrier_names[] = {"None", "CF4", "N2"};
const char *const module_names[] = {"DC", "H2O", "SF6", "SO2", "PSI", "O2"};

MODULE_TEST_CFG builtin(MODULE_COMMON::module_t t)
{
    static const ZUL_STATE_CFG defaults;
    return defaults.module_cfg[t];
}

// The entry of a module, made from the controller's built-in defaults when missing.
MODULE_TEST_CFG &entry(limit_preset_t &p, MODULE_COMMON::module_t t)
{
    // Returns a reference into the map. An entry that exists is left as it is, so a caller that
    // sets one bound keeps the others.
    auto it = p.limits.find(module_names[t]);
    if (it == p.limits.end())
        it = p.limits.emplace(module_names[t], builtin(t)).first;
    return it->second;
}

double h2o_limit_of_200_ppmv()
{
    // The limit is given in ppmv but stored as a dew point at one bar, like the other H2O limits.
    return ppmv_to_dew_point(200.0, TestLimitModel::one_bar_pa);
}

}  // namespace

void to_json(nlohmann::json &j, const limit_preset_t &p)
{
    j = nlohmann::json::object();
    // A value outside the table is written as its first name, so the index never runs past the
    // three entries.
    j["h2o_units"] = h2o_unit_names[static_cast<unsigned>(p.h2o_units) < 3 ? static_cast<unsigned>(p.h2o_units) : 0u];
    j["sf6_carrier"] = carrier_names[static_cast<unsigned>(p.sf6_carrier) < 3 ? static_cast<unsigned>(p.sf6_carrier) : 0u];
    nlohmann::json l = nlohmann::json::object();
    for (const auto &kv : p.limits)
        l[kv.first] = kv.second;
    j["limits"] = l;
}

void from_json(const nlohmann::json &j, limit_preset_t &p)
{
    // Filled as a local and assigned last, so a throw leaves p unchanged. at throws when a key is
    // missing.
    limit_preset_t r;
    const std::string u = j.at("h2o_units").get<std::string>();
    const std::string c = j.at("sf6_carrier").get<std::string>();
    // A name that matches nothing leaves the field at the default of limit_preset_t; it is not an
    // error.
    for (uint32_t i = 0; i < 3; ++i) {
        if (u == h2o_unit_names[i])
            r.h2o_units = MODULE_COMMON::H2OUnits(i);
        if (c == carrier_names[i])
            r.sf6_carrier = MODULE_COMMON::sf6_carrier_t(i);
    }
    const nlohmann::json &l = j.at("limits");
    if (!l.is_object())
        throw nlohmann::json::type_error::create(302, "limits must be an object", &l);
    for (auto it = l.begin(); it != l.end(); ++it)
        r.limits[it.key()] = it.value().get<MODULE_TEST_CFG>();
    p = r;
}

TestLimitModel::TestLimitModel(limit_env_t *e, QObject *parent) : QObject(parent), env(e)
{
    // path has to be set before load_presets, which reads that file and may write it again.
    path = QString::fromStdString(zul::root_path(std::string(zul::CFG_DIR) + "/test_limit_presets.json"));
    loaded_name = QString::fromUtf8(IEC_60480);
    load_presets();
    // Comes last because it builds the list from the filled map. It replaces the name set above
    // and does not apply any limits.
    set_loaded_preset(QString::fromStdString(env->last_loaded_preset()));
}

bool TestLimitModel::is_builtin(const QString &name)
{
    return name == QString::fromUtf8(DEFAULTS) || name == QString::fromUtf8(IEC_60480) ||
           name == QString::fromUtf8(IEC_60376);
}

// Changes only the name and signals it; it neither stores the name nor rebuilds the list.
void TestLimitModel::set_loaded_preset_model(const QString &name)
{
    loaded_name = name;
    emit presetModelChanged();
}

// Stores the name for the next start and rebuilds the list before signalling, so a view that reads
// it on the signal sees the new state. The name need not be in the map; an empty one means none is
// loaded.
void TestLimitModel::set_loaded_preset(const QString &name)
{
    loaded_name = name;
    env->save_last_loaded_preset(name.toStdString());
    presets_list.clear();
    for (const auto &kv : map)  // std::map orders its keys by byte value
        presets_list.append(QString::fromStdString(kv.first));
    emit presetModelChanged();
}

void TestLimitModel::clearLoadedPreset()
{
    set_loaded_preset(QString());
}

void TestLimitModel::load_presets()
{
    map.clear();
    const std::string p = path.toStdString();
    nlohmann::json j;
    const int rc = TAV_CFG::read_cfg(p, &j);
    // No file at all is the normal first start. The same code with a file present means it could
    // not be read, and that counts as bad.
    bool bad = rc != 0 && (rc != TAV_CFG::CFG_NO_FILE || QFile::exists(path));
    if (rc == 0 && !j.is_object()) {
        qDebug().noquote() << "Test limit presets unreadable: not an object";
        bad = true;
    } else if (rc == 0) {
        // One bad entry costs that entry only; the whole file is kept aside as it was.
        for (auto it = j.begin(); it != j.end(); ++it) {
            try {
                map[it.key()] = it.value().get<limit_preset_t>();
            } catch (const std::exception &e) {
                // Makes sure no empty preset is left under this name, whichever side of the
                // assignment was evaluated first.
                map.erase(it.key());
                qDebug().noquote() << "Test limit preset " + QString::fromStdString(it.key()) +
                                          " unreadable, left out: " + QString::fromUtf8(e.what());
                bad = true;
            }
        }
    }
    bool write = true;
    if (bad) {
        // Kept for inspection: a file that does not read is never overwritten.
        std::string kept;
        const int mv = zul::keep_aside(p, &kept);
        if (mv == 0) {
            qDebug().noquote() << "Test limit presets " + path + " do not read, moved aside to " +
                                      QString::fromStdString(kept);
        } else {
            qDebug().noquote() << "Test limit presets " + path + " do not read and cannot be moved aside";
            // The unreadable file is still in place, so the built-in presets are restored in
            // memory only.
            write = false;
        }
    }
    // Runs in all cases, so the built-in presets exist even after a missing or unreadable file.
    reset_builtin_presets(write);
}

void TestLimitModel::reset_builtin_presets(bool write)
{
    // Defaults is overwritten for the five modules listed. The two IEC presets below have only
    // their units, carrier and named bounds forced; other stored bounds survive through entry.
    limit_preset_t &d = map[DEFAULTS];
    d.h2o_units = MODULE_COMMON::DPATM;
    d.sf6_carrier = MODULE_COMMON::NONE;
    for (auto t : {MODULE_COMMON::H2O, MODULE_COMMON::SF6, MODULE_COMMON::SO2, MODULE_COMMON::PSI, MODULE_COMMON::O2})
        d.limits[module_names[t]] = builtin(t);

    const double h2o = h2o_limit_of_200_ppmv();
    auto iec = [&](const char *name, double so2_max, double sf6_min) {
        limit_preset_t &p = map[name];
        p.h2o_units = MODULE_COMMON::PPMV;
        p.sf6_carrier = MODULE_COMMON::NONE;
        entry(p, MODULE_COMMON::SO2).avg_max = so2_max;
        entry(p, MODULE_COMMON::SF6).avg_min = sf6_min;
        entry(p, MODULE_COMMON::H2O).avg_max = h2o;
        // Without an O2 entry the controller would judge O2 against bounds of 0.
        entry(p, MODULE_COMMON::O2);
    };
    // The arguments are the SO2 maximum and the SF6 minimum: 12.0 and 97.0 for reused gas, 7.0 and
    // 98.5 for new gas.
    iec(IEC_60480, 12.0, 97.0);
    iec(IEC_60376, 7.0, 98.5);
    if (write)
        write_file();
}

// Writes the complete map each time, so callers must bring the map to its final state first.
// Returns 0 on success.
int TestLimitModel::write_file()
{
    nlohmann::json j = nlohmann::json::object();
    for (const auto &kv : map)
        j[kv.first] = kv.second;
    const int rc = TAV_CFG::write_cfg(path.toStdString(), j, true);
    if (rc != 0)
        qDebug().noquote() << "Failed to write " + path + " error " + QString::number(rc);
    return rc;
}

bool TestLimitModel::store_presets()
{
    const bool ok = write_file() == 0;
    // Run after a failed write too, so the list matches the map either way.
    set_loaded_preset(loaded_name);
    return ok;
}

void TestLimitModel::set_error(const QString &text)
{
    // Signals only a real change; setting the same text twice emits once.
    if (error == text)
        return;
    error = text;
    emit errorChanged();
}

void TestLimitModel::load_limit_preset(QString name)
{
    // Rebuilt before the lookup, so loading Defaults always gives the controller's own limits.
    if (name == QString::fromUtf8(DEFAULTS))
        reset_builtin_presets();
    const auto it = map.find(name.toStdString());
    if (it != map.end())
        current = it->second;
    else
        qDebug().noquote() << "Load limit preset failed to load " + name;
    set_loaded_preset(name);
    // Passes on the limits in current, so it has to follow the lookup; saving or deleting a preset
    // does not call apply.
    env->apply(current);
    emit limitsChanged();
}

// Takes the limits as typed. Name and numbers are checked before the map is touched, so a refused
// save changes nothing but the error text.
bool TestLimitModel::save_limit_preset(QString name, QString so2, QString sf6, QString h2o, QString o2)
{
    if (name.trimmed().isEmpty()) {
        set_error(QStringLiteral("Preset not saved: the name is empty"));
        return false;
    }
    if (is_builtin(name)) {
        set_error(QStringLiteral("Preset not saved: a built-in preset keeps its limits"));
        return false;
    }
    bool ok[4];
    const double v_so2 = so2.trimmed().toDouble(&ok[0]);
    const double v_sf6 = sf6.trimmed().toDouble(&ok[1]);
    double v_h2o = h2o.trimmed().toDouble(&ok[2]);
    const double v_o2 = o2.trimmed().toDouble(&ok[3]);
    const MODULE_COMMON::H2OUnits unit = env->h2o_limit_unit();
    if (unit == MODULE_COMMON::PPMV) {
        // Converted at once, so the finite check below sees the value that would really be stored.
        v_h2o = ppmv_to_dew_point(v_h2o, one_bar_pa);
    } else if (unit > MODULE_COMMON::PPMV) {
        // A unit outside the known three has no conversion; the limit is stored as 0.
        v_h2o = 0;
    } else {
        // A dew-point limit is shown in the display's temperature unit; stored in °C.
        if (env->temp_unit() == 1)
            v_h2o = (v_h2o - 32.0) / 1.8;
        else if (env->temp_unit() == 2)
            v_h2o = v_h2o - 273.15;
    }
    // Checked as stored: a limit that is no number (also after the ppmv conversion, which
    // has none under 0.5 ppmv) would be written as null and make the file unreadable.
    const double stored[4] = {v_so2, v_sf6, v_h2o, v_o2};
    for (int i = 0; i < 4; ++i) {
        // Both tests are needed: ok catches text that is no number, isfinite catches typed
        // infinities and conversions without a result.
        if (!ok[i] || !std::isfinite(stored[i])) {
            qDebug().noquote() << "Save limit preset refused, a limit is not a number: " + name;
            set_error(QStringLiteral("Preset not saved: the %1 limit is not a valid number")
                          .arg(QLatin1String(i == 0 ? "SO2" : i == 1 ? "SF6" : i == 2 ? "H2O" : "O2")));
            return false;
        }
    }
    limit_preset_t p;
    p.h2o_units = unit;
    p.sf6_carrier = env->sf6_carrier();
    MODULE_TEST_CFG h{}, s{}, so{}, ox{};
    h.avg_max = v_h2o;
    // DBL_MAX fills the side the user gives no limit for, and log_texts prints it as N/A. Infinity
    // would not do, since JSON has no such number and the library writes null.
    h.avg_min = DBL_MAX;
    s.avg_min = v_sf6;
    s.avg_max = DBL_MAX;
    so.avg_max = v_so2;
    so.avg_min = DBL_MAX;
    ox.avg_max = v_o2;
    ox.avg_min = DBL_MAX;
    p.limits["H2O"] = h;
    p.limits["SF6"] = s;
    p.limits["SO2"] = so;
    p.limits["O2"] = ox;
    const std::string key = name.toStdString();
    const auto before = map.find(key);
    const bool existed = before != map.end();
    // Copied before the assignment below overwrites the entry, so that a failed write can put it
    // back.
    const limit_preset_t old = existed ? before->second : limit_preset_t();
    map[key] = p;
    if (write_file() != 0) {
        // The list shows only what the file holds.
        if (existed)
            map[key] = old;
        else
            map.erase(key);
        // loaded_name is still the earlier preset here; the call only refreshes the list after the
        // undo.
        set_loaded_preset(loaded_name);
        set_error(QStringLiteral("Preset not saved: the presets file cannot be written"));
        return false;
    }
    // The new preset becomes the loaded one only after the file has been written.
    loaded_name = name;
    set_loaded_preset(loaded_name);
    set_error(QString());
    return true;
}

// Deletes the preset that is loaded now; the three checks leave the map alone when there is
// nothing that may be deleted.
bool TestLimitModel::deletePreset()
{
    if (loaded_name.isEmpty()) {
        set_error(QStringLiteral("Nothing deleted: no preset is loaded"));
        return false;
    }
    if (is_builtin(loaded_name)) {
        set_error(QStringLiteral("Nothing deleted: a built-in preset cannot be deleted"));
        return false;
    }
    const std::string key = loaded_name.toStdString();
    const auto it = map.find(key);
    if (it == map.end()) {
        set_error(QStringLiteral("Nothing deleted: the loaded preset is not stored"));
        return false;
    }
    // The copy must be made before the erase, which invalidates the iterator.
    const limit_preset_t old = it->second;
    map.erase(it);
    if (write_file() != 0) {
        map[key] = old;
        set_loaded_preset(loaded_name);
        set_error(QStringLiteral("Preset not deleted: the presets file cannot be written"));
        return false;
    }
    // Leaves no preset loaded, so a second delete stops at the first check. The limits already
    // applied stay in force.
    set_loaded_preset(QString());
    set_error(QString());
    return true;
}
