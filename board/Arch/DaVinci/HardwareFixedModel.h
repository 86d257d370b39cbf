#pragma once
// What the three fixed boards (FXS, FXO-HI, GSM) share: one channel type,
// no module slots, no channel map to rebuild and no echo canceller of their
// own; the type and group arguments do not matter.

#include <cstdint>

#include "board/Arch/DaVinci/HardwareSet.h"

class HardwareFixedModel : public HardwareSet {
public:
    HardwareFixedModel(int model, int channelType) : HardwareSet(model), type(channelType) {}

    int LineHasVec(int, int) override { return 0; }
    int TypeHasVec(int) override { return 0; }
    int LinkHasVec(int) override { return 0; }
    void BuildChannelMap(int) override {}
    int SlotAddrOfDev(int, int) override { return 0; }
    int SlotAddrOfVec(int, int) override { return 0; }
    int SubDeviceAddrOf(int, int device) override { return device & 0xFF; }
    int TdmChanToTS(int, int, int channel) override { return channel; }
    int VecSChanToTS(int, int, int) override { return kNoVecTimeslot; }
    int VecRChanToTS(int, int, int) override { return kNoVecTimeslot; }
    int ChannelType(int) override { return type; }

protected:
    // The TDM switch's range on every fixed board.
    static constexpr int kFixedTdmLimit = 240;
    // The FPGA's board setting [08 value], traced.
    static void SendModuleKind(uint8_t value);

private:
    const int type;
};
