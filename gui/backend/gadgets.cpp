/*
 * Converts the per-module test settings between the controller's array and a QML list, entry by
 * entry.
 */
#include "gadgets.h"

namespace QML_CFG {

QVariantList ZUL_STATE_CFG::get_module_cfg() const
{
    QVariantList l;
    for (const auto &m : module_cfg)
        l.append(QVariant::fromValue(MODULE_TEST_CFG(m)));
    return l;
}

void ZUL_STATE_CFG::set_module_cfg(const QVariantList &l)
{
    // A shorter list is fine: two entries replace types 0 and 1 and leave the rest.
    for (int i = 0; i < l.size() && i < int(ZUL_NUM_MODULE_TYPES); ++i) {
        if (l[i].canConvert<MODULE_TEST_CFG>())
            module_cfg[i] = l[i].value<MODULE_TEST_CFG>();
    }
}

}  // namespace QML_CFG
