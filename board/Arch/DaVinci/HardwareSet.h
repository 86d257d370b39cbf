#pragma once
// The hardware model of the module board the board application runs on:
// which FPGA bitstream and DSP image it loads, how many CPU channels it has,
// how each channel type's channels map to CPU channel numbers, TDM switch
// timeslots, module slot and line-device addresses and echo-canceller
// timeslots. One model per process, created on first use by
// CreateHardwareSet and read through KEmbeddedBoard::Hardware.
//
// Channel types are those of KRiviz::KChannelType: 0 E1/T1 trunk, 1 FXO,
// 2 FXS, 3 GSM. A CPU channel is the board-wide number 0 to
// CpuChannelCount() - 1 under which the DSP and the control protocol know a
// channel.

#include <cstdint>
#include <mutex>

#include "ROzozi/kstring.h"
#include "board/Arch/DaVinci/FpgaCore.h"

// Timeslot of an absent echo canceller.
constexpr int kNoVecTimeslot = 4095;

class HardwareSet {
public:
    explicit HardwareSet(int model) : model(model) {}
    virtual ~HardwareSet() = default;

    // Loads the FPGA bitstream, sets the FPGA up for the board and boots the
    // DSP; a failed load or boot is a fatal start-up error.
    virtual void Initialize();
    // Stops the DSP and releases the FPGA's hardware; Initialize on the
    // same model starts both again.
    virtual void Release();
    virtual rozozi::kstring FpgaFileName() = 0;
    virtual rozozi::kstring DspFileName() { return "obx_dsp.ldr"; }
    virtual int LineHasVec(int type, int index) = 0;
    virtual int TypeHasVec(int type) = 0;
    virtual int LinkHasVec(int link) = 0;
    // Rebuilds the channel groups for a KEmbeddedBoard::TType value.
    virtual void BuildChannelMap(int lineType) = 0;
    virtual int SlotAddrOfDev(int type, int device) = 0;
    virtual int SlotAddrOfVec(int type, int group) = 0;
    virtual int SubDeviceAddrOf(int type, int device) = 0;
    virtual int TdmChanToTS(int type, int group, int channel) = 0;
    virtual int VecSChanToTS(int type, int group, int channel) = 0;
    virtual int VecRChanToTS(int type, int group, int channel) = 0;
    // The FPGA set-up after the load, before the DSP boots.
    virtual void ConfigureFpga() {}
    virtual int CpuChannelCount() { return 0; }
    virtual int TdmCount(int) { return CpuChannelCount(); }
    virtual int LinkChannelCount(int) { return 0; }
    virtual int ChannelType(int channel) = 0;
    virtual int ChannelTypeOffset(int) { return 0; }
    // First CPU channel of trunk index (type 0, 30 or 24 channels a link
    // by KEmbeddedBoard::TType) or of the type.
    virtual int ChannelOffset(int type, int index);
    virtual int ChannelIndexInType(int channel);
    // Sets the trunk's module up again before its canceller's next boot
    // attempt; nothing on boards whose trunks need no preparation.
    virtual void PrepareTrunkModule(int) {}

    // The switch timeslot of a CPU channel, (channel XOR mask) + 768; the
    // channel count and so the mask (3 above 64 channels, 1 above 32, else
    // 0) are fixed at the first call.
    int CpuChanToTS(int channel);

    const int model;
    FpgaCore fpga{KGpioBasic::FpgaInit, KGpioBasic::FpgaDone};

private:
    std::once_flag cpuMaskOnce;
    int cpuMask = 0;
};

class EchoCancellerInterface;

// InitializeCanceller's device for a canceller without devices (FXS).
constexpr int kWholeCanceller = -1;
// Initialises the canceller (the whole one or one device) under the
// echo-canceller manager's mutex, on the boards whose set-up starts their
// cancellers (board types 3 and 1); nothing without a canceller.
void InitializeCanceller(EchoCancellerInterface* canceller, int device);

namespace KEmbeddedBoard {
// The model; null until CreateHardwareSet runs.
extern HardwareSet* Hardware;
// The created model's number (2 GSM, 3 FXS, 5 FXO-HI, 6 modular), 0 before.
extern int BoardModel;
// The trunks' line type, set by the framer manager: 1 E1 (30 channels a
// link), 2 T1, 3 the fourth framer mode (24 channels a link).
extern int TType;
}  // namespace KEmbeddedBoard

// Builds the model of the board the description names and stores it in
// KEmbeddedBoard::Hardware; an unknown board type is a fatal start-up
// error. A model built earlier stays valid for whoever still holds it.
void CreateHardwareSet();
// The model, created first when there is none yet.
HardwareSet& BoardHardware();
