// The back end's firmware update on the board: the stick, the update request, the
// hand-over and the progress, all through firmwareUpdate_t.
#pragma once

#include "firmware_update.h"
#include "seams.h"

class FirmwareUpdateService : public UpdateService {
public:
    FirmwareUpdateService() = default;
    explicit FirmwareUpdateService(firmwareUpdate_t::seams s) : m_update(std::move(s)) {}

    bool device_connected() override { return m_update.device_connected(); }
    bool detect_firmware() override { return m_update.detect_firmware(); }
    bool hand_over() override { return m_update.start_firmware_update(); }
    bool start_progress() override { return m_update.start_firmware_progress(); }
    QVariantList progress() override { return m_update.get_firmware_progress(); }

    firmwareUpdate_t &update() { return m_update; }

private:
    firmwareUpdate_t m_update;
};
