// The two hooks the line-chip API needs of the board: every MPI command to
// a Vp880, Vp890 or high-impedance FXO chip goes out through the FPGA
// command set of the chip's group, and the API's waits are the module's
// sleeps.

#include "VpApi.h"
#include "board/Arch/DaVinci/FpgaVoicePathCommandSet.h"
#include "board/Common/ModuleSystem/KModuleSystem.h"
#include "board/Core/VoicePathManager.h"

void BoardMpiCommand(uint8_t deviceId, uint8_t channels, uint8_t command, uint8_t length,
                     uint8_t* data) {
    const VoicePathMap& map = VoicePathManager::map;
    uint32_t first = map.Fxs.DeviceCount;
    if (deviceId < first) {
        FpgaFxsCommandSet::Ref().MpiCommand(deviceId, channels, command, length, data);
        return;
    }
    first += map.Fxo.DeviceCount;
    if (deviceId < first) {
        FpgaFxoCommandSet::Ref().MpiCommand(deviceId, channels, command, length, data);
        return;
    }
    // The DAA chips speak the register protocol, never MPI.
    first += map.Daa.DeviceCount;
    if (deviceId < first)
        return;
    if (deviceId < first + map.FxoHi.DeviceCount)
        FpgaFxoHiCommandSet::Ref().MpiCommand(deviceId, channels, command, length, data);
}

void BoardSysWait(uint16_t eighthsOfMs) {
    board::KModuleSystem::Current().Sleep(eighthsOfMs / 8u);
}
