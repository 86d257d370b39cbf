#pragma once
// The whole simulated board below the board program: the DSP fixture with
// the loaded FPGA's devices (GSM and modem control), the FPGA's
// configuration pins, and the images in the module root where the board
// program looks for them. The FPGA reports no protocol error and the GSM
// model no fault by the end of a test.

#include <string>
#include <vector>

#include "board/Arch/DaVinci/KMcaspBridge.h"
#include "board/Arch/DaVinci/tests/KDspTestSupport.h"
#include "platform/obxsim/KObxControl.h"
#include "platform/obxsim/KObxFpga.h"
#include "platform/obxsim/KObxFpgaCore.h"
#include "platform/obxsim/KObxGsm.h"

namespace board::test {

class KObxBoardTest : public KDspTest {
protected:
    KObxBoardTest() {
        // The model answers the DSP boot.
        KDspBoardModel::Install(nullptr);
        modules.imagesBelowRoot = true;
        fpga.Wire(chip);
        pins.Wire(chip);
        gsm.Attach(fpga);
        control.Attach(fpga);
        nodes.fpga = &fpga;
        KMcaspBridge::bridge = KMcaspBridge::NotOpened;
    }
    ~KObxBoardTest() override {
        StopDsp();
        KMcaspBridge::Close();
        KMcaspBridge::bridge = KMcaspBridge::NotOpened;
        nodes.fpga = nullptr;
        EXPECT_EQ(fpga.ProtocolErrors(), std::vector<std::string>{});
        EXPECT_EQ(gsm.faults, std::vector<std::string>{});
    }
    // A placeholder bitstream that makes the FPGA play the personality.
    static std::string Bitstream(const std::string& personality) {
        const std::string body(3000, '\x5A');
        return obxsim::KObxFpga::Tag(personality, body.size()) + body;
    }

    obxsim::KObxFpgaCore fpga;
    obxsim::KObxFpga pins;
    obxsim::KObxGsm gsm;
    obxsim::KObxControl control;
};

}  // namespace board::test
