#pragma once
// The FXS board (model 3), for the LX4 and the LX9 FPGA: its lines' echo
// canceller timeslots come from the FXS canceller, when there is one.

#include "board/Arch/DaVinci/HardwareFixedModel.h"

class HardwareBaseFxsLx4 : public HardwareFixedModel {
public:
    HardwareBaseFxsLx4() : HardwareFixedModel(3, 2) {}

    rozozi::kstring FpgaFileName() override { return "obx_fxs24_lx4.bin"; }
    int VecSChanToTS(int type, int group, int channel) override;
    int VecRChanToTS(int type, int group, int channel) override;
    int CpuChannelCount() override;
    // The analog vendor to the FPGA, the CPU channels to the DSP and the
    // lines to the DSP, through the FXS canceller when it works.
    void ConfigureFpga() override;
};

class HardwareBaseFxsLx9 : public HardwareBaseFxsLx4 {
public:
    rozozi::kstring FpgaFileName() override { return "obx_fxs24_lx9.bin"; }
};
