#pragma once
// The one object behind every screen: turns the controller's status records into
// texts, sends the operator's commands, keeps the interface's settings.
#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <array>
#include <deque>
#include <memory>

#include "gadgets.h"
#include "gui_cfg.h"
#include "log_view.h"
#include "models.h"
#include "password_store.h"
#include "seams.h"
#include "ui_cmd_client.h"
#include "zul_enums.h"

class QQmlEngine;
class QJSEngine;

struct sw_component_t {
    std::string major, minor, hostname, count, commit;
};
struct software_versions_t {
    std::string hostname = "?";
    sw_component_t control_software, gui, yocto;
};

// What the back end is built over; null members get the real implementation.
struct BackEndSeams {
    UiLink *link = nullptr;
    CommandRunner *runner = nullptr;
    SystemClock *clock = nullptr;
    UpdateService *update = nullptr;
    QString backlight_tool;  // default: the board's utility under ZUL_ROOT
};

class BackEnd : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList module_data READ get_module_data NOTIFY moduleDataChanged)
    Q_PROPERTY(QVariantList test_limit_cfg READ get_test_limit_cfg NOTIFY testLimitCfgChanged)
    Q_PROPERTY(ms_data_t ms_data READ get_ms_data WRITE set_ms_data NOTIFY mainScreenChanged)
    Q_PROPERTY(system_settings_t syscfg READ get_syscfg NOTIFY systemSettingsChanged)
    Q_PROPERTY(confirm_screen_t cs_data READ get_cs_data NOTIFY confirmScreenChanged)
    Q_PROPERTY(LogView *logModel READ log_view CONSTANT)
    Q_PROPERTY(metadataModel_t mdModel READ get_mdModel NOTIFY mdChanged)
    Q_PROPERTY(apb_data_t apbModel READ get_apbModel NOTIFY apbChanged)
    Q_PROPERTY(QML_CFG::ZUL_STATE_CFG m_state_cfg READ get_state_cfg WRITE set_state_cfg NOTIFY stateCfgChanged)
    Q_PROPERTY(double m_h2o_max READ get_h2o_max WRITE set_m_h2o_max NOTIFY stateCfgChanged)
    Q_PROPERTY(QML_CFG::ZUL_BAG_CFG m_bag_cfg_setter READ get_bag_cfg_setter WRITE set_bag_cfg_setter NOTIFY bagCfgChanged)
    Q_PROPERTY(ZUL_ENUMS::TempUnits selectedTempUnit READ get_temp_unit WRITE set_temp_unit NOTIFY tempUnitChanged)
    Q_PROPERTY(QString selectedTempUnitLabel READ get_temp_label WRITE set_temp_label NOTIFY tempUnitChanged)
    Q_PROPERTY(ZUL_ENUMS::PressureUnits selectedPressureUnit READ get_pressure_unit WRITE set_pressure_unit NOTIFY pressureUnitChanged)
    Q_PROPERTY(QString selectedPressureUnitLabel READ get_pressure_label WRITE set_pressure_label NOTIFY pressureUnitChanged)
    Q_PROPERTY(QString gasMixtureLabel READ get_gas_mixture_label WRITE set_gas_mixture_label NOTIFY gasMixtureSelected)
    Q_PROPERTY(MODULE_COMMON_QML::H2OUnits selectedH2ODisplayUnit READ get_h2o_display_unit WRITE set_h2o_display_unit NOTIFY h2oDisplayUnitChanged)
    Q_PROPERTY(QString selectedH2ODisplayUnitLabel READ get_h2o_display_label WRITE set_h2o_display_label NOTIFY h2oDisplayUnitChanged)
    Q_PROPERTY(MODULE_COMMON_QML::H2OUnits selectedH2OLimitUnit READ get_h2o_limit_unit WRITE set_h2o_limit_unit NOTIFY h2oLimitUnitChanged)
    Q_PROPERTY(QString selectedH2OLimitUnitLabel READ get_h2o_limit_label WRITE set_h2o_limit_label NOTIFY h2oLimitUnitChanged)
    Q_PROPERTY(double h2oLimitInputMin READ get_h2o_limit_min WRITE set_h2o_limit_min NOTIFY h2oLimitUnitChanged)
    Q_PROPERTY(double h2oLimitInputMax READ get_h2o_limit_max WRITE set_h2o_limit_max NOTIFY h2oLimitUnitChanged)
    Q_PROPERTY(MODULE_COMMON_QML::sf6_carrier_t selectedSF6Carrier READ get_sf6_carrier WRITE set_sf6_carrier NOTIFY sf6CarrierChanged)
    Q_PROPERTY(QString selectedSF6CarrierLabel READ get_sf6_carrier_label WRITE set_sf6_carrier_label NOTIFY sf6CarrierChanged)
    Q_PROPERTY(double m_cf4_gain READ get_cf4_gain WRITE write_cf4_gain NOTIFY cf4CoefsChanged)
    Q_PROPERTY(double m_cf4_offset READ get_cf4_offset WRITE write_cf4_offset NOTIFY cf4CoefsChanged)
    Q_PROPERTY(bool flip READ get_flip CONSTANT)

public:
    explicit BackEnd(const QStringList &args, const BackEndSeams &seams = {}, QObject *parent = nullptr);
    ~BackEnd() override;

    // The process-wide instance, built on first use from the program's arguments.
    static BackEnd *instance();
    // Tests put their own instance in place before QML asks for it.
    static void set_instance(BackEnd *b);
    // The QML singleton factory: the instance, owned by the program.
    static BackEnd *create(QQmlEngine *, QJSEngine *);

    // The one-bar total pressure of the H2O conversions (Pa).
    static constexpr double one_bar_pa = 14.50377 * 6894.757;
    static constexpr double mixture_balance_limit = 85.0;

    // Text helpers (public for the tests and the log screens).
    static QString error_text(int code, int value);
    static QString convertPressureText(double psi, ZUL_ENUMS::PressureUnits unit, int precision);
    static QString temp_label(int unit);
    static QString pressure_label(int unit);
    QString h2o_label(int h2o_unit) const;
    // Fixed notation; "N/A" for the largest double or a non-finite value; no "-0.0".
    static QString number(double v, int precision);
    // The local time after one clock field is edited on now (seconds 0); invalid when
    // the fields do not make a real date and time.
    static QDateTime edited_clock(const QDateTime &now, ZUL_ENUMS::SystemSettings kind, int entry);
    // Rows 0..9 as built by the last processed record (sorted).
    const std::array<module_data_t, 10> &rows() const { return module_rows; }
    const UI_DATA &newest_record() const { return *newest; }
    const gui_cfg_t &settings() const { return cfg; }
    bool recovery() const { return recovery_mode; }
    bool ctrl_cfg_read_failed() const { return ctrl_cfg_failed; }
    bool advanced_user() const { return advanced_user_flag; }
    // Runs the poll once (the benchmark and the tests).
    void process(ZUL_ENUMS::Page page) { update(page); }

    // ---- property accessors ----
    QVariantList get_module_data() const { return module_data; }
    QVariantList get_test_limit_cfg() const { return test_limit_cfg; }
    ms_data_t get_ms_data() const { return ms_data; }
    void set_ms_data(const ms_data_t &d);
    system_settings_t get_syscfg() const { return syscfg; }
    confirm_screen_t get_cs_data() const { return cs_data; }
    const logModel_t &get_logModel() const { return logModel; }
    LogView *log_view() const { return log_view_obj; }
    metadataModel_t get_mdModel() const { return mdModel; }
    apb_data_t get_apbModel() const { return apbModel; }
    QML_CFG::ZUL_STATE_CFG get_state_cfg() const { return m_state_cfg; }
    void set_state_cfg(const QML_CFG::ZUL_STATE_CFG &c) { write_state_cfg(c); }
    void set_m_h2o_max(double v);
    QML_CFG::ZUL_BAG_CFG get_bag_cfg_setter() const { return m_state_cfg.bag; }
    void set_bag_cfg_setter(const QML_CFG::ZUL_BAG_CFG &c) { write_bag_cfg(c); }
    ZUL_ENUMS::TempUnits get_temp_unit() const { return ZUL_ENUMS::TempUnits(cfg.temp_units); }
    void set_temp_unit(ZUL_ENUMS::TempUnits u);
    QString get_temp_label() const { return selectedTempUnitLabel; }
    void set_temp_label(const QString &s);
    ZUL_ENUMS::PressureUnits get_pressure_unit() const { return ZUL_ENUMS::PressureUnits(cfg.pressure_units); }
    void set_pressure_unit(ZUL_ENUMS::PressureUnits u);
    QString get_pressure_label() const { return selectedPressureUnitLabel; }
    void set_pressure_label(const QString &s);
    QString get_gas_mixture_label() const { return gasMixtureLabel; }
    void set_gas_mixture_label(const QString &s) { gasMixtureLabel = s; }
    MODULE_COMMON_QML::H2OUnits get_h2o_display_unit() const { return MODULE_COMMON_QML::H2OUnits(cfg.h2o_units); }
    void set_h2o_display_unit(MODULE_COMMON_QML::H2OUnits u);
    QString get_h2o_display_label() const { return selectedH2ODisplayUnitLabel; }
    void set_h2o_display_label(const QString &s);
    MODULE_COMMON_QML::H2OUnits get_h2o_limit_unit() const { return MODULE_COMMON_QML::H2OUnits(cfg.h2o_test_limit_units); }
    void set_h2o_limit_unit(MODULE_COMMON_QML::H2OUnits u);
    QString get_h2o_limit_label() const { return selectedH2OLimitUnitLabel; }
    void set_h2o_limit_label(const QString &s);
    double get_h2o_limit_min() const { return h2oLimitInputMin; }
    void set_h2o_limit_min(double v);
    double get_h2o_limit_max() const { return h2oLimitInputMax; }
    void set_h2o_limit_max(double v);
    MODULE_COMMON_QML::sf6_carrier_t get_sf6_carrier() const { return MODULE_COMMON_QML::sf6_carrier_t(cfg.sf6_carrier); }
    void set_sf6_carrier(MODULE_COMMON_QML::sf6_carrier_t c);
    QString get_sf6_carrier_label() const { return selectedSF6CarrierLabel; }
    void set_sf6_carrier_label(const QString &s);
    bool get_flip() const { return flip; }

signals:
    void mainScreenChanged();
    void moduleChanged();
    void systemSettingsChanged();
    void confirmScreenChanged();
    void testComplete();
    void tempUnitChanged();
    void pressureUnitChanged();
    void h2oDisplayUnitChanged();
    void h2oLimitUnitChanged();
    void sf6CarrierChanged();
    void logScreenChanged();
    void mdChanged();
    void stateCfgChanged();
    void bagCfgChanged();
    void cf4CoefsChanged();
    void apbChanged();
    void testLimitCfgChanged();
    void moduleDataChanged();
    void commsComplete();
    void gasMixtureLabelChanged();
    void gasMixtureSelected(QStringList list);

public:
    Q_INVOKABLE void cycle_mixture();
    Q_INVOKABLE void update(ZUL_ENUMS::Page currentPage);
    Q_INVOKABLE void clear_test();
    Q_INVOKABLE bool do_sample_clicked(int mask);
    // The operator's choice of modules for the next run, kept per slot and module serial:
    // it follows the module through a re-sort, and a module that goes away is unchosen.
    Q_INVOKABLE void select_module(int chan, bool chosen);
    // The slots chosen, of the modules present now.
    Q_INVOKABLE int selected_mask() const;
    Q_INVOKABLE void save_persistent_username(QString val);
    Q_INVOKABLE void save_persistent_location(QString val);
    Q_INVOKABLE bool get_auto_pumpback();
    Q_INVOKABLE bool set_auto_pumpback();
    Q_INVOKABLE void run_auto_pumpback();
    Q_INVOKABLE void stop_auto_pumpback();
    Q_INVOKABLE bool auto_pumpback_running();
    Q_INVOKABLE double get_bag_fill_perc();
    Q_INVOKABLE void cycleUnits(int index);
    Q_INVOKABLE void cycleUnits();
    Q_INVOKABLE void do_module_settings_cmd(QString val, ZUL_ENUMS::ModuleSettingsEnum scmd);
    // False when the clock refused the time.
    Q_INVOKABLE bool set_system_time(qint64 user_time);
    // One clock field (Year to AMPM) edited from a keyboard entry, then the system time set;
    // false when the entry is refused (empty, not a whole number, no such date or time).
    Q_INVOKABLE bool set_clock_field(ZUL_ENUMS::SystemSettings kind, QString entry);
    // Why the last set_clock_field changed nothing ("" after one that worked).
    Q_INVOKABLE QString clock_field_error() const { return m_clock_error; }
    Q_INVOKABLE QString set_brightness(double brightness);
    // The wall clock the screens show: the one the clock fields set.
    Q_INVOKABLE QDateTime clock_now() { return clock->now(); }
    Q_INVOKABLE bool enable_ext_bag(bool enable);
    Q_INVOKABLE QString reset_system();
    Q_INVOKABLE QString rewrite_system_cfgs();
    Q_INVOKABLE void reset_bag_manual_override();
    Q_INVOKABLE void do_run_operation(QString state);
    Q_INVOKABLE void do_cancel();
    Q_INVOKABLE void reset_cs_data();
    Q_INVOKABLE void set_folder(QString folder);
    Q_INVOKABLE void get_log_file(QString filename);
    Q_INVOKABLE bool save_log(QString filename);
    Q_INVOKABLE bool export_log_json(QString filename);
    Q_INVOKABLE bool export_log_csv(QString filename);
    Q_INVOKABLE bool do_delete_log(QString filename);
    Q_INVOKABLE QString rename_log(QString filename, QString newname);
    Q_INVOKABLE bool save_log_metadata(QString filename, QString username, QString location, QString notes,
                                       bool savedFolder = false);
    Q_INVOKABLE void reload_file();
    Q_INVOKABLE bool device_connected();
    Q_INVOKABLE bool detect_firmware();
    Q_INVOKABLE bool start_firmware_update();
    Q_INVOKABLE bool start_firmware_progress();
    Q_INVOKABLE QVariantList get_firmware_progress();
    // A text of the program's resources under ":/qml/assets/" (the licence notices); empty when absent.
    Q_INVOKABLE QString read_notices(const QString &name);
    Q_INVOKABLE int write_limit_cmd(UI_COMMON::AdminCommands cmdEnum);
    Q_INVOKABLE QString write_state_cfg(QML_CFG::ZUL_STATE_CFG new_cfg);
    Q_INVOKABLE QString write_bag_cfg(QML_CFG::ZUL_BAG_CFG new_cfg);
    Q_INVOKABLE double get_cf4_gain() { return m_cf4_gain; }
    Q_INVOKABLE double get_cf4_offset() { return m_cf4_offset; }
    Q_INVOKABLE double get_h2o_max() { return m_h2o_max; }
    Q_INVOKABLE double write_cf4_gain(double val);
    Q_INVOKABLE double write_cf4_offset(double val);
    Q_INVOKABLE double ppmv_to_dpatm(double ppmv);
    Q_INVOKABLE void update_h2o_max();
    // "" when stored, else the limits screen's text of why not (the controller file cannot be
    // read or written, or the value is no finite number).
    Q_INVOKABLE QString set_so2_max(double val);
    Q_INVOKABLE QString set_sf6_min(double val);
    Q_INVOKABLE QString set_h2o_max(double val);
    Q_INVOKABLE QString set_o2_max(double val);
    Q_INVOKABLE void clear_error();
    Q_INVOKABLE void test_push_errors();
    Q_INVOKABLE void upgrade_user();
    // Raises the level to the user's when the password is his (and sends the raise
    // on the first one): the level (1 admin, 2 debug), login_bad_password or login_unknown_user.
    Q_INVOKABLE int login(QString user, QString password);
    // login_locked: the password file was damaged or cannot be used; no login until
    // zul_gui_passwd sets a password.
    static constexpr int login_bad_password = -1, login_unknown_user = -2, login_locked = -3;
    Q_INVOKABLE void reset_sf6_zero();
    Q_INVOKABLE QString convertTemp(double val, ZUL_ENUMS::TempUnits toUnit, int precision, bool delta = false);
    Q_INVOKABLE QString convertTempToCelcius(double val, ZUL_ENUMS::TempUnits fromUnit, int precision, bool delta);

    // A preset of the test-limits screen: the four limits, the H2O limit unit and the carrier.
    struct test_preset_t {
        double so2_min, so2_max, sf6_min, sf6_max, h2o_min, h2o_max, o2_min, o2_max;
        MODULE_COMMON::H2OUnits h2o_units;
        MODULE_COMMON::sf6_carrier_t sf6_carrier;
    };
    void set_test_cfg(const test_preset_t &preset);
    // The preset name the test-limits model loaded last, kept in the UI settings.
    void save_last_loaded_preset(const std::string &name);
    // Most errors kept waiting for the error line.
    static constexpr size_t max_waiting_errors = 100;
    // The controller publishes at least every 100 ms. This long without a record, it is
    // not answering: the screens say so and show no live value as current...
    static constexpr int64_t ctrl_silent_ms = 3000;
    // ...and this long, a run or a function on the screen ends as failed.
    static constexpr int64_t ctrl_give_up_ms = 10000;
    static constexpr const char *ctrl_lost_text = "Controller Not Answering";
    // 0 records arrive, 1 silent, 2 given up.
    int controller_silence() const { return link_level; }

private:
    void process_ui_data(std::deque<_tav_err_t> &errors);
    void refresh_system_settings();
    void log_connected_modules();
    void track_controller(int64_t now_ms);
    void mark_controller_lost();
    void publish_rows();
    void choose_types(const QStringList &types);
    void update_apb_status();
    void fill_module_row(const ui_module_block_t &b, module_data_t &row, int cur_state, int carrier);
    void fill_module_info(const ui_module_block_t &b, module_data_t &row);
    QString reading_text(int type, const ui_module_block_t &b, double v);
    QString h2o_reading_text(const ui_module_block_t &b);
    QString accuracy_text(int type, double v, double c, int carrier);
    QString test_reason_text(int type, int s, double v, double min, double max);
    QString h2o_limit_text(double limit);
    void queue_errors(std::deque<_tav_err_t> &errors);
    void apply_gas_mixture();
    void apply_settings();
    const ::MODULE_TEST_CFG &test_cfg_of(int type) const;
    void refresh_test_limit_cfg();
    void recompute_h2o_limit_bounds();
    bool write_gui_cfg();
    void read_versions();
    void trim_saved_logs();
    QString reset_common(int code, bool presets);
    // Re-reads the controller file, applies edit to its state part, writes it back.
    template <class Edit>
    QString edit_state_cfg(Edit edit);

    std::unique_ptr<UiLink> own_link;
    std::unique_ptr<CommandRunner> own_runner;
    std::unique_ptr<SystemClock> own_clock;
    std::unique_ptr<UpdateService> own_update;
    UiLink *link;
    CommandRunner *runner;
    SystemClock *clock;
    UpdateService *update_service;
    QString backlight_tool;
    QString gui_cfg_path, ctrl_cfg_path;

    std::unique_ptr<UI_DATA> newest;
    bool have_record = false;
    int64_t started_ms = 0, last_record_ms = 0;
    int link_level = 0;
    std::array<module_data_t, 10> slot_rows;    // by slot, kept between records
    std::array<module_data_t, 10> module_rows;  // slot_rows in display order
    QVariantList module_data;
    // Chosen slots and the serial of the module each was chosen with.
    std::array<bool, UI_MODULE_SLOTS> chosen{};
    std::array<QString, UI_MODULE_SLOTS> chosen_sn;
    QVariantList test_limit_cfg;
    ms_data_t ms_data;
    system_settings_t syscfg;
    confirm_screen_t cs_data;
    logModel_t logModel;
    LogView *log_view_obj;  // a child: reads logModel, tells the screens on logScreenChanged
    metadataModel_t mdModel;
    apb_data_t apbModel;
    QML_CFG::ZUL_STATE_CFG m_state_cfg;
    double m_h2o_max = 0;
    gui_cfg_t cfg;
    QString selectedTempUnitLabel = QStringLiteral("°C");
    QString selectedPressureUnitLabel = QStringLiteral("PSI");
    QString selectedH2ODisplayUnitLabel;
    QString selectedH2OLimitUnitLabel;
    QString selectedSF6CarrierLabel = QStringLiteral("None");
    QString gasMixtureLabel = QStringLiteral("SF6");
    double h2oLimitInputMin = -55.0, h2oLimitInputMax = 0.0;
    static constexpr double h2o_limit_min_c = -55.0, h2o_limit_max_c = 0.0;
    double m_cf4_gain = 1.0, m_cf4_offset = 0.0;
    bool recovery_mode = false, flip = true, ctrl_cfg_failed = false;
    bool results_loaded = false, startup_mixture_pending = true;
    int startup_polls = 0;
    int push_error_counter = 0;
    bool advanced_user_flag = false;
    gui_login::PasswordStore passwords{gui_paths::resolve(gui_login::PASSWORDS_FILE)};
    QString m_clock_error;
    software_versions_t versions;
    QString connected_summary = QStringLiteral("?");  // logs the first pass too
    bool gui_cfg_unreadable = false;
    // Errors queued so far, and the newest: the confirm screen names one that came after a start.
    uint64_t errors_queued = 0, errors_at_start = 0;
    _tav_err_t last_queued_error{};
};
