#pragma once
// The confirm data; the log models and the test-limit presets come from gui/models.
#include <QObject>
#include <QString>
#include <QVariantList>

#include <cstdint>

#include <nlohmann/json.hpp>

#include "confirm_screen.h"
#include "file_models.h"
#include "test_limits.h"
#include "ui_link.h"

class BackEnd;
