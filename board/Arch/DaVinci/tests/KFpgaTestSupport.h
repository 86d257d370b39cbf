#pragma once
// The FPGA command sets' tests run on the real control-port driver core and
// the board simulator's FPGA core as the port's far end: every burst is
// recorded as it was sent, the FPGA reads it by the command catalogue, and a
// test ends without protocol errors. A framer stand-in on the framer bus
// keeps paged registers per framer address.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "board/Arch/DaVinci/KMcaspBridge.h"
#include "board/Arch/DaVinci/tests/KSocDeviceNodes.h"
#include "platform/obxsim/KObxFpgaCore.h"

namespace board::test {

using Bytes = std::vector<uint8_t>;

// Paged framer registers: [69 f 00 p] selects page p, [69 f 1o v] writes
// offset o of it, [E1 f 1o 00 00] starts a read that [89 CC] fetches.
class KFramerBus : public obxsim::KObxFpgaDevice {
public:
    uint8_t Answer(const std::vector<uint8_t>& command, size_t at) override {
        return command[0] == 0x89 && at == 1 ? fetched : 0xFF;
    }
    void Complete(const std::vector<uint8_t>& command) override {
        if (command[0] == 0x89 || command[0] == 0x09)
            return;
        const uint8_t framer = command[1], reg = command[2];
        if (command[0] == 0x69 && reg == 0x00)
            pages[framer] = command[3];
        else if (command[0] == 0x69)
            registers[framer][pages[framer] << 4 | (reg & 0x0F)] = command[3];
        else if (command[0] == 0xE1)
            fetched = registers[framer][pages[framer] << 4 | (reg & 0x0F)];
    }
    std::map<uint8_t, uint8_t> pages;
    std::map<uint8_t, std::map<int, uint8_t>> registers;
    uint8_t fetched = 0xFF;
};

// The device nodes, recording the control-port bursts and failing them on
// request.
class KRecordingSocNodes : public KSocDeviceNodes {
public:
    long Ioctl(int descriptor, unsigned long request, void* record) override {
        if (request == KMCASP_BURST_RW) {
            const auto* burst = static_cast<KMcaspBurstRecord*>(record);
            bursts.emplace_back(burst->sendData, burst->sendData + burst->length);
            if (failBursts)
                return -EIO;
        }
        return KSocDeviceNodes::Ioctl(descriptor, request, record);
    }
    std::vector<Bytes> bursts;
    bool failBursts = false;
};

class KFpgaTest : public KBoardTest {
protected:
    KFpgaTest() : modules(rozozi::test::KTestEnvironment::Get().ModuleRoot(), &TestClock()) {
        soc::KSoc::Get().Reset();
        fpga.Wire(soc::KSoc::Get());
        fpga.Attach(obxsim::KObxBus::FramerBus, &framers);
        nodes.fpga = &fpga;
        KMcaspBridge::bridge = KMcaspBridge::NotOpened;
        logStart = LogStartAfterHeldLines();
    }
    ~KFpgaTest() override {
        EXPECT_EQ(fpga.ProtocolErrors(), std::vector<std::string>{});
        KMcaspBridge::Close();
        KMcaspBridge::bridge = KMcaspBridge::NotOpened;
        KLogger::ReleaseOverwrittenOption(klsRIViZ);
    }
    // The FPGA layer's lines since the test began (the label's padding
    // removed, the board prefix kept off).
    std::vector<std::string> FpgaLines() const {
        std::vector<std::string> texts;
        FlushLog();
        for (const KBoardLine& line : NewLines()) {
            const std::string text = line.text.substr(line.text.find_first_not_of(' '));
            if (text.rfind("|D0| ", 0) == 0)
                texts.push_back(text.substr(5));
        }
        return texts;
    }
    static void TraceCommands() { KLogger::OverwriteOption(klsRIViZ, klRivizDebug); }

    KSocModuleSystem modules;
    KRecordingSocNodes nodes;
    obxsim::KObxFpgaCore fpga;
    KFramerBus framers;
};

}  // namespace board::test
