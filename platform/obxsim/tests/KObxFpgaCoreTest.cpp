// The simulated FPGA's reading of the command stream: the catalogue's
// command lengths, the answers two byte times later, the switch memory and
// register space, and the protocol errors it records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/obxsim/KObxFpgaCore.h"

namespace {

using Bytes = std::vector<uint8_t>;
using obxsim::KObxBus;
using obxsim::KObxFpgaCore;

// Records every command it is handed and answers each placeholder with the
// position it stands at.
class KRecordingDevice : public obxsim::KObxFpgaDevice {
public:
    uint8_t Answer(const Bytes& command, size_t at) override {
        return command[at] == 0xCC ? uint8_t(0x40 + at) : 0xFF;
    }
    void Complete(const Bytes& command) override { commands.push_back(command); }
    std::vector<Bytes> commands;
};

class KObxFpgaCoreTest : public ::testing::Test {
protected:
    KObxFpgaCoreTest() {
        for (size_t bus = 0; bus < size_t(KObxBus::Count); ++bus)
            core.Attach(KObxBus(bus), &device);
    }
    // One burst as the port runs it: the bytes and the driver's two delay
    // bytes out, the reply taken two byte times late.
    Bytes Burst(const Bytes& bytes) {
        core.BeginBurst(uint32_t(bytes.size()));
        Bytes reply;
        for (size_t i = 0; i < bytes.size() + KObxFpgaCore::kReplyDelay; ++i) {
            const uint8_t answer = core.Receive(i < bytes.size() ? bytes[i] : 0x00);
            if (i >= KObxFpgaCore::kReplyDelay)
                reply.push_back(answer);
        }
        core.EndBurst();
        return reply;
    }

    KObxFpgaCore core;
    KRecordingDevice device;
};

TEST_F(KObxFpgaCoreTest, EveryCatalogueCommandIsReadWholeAndHandedToItsBus) {
    const std::vector<Bytes> commands = {
        {0x28, 0x81, 0x01},
        {0xA8, 0x05, 0xCC},
        {0x49, 0x0E, 0xC0, 0x00, 0x00},
        {0x69, 0x12, 0x15, 0x33},
        {0xE1, 0x12, 0x15, 0x00, 0x00},
        {0x89, 0xCC},
        {0xC1, 0x0C, 0x00, 0x00, 0x89, 0xCC, 0x00, 0x00},
        {0x09, 0x09},
        {0x2A, 0x85, 0xBE, 0xCC},
        {0x2A, 0x05, 0xEF},
        {0x8A, 0x00, 0x0A, 0x00, 0xCC},
        {0x6B, 0x03, 0x01, 0xBF},
        {0xEB, 0x03, 0x01, 0xCC},
        {0xFB, 0x00, 0x02, 0x03, 0xCC, 0xCC, 0xCC},
        {0x7B, 0x10, 0x02, 0x02, 0x41, 0x54},
        {0x2C, 0x0C, 0x55},
        {0xA4, 0x0C, 0x00},
        {0x8C, 0xCC},
        {0x0D, 0x20},
        {0x0E, 0x11},
        {0x1E, 0x03, 0x20, 0x66, 0x66},
        {0x9E, 0x03, 0xCC, 0xCC, 0xCC},
        {0x8E, 0xCC},
        {0xDF, 0x12, 0x02, 0xCC, 0xCC},
        {0xDF, 0x10, 0x02, 0xCC, 0xCC},
        {0x5F, 0x20, 0x03, 0x01, 0x02, 0x03},
        {0x98, 0x04, 0xCC, 0xCC, 0xCC, 0xCC},
        {0x9A, 0x04, 0xCC, 0xCC, 0xCC, 0xCC},
    };
    Bytes stream;
    for (const Bytes& command : commands) {
        stream.insert(stream.end(), command.begin(), command.end());
        // Idle bytes between commands, as the analog chips need them.
        stream.insert(stream.end(), 10, 0x00);
    }
    const Bytes reply = Burst(stream);
    EXPECT_EQ(core.ProtocolErrors(), std::vector<std::string>{});
    EXPECT_EQ(device.commands, commands);
    EXPECT_EQ(core.Commands(), commands.size());
    // Each placeholder answered at its own position.
    for (size_t at = 0; at < stream.size(); ++at) {
        if (stream[at] == 0xCC) {
            EXPECT_GE(reply[at], 0x41) << at;
        }
    }
    EXPECT_EQ(reply[2], 0xFF) << "the first command's bytes are no placeholders";
}

TEST_F(KObxFpgaCoreTest, WordCommandsKeepTheSwitchMemoryAndTheRegisterSpace) {
    Burst({0x7D, 0x02, 0x7A, 0x02, 0x23, 0x01, 0x7D, 0x80, 0x56, 0x02, 0x12, 0x34});
    EXPECT_EQ(core.Switch(0x27A), (KObxFpgaCore::KSwitchEntry{2, 0x301, true}));
    EXPECT_FALSE(core.Switch(0x056).written) << "bit 7 addresses the register space";
    EXPECT_EQ(core.Register(0x056), 0x1234);
    const Bytes reply =
        Burst({0xFD, 0x80, 0x56, 0x02, 0xCC, 0xCC, 0xFD, 0x8F, 0xFF, 0x02, 0xCC, 0xCC});
    EXPECT_EQ(reply[4], 0x12);
    EXPECT_EQ(reply[5], 0x34);
    core.SetRegister(0xFFF, 0xA55A);
    EXPECT_EQ(Burst({0xFD, 0x8F, 0xFF, 0x02, 0xCC, 0xCC}),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xA5, 0x5A}));
    Burst({0x4D, 0x00, 0xEF, 0x4D, 0x80, 0xF2});
    EXPECT_EQ(core.Settings(),
              (std::vector<std::pair<uint8_t, uint8_t>>{{0x00, 0xEF}, {0x80, 0xF2}}));
    EXPECT_EQ(Burst({0xA9, 0x00, 0xCC}), (Bytes{0xFF, 0xFF, 0x00}));
    core.SetCollisionAnswer(0x5A);
    EXPECT_EQ(Burst({0xA9, 0x00, 0xCC}), (Bytes{0xFF, 0xFF, 0x5A}));
    EXPECT_EQ(core.ProtocolErrors(), std::vector<std::string>{});
    EXPECT_TRUE(device.commands.empty()) << "the FPGA serves these itself";
}

TEST_F(KObxFpgaCoreTest, ProtocolFaultsAreRecorded) {
    struct Case {
        Bytes stream;
        std::string error;
    };
    const Case cases[] = {
        {{0x7D, 0x80, 0x56, 0x02}, "stream ends inside command 7D805602"},
        {{0xFB, 0x00, 0x02, 0x05, 0xCC}, "stream ends inside command FB000205CC"},
        {{0x33}, "unknown command byte 33"},
        {{0x00, 0xCC}, "unknown command byte CC"},
        {{0x7D, 0x80, 0x56, 0x03, 0x12, 0x34}, "malformed word command 7D8056031234"},
        {{0xFD, 0x00, 0x56, 0x02, 0xCC, 0xCC}, "malformed word command FD005602CCCC"},
        {{0x2C, 0x0C, 0x55, 0x00, 0x00, 0x8C, 0xCC}, "2C0C55 is followed by 2 idle bytes, not 10"},
        {{0xA4, 0x0C, 0x00}, "A40C00 is followed by 0 idle bytes, not 10"},
    };
    for (const Case& c : cases) {
        core.Reset();
        Burst(c.stream);
        EXPECT_EQ(core.ProtocolErrors(), std::vector<std::string>{c.error});
    }
    core.Reset();
    core.Attach(KObxBus::Gsm, nullptr);
    Burst({0x6B, 0x03, 0x01, 0xBF});
    EXPECT_EQ(core.ProtocolErrors(),
              std::vector<std::string>{"command 6B0301BF for the GSM units, which has no device"});
    // The driver's delay bytes behind a burst are no commands: a cut
    // command is not completed by them.
    core.Reset();
    Burst({0x7D, 0x02, 0x7A, 0x02});
    EXPECT_FALSE(core.Switch(0x27A).written);
}

TEST_F(KObxFpgaCoreTest, AStreamWithoutBurstsIsReadAsItComes) {
    const Bytes stream = {0x7D, 0x01, 0x10, 0x02, 0x00, 0x20, 0x00, 0x00};
    for (uint8_t byte : stream)
        core.Receive(byte);
    EXPECT_EQ(core.Switch(0x110), (KObxFpgaCore::KSwitchEntry{0, 0x020, true}));
    EXPECT_EQ(core.ProtocolErrors(), std::vector<std::string>{});
}

}  // namespace
