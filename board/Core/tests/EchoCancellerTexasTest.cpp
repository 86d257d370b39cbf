// The TI echo-canceller DSPs booted over the simulated board: the trunk
// slots' DSPs through the FPGA's mailbox, the CPU-side DSP over the GPIO SPI
// link, each speaking TI's AIS host boot and checking the image it is sent;
// the failures of the file, the synchronisation, the load and the control
// timeslots; the channel addresses of the CPU-side DSP's cancellers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/Arch/DaVinci/KGpioBridge.h"
#include "board/Arch/DaVinci/tests/KFpgaTestSupport.h"
#include "board/Core/EchoCancellers.h"
#include "board/Core/SystemInfo.h"
#include "platform/obxsim/KObxVecImages.h"
#include "platform/obxsim/KObxVecTexas.h"

namespace board::test {
namespace {

using obxsim::KVecImages;
using Fault = obxsim::KObxVecTexas::Fault;
using Words = std::vector<uint32_t>;

// Channels 0-59 two E1 links, FXO lines from 64, FXS lines from 68; each
// new preparation of a trunk module may mend the slot DSP.
class KTexasLayout : public KTestLayout {
public:
    void PrepareTrunkModule(int trunk) override {
        prepared.push_back(trunk);
        if (mend && prepared.size() == 1)
            mend->SetFault(Fault::None);
    }
    std::vector<int> prepared;
    obxsim::KObxVecTexas* mend = nullptr;
};

// The FPGA command sets keep the board model they were first made with:
// one layout for the whole process.
KTexasLayout& Layout() {
    static KTexasLayout layout;
    return layout;
}

class EchoCancellerTexasTest : public KFpgaTest {
protected:
    EchoCancellerTexasTest() : layout(Layout()) {
        layout.prepared.clear();
        layout.mend = nullptr;
        dsps.Attach(fpga);
        modules.imagesBelowRoot = true;
        saved = KEmbeddedBoard::Hardware;
        KEmbeddedBoard::Hardware = &layout;
        layout.cpuChannels = 60;
        SystemInfo::Ref().LinkCount = 2;
        WriteImage(KVecImages::TexasScript());
    }
    ~EchoCancellerTexasTest() override {
        KEmbeddedBoard::Hardware = saved;
        EXPECT_EQ(dsps.faults, std::vector<std::string>{});
    }
    void WriteImage(const Words& words) {
        const std::vector<uint8_t> bytes = KVecImages::Bytes(words);
        WriteFile(std::string(bytes.begin(), bytes.end()));
    }
    void WriteFile(const std::string& content) {
        rozozi::test::KTestEnvironment::WriteFile(modules.Root() + "/vec_texas.ais", content);
    }
    size_t Count(const std::string& text) const {
        const std::vector<std::string> texts = NewTexts();
        return size_t(std::count(texts.begin(), texts.end(), text));
    }
    // The start-up step's line: "ok" or "fail"; empty when not reported.
    std::vector<std::string> Steps(const std::string& name) const {
        std::vector<std::string> results;
        for (const std::string& text : NewTexts())
            if (text.rfind("* " + name + ".", 0) == 0)
                results.push_back(text.substr(text.size() - 6) == "[ ok ]" ? "ok" : "fail");
        return results;
    }

    obxsim::KObxVecTexasSlots dsps;
    KTexasLayout& layout;
    HardwareSet* saved = nullptr;
};

TEST_F(EchoCancellerTexasTest, SlotDspBootsThroughTheMailboxAndSwitchesItsChannels) {
    EchoCancellerTexasE1Slot canceller;
    canceller.InitializeDevice(1);  // odd devices share the even one's DSP
    EXPECT_TRUE(dsps.slots[0].Commands().empty());
    canceller.InitializeDevice(0);
    EXPECT_EQ(dsps.slots[0].Errors(), std::vector<std::string>{});
    EXPECT_TRUE(dsps.slots[0].Running());
    EXPECT_EQ(dsps.slots[0].Entry(), KVecImages::kEntry);
    EXPECT_EQ(Steps("VEC.slot[0]"), std::vector<std::string>{"ok"});
    EXPECT_EQ(canceller.IsDeviceActive(0), 1);
    EXPECT_EQ(canceller.IsDeviceActive(1), 1);
    EXPECT_EQ(canceller.IsDeviceActive(2), 0);
    EXPECT_TRUE(dsps.slots[1].Commands().empty());
    // Each control timeslot reaches the data timeslot it answers at; after
    // the check every group is off.
    for (uint16_t group = 0; group < 8; ++group) {
        EXPECT_EQ(fpga.Switch(1144 + group).source, 3344 + group);
        EXPECT_EQ(fpga.Register(3344 + group), 0);
    }
    // Link 1's channel 29 is the DSP's channel 59: bit 3 of group 7.
    canceller.Mode(1, 29, true);
    EXPECT_EQ(fpga.Register(3351), 0x00C0);
    canceller.Mode(1, 26, true);
    EXPECT_EQ(fpga.Register(3351), 0x00C3);
    canceller.Mode(0, 0, true);
    EXPECT_EQ(fpga.Register(3344), 0x0003);
    canceller.Mode(2, 0, true);  // no DSP for links 2-3 on this board
    EXPECT_EQ(canceller.DeviceSendTimeslot(1, 5), 5u + 1024 + 30);
    EXPECT_EQ(canceller.DeviceReceiveTimeslot(1, 5), 5u + 1024 + 30 + 60);
    EXPECT_EQ(canceller.DeviceSendTimeslot(2, 5), 4095u);

    // The second slot's DSP on a four-link board.
    SystemInfo::Ref().LinkCount = 4;
    canceller.InitializeDevice(2);
    EXPECT_TRUE(dsps.slots[1].Running());
    EXPECT_EQ(Steps("VEC.slot[1]"), std::vector<std::string>{"ok"});
    EXPECT_EQ(canceller.DeviceSendTimeslot(3, 0), 1152u + 30);
    EXPECT_EQ(fpga.Switch(1152 + 120).source, 3360);
}

TEST_F(EchoCancellerTexasTest, BootFailuresLeaveTheDspStoppedWithTheirReason) {
    const Words good = KVecImages::TexasScript();
    auto with = [&](auto change) {
        Words words = good;
        change(words);
        return words;
    };
    const struct Case {
        const char* name;
        Fault fault;
        Words image;
        std::vector<std::string> lines;
    } cases[] = {
        {"absent", Fault::Absent, good,
         {"Texas communication failed: wasStarted=0, pingReceived=0, synchronized=0",
          "Texas VEC : Signature FAIL"}},
        {"silent", Fault::Silent, good,
         {"Texas communication failed: wasStarted=0, pingReceived=0, synchronized=0",
          "Texas VEC : Signature FAIL"}},
        {"wrong start answer", Fault::Wrong, good, {"Texas VEC : Signature FAIL"}},
        {"empty file", Fault::None, {}, {"Texas firmware file is empty"}},
        {"magic word", Fault::None, with([](Words& w) { w[0] = 0x41504955; }),
         {"Texas magic word does not match!", "Texas VEC : LoadImage FAIL"}},
        {"outside the commands", Fault::None, with([](Words& w) { w[1] = 0x12345678; }),
         {"Texas receive a invalid command = 12345678", "Texas VEC : LoadImage FAIL"}},
        {"not implemented", Fault::None, with([](Words& w) { w[1] = 0x5853590D; }),
         {"Texas receive a not implemented command = 5853590D", "Texas VEC : LoadImage FAIL"}},
        {"jump and close before the end", Fault::None,
         with([](Words& w) { w.push_back(0x58535904); }),
         {"Texas boot error (file is too large): index=" + std::to_string(good.size() - 2) +
              ", size=" + std::to_string(good.size() + 1),
          "Texas VEC : LoadImage FAIL"}},
        {"cut inside a section", Fault::None, with([](Words& w) { w.resize(40); }),
         {"Texas firmware file ends inside command = 58535901", "Texas VEC : LoadImage FAIL"}},
        {"no jump and close", Fault::None, with([](Words& w) { w.resize(w.size() - 2); }),
         {"Texas firmware file ends before its jump and close command",
          "Texas VEC : LoadImage FAIL"}},
        {"above 32768 words", Fault::None,
         with([](Words& w) { w.insert(w.end() - 2, 32768, 0x58535904); }),
         {"Texas boot error (file is too large): index=32768, size=" +
              std::to_string(good.size() + 32768),
          }},
        // A section changed after its CRC was made: the DSP does not run,
        // so nothing comes back at the data timeslots.
        {"image the DSP refuses", Fault::None, with([](Words& w) { w[6] ^= 1; }),
         {"Texas dsp pcm communication fail! ( found=0x00 00 00 00 00 00 00 00 expected=0x00 03 "
          "0C 0F 30 33 3C 3F )",
          "Texas VEC : ValidateSerialCommunication FAIL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteImage(c.image);
        dsps.slots[0].Reset();
        dsps.slots[0].SetFault(c.fault);
        EchoCancellerTexasSlot dsp(0);
        const size_t before = NewTexts().size();
        EXPECT_FALSE(dsp.Boot());
        EXPECT_FALSE(dsp.Started);
        std::vector<std::string> texts = NewTexts();
        texts.erase(texts.begin(), texts.begin() + long(before));
        for (const std::string& line : c.lines)
            EXPECT_EQ(std::count(texts.begin(), texts.end(), line), 1) << line << "\n"
                                                                      << testing::PrintToString(texts);
        dsp.SwitchChannel(0, true);  // a stopped DSP's channels are left alone
        EXPECT_EQ(fpga.Register(3344), 0);
    }
    // The DSP checked what it was sent: only the changed section failed.
    const std::vector<std::string> errors = dsps.slots[0].Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("CRC ", 0), 0u) << errors[0];
}

TEST_F(EchoCancellerTexasTest, SlotBootIsRetriedAfterPreparingTheTrunkAgain) {
    EchoCancellerTexasE1Slot canceller;
    dsps.slots[0].SetFault(Fault::Silent);
    canceller.InitializeDevice(0);
    EXPECT_EQ(layout.prepared, std::vector<int>(9, 0));
    EXPECT_EQ(Count("Retry vec initialization for trunk 0"), 9u);
    EXPECT_EQ(Steps("VEC.slot[0]"), std::vector<std::string>{"fail"});
    EXPECT_EQ(canceller.IsDeviceActive(0), 0);

    layout.prepared.clear();
    layout.mend = &dsps.slots[0];
    canceller.InitializeDevice(0);
    EXPECT_EQ(layout.prepared, std::vector<int>{0});
    EXPECT_EQ(Count("Vec texas on trunk 0 retried init for 2 time(s)"), 1u);
    EXPECT_EQ(canceller.IsDeviceActive(0), 1);
}

// The CPU-side DSP on the GPIO SPI link.
class EchoCancellerTexasCpuTest : public EchoCancellerTexasTest {
protected:
    EchoCancellerTexasCpuTest() {
        cpuDsp.Wire(soc::KSoc::Get(), fpga);
        KGpioBridge::_Instances = 0;
        KGpioBridge::_Constructed = false;
        KGpioBridge::node = -1;
    }
    ~EchoCancellerTexasCpuTest() override {
        KGpioSpi::DeleteShared();
        KGpioBridge::ReleaseResource();
    }
    obxsim::KObxVecTexasCpu cpuDsp;
};

TEST_F(EchoCancellerTexasCpuTest, CpuDspBootsOnceForAllItsCancellers) {
    EchoCancellerTexasCpu dsp;
    EchoCancellerTexasE1Cpu trunks(dsp);
    EchoCancellerTexasFXS fxs(dsp);
    EchoCancellerTexasFXO fxo(dsp);
    trunks.InitializeDevice(0);
    EXPECT_EQ(cpuDsp.dsp.Errors(), std::vector<std::string>{});
    EXPECT_TRUE(cpuDsp.dsp.Running());
    EXPECT_TRUE(dsp.Started);
    EXPECT_EQ(Steps("VEC.cpu"), std::vector<std::string>{"ok"});
    const std::vector<uint8_t> kinds = fpga.ModuleKinds();
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), 0x33), kinds.end()) << "control timeslots live";
    EXPECT_EQ(fpga.Switch(3064 + 7).source, 3328 + 7);
    const size_t commands = cpuDsp.dsp.Commands().size();
    fxs.Initialize();
    fxo.InitializeDevice(1);
    trunks.InitializeDevice(1);
    EXPECT_EQ(cpuDsp.dsp.Commands().size(), commands) << "booted once";
    EXPECT_EQ(Steps("VEC.cpu").size(), 1u);

    // 60 channels: the trunks' channels from 0, FXO from 64, FXS from 68
    // (beyond the DSP's 60).
    EXPECT_EQ(trunks.IsDeviceActive(1), 1);
    EXPECT_EQ(fxs.IsActive(), 0);
    trunks.Mode(1, 29, true);
    EXPECT_EQ(fpga.Register(3328 + 7), 0x00C0);
    EXPECT_EQ(trunks.DeviceSendTimeslot(1, 29), 59u + 2944);
    EXPECT_EQ(trunks.DeviceReceiveTimeslot(1, 29), 59u + 2944 + 60);

    // Above 60 channels the trunks are the slot DSPs': 60 comes off the
    // lines' channels.
    layout.cpuChannels = 76;
    const struct {
        uint32_t kind, device, channel, address;
        const char* note;
    } addresses[] = {
        {0, 0, 0, 4095, "AddrR: invalid configuration for E1 device 0 channel 0"},
        {1, 0, 2, 6, nullptr},
        {1, 1, 0, 8, nullptr},
        {2, 0, 3, 11, nullptr},
        {2, 0, 52, 4095, "AddrR: there is no vec for channel 60 (2:0:52)"},
    };
    for (const auto& a : addresses) {
        const size_t before = a.note ? Count(a.note) : 0;
        EXPECT_EQ(trunks.AddrR(a.kind, a.device, a.channel), a.address) << a.kind << a.channel;
        if (a.note) {
            EXPECT_EQ(Count(a.note), before + 1) << a.note;
        }
    }
    fxs.Mode(3, true);
    EXPECT_EQ(fpga.Register(3328 + 1), 0x00C0);
    fxo.Mode(2, true);
    EXPECT_EQ(fpga.Register(3328 + 0), 0x3000);
    EXPECT_EQ(fxs.SendTimeslot(3), 11u + 2944);
    EXPECT_EQ(fxs.SendTimeslot(52), 4095u);
    EXPECT_EQ(trunks.IsDeviceActive(0), 0);
}

TEST_F(EchoCancellerTexasCpuTest, CpuDspThatDoesNotAnswerFailsItsStep) {
    cpuDsp.dsp.SetFault(Fault::Absent);
    EchoCancellerTexasCpu dsp;
    EchoCancellerTexasFXS fxs(dsp);
    fxs.Initialize();
    EXPECT_FALSE(dsp.Started);
    EXPECT_EQ(Count("Texas VEC : Signature FAIL"), 1u);
    EXPECT_EQ(Steps("VEC.cpu"), std::vector<std::string>{"fail"});
    fxs.Initialize();
    EXPECT_EQ(Steps("VEC.cpu").size(), 1u) << "no second boot";
    EXPECT_EQ(fxs.IsActive(), 0);
}

}  // namespace
}  // namespace board::test
