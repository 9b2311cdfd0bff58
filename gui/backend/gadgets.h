/*
 * Gives QML property access to the controller's configuration records and to the texts the screens
 * show. The wrappers in QML_CFG derive from the records of the same name and hold no data of their
 * own, so a value crosses either way by copying its base part. The state wrapper contains the
 * other records as plain fields and wraps or unwraps them in its getters and setters. The display
 * structs further down carry mostly finished text. All are plain values without signals, so
 * whoever offers one as a property has to announce a change itself.
 */
#pragma once
// Value types the screens bind to. The configuration gadgets wrap the controller's
// own records (one definition for both programs) and add only what QML needs.
#include <QMetaType>
#include <QString>
#include <QVariantList>

#include <deque>

#include "tav_err.h"
#include "zul_ctrl_cfg.h"

namespace QML_CFG {

// The leading :: is needed: this struct has the same name as its base, and without it the name
// would mean the struct being declared, which is still incomplete.
struct ZUL_BAG_CFG : ::ZUL_BAG_CFG {
    // The MEMBER names are fields inherited from the controller's record. Renaming a field there
    // stops the generated property code from compiling until the line here follows.
    Q_GADGET
    Q_PROPERTY(double bag_empty_thresh MEMBER bag_empty_thresh)
    Q_PROPERTY(uint bag_fill_persistent_ms MEMBER bag_fill_persistent_ms)
    Q_PROPERTY(double internal_bag_capacity_l MEMBER internal_bag_capacity_l)
    Q_PROPERTY(double external_bag_capacity_l MEMBER external_bag_capacity_l)
    Q_PROPERTY(uint external_bag_enabled MEMBER external_bag_enabled)
    Q_PROPERTY(uint bag_fill_unknown MEMBER bag_fill_unknown)
public:
    ZUL_BAG_CFG() = default;
    // Being implicit, this conversion lets get_bag() return the plain field and have it wrapped on
    // the way out.
    ZUL_BAG_CFG(const ::ZUL_BAG_CFG &c) : ::ZUL_BAG_CFG(c) {}
    // The cast selects the controller record's own comparison. Comparing *this with o directly
    // would choose this operator again and recurse without end.
    bool operator==(const ZUL_BAG_CFG &o) const { return static_cast<const ::ZUL_BAG_CFG &>(*this) == o; }
    bool operator!=(const ZUL_BAG_CFG &o) const { return !(*this == o); }
};

// Serves as the entry type of the module_cfg list, where each value travels inside a QVariant. In
// BackEndLimitEnv::apply, avg_min and avg_max are the lower and upper test limit of a module.
struct MODULE_TEST_CFG : ::MODULE_TEST_CFG {
    Q_GADGET
    Q_PROPERTY(uint minst_ms MEMBER minst_ms)
    Q_PROPERTY(uint maxst_ms MEMBER maxst_ms)
    Q_PROPERTY(uint max_gathertm_ms MEMBER max_gathertm_ms)
    Q_PROPERTY(double stddev_thresh MEMBER stddev_thresh)
    Q_PROPERTY(double avg_min MEMBER avg_min)
    Q_PROPERTY(double avg_max MEMBER avg_max)
public:
    MODULE_TEST_CFG() = default;
    // Wraps one element of the controller's array for the list. The way back needs no function:
    // assigning a wrapper to an element copies the base part.
    MODULE_TEST_CFG(const ::MODULE_TEST_CFG &c) : ::MODULE_TEST_CFG(c) {}
    bool operator==(const MODULE_TEST_CFG &o) const { return static_cast<const ::MODULE_TEST_CFG &>(*this) == o; }
    bool operator!=(const MODULE_TEST_CFG &o) const { return !(*this == o); }
};

// A wrapper is needed even for one property, because QML cannot look into the plain controller
// record.
struct ZERO_SF6_CFG : ::ZERO_SF6_CFG {
    Q_GADGET
    Q_PROPERTY(uint flow_time_ms MEMBER flow_time_ms)
public:
    ZERO_SF6_CFG() = default;
    ZERO_SF6_CFG(const ::ZERO_SF6_CFG &c) : ::ZERO_SF6_CFG(c) {}
    bool operator==(const ZERO_SF6_CFG &o) const { return static_cast<const ::ZERO_SF6_CFG &>(*this) == o; }
    bool operator!=(const ZERO_SF6_CFG &o) const { return !(*this == o); }
};

// The nested records go through functions, since MEMBER would hand out the plain controller types,
// whose fields QML cannot see.
struct ZUL_STATE_CFG : ::ZUL_STATE_CFG {
    // Types from this namespace are written in full in the properties, because moc keeps the type
    // name as text. The name has to match the one registered at the end of the file, and the short
    // form is also the name of a controller record.
    Q_GADGET
    Q_PROPERTY(QML_CFG::ZUL_BAG_CFG bag READ get_bag WRITE set_bag)
    Q_PROPERTY(double rs_min_vessel_psig MEMBER rs_min_vessel_psig)
    Q_PROPERTY(uint sol_close_time_ms MEMBER sol_close_time_ms)
    Q_PROPERTY(uint sol_open_time_ms MEMBER sol_open_time_ms)
    Q_PROPERTY(uint pump_turnoff_time_ms MEMBER pump_turnoff_time_ms)
    Q_PROPERTY(uint reset_on_stable MEMBER reset_on_stable)
    Q_PROPERTY(uint vessel_test_flow_time_ms MEMBER vessel_test_flow_time_ms)
    Q_PROPERTY(double vessel_not_connected_drop_thresh MEMBER vessel_not_connected_drop_thresh)
    Q_PROPERTY(double vessel_not_connected_start_thresh MEMBER vessel_not_connected_start_thresh)
    Q_PROPERTY(double vessel_connected_reset_thresh MEMBER vessel_connected_reset_thresh)
    Q_PROPERTY(uint eh_min_runtime_ms MEMBER eh_min_runtime_ms)
    Q_PROPERTY(uint eh_timeout_ms MEMBER eh_timeout_ms)
    Q_PROPERTY(double eh_pressure_thresh MEMBER eh_pressure_thresh)
    Q_PROPERTY(uint eh_settle_tm MEMBER eh_settle_tm)
    Q_PROPERTY(double eh_leak_thresh MEMBER eh_leak_thresh)
    Q_PROPERTY(uint eb_timeout_ms MEMBER eb_timeout_ms)
    Q_PROPERTY(double eb_pressure_thresh MEMBER eb_pressure_thresh)
    Q_PROPERTY(uint eb_min_runtime_ms MEMBER eb_min_runtime_ms)
    Q_PROPERTY(uint pb_timeout_ms MEMBER pb_timeout_ms)
    Q_PROPERTY(double pb_pressure_thresh MEMBER pb_pressure_thresh)
    Q_PROPERTY(uint pb_min_runtime_ms MEMBER pb_min_runtime_ms)
    Q_PROPERTY(double pb_pressure_max MEMBER pb_pressure_max)
    Q_PROPERTY(double pb_pressure_max_fudge MEMBER pb_pressure_max_fudge)
    Q_PROPERTY(uint pressure_equalize_time_ms MEMBER pressure_equalize_time_ms)
    Q_PROPERTY(double press_std_dev MEMBER press_std_dev)
    Q_PROPERTY(uint lc_pump_runtime MEMBER lc_pump_runtime)
    Q_PROPERTY(uint lc_pressure_settle_tm MEMBER lc_pressure_settle_tm)
    Q_PROPERTY(double lc_pressure_thresh MEMBER lc_pressure_thresh)
    Q_PROPERTY(double lc_min_pressure_thresh MEMBER lc_min_pressure_thresh)
    Q_PROPERTY(double ds_hum_reading MEMBER ds_hum_reading)
    Q_PROPERTY(double ds_sf6_reading MEMBER ds_sf6_reading)
    Q_PROPERTY(uint ds_min_runtime MEMBER ds_min_runtime)
    Q_PROPERTY(uint ds_max_runtime MEMBER ds_max_runtime)
    Q_PROPERTY(uint heat_bt_tm MEMBER heat_bt_tm)
    Q_PROPERTY(uint heat_dt_tm MEMBER heat_dt_tm)
    Q_PROPERTY(uint heat_bft_tm MEMBER heat_bft_tm)
    Q_PROPERTY(uint heat_first_test_day MEMBER heat_first_test_day)
    Q_PROPERTY(uint last_test_heat_tm MEMBER last_test_heat_tm)
    Q_PROPERTY(uint heat_idle_tm MEMBER heat_idle_tm)
    Q_PROPERTY(uint cool_idle_tm MEMBER cool_idle_tm)
    Q_PROPERTY(uint module_vessel_dc_counts MEMBER module_vessel_dc_counts)
    Q_PROPERTY(uint pump_max_run_time_s MEMBER pump_max_run_time_s)
    Q_PROPERTY(double vpress_max MEMBER vpress_max)
    Q_PROPERTY(QVariantList module_cfg READ get_module_cfg WRITE set_module_cfg)
    Q_PROPERTY(QML_CFG::ZERO_SF6_CFG zsf6_cfg READ get_zsf6_cfg WRITE set_zsf6_cfg)
public:
    ZUL_STATE_CFG() = default;
    ZUL_STATE_CFG(const ::ZUL_STATE_CFG &c) : ::ZUL_STATE_CFG(c) {}
    // The wrapper adds no fields, so the controller's comparison decides alone what counts as
    // equal.
    bool operator==(const ZUL_STATE_CFG &o) const { return static_cast<const ::ZUL_STATE_CFG &>(*this) == o; }
    bool operator!=(const ZUL_STATE_CFG &o) const { return !(*this == o); }

    // Returns a copy: changing a field of the result leaves this record alone until the whole
    // value goes back through set_bag().
    QML_CFG::ZUL_BAG_CFG get_bag() const { return bag; }
    // Copies the base part into the plain field; all fields are replaced together, so start from
    // get_bag() to change just one.
    void set_bag(const QML_CFG::ZUL_BAG_CFG &b) { bag = b; }
    QML_CFG::ZERO_SF6_CFG get_zsf6_cfg() const { return zsf6_cfg; }
    void set_zsf6_cfg(const QML_CFG::ZERO_SF6_CFG &z) { zsf6_cfg = z; }
    // List position is the module type: entry i comes from module_cfg[i], so the order must be
    // kept when the list is written back.
    QVariantList get_module_cfg() const;
    // Entries that are not MODULE_TEST_CFG values, and entries past the sixth, are ignored.
    void set_module_cfg(const QVariantList &l);
};

}  // namespace QML_CFG

// The main screen's texts.
struct ms_data_t {
    Q_GADGET
    Q_PROPERTY(QString bag_perc MEMBER bag_perc)
    Q_PROPERTY(QString vessel_press MEMBER vessel_press)
    Q_PROPERTY(QString vessel_press_psi MEMBER vessel_press_psi)
    Q_PROPERTY(QString error MEMBER error)
    Q_PROPERTY(QString link_error MEMBER link_error)
    Q_PROPERTY(QString playBtn MEMBER playBtn)
    Q_PROPERTY(QString sampleRunTime MEMBER sampleRunTime)
    Q_PROPERTY(bool apb MEMBER apb)
    Q_PROPERTY(bool changeme MEMBER changeme)
public:
    QString bag_perc = QStringLiteral("0");
    // The pressures start as text that can be shown, so a screen bound before the first update is
    // not blank.
    QString vessel_press = QStringLiteral("1.0");
    QString vessel_press_psi = QStringLiteral("1.0");
    QString error;
    QString link_error;  // "" while the controller's status records arrive
    QString playBtn;
    QString sampleRunTime;
    bool apb = false;
    bool changeme = false;
    // Errors waiting to be shown, oldest first (not a property).
    std::deque<_tav_err_t> errors;
};

// One module tile.
struct module_data_t {
    // QML works on a copy of a tile. Setting a property there, such as selected, does not reach
    // the C++ record unless the value is passed back.
    Q_GADGET
    Q_PROPERTY(QString reading MEMBER reading)
    Q_PROPERTY(int chan MEMBER chan)
    Q_PROPERTY(double progress MEMBER progress)
    Q_PROPERTY(QString runstate MEMBER runstate)
    Q_PROPERTY(QString test_rsn MEMBER test_rsn)
    Q_PROPERTY(QString sens_err MEMBER sens_err)
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(QString units MEMBER units)
    Q_PROPERTY(bool is_visible MEMBER is_visible)
    Q_PROPERTY(QString testMin MEMBER testMin)
    Q_PROPERTY(QString testMax MEMBER testMax)
    Q_PROPERTY(QString sn MEMBER sn)
    Q_PROPERTY(QString version MEMBER version)
    Q_PROPERTY(QString calDate MEMBER calDate)
    Q_PROPERTY(QString calDueDate MEMBER calDueDate)
    Q_PROPERTY(QString slot MEMBER slot)
    Q_PROPERTY(bool selected MEMBER selected)
public:
    QString reading;
    int chan = 0;
    double progress = 0;
    QString runstate;
    QString test_rsn;
    QString sens_err;
    QString type;
    QString units;
    // A new tile is shown unless something hides it.
    bool is_visible = true;
    // Limits are held as text here. Convert them before comparing, since as text "9" sorts after
    // "10".
    QString testMin;
    QString testMax;
    QString sn;
    QString version;
    QString calDate;
    QString calDueDate;
    QString slot;
    bool selected = false;  // chosen for the next sample run
    // It has no Q_PROPERTY, so QML cannot read it; the screens get the type text instead.
    int module_type = 0;  // module_t; orders the rows
};

// Date and time parts are text like the rest, so they start empty rather than 0 and must be parsed
// and range-checked by whoever uses them: month would hold "13" as readily as "12".
struct system_settings_t {
    Q_GADGET
    Q_PROPERTY(QString year MEMBER year)
    Q_PROPERTY(QString month MEMBER month)
    Q_PROPERTY(QString day MEMBER day)
    Q_PROPERTY(QString hour MEMBER hour)
    Q_PROPERTY(QString minute MEMBER minute)
    Q_PROPERTY(QString ampm MEMBER ampm)
    Q_PROPERTY(QString ip MEMBER ip)
    Q_PROPERTY(QString version MEMBER version)
    Q_PROPERTY(QString sn MEMBER sn)
    Q_PROPERTY(QString bag_capacity MEMBER bag_capacity)
public:
    QString year, month, day, hour, minute, ampm, ip, version, sn, bag_capacity;
};

// The auto pump-back line of the results screen.
struct apb_data_t {
    // Both texts start empty, which a screen has to be able to show before a pump-back has
    // reported anything.
    Q_GADGET
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(QString state MEMBER state)
public:
    QString status;
    QString state;
};

// Registration lets these types travel in a QVariant, as get_module_cfg() and set_module_cfg()
// need. The macro specialises a Qt template, so it has to stand outside the namespace, after the
// complete type, with the full name.
Q_DECLARE_METATYPE(QML_CFG::ZUL_BAG_CFG)
Q_DECLARE_METATYPE(QML_CFG::MODULE_TEST_CFG)
Q_DECLARE_METATYPE(QML_CFG::ZERO_SF6_CFG)
Q_DECLARE_METATYPE(QML_CFG::ZUL_STATE_CFG)
Q_DECLARE_METATYPE(ms_data_t)
Q_DECLARE_METATYPE(module_data_t)
Q_DECLARE_METATYPE(system_settings_t)
Q_DECLARE_METATYPE(apb_data_t)
