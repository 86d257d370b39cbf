#pragma once
// The plain PCI E1 board (device type 0): one to eight E1 links, as many as
// its identification data names, 30 channels each.

#include <cstdint>

#include "VX9/Devices/KBoardIdentification.h"
#include "VX9/E1/KE1Device.h"
#include "VX9/Links/KE1Config.h"

class KnE1Device : public KE1Device {
public:
    KnE1Device() = default;

    void SetBridge(KBridge* port) override;
    void InitializeCallbacks() override;
    const char* GetDeviceFileName() const override { return "q2e1600.dat"; }
    const char* GetDspBFileName() const override { return "q2e1600b.qfw"; }

protected:
    // The E1 links that the board's identification data names.
    uint32_t ReadLinkCount(KBridge& port);
    // The board's identification data as its bridge reads it.
    KBoardIdentification ReadIdentification(KBridge& port);
    // Appends links up to the count; a board gets its links once.
    void CreateLinks(uint32_t count);

private:
    KE1Config e1Config;
};
