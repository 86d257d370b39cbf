#pragma once
// The 16-modem GSM board (model 2): modems 0 to 7 and 8 to 15 sit on two
// PCM buses of the switch, and its FPGA reports INIT on a pin of its own.

#include "board/Arch/DaVinci/HardwareFixedModel.h"

class HardwareBaseGsm16 : public HardwareFixedModel {
public:
    HardwareBaseGsm16() : HardwareFixedModel(2, 3) {}

    void Initialize() override;
    rozozi::kstring FpgaFileName() override { return "obx_gsm16.bin"; }
    int SubDeviceAddrOf(int, int) override { return 0; }
    int TdmChanToTS(int type, int group, int channel) override;
    int CpuChannelCount() override;
    // The CPU channels and the modems to the DSP, the modem type to the
    // FPGA and the modems' unit registers.
    void ConfigureFpga() override;
};
