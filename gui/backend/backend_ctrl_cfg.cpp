// The controller's configuration (ctrl_cfg.json) as the back end edits it: the state, the bag and the test limits.
#include "backend.h"

#include <QDebug>

#include <cmath>
#include <cstring>

#include "backend_internal.h"
#include "tav_cfg.h"
#include "water_vapour.h"
#include "zul_ctrl_cfg.h"

namespace {

// Copies every member that edited changes against base into target.
void merge_state_cfg(::ZUL_STATE_CFG &target, const ::ZUL_STATE_CFG &base, const ::ZUL_STATE_CFG &edited)
{
    auto *t = reinterpret_cast<unsigned char *>(&target);
    const auto *b = reinterpret_cast<const unsigned char *>(&base);
    const auto *e = reinterpret_cast<const unsigned char *>(&edited);
    for (size_t i = 0; i < state_cfg_field_count(); ++i) {
        const cfg_field_t &f = state_cfg_field(i);
        const size_t n = f.kind == CFG_FIELD_U32 ? sizeof(uint32_t) : sizeof(double);
        if (f.kind == CFG_FIELD_DOUBLE) {
            double x, y;
            std::memcpy(&x, b + f.offset, n);
            std::memcpy(&y, e + f.offset, n);
            if (x == y)
                continue;
        } else if (std::memcmp(b + f.offset, e + f.offset, n) == 0) {
            continue;
        }
        std::memcpy(t + f.offset, e + f.offset, n);
    }
}

bool state_cfg_finite(const ::ZUL_STATE_CFG &c)
{
    const auto *p = reinterpret_cast<const unsigned char *>(&c);
    for (size_t i = 0; i < state_cfg_field_count(); ++i) {
        const cfg_field_t &f = state_cfg_field(i);
        if (f.kind != CFG_FIELD_DOUBLE)
            continue;
        double x;
        std::memcpy(&x, p + f.offset, sizeof x);
        if (!std::isfinite(x))
            return false;
    }
    return true;
}

}  // namespace

using backend_internal::take_changed;

// ---------------------------------------------------------------- controller configuration

const ::MODULE_TEST_CFG &BackEnd::test_cfg_of(int type) const
{
    static const ::MODULE_TEST_CFG none{};
    return type >= 0 && type < int(ZUL_NUM_MODULE_TYPES) ? m_state_cfg.module_cfg[type] : none;
}

template <class Edit>
QString BackEnd::edit_state_cfg(Edit edit)
{
    // The controller owns the file and saves its own fields (bag fill, heat times,
    // console changes) at any time: start from what the file holds now.
    ZUL_CTRL_CFG file;
    if (TAV_CFG::read_cfg(ctrl_cfg_path.toStdString(), &file) != 0) {
        qDebug() << "Read cfg failed";
        return QStringLiteral("Read cfg failed");
    }
    edit(file.state_cfg);
    // A NaN or infinity would be stored as null and the controller could not read the file again.
    if (!state_cfg_finite(file.state_cfg)) {
        qDebug() << "Write cfg failed";
        return QStringLiteral("Write cfg failed");
    }
    if (TAV_CFG::write_cfg(ctrl_cfg_path.toStdString(), file, false) != 0) {
        qDebug() << "Write cfg failed";
        return QStringLiteral("Write cfg failed");
    }
    m_state_cfg = file.state_cfg;
    update_h2o_max();
    refresh_test_limit_cfg();
    emit stateCfgChanged();
    write_limit_cmd(UI_COMMON::STATE_CFG);
    return QString();
}

QString BackEnd::write_state_cfg(QML_CFG::ZUL_STATE_CFG new_cfg)
{
    // Only what the caller changed against the record it was given goes into the file.
    const ::ZUL_STATE_CFG base = m_state_cfg;
    return edit_state_cfg([&](::ZUL_STATE_CFG &s) { merge_state_cfg(s, base, new_cfg); });
}

QString BackEnd::write_bag_cfg(QML_CFG::ZUL_BAG_CFG new_cfg)
{
    const QString r = edit_state_cfg([&](::ZUL_STATE_CFG &s) {
        s.bag.external_bag_capacity_l = new_cfg.external_bag_capacity_l;
        s.bag.external_bag_enabled = new_cfg.external_bag_enabled;
    });
    if (r.isEmpty())
        emit bagCfgChanged();
    return r;
}

bool BackEnd::enable_ext_bag(bool enable)
{
    QML_CFG::ZUL_BAG_CFG bag = m_state_cfg.bag;
    bag.external_bag_enabled = enable ? 1u : 0u;
    write_bag_cfg(bag);
    return m_state_cfg.bag.external_bag_enabled != 0;
}

namespace {

// What the limits screen says of a refused entry: empty when the limit was taken.
QString limit_refused_text(const QString &refused)
{
    if (refused.isEmpty())
        return refused;
    return QStringLiteral("Limit not changed: the controller settings cannot be ")
           + (refused == QLatin1String("Read cfg failed") ? QStringLiteral("read") : QStringLiteral("written"));
}

}  // namespace

QString BackEnd::set_so2_max(double val)
{
    return limit_refused_text(edit_state_cfg([&](::ZUL_STATE_CFG &s) { s.module_cfg[MODULE_COMMON::SO2].avg_max = val; }));
}

QString BackEnd::set_sf6_min(double val)
{
    return limit_refused_text(edit_state_cfg([&](::ZUL_STATE_CFG &s) { s.module_cfg[MODULE_COMMON::SF6].avg_min = val; }));
}

QString BackEnd::set_h2o_max(double val)
{
    return limit_refused_text(edit_state_cfg([&](::ZUL_STATE_CFG &s) { s.module_cfg[MODULE_COMMON::H2O].avg_max = val; }));
}

QString BackEnd::set_o2_max(double val)
{
    return limit_refused_text(edit_state_cfg([&](::ZUL_STATE_CFG &s) { s.module_cfg[MODULE_COMMON::O2].avg_max = val; }));
}

void BackEnd::set_test_cfg(const test_preset_t &p)
{
    const QString r = edit_state_cfg([&](::ZUL_STATE_CFG &s) {
        s.module_cfg[MODULE_COMMON::SO2].avg_min = p.so2_min;
        s.module_cfg[MODULE_COMMON::SO2].avg_max = p.so2_max;
        s.module_cfg[MODULE_COMMON::SF6].avg_min = p.sf6_min;
        s.module_cfg[MODULE_COMMON::SF6].avg_max = p.sf6_max;
        s.module_cfg[MODULE_COMMON::H2O].avg_min = p.h2o_min;
        s.module_cfg[MODULE_COMMON::H2O].avg_max = p.h2o_max;
        s.module_cfg[MODULE_COMMON::O2].avg_min = p.o2_min;
        s.module_cfg[MODULE_COMMON::O2].avg_max = p.o2_max;
    });
    if (r == QLatin1String("Read cfg failed"))
        qDebug() << "Read cfg failed set test cfg";
    // Unit and carrier only with the limits they belong to: nothing changes when the file did not.
    if (!r.isEmpty())
        return;
    set_h2o_limit_unit(MODULE_COMMON_QML::H2OUnits(p.h2o_units));
    set_sf6_carrier(MODULE_COMMON_QML::sf6_carrier_t(p.sf6_carrier));
    update_h2o_max();
}

void BackEnd::save_last_loaded_preset(const std::string &name)
{
    if (cfg.last_loaded_preset == name)
        return;
    cfg.last_loaded_preset = name;
    if (!write_gui_cfg())
        qDebug() << "Failed to save the last loaded preset";
}

void BackEnd::update_h2o_max()
{
    const double limit = m_state_cfg.module_cfg[MODULE_COMMON::H2O].avg_max;
    double v;
    if (cfg.h2o_test_limit_units == MODULE_COMMON::PPMV) {
        v = FP2VR(limit, one_bar_pa) * 1e6;
    } else {
        const QString t = convertTemp(limit, get_temp_unit(), 1);
        v = t == QLatin1String("N/A") ? limit : t.toDouble();
    }
    // The limits screen shows the value in the unit just chosen.
    set_m_h2o_max(v);
}

void BackEnd::set_m_h2o_max(double v)
{
    if (take_changed(m_h2o_max, v))
        emit stateCfgChanged();
}

void BackEnd::refresh_test_limit_cfg()
{
    test_limit_cfg.clear();
    for (const auto &m : m_state_cfg.module_cfg)
        test_limit_cfg.append(QVariant::fromValue(QML_CFG::MODULE_TEST_CFG(m)));
    emit testLimitCfgChanged();
}
