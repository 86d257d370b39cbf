#pragma once
// The FXO high-impedance board (model 5), for the LX4 and the LX9 FPGA.

#include "board/Arch/DaVinci/HardwareFixedModel.h"

class HardwareBaseFxoHiLx4 : public HardwareFixedModel {
public:
    HardwareBaseFxoHiLx4() : HardwareFixedModel(5, 1) {}

    rozozi::kstring FpgaFileName() override { return "obx_fxohi24_lx4.bin"; }
    int CpuChannelCount() override;
    // The CPU channels and the lines to the DSP, then the line modules on.
    void ConfigureFpga() override;
};

class HardwareBaseFxoHiLx9 : public HardwareBaseFxoHiLx4 {
public:
    rozozi::kstring FpgaFileName() override { return "obx_fxohi24_lx9.bin"; }
};
