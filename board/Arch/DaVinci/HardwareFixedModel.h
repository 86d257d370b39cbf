#pragma once
// What the three fixed boards (FXS, FXO-HI, GSM) share: one channel type,
// no module slots, no channel map to rebuild and no echo canceller of their
// own; the type and group arguments do not matter.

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

private:
    const int type;
};
