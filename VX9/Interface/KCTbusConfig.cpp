#include "VX9/Interface/KCTbusConfig.h"

#include "VX9/Interface/KH100.h"
#include "VX9/Interface/KInstalled.h"
#include "VX9/KApiGlobals.h"
#include "VX9/Mixer/KMixerDevice.h"
#include "VX9/Neighbours/KApiDeviceManager.h"

KCTbusConfig& KCTbusConfig::Instance() {
    return KInstalled<KCTbusConfig>::GetOrInstall([] { return std::make_unique<KCTbusClockConfig>(); });
}

KCTbusConfig* KCTbusConfig::Find() {
    return KInstalled<KCTbusConfig>::Find();
}

void KCTbusConfig::Install(std::unique_ptr<KCTbusConfig> config) {
    KInstalled<KCTbusConfig>::Install(std::move(config));
}

const uint8_t KCTbusClockConfig::MasterSettings[SettingCount] = {1, 0, 2, 3, 0, 8, 0, 0,
                                                                 0, 0, 2, 2, 2, 2, 0};

KCTbusClockConfig::KCTbusClockConfig() {
    KH100::MasterDevId = -1;
    KH100::SecMasterDevId = -1;
    KH100::CtNetrefDevId = -1;
}

void KCTbusClockConfig::ConfigDevice(KMixerDevice* device, bool) {
    KH100* bus = device ? device->GetBoardH100() : nullptr;
    if (!bus)
        throw KDeviceException(device, "Trying to configure the H100 of a non H100 board");
    bus->SetFunction(kcfNotConnected);
    for (int n = 0; n < SettingCount; ++n) {
        const uint8_t setting[] = {SettingCommand, static_cast<uint8_t>(n), MasterSettings[n]};
        device->SendBoardCommand(kcgFirst, setting, sizeof setting);
    }
}

void KCTbusClockConfig::AddDevice(KMixerDevice* device, bool) {
    if (KH100* bus = device ? device->GetBoardH100() : nullptr)
        bus->SetFunction(kcfSlave);
}

void KCTbusClockConfig::CheckForAlternativeCTBusMaster() {
    if (!DeviceManager)
        return;
    for (unsigned n = 0; n < DeviceManager->GetDeviceCount(); ++n) {
        auto* board = dynamic_cast<KMixerDevice*>(DeviceManager->GetDevice(n));
        if (!board || (board->GetDeviceType() != 9 && board->GetDeviceType() != 8))
            continue;
        masterDevice = board->GetSerial();
        ConfigDevice(board, true);
        return;
    }
}
