#pragma once
// Where the library's device manager takes its devices from: the boards in
// the bridges' init records, named by the serial of their identification
// data, made by the device creator, and the software SIP device. Once the
// devices exist it checks the CT-bus layout and starts the link monitor.
// Every configured module is a device, whether or not it is connected.

#include "VX9/Devices/KDeviceManagerSeams.h"

class KDeviceManagerSource : public KDeviceSource {
public:
    unsigned BoardCount(KBridge& bridge) override;
    // Throws KBaseException without the identification data library.
    uint32_t PrepareBoard(KBridge& bridge, unsigned board) override;
    std::unique_ptr<KDevice> CreateBoard(KBridge& bridge, unsigned board) override;
    void MarkUsed(KBridge& bridge, unsigned board) override;
    // The configured modules' devices, made once per start.
    void LoadModules() override;
    std::unique_ptr<KDevice> CreateModule(uint32_t serial) override;
    std::unique_ptr<KDevice> CreateSipDevice(uint32_t serial) override;
    // The CT-bus clock layout of all boards, when the process has a CT-bus
    // configuration.
    void CheckDevices() override;
    // Arms the link monitor's counter polling of every device's links.
    // The link monitor and the FXS ring scheduler, once every device is in.
    void StartServices(KDeviceManager& manager) override;
    void StopServices() override;
    // Rebuilds the running SS7 stack from ss7.yaml, when there is one.
    void ReloadSS7() override;
};
