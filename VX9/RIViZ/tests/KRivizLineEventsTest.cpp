// The module's line events reaching the channel classes that own the
// lines: CAS bits, FXO, FXS and GSM reports, MFC digits and the DSP event
// stream, against scripted modules over loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ROzozi/KClock.h"
#include "ROzozi/TimerManager.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KFXOChannel.h"
#include "VX9/Channels/KOpenCASChannel.h"
#include "VX9/Channels/KPlainFXSChannel.h"
#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/KChannelFeatures.h"
#include "VX9/Neighbours/KApiDeviceManager.h"
#include "VX9/RIViZ/KRivizDspEventHandler.h"
#include "VX9/RIViZ/tests/KModuleServerFixture.h"
#include "board/Common/RivizRecords/KDspRecords.h"
#include "gsm/KGsmChannelLink.h"

namespace {

using namespace std::chrono_literals;
using modtest::KScriptedModule;
using modtest::WaitForLog;
using Evt = KRiviz::Evt::Codes;

constexpr const char* kSessionLog = "vx9.obx_comm";

struct KSeen {
    int object;
    int code;
    int addInfo;
    std::string text;
    bool operator==(const KSeen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const KSeen& seen) {
    return out << "{ch " << seen.object << ", " << seen.code << ", " << seen.addInfo << ", \""
               << seen.text << "\"}";
}

// Channel events of the device, with their parameter text, in order.
class KLineEventsBase : public modtest::KModuleServerFixture {
protected:
    void SetUp() override {
        KModuleServerFixture::SetUp();
        module = Connected();
        Drain();
        seen.clear();
    }
    void TearDown() override {
        module.reset();
        KModuleServerFixture::TearDown();
    }
    void Drain() {
        Device().FlushSaveEvents([&](int object, VX9_EVENT* e) {
            if (e->ObjectType != VX9_OBJ_CHANNEL)
                return;
            std::string text;
            if (e->ParamSize > 0)
                text.assign(static_cast<const char*>(e->Params),
                            strnlen(static_cast<const char*>(e->Params), e->ParamSize));
            seen.push_back({object, e->Code, e->AddInfo, text});
        });
    }
    // The events of the channel so far, waiting until there are count.
    std::vector<KSeen> Of(int channel, size_t count) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        std::vector<KSeen> of;
        for (;;) {
            Drain();
            of.clear();
            for (const KSeen& s : seen)
                if (s.object == channel)
                    of.push_back(s);
            if (of.size() >= count || std::chrono::steady_clock::now() > end)
                return of;
            std::this_thread::sleep_for(2ms);
        }
    }
    // A DSP event batch of these words, handled as the session would.
    void Batch(const std::vector<uint16_t>& words) {
        rozozi::KBufferHolder bytes;
        bytes.Allocate(static_cast<uint32_t>(words.size() * 2));
        for (size_t i = 0; i < words.size(); ++i) {
            bytes.GetData()[2 * i] = static_cast<uint8_t>(words[i]);
            bytes.GetData()[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
        }
        comm::KEnvelope envelope(KRiviz::ControlModule, Evt::DSP_EVENT_DATA_RECV, 0, 0, bytes);
        Device().DspEventDataRecvHdlr(envelope);
    }
    // Every event the module sent before has been handled.
    void Handled() {
        const size_t before = modtest::LogCount(kSessionLog, "Invalid link (link=9 max=");
        module->SendEvent(Evt::LINK_ACTIVATED, 9, 0);
        ASSERT_TRUE(WaitForLog(kSessionLog, "Invalid link (link=9 max=", before + 1));
    }

    std::unique_ptr<KScriptedModule> module;
    std::vector<KSeen> seen;
};

// Module 70000 with an Open CAS link, FXO lines 60-63 and GSM modems 64-65.
class KLineEventsTest : public KLineEventsBase {
protected:
    std::string Configured() const override {
        return R"(- 70000: {Type: OBXE16000, IP: 127.0.0.1, Links: [{0: {Type: E1, Profile: Open}}, {1: {Type: E1}}], ChannelGroups: [{"60-63": {Type: FXO, Profile: Trunk}}, {"64-65": {Type: GSM, Profile: Cell}}]}
  4004: {Type: OBXE13000, IP: 10.9.9.9, Links: [{0: {Type: E1}}]})";
    }
    std::string Profiles() const override {
        return "- Open: {Type: CAS}\n  Trunk: {Type: FXO}\n  Cell: {Type: GSM}";
    }
    KRiviz::KDeviceDescriptor Descriptor() const override {
        KRiviz::KDeviceDescriptor descriptor;
        descriptor.serial = 70000;
        descriptor.groups = {{30, 0}, {30, 0}, {4, 1}, {2, 3}};
        return descriptor;
    }
};

TEST_F(KLineEventsTest, CasBitsOfAnOpenCasLineReachTheApplicationOnChangeOnly) {
    ASSERT_EQ(Device().GetChannelList().GetGroup(0)->GetSignaling(), ksigOpenCAS);
    for (uint8_t bits : {0x9, 0x9, 0x1, 0x19})
        module->SendEvent(Evt::CAS_STATE, 0, 5, rozozi::KPlainData<unsigned char>(bits));
    // Link 1 carries no CAS signalling.
    module->SendEvent(Evt::CAS_STATE, 1, 0, rozozi::KPlainData<unsigned char>(0x9));
    EXPECT_TRUE(WaitForLog(kSessionLog, "Invalid channel conversion to KCASChannel."));
    Handled();
    // Only the low nibble is line bits: 0x19 repeats 1001.
    const int code = KOpenCASChannel::EvLineStateChanged;
    EXPECT_EQ(Of(5, 3), (std::vector<KSeen>{{5, code, 9, ""}, {5, code, 1, ""}, {5, code, 9, ""}}));
    EXPECT_TRUE(Of(30, 0).empty());
}

TEST_F(KLineEventsTest, FxoReportsReachTheLine) {
    // Line 1 is channel 61.
    const auto state = [&](uint32_t value) {
        module->SendEvent(Evt::FXO_LINE_STATE, 0, 1, rozozi::KPlainData<uint32_t>(value));
    };
    state(5);
    state(2);
    state(3);
    EXPECT_TRUE(WaitForLog("call_control", "Unhandled branch state: 3"));
    module->SendEvent(Evt::FXO_POLARITY_REVERSAL, 0, 1);
    // Off hook on a line interface (not a monitor) is only logged; on hook
    // is the line's release.
    module->SendEvent(Evt::FXO_HOOK_CHANGED, 0, 1, rozozi::KPlainData<int32_t>(KHook::OffHook));
    EXPECT_TRUE(WaitForLog("call_control", "OnHookOff received in KDAA interface"));
    // An FXO report for a GSM modem is refused: the lines are addressed by kind.
    module->SendEvent(Evt::FXO_POLARITY_REVERSAL, 0, 4);
    EXPECT_TRUE(WaitForLog(kSessionLog, "Invalid channel index (dev=70000 ch=4)"));
    Handled();
    EXPECT_EQ(Of(61, 3), (std::vector<KSeen>{{61, kceChannelFail, 6, ""},
                                             {61, kceChannelFail, 2, ""},
                                             {61, kcePolarityReversal, 0, ""}}));
}

TEST_F(KLineEventsTest, ModemBytesReachTheParserInOrderAndSimPresenceTheModem) {
    // Modem 1 is channel 65; the second event ends the line the first began.
    const auto bytes = [&](const std::string& text) {
        rozozi::KBufferHolder buffer;
        buffer.Allocate(static_cast<uint32_t>(text.size()));
        std::copy(text.begin(), text.end(), buffer.GetData());
        module->SendEvent(Evt::GSM_AT_EVENT, 0, 1, buffer);
    };
    bytes("OK\r\nE");
    bytes("RR\r\n");
    const auto lines = [&] {
        std::vector<std::string> received;
        for (const KSeen& s : Of(65, 2))
            if (s.code == kgeRecvFromModem)
                received.push_back(s.text);
        return received;
    };
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (lines().size() < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(2ms);
    EXPECT_EQ(lines(), (std::vector<std::string>{"OK", "ERR"}));
    module->SendEvent(Evt::SIMPD_EVT, 0, 1, rozozi::KPlainData<uint32_t>(0x101));
    EXPECT_TRUE(WaitForLog("gsm", "SIMCard::Removed()"));
    module->SendEvent(Evt::SIMPD_EVT, 0, 2, rozozi::KPlainData<uint32_t>(0));
    EXPECT_TRUE(WaitForLog(kSessionLog, "Invalid channel index (dev=70000 ch=2)"));
    Handled();
}

// The default module 70000: E1 links 0 and 1, FXS lines 60-67.
class KFxsAndDspEventsTest : public KLineEventsBase {};

TEST_F(KFxsAndDspEventsTest, HookChangesOfAnFxsLineBecomeSeizureFlashAndRelease) {
    const auto hook = [&](uint32_t line, KHook::Options option) {
        module->SendEvent(Evt::FXS_HOOK_CHANGED, 0, line, rozozi::KPlainData<int32_t>(option));
    };
    // Before the line is usable its hook is only remembered: lifted, it
    // becomes a call once the line recovers.
    hook(1, KHook::OffHook);
    hook(2, KHook::OffHook);
    module->SendEvent(Evt::FXS_BRANCH_STATE, 0, 1, rozozi::KPlainData<uint32_t>(0));
    EXPECT_EQ(Of(61, 2), (std::vector<KSeen>{{61, kceChannelFree, 0, ""},
                                             {61, kceSeizureStart, 0, ""}}));
    hook(1, KHook::OnHook);
    Handled();
    const KChannelRef reference = Device().GetChannelList().GetChannel(61);
    auto& line = reference.Get<KPlainFXSChannel>();
    EXPECT_EQ(line.GetLineStatus(), kfxsOffHook);
    VX9_CHANNEL_STATUS status{};
    line.GetStatus(&status);
    EXPECT_EQ(status.AddInfo, kfxsOffHook);
    // An on-hook of up to the validation time (500 ms) keeps the call.
    const auto now = static_cast<uint32_t>(rozozi::KClock::Current().NowMs());
    Device().SoftTimerEvent(now);
    EXPECT_EQ(Of(61, 2).size(), 2u);
    Device().SoftTimerEvent(now + 10000);
    EXPECT_EQ(Of(61, 3).back(), (KSeen{61, kceChannelFree, 0, ""}));
    EXPECT_EQ(line.GetLineStatus(), kfxsOnHook);
    hook(1, KHook::OffHook);
    EXPECT_EQ(Of(61, 4).back(), (KSeen{61, kceSeizureStart, 0, ""}));
    // A failure ends the line's call; hook changes wait for its recovery.
    module->SendEvent(Evt::FXS_BRANCH_STATE, 0, 1, rozozi::KPlainData<uint32_t>(7));
    hook(1, KHook::OnHook);
    Handled();
    EXPECT_EQ(Of(61, 5).back(), (KSeen{61, kceChannelFail, 6, ""}));
    EXPECT_EQ(line.GetLineStatus(), kfxsFailed);
    EXPECT_TRUE(Of(62, 0).empty());
}

TEST_F(KFxsAndDspEventsTest, MfcDigitsReachOnlyE1Channels) {
    KRiviz::KGenerateMfcData mfc;
    mfc.digit = 3;
    module->SendEvent(Evt::DSP_MFC_DETECTED, 0, 60, mfc);
    EXPECT_TRUE(WaitForLog(kSessionLog, "Invalid channel conversion to KE1Channel."));
    // The E1 channel's own class decides; the inactive channel has no use for it.
    module->SendEvent(Evt::DSP_MFC_DETECTED, 0, 0, mfc);
    EXPECT_TRUE(WaitForLog(kSessionLog, "Function OnMfcReceived not implemented"));
    module->SendEvent(Evt::DSP_MFC_DETECTED, 0, 68, mfc);
    Handled();
    EXPECT_FALSE(module->IsClosed());
}

TEST_F(KFxsAndDspEventsTest, DspStreamItemsReachTheirChannelsAsSingleEventsWould) {
    // Tone reports reach the application where audio events are on.
    Device().GetChannelList().GetChannel(62)->AddEnabledFeatures(kcfAudioEvents);
    struct KRow {
        const char* what;
        std::vector<uint16_t> words;
        std::vector<KSeen> events;
    };
    const std::vector<KRow> rows = {
        {"held key", {0x11B1, 61, 0x2005}, {{61, kceDtmfDetected, '5', ""}}},
        {"key with a duration", {0x11B0, 61, 0x2005, 10}, {}},
        {"tone pair", {0x11B0, 62, 0x2102, 50}, {{62, kceToneEnd, 1, "duration=\"400\""}}},
        {"single frequency", {0x11B1, 62, 0x11A9}, {{62, kceToneBegin, 1, "freq0=\"425\""}}},
        {"custom tone", {0x11B1, 62, 0x5002}, {{62, kceToneBegin, 5, "freq0=\"2\""}}},
        {"silence", {0x11B1, 62, 0x0001}, {{62, kceToneBegin, 0, "freq0=\"0\""}}},
        {"pulses", {0x11B9, 63, 7, 0x11B9, 63, 12}, {{63, kcePulseDetected, '7', ""},
                                                   {63, kcePulseDetected, '0', ""}}},
        {"skipped words", {0xDEAD, 0, 0x1234, 0xBEEF, 0x1130, 0x1131, 64},
         {{64, kceFskSendFinish, 0, ""}}},
        {"end word", {0x1131, 65, 0x0000, 0x1131, 66}, {{65, kceFskSendFinish, 0, ""}}},
        {"overflow", {0x1131, 65, 0xFFFF, 0x1131, 66}, {{65, kceFskSendFinish, 0, ""}}},
        {"item cut short", {0x1131, 65, 0x11B0, 61, 0x2102}, {{65, kceFskSendFinish, 0, ""}}},
        {"channel past the device", {0x11B1, 68, 0x2005, 0x1131, 65}, {{65, kceFskSendFinish, 0, ""}}},
        // A failing item (an MFC digit on an FXS line) does not end the batch.
        {"failing item", {0x11B1, 60, 0x2203, 0x1131, 65}, {{65, kceFskSendFinish, 0, ""}}},
        {"invalid signal", {0x11B1, 61, 0x3000, 0x1131, 65}, {{65, kceFskSendFinish, 0, ""}}},
        {"unknown code", {0x4321, 0x1131, 65}, {}},
    };
    for (const KRow& row : rows) {
        SCOPED_TRACE(row.what);
        seen.clear();
        Drain();
        seen.clear();
        Batch(row.words);
        Drain();
        EXPECT_EQ(seen, row.events);
    }
    EXPECT_TRUE(WaitForLog("vx9", "Ignoring OBX DSP event 0x11B1-0044-2005, with channel:68 >= ChannelCount:68"));
    EXPECT_TRUE(WaitForLog("vx9", "OBX DSP event buffer overflow"));
    EXPECT_TRUE(WaitForLog("vx9", "Exception (Invalid channel conversion to KE1Channel.) on handling dsp event: 0x11B1"));
    EXPECT_TRUE(WaitForLog("vx9", "Invalid signal from DSP: 0x3000 (dev=70000)"));
    EXPECT_TRUE(WaitForLog("vx9", "DspBuffer:<3> 432111310041"));
    EXPECT_TRUE(WaitForLog("vx9", "Unknown dsp event: 0x4321"));
}

TEST_F(KFxsAndDspEventsTest, NoWordPastTheReadableLimitIsRead) {
    // Filler pairs up to the item; the item's channel at word 2047 is never read.
    for (const auto& [filler, delivered] : {std::pair{2044u, true}, std::pair{2046u, false}}) {
        std::vector<uint16_t> words;
        while (words.size() < filler) {
            words.push_back(0xBEEF);
            words.push_back(0);
        }
        words.push_back(0x1131);
        words.push_back(61);
        seen.clear();
        Batch(words);
        EXPECT_EQ(Of(61, 0).size(), delivered ? 1u : 0u) << filler;
    }
}

TEST_F(KFxsAndDspEventsTest, ABatchFromTheModuleIsDecodedInItsSession) {
    rozozi::KBufferHolder bytes;
    const uint8_t words[] = {0xB1, 0x11, 61, 0, 0x0F, 0x20, 0, 0};  // key '#'
    bytes.Allocate(sizeof words);
    std::copy(std::begin(words), std::end(words), bytes.GetData());
    module->SendEvent(Evt::DSP_EVENT_DATA_RECV, 0, 0, bytes);
    EXPECT_EQ(Of(61, 1), (std::vector<KSeen>{{61, kceDtmfDetected, '#', ""}}));
}

// A device manager whose only part here is its raw-event switch.
class KRawEventsManager : public KApiDeviceManager {
public:
    void AddDevices(std::vector<KBridge*>&) override {}
    unsigned GetDeviceCount() const override { return 0; }
    KApiDevice* GetDevice(unsigned) override { throw KBaseException("no devices"); }
    KCtBusState GetCtBusState() const override { return {}; }
    int SevranoCommand(VX9_COMMAND*) override { return 0; }
    void NotifySevranoStatus() override {}
};

// Module 70000 with FXO lines only: an FXO module.
class KFxoModuleTest : public KLineEventsBase {
protected:
    std::string Configured() const override {
        return R"(- 70000: {Type: OBXE16000, IP: 127.0.0.1, ChannelGroups: [{"0-3": {Type: FXO, Profile: Trunk}}]}
  4004: {Type: OBXE13000, IP: 10.9.9.9, Links: [{0: {Type: E1}}]})";
    }
    std::string Profiles() const override { return "- Trunk: {Type: FXO}"; }
    KRiviz::KDeviceDescriptor Descriptor() const override {
        KRiviz::KDeviceDescriptor descriptor;
        descriptor.serial = 70000;
        descriptor.groups = {{4, 1}};
        return descriptor;
    }
};

TEST_F(KFxoModuleTest, ALineHearsNoKeyOfItsOwnDiallingAndRawBatchesReachTheApplication) {
    ASSERT_EQ(Device().GetDeviceType(), static_cast<int>(KRivizDevice::FxoType));
    Batch({0x11B1, 1, 0x2005});
    EXPECT_EQ(Of(1, 1), (std::vector<KSeen>{{1, kceDtmfDetected, '5', ""}}));
    Device().GetChannelList().GetChannel(1)->Binding().SetFxoDialling(true);
    Batch({0x11B1, 1, 0x2007, 0x11B1, 2, 0x2007});
    EXPECT_EQ(Of(2, 1), (std::vector<KSeen>{{2, kceDtmfDetected, '7', ""}}));
    EXPECT_EQ(Of(1, 1).size(), 1u);

    KRawEventsManager manager;
    KApiDeviceManager* saved = DeviceManager;
    DeviceManager = &manager;
    manager.SetRawEvents(true);
    Batch({0x1131, 2, 0xABCD});
    DeviceManager = saved;
    std::vector<std::string> raw;
    Device().FlushSaveEvents([&](int, VX9_EVENT* e) {
        if (e->ObjectType == VX9_OBJ_DEVICE && e->Code == KRivizDspEventHandler::EvRawData)
            raw.emplace_back(static_cast<const char*>(e->Params), e->ParamSize);
    });
    const std::string text = "raw_orig=\"module\" raw_type=\"dsp\" raw_data=\"11310002abcd\"";
    EXPECT_EQ(raw, (std::vector<std::string>{text + '\0'}));
}

TEST_F(KFxoModuleTest, RingsAnnounceOneCallAndAnUnansweredCallEndsTenSecondsAfterItsLastRing) {
    // The monitor of an earlier test in this process stopped the timer
    // service for good; the ring timer needs it.
    if (!TimerManager::start())
        GTEST_SKIP() << "the timer service of this process has been stopped";
    const auto ring = [&](uint32_t line, KRing::Options option) {
        module->SendEvent(Evt::FXO_RING_CHANGED, 0, line, rozozi::KPlainData<int32_t>(option));
    };
    module->SendEvent(Evt::FXO_LINE_STATE, 0, 0, rozozi::KPlainData<uint32_t>(1));
    ring(0, KRing::RingOn);
    ring(0, KRing::RingOff);
    // No caller ID: category 1 and no numbers, 200 ms after the ring end.
    const KSeen announced{0, kceNewCall, 1, "dest_addr=\"\" orig_addr=\"\" fxo_categ_a=1"};
    EXPECT_EQ(Of(0, 2), (std::vector<KSeen>{{0, kceSeizureStart, 0, ""}, announced}));
    ring(0, KRing::RingOn);
    ring(0, KRing::RingOff);
    // A line that is not ready counts no ring and announces nothing; the
    // call its ring began ends unanswered all the same.
    ring(1, KRing::RingOn);
    ring(1, KRing::RingOff);
    Handled();
    const KChannelRef reference = Device().GetChannelList().GetChannel(0);
    auto& line = reference.Get<KFXOChannel>();
    EXPECT_EQ(line.GetRings(), 2u);
    EXPECT_TRUE(line.IsIncoming());
    const auto now = static_cast<uint32_t>(rozozi::KClock::Current().NowMs());
    Device().SoftTimerEvent(now + 1000);
    EXPECT_TRUE(line.IsIncoming());
    Device().SoftTimerEvent(now + KFXOChannel::AbandonedCallMs + 1000);
    EXPECT_FALSE(line.IsIncoming());
    // The line is put back on hook.
    EXPECT_TRUE(module->WaitFor(KRiviz::Cmd::FXO_HOOK_CONTROL));
    // Two ring bursts, one announcement, then the release.
    EXPECT_EQ(Of(0, 3), (std::vector<KSeen>{{0, kceSeizureStart, 0, ""}, announced,
                                            {0, kceChannelFree, 0, ""}}));
    EXPECT_EQ(Of(1, 2), (std::vector<KSeen>{{1, kceSeizureStart, 0, ""}, {1, kceChannelFree, 0, ""}}));
}

TEST_F(KFxoModuleTest, TheHighImpedanceEventCommandsReachTheModule) {
    for (const auto& [code, sent] : {std::pair{61, KRiviz::Cmd::FXOHI_HIGH_IMP_EVENTS_EN},
                                     std::pair{62, KRiviz::Cmd::FXOHI_HIGH_IMP_EVENTS_DIS}}) {
        VX9_COMMAND command{1, code, nullptr};
        EXPECT_EQ(Device().SendCommand(&command), ksSuccess) << code;
        EXPECT_TRUE(module->WaitFor(sent)) << code;
        const bool on = (Device().GetChannelList().GetChannel(1)->GetEnabledFeatures() &
                         kcfHighImpedanceEvents) != 0;
        EXPECT_EQ(on, code == 61);
    }
}

TEST(KRivizDspEventHandlerTest, ToneKindsAndKeys) {
    const std::pair<uint32_t, int32_t> tones[] = {{0x1001, 0}, {0x11A9, 1}, {600, 2}, {1000, 2},
                                                  {1100, 3},   {2100, 3},   {440, 4}};
    for (const auto& [value, kind] : tones)
        EXPECT_EQ(KRivizDspEventHandler::ConvertFreqToTone(value), kind) << value;
    EXPECT_EQ(KRivizDspEventHandler::ConvertDtmfToAscii(0x200E), '*');
    EXPECT_EQ(KRivizDspEventHandler::ConvertDtmfToAscii(0x2000), '0');
    const std::vector<uint16_t> words = {1, 2};
    uint32_t position = 1;
    uint16_t out = 0;
    EXPECT_TRUE(KRivizDspEventHandler::GetNextData(words, position, out));
    EXPECT_EQ(out, 2);
    EXPECT_FALSE(KRivizDspEventHandler::GetNextData(words, position, out));
    EXPECT_EQ(position, 2u);
}

}  // namespace
