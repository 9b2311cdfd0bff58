#pragma once
// Enumerations the screens use by name (registered as uncreatable holders).
#include <QObject>

#include "module_common.h"

namespace ZUL_ENUMS {
Q_NAMESPACE

enum Page {
    MainScreen = 0,
    ResultsScreen,
    ConfirmScreen,
    LogScreen,
    MetadataScreen,
    SystemSettingsScreen,
    ModuleSettingsScreen,
    TestLimitsScreen,
    LicenseScreen,
    AdvancedLoginScreen,
    ResetScreen,
    FirmwareUpdateScreen,
};
Q_ENUM_NS(Page)

enum ModuleSettingsEnum {
    SF6AvgCount = 0, SF6AvgBand, SF6TestMin, SF6TestMax, SF6StabilityThresh,
    SO2AvgCount, SO2AvgBand, SO2TestMin, SO2TestMax, SO2StabilityThresh,
    H2OAvgCount, H2OAvgBand, H2OTestMin, H2OTestMax, H2OStabilityThresh,
};
Q_ENUM_NS(ModuleSettingsEnum)

enum TempUnits { Celcius = 0, Farenheit = 1, Kelvin = 2, TempUnitsSize = 3 };
Q_ENUM_NS(TempUnits)

enum PressureUnits { PSI = 0, Bar = 1, KPascals = 2, MPascals = 3, PressUnitsSize = 4 };
Q_ENUM_NS(PressureUnits)

enum MixtureTypes { SF6_MIX = 0, SF6_CF4_MIX = 1, SF6_N2_MIX = 2, O2_N2_MIX = 3, MixtureTypesSize = 4 };
Q_ENUM_NS(MixtureTypes)

// What a value entry of the system settings screen edits.
enum SystemSettings { Year = 0, Month, Day, Hour, Minute, AMPM, EXTBAG_EN, EXTBAG_CAPL, BAG_OVERRIDE };
Q_ENUM_NS(SystemSettings)
}  // namespace ZUL_ENUMS

namespace UI_COMMON {
Q_NAMESPACE

// What an administrator edit tells the controller.
enum AdminCommands { STATE_CFG = 0, CF4_GAIN = 1, CF4_OFFSET = 2 };
Q_ENUM_NS(AdminCommands)
}  // namespace UI_COMMON

// The module enumerations of the shared records, as QML sees them under the name
// "MODULE_COMMON"; the values are those of the records.
namespace MODULE_COMMON_QML {
Q_NAMESPACE

enum module_t { DC = 0, H2O = 1, SF6 = 2, SO2 = 3, PSI = 4, O2 = 5 };
Q_ENUM_NS(module_t)
enum sf6_carrier_t { NONE = 0, CF4 = 1, N2 = 2 };
Q_ENUM_NS(sf6_carrier_t)
enum H2OUnits { DPATM = 0, DPVESS = 1, PPMV = 2 };
Q_ENUM_NS(H2OUnits)

static_assert(int(H2O) == int(MODULE_COMMON::H2O) && int(SF6) == int(MODULE_COMMON::SF6) &&
                  int(SO2) == int(MODULE_COMMON::SO2) && int(PSI) == int(MODULE_COMMON::PSI) &&
                  int(O2) == int(MODULE_COMMON::O2) && int(DC) == int(MODULE_COMMON::DC),
              "module types match the records");
static_assert(int(CF4) == int(MODULE_COMMON::CF4) && int(N2) == int(MODULE_COMMON::N2), "carriers match");
static_assert(int(DPATM) == int(MODULE_COMMON::DPATM) && int(DPVESS) == int(MODULE_COMMON::DPVESS) &&
                  int(PPMV) == int(MODULE_COMMON::PPMV),
              "H2O units match");
}  // namespace MODULE_COMMON_QML
