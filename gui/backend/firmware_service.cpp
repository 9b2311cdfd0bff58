/*
 * Hands the caller sole ownership of a default-built board update service.
 */
#include "firmware_service.h"

std::unique_ptr<UpdateService> make_board_update_service()
{
    return std::make_unique<FirmwareUpdateService>();
}
