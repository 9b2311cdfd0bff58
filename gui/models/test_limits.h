#pragma once
// Named sets of test limits: the three built-in presets and the operator's own,
// kept in "/data/cfg/test_limit_presets.json" and applied through the back end.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "module_common.h"
#include "zul_ctrl_cfg.h"

struct limit_preset_t {
    MODULE_COMMON::H2OUnits h2o_units = MODULE_COMMON::DPATM;
    MODULE_COMMON::sf6_carrier_t sf6_carrier = MODULE_COMMON::NONE;
    std::map<std::string, MODULE_TEST_CFG> limits;  // "H2O", "SF6", "SO2", "PSI", "O2"
};

// Unknown unit or carrier names read as the first value; all three keys are required.
void to_json(nlohmann::json &j, const limit_preset_t &p);
void from_json(const nlohmann::json &j, limit_preset_t &p);

// What the presets need of the back end.
class limit_env_t {
public:
    virtual ~limit_env_t() = default;
    virtual MODULE_COMMON::H2OUnits h2o_limit_unit() const = 0;
    virtual MODULE_COMMON::sf6_carrier_t sf6_carrier() const = 0;
    virtual int temp_unit() const = 0;  // ZUL_ENUMS::TempUnits of the display
    virtual std::string last_loaded_preset() const = 0;
    virtual void save_last_loaded_preset(const std::string &name) = 0;
    // avg_min and avg_max of the SO2, SF6, H2O and O2 entries given (an absent
    // entry keeps the controller's bounds), the H2O limit unit and the carrier.
    virtual void apply(const limit_preset_t &p) = 0;
};

class TestLimitModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList limits_interface READ limits_interface NOTIFY limitsChanged)
    Q_PROPERTY(QStringList preset_model READ preset_model NOTIFY presetModelChanged)
    Q_PROPERTY(QString loaded_preset_model READ loaded_preset_model WRITE set_loaded_preset_model NOTIFY presetModelChanged)
    // Why the last save or delete changed nothing ("" after one that worked).
    Q_PROPERTY(QString error_text READ error_text NOTIFY errorChanged)
public:
    static const char *const DEFAULTS;
    static const char *const IEC_60480;
    static const char *const IEC_60376;
    static constexpr double one_bar_pa = 14.50377 * 6894.757;

    // env is not owned; it must outlive the model.
    explicit TestLimitModel(limit_env_t *env, QObject *parent = nullptr);

    QVariantList limits_interface() const { return {}; }
    QStringList preset_model() const { return presets_list; }
    QString loaded_preset_model() const { return loaded_name; }
    QString error_text() const { return error; }
    void set_loaded_preset_model(const QString &name);

    Q_INVOKABLE void load_limit_preset(QString preset_name);
    // False (and error_text says why) when nothing was stored.
    Q_INVOKABLE bool save_limit_preset(QString preset_name, QString so2, QString sf6, QString h2o, QString o2);
    Q_INVOKABLE bool deletePreset();
    Q_INVOKABLE void clearLoadedPreset();

    void set_loaded_preset(const QString &name);
    // Writes the file unless write is false (a bad file that could not be moved aside).
    void reset_builtin_presets(bool write = true);
    // False when the file could not be written.
    bool store_presets();
    void load_presets();

    const std::map<std::string, limit_preset_t> &presets() const { return map; }
    const limit_preset_t &loaded() const { return current; }
    static bool is_builtin(const QString &name);
    QString presets_path() const { return path; }

signals:
    void limitsChanged();
    void presetModelChanged();
    void errorChanged();

private:
    int write_file();
    void set_error(const QString &text);

    limit_env_t *env;
    QString path;
    std::map<std::string, limit_preset_t> map;
    limit_preset_t current;
    QString loaded_name;
    QStringList presets_list;
    QString error;
};
