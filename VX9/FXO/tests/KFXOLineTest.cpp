// The FXO line on a started board: rings and caller ID announce the call,
// make-call seizes and dials under call progress, the line's health fails
// its calls, and a high-impedance line only monitors. Board events go in as
// the board sends them; timers and ticks run on a virtual clock.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <ostream>

#include "KFXOTestSupport.h"
#include "ROzozi/KClock.h"
#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Config/CallerIdConfigs.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/DeviceConfigs.h"
#include "VX9/Handlers/KNotImplementedHandler.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/Mixer/KMixerMessageHandler.h"
#include "callprogress/KCallProgress.h"

using namespace fxotest;

namespace {

constexpr uint8_t kLine = 2;

// One event as the application sees it, with its parameter text.
struct KLineEvent {
    int code;
    int addInfo;
    std::string params;
    bool operator==(const KLineEvent&) const = default;
};
std::ostream& operator<<(std::ostream& out, const KLineEvent& e) {
    return out << "{" << e.code << ", " << e.addInfo << ", '" << e.params << "'}";
}
using KLineEvents = std::vector<KLineEvent>;

class KLineEventLog {
public:
    void Add(int object, const VX9_EVENT* e) {
        if (object != kLine)
            return;
        std::string params;
        if (e->ParamSize > 0)
            params.assign(
                static_cast<const char*>(e->Params),
                strnlen(static_cast<const char*>(e->Params), static_cast<size_t>(e->ParamSize)));
        std::lock_guard<std::mutex> hold(mutex);
        events.push_back({e->Code, e->AddInfo, params});
        delivered.notify_all();
    }
    // Waits (bounded, in real time) for n events, then forgets them.
    KLineEvents Take(size_t n) {
        std::unique_lock<std::mutex> hold(mutex);
        delivered.wait_for(hold, std::chrono::seconds(10), [&] { return events.size() >= n; });
        KLineEvents taken;
        taken.swap(events);
        return taken;
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(mutex);
        events.clear();
    }

private:
    std::mutex mutex;
    std::condition_variable delivered;
    KLineEvents events;
};
KLineEventLog lineEvents;
int32_t RecordLineEvent(int32_t object, VX9_EVENT* event) {
    lineEvents.Add(object, event);
    return 0;
}

// The line's DTMF generator: takes the whole dial string, as a DSP does.
class KDialledDigits : public KNotImplementedHandler {
public:
    void SendDtmfBuffer(const KChannelRef&, const char* text, uint32_t length) override {
        digits.assign(text, length);
    }
    std::string digits;
};

std::string Text(const std::vector<std::pair<uint8_t, std::string>>& fields, uint8_t type) {
    std::string message(1, static_cast<char>(type));
    std::string body;
    for (const auto& [parameter, value] : fields)
        body +=
            std::string(1, static_cast<char>(parameter)) + static_cast<char>(value.size()) + value;
    message += static_cast<char>(body.size());
    message += body;
    unsigned char sum = 0;
    for (char c : message)
        sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(c));
    return message + static_cast<char>(-sum);
}

// Time moves only when the test says so; sleeps and timed waits of the
// board's code pass without moving it (a wait rechecks its state in real
// time, so no thread blocks for good).
class KHandClock : public rozozi::KClock {
public:
    uint64_t NowMs() override { return now.load(); }
    void Sleep(uint32_t) override {}
    bool WaitUntil(pthread_cond_t* cond, pthread_mutex_t* mutex, uint64_t deadline) override {
        if (deadline <= now.load())
            return false;
        timespec until{};
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_nsec += 2000000;
        if (until.tv_nsec >= 1000000000) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000;
        }
        pthread_cond_timedwait(cond, mutex, &until);
        return true;
    }
    void Advance(uint64_t ms) { now += ms; }
    std::atomic<uint64_t> now{100000};
};

class KFXOLineTest : public KFXOStartedBoardTest {
protected:
    void SetUp() override {
        KFXOStartedBoardTest::SetUp();
        Monitor->SetEventCallback(&RecordLineEvent);
        lineEvents.Clear();
        // Outlives every thread that may wait on it.
        static KHandClock* const shared = new KHandClock;
        virtualClock = shared;
        rozozi::KClock::Install(virtualClock);
        savedStartup = config::SystemConfig::StartupTime.load();
        config::SystemConfig::StartupTime = Now() - 5000;
    }
    void TearDown() override {
        config::SystemConfig::StartupTime = savedStartup;
        KFXOStartedBoardTest::TearDown();
    }
    // The documents of board 4711, whose lines form one group of the
    // Trunk profile with these keys.
    static void Load(const std::string& trunk) {
        vx9test::WriteConfig("profiles.yaml", "ChannelGroupProfiles:\n- Trunk: {Type: FXO" +
                                                  (trunk.empty() ? "" : ", " + trunk) + "}\n");
        vx9test::WriteConfig("system.yaml", "System: {}\n");
        vx9test::WriteConfig("devices.yaml",
                             "Devices:\n- 4711:\n    Type: QFXO80\n    ChannelGroups:\n"
                             "    - 0-7: {Type: FXO, Profile: Trunk}\n");
        vx9test::WriteConfig(
            "callerid.yaml",
            "DTMFGenerator: []\n---\nFSKGenerator: []\n---\n"
            "DTMFDetector: [{DTMF Anatel: {}}]\n---\n"
            "FSKDetector: [{FSK After: {NumOfSkippedRings: 1, BeforeRing: false}}]\n");
        config::KConfig<config::KChannelGroupProfiles>::instance(true);
        config::KConfig<config::SystemConfig>::instance(true);
        config::KConfig<config::DeviceConfigs>::instance(true);
        config::KConfigReloader::Reload(rozozi::kstring("callerid"));
    }
    // A started board whose lines have the circuit of that daughter type,
    // line kLine found usable (EV_CHANNEL_FREE taken).
    KFXOChannel& Ready(const std::string& trunk = "", uint8_t daughter = 0xF) {
        Load(trunk);
        board = &Started();
        Dispatch({KFXODevice::EvtIdDaughterCardCode, 0, static_cast<uint8_t>(daughter * 0x11)});
        KFXOChannel& line = Line();
        EXPECT_EQ(line.GetCurrentCallStatus(), kcsFail);
        Dispatch({217, kLine, 1});
        EXPECT_EQ(lineEvents.Take(1), (KLineEvents{{kceChannelFree, 0, ""}}));
        return line;
    }
    KFXOChannel& Line() { return board->GetFxoChannel(kLine).Get<KFXOChannel>(); }
    void Dispatch(const Bytes& event) {
        Intf(0).Inject(event);
        Intf(0).DispatchEvents();
    }
    void Ring() {
        Dispatch({202, kLine, 1});
        Dispatch({202, kLine, 0});
    }
    int Command(int code, std::string text = "") {
        VX9_COMMAND command{kLine, code, text.data()};
        return board->SendCommand(&command);
    }
    // The events since the last look, up to a polarity reversal sent now as
    // a marker (the line raises it in every state): what came before it
    // came in time.
    KLineEvents Events() {
        Dispatch({205, kLine});
        KLineEvents seen = lineEvents.Take(1);
        while (seen.empty() || seen.back().code != kcePolarityReversal) {
            KLineEvents more = lineEvents.Take(1);
            if (more.empty())
                break;
            seen.insert(seen.end(), more.begin(), more.end());
        }
        if (!seen.empty() && seen.back().code == kcePolarityReversal)
            seen.pop_back();
        return seen;
    }
    uint32_t Now() const { return static_cast<uint32_t>(virtualClock->NowMs()); }
    void Pass(uint32_t ms) {
        virtualClock->Advance(ms);
        timers.Advance(ms);
    }
    std::vector<Bytes> Sent(uint8_t code) { return CommandsOf(code); }

    KHandClock* virtualClock = nullptr;
    uint32_t savedStartup = 0;
    KFXODevice* board = nullptr;
};

TEST_F(KFXOLineTest, RingsAnnounceTheCallOnceAndAnUnansweredCallEndsAfterTenSeconds) {
    KFXOChannel& line = Ready();
    Dispatch({202, kLine, 1});
    Dispatch({202, kLine, 0});
    // A ring that starts within 200 ms postpones the announcement to its end.
    Pass(150);
    Dispatch({202, kLine, 1});
    Pass(1000);
    Dispatch({202, kLine, 0});
    Pass(199);
    EXPECT_EQ(Events(), (KLineEvents{{kceSeizureStart, 0, ""}}));
    Pass(1);
    const KLineEvent announced{kceNewCall, 1, "dest_addr=\"\" orig_addr=\"\" fxo_categ_a=1"};
    EXPECT_EQ(Events(), (KLineEvents{announced}));
    Ring();
    Pass(300);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(line.GetRings(), 3u);

    const uint32_t lastRingEnd = Now() - 300;
    Sent(0x03);
    board->SoftTimerEvent(lastRingEnd + KFXOChannel::AbandonedCallMs);
    EXPECT_TRUE(line.IsIncoming());
    EXPECT_TRUE(Events().empty());
    board->SoftTimerEvent(lastRingEnd + KFXOChannel::AbandonedCallMs + 1);
    EXPECT_FALSE(line.IsIncoming());
    EXPECT_EQ(Sent(0x03), (std::vector<Bytes>{{0x03, kLine}}));
    EXPECT_EQ(Events(), (KLineEvents{{kceChannelFree, 0, ""}}));
}

TEST_F(KFXOLineTest, RingsOfTheBoardsFirstTwoSecondsAreIgnored) {
    KFXOChannel& line = Ready();
    config::SystemConfig::StartupTime = 0;  // not started yet
    Dispatch({202, kLine, 1});
    EXPECT_FALSE(line.IsIncoming());
    config::SystemConfig::StartupTime = Now();
    Pass(1999);
    Dispatch({202, kLine, 1});
    EXPECT_FALSE(line.IsIncoming());
    Pass(1);
    Dispatch({202, kLine, 1});
    EXPECT_TRUE(line.IsIncoming());
    EXPECT_EQ(Events(), (KLineEvents{{kceSeizureStart, 0, ""}}));
}

TEST_F(KFXOLineTest, AnAfterRingCallerIdWaitsForItsRingsAndNamesTheCaller) {
    // The caller ID comes after the second ring: the call is announced
    // after the third ring end, or later when the profile asks more rings.
    // What the line sent stays inside its quotes.
    const struct {
        const char* trunk;
        uint32_t rings;
    } cases[] = {
        {"CallerIdProfile: FSK After", 3},
        {"CallerIdProfile: FSK After, RingsToNotify: 4", 4},
    };
    const std::string message =
        Text({{1, "12251530"}, {2, "5551234\\"}, {7, "Joe \"J\" Bloggs"}}, 0x80);
    for (const auto& c : cases) {
        KFXOChannel& line = Ready(c.trunk);
        for (uint32_t ring = 1; ring < c.rings; ++ring) {
            Ring();
            if (ring == 2)
                for (char byte : message)
                    line.HandleFskDetection(byte);
            Pass(300);
        }
        EXPECT_EQ(Events(), (KLineEvents{{kceSeizureStart, 0, ""}})) << c.trunk;
        Ring();
        Pass(200);
        EXPECT_EQ(Events(), (KLineEvents{{kceNewCall, 1,
                                          "dest_addr=\"\" orig_addr=\"5551234\\\\\" fxo_categ_a=1 "
                                          "orig_name=\"Joe \\\"J\\\" Bloggs\""}}))
            << c.trunk;
        Ring();
        Pass(200);
        EXPECT_TRUE(Events().empty()) << "announced once";
        EXPECT_EQ(Command(5), ksSuccess);  // only on hook: the call rings out
        EXPECT_TRUE(line.IsIncoming());
        fxo.reset();
        lineEvents.Clear();
    }
}

TEST_F(KFXOLineTest, TheDtmfCallerIdHeaderStartsTheIncomingCall) {
    KFXOChannel& line = Ready();
    line.HandleDtmfDetection('5', false, 0);
    EXPECT_FALSE(line.IsIncoming());
    line.HandleDtmfDetection('A', false, 0);
    EXPECT_TRUE(line.IsIncoming());
    line.HandleDtmfDetection('A', false, 0);
    EXPECT_EQ(Events(), (KLineEvents{{kceDtmfDetected, '5', ""},
                                     {kceSeizureStart, 0, ""},
                                     {kceDtmfDetected, 'A', ""},
                                     {kceDtmfDetected, 'A', ""}}));
}

TEST_F(KFXOLineTest, AMakeCallSeizesDialsOnSeizeSuccessAndConnectsOnCallProgress) {
    KFXOChannel& line = Ready();
    KDialledDigits dialled;
    line.DspHandlers().Set(KDspFeatures::DtmfGeneration, &dialled);
    ASSERT_EQ(Command(13, "dest_addr=\"1234\""), ksSuccess);
    EXPECT_EQ(Sent(0x05), (std::vector<Bytes>{{0x05, kLine}}));
    EXPECT_EQ(line.GetCallProgress().dialStage, KCallProgress::WaitDialTone);
    EXPECT_TRUE(line.IsDialPending());
    EXPECT_EQ(dialled.digits, "");
    line.GetCallProgress().GenerateEvent(KSeizeBehavior::EvSeizeSuccess, 0);
    EXPECT_EQ(dialled.digits, "1234");
    EXPECT_TRUE(line.IsDialling());
    // The seize result does not reset call progress: the dial stage stands.
    EXPECT_EQ(line.GetCallProgress().dialStage, KCallProgress::WaitDialTone);
    Dispatch({197, kLine});  // the DSP has sent the string
    EXPECT_FALSE(line.IsDialling());
    line.GetCallProgress().GenerateEvent(kceConnect, 0);
    EXPECT_TRUE(line.IsConnected());
    EXPECT_EQ(Events(), (KLineEvents{{KSeizeBehavior::EvSeizeSuccess, 0, ""},
                                     {kceDtmfSendFinish, 0, ""},
                                     {kceConnect, 0, ""}}));
    EXPECT_EQ(Command(5), ksSuccess);
    EXPECT_EQ(Sent(0x03), (std::vector<Bytes>{{0x03, kLine}}));
    EXPECT_EQ(Events(), (KLineEvents{{kceChannelFree, 0, ""}}));
}

TEST_F(KFXOLineTest, ADisconnectWhileDiallingFreesTheChannelAtTheLastDigit) {
    KFXOChannel& line = Ready();
    KDialledDigits dialled;
    line.DspHandlers().Set(KDspFeatures::DtmfGeneration, &dialled);
    ASSERT_EQ(Command(13, "dest_addr=\"1234\""), ksSuccess);
    line.GetCallProgress().GenerateEvent(KSeizeBehavior::EvSeizeSuccess, 0);
    ASSERT_EQ(Command(5), ksSuccess);
    EXPECT_EQ(Events(), (KLineEvents{{KSeizeBehavior::EvSeizeSuccess, 0, ""}}));
    Dispatch({197, kLine});
    EXPECT_EQ(Events(), (KLineEvents{{kceChannelFree, 0, ""}, {kceDtmfSendFinish, 0, ""}}));
    EXPECT_EQ(line.GetCurrentCallStatus(), kcsFree);
}

TEST_F(KFXOLineTest, MakeCallRefusals) {
    // Not usable yet: no circuit and no line.
    Load("");
    board = &Started();
    VX9_CHANNEL_STATUS status{};
    Line().GetStatus(&status);
    EXPECT_EQ(status.CallStatus, kcsFail);
    EXPECT_EQ(status.AddInfo, 0);
    EXPECT_EQ(Command(13, "dest_addr=\"1234\""), ksInvalidState);
    fxo.reset();

    KFXOChannel& line = Ready();
    line.GetStatus(&status);
    EXPECT_EQ(status.CallStatus, kcsFree);
    EXPECT_EQ(status.AddInfo, 1);
    const struct {
        const char* text;
        int result;
    } refused[] = {
        {"dest_addr=\"12x4\"", ksInvalidParams},
        {"orig_addr=\"1234\"", ksInvalidParams},
        {"dest_addr=\"123456789012345678901\"", ksInvalidParams},  // 21 digits
    };
    for (const auto& r : refused)
        EXPECT_EQ(Command(13, r.text), r.result) << r.text;
    EXPECT_TRUE(Sent(0x05).empty());
    ASSERT_EQ(Command(13, "dest_addr=\"12345678901234567890\""), ksSuccess);
    // A failed seizure leaves the call pending until it is disconnected.
    line.GetCallProgress().GenerateEvent(KSeizeBehavior::EvSeizeFail, 7);
    EXPECT_EQ(Command(13, "dest_addr=\"1234\""), ksInvalidState);
    EXPECT_EQ(Command(5), ksSuccess);
    EXPECT_EQ(Command(13, "dest_addr=\"1234\""), ksSuccess);
    EXPECT_EQ(Events(),
              (KLineEvents{{KSeizeBehavior::EvSeizeFail, 7, ""}, {kceChannelFree, 0, ""}}));
}

TEST_F(KFXOLineTest, APulseSoonAfterTheLinesOwnSeizeOrFlashIsNotReported) {
    Ready();
    ASSERT_EQ(Command(13, "dest_addr=\"1234\""), ksSuccess);
    Pass(4999);
    Dispatch({201, kLine, 3});
    Dispatch({201, kLine, 4});  // the next one is the far end's
    ASSERT_EQ(Command(54), ksSuccess);
    EXPECT_EQ(Sent(0x39), (std::vector<Bytes>{{0x39, kLine, 400 / 4}}));
    Pass(5000);
    Dispatch({201, kLine, 5});
    EXPECT_EQ(Events(), (KLineEvents{{kcePulseDetected, '4', ""}, {kcePulseDetected, '5', ""}}));
}

TEST_F(KFXOLineTest, LineStatesAndALostLineFailTheChannelWithTheirCause) {
    const struct {
        uint32_t state;
        KLineEvents events;
        bool ready;
    } cases[] = {
        {2, {{kceChannelFail, 2, ""}}, true},
        {4, {{kceChannelFail, 2, ""}}, false},
        {5, {{kceChannelFail, 6, ""}}, false},
        {3, {}, true},
    };
    for (const auto& c : cases) {
        KFXOChannel& line = Ready();
        const size_t unhandled = CallControlLines("Unhandled branch state: 3");
        line.HandleLineStateChanged(c.state);
        EXPECT_EQ(Events(), c.events) << c.state;
        EXPECT_EQ(line.IsLineReady(), c.ready) << c.state;
        EXPECT_EQ(CallControlLines("Unhandled branch state: 3"), unhandled + (c.state == 3))
            << c.state;
        fxo.reset();
        lineEvents.Clear();
    }
    KFXOChannel& line = Ready();
    Dispatch({217, kLine, 0});
    EXPECT_EQ(Events(), (KLineEvents{{kceChannelFail, 1, ""}}));
    EXPECT_EQ(line.GetCurrentCallStatus(), kcsFail);
}

TEST_F(KFXOLineTest, APolarityReversalDisconnectsAnAnsweredCallWhenTheProfileAsks) {
    for (bool disconnect : {true, false}) {
        KFXOChannel& line =
            Ready(std::string("DisconnectOnPolarityReversal: ") + (disconnect ? "true" : "false"));
        Dispatch({202, kLine, 1});
        ASSERT_EQ(Command(6), ksSuccess);
        EXPECT_EQ(Sent(0x05), (std::vector<Bytes>{{0x05, kLine}}));
        EXPECT_TRUE(line.IsConnected());
        Dispatch({205, kLine});
        KLineEvents expected = {{kceSeizureStart, 0, ""}, {kceConnect, 0, ""}};
        if (disconnect)
            expected.push_back({kceDisconnect, 0, ""});
        expected.push_back({kcePolarityReversal, 0, ""});
        EXPECT_EQ(lineEvents.Take(expected.size()), expected) << disconnect;
        fxo.reset();
        lineEvents.Clear();
    }
}

TEST_F(KFXOLineTest, AHighImpedanceLineReportsWhatHappensOnTheLineItMonitors) {
    KFXOChannel& line = Ready("FlashValidationTime: 500", 0x6);
    EXPECT_TRUE(line.IsHighImpedance());
    EXPECT_EQ(Command(13, "dest_addr=\"1234\""), ksNotAvailable);
    EXPECT_EQ(Command(5), ksNotAvailable);
    Ring();
    Ring();
    Pass(300);
    EXPECT_EQ(Events(), (KLineEvents{{kceRingDetected, 0, ""}, {kceRingDetected, 0, ""}}));

    Dispatch({129, kLine});  // the monitored telephone off hook
    Dispatch({160, kLine});  // on hook ...
    Pass(500);
    Dispatch({129, kLine});  // ... and off hook again in time: a flash
    Dispatch({160, kLine});
    const uint32_t onHook = Now();
    board->SoftTimerEvent(onHook + 500);
    EXPECT_EQ(Events(), (KLineEvents{{kceSeizureStart, 0, ""}, {kceFlash, 0, ""}}));
    board->SoftTimerEvent(onHook + 501);
    EXPECT_EQ(Events(), (KLineEvents{{kceChannelFree, 0, ""}}));

    EXPECT_EQ(Command(61), ksSuccess);
    EXPECT_NE(line.GetEnabledFeatures() & kcfHighImpedanceEvents, 0u);
    EXPECT_EQ(Command(62), ksSuccess);
    EXPECT_EQ(line.GetEnabledFeatures() & kcfHighImpedanceEvents, 0u);
    EXPECT_EQ(Sent(0x3A), (std::vector<Bytes>{{0x3A, kLine, 1}, {0x3A, kLine, 0}}));
}

TEST_F(KFXOLineTest, EachReloadGivesTheLinesTheSeizeTimeoutOfTheirProfile) {
    KFXOChannel& line = Ready("SeizeTimeout: 9000");
    EXPECT_EQ(line.Binding().GetSeizeBehavior().GetTimeout(), 9000u);
    EXPECT_EQ(line.GetCallProgress().recognizer.seizeTimeout, 9000u);
    Load("SeizeTimeout: 70000");
    board->ConfigReloaded();
    // The recogniser takes what the profile says; the seize behaviour
    // keeps to its 60 s limit.
    EXPECT_EQ(line.Binding().GetSeizeBehavior().GetTimeout(), KSeizeBehavior::DefaultTimeoutMs);
    EXPECT_EQ(line.GetCallProgress().recognizer.seizeTimeout, 70000u);
    EXPECT_GE(CallControlLines("\"SeizeTimeout\"=70000, invalid value (>60s), using default(7s)"),
              1u);
}

TEST_F(KFXOLineTest, TheVoipBoardsLinesTakeTheirEchoCancellerFromTheFeatures) {
    Load("");
    for (const char* target : {"'4711.FXO'", "''"}) {
        config::KConfigReloader::Reload(
            *config::KConfig<config::FeaturesConfig>::object, false,
            YAML::Load(std::string("{AutoEchoCanceller: ") + target + "}"));
        const bool on = std::string(target) != "''";
        KFXODevice& voip = Fxo<KFXOVoIPDevice>(2, 16, 5, 12);
        voip.StartOperation();
        voip.SendConfig();
        EXPECT_EQ((voip.GetFxoChannel(3)->GetAutoEnableFeatures() & kcfEchoCanceller) != 0, on)
            << target;
        // The plain board has no echo canceller to switch on.
        KFXODevice& plain = Started();
        EXPECT_EQ(plain.GetFxoChannel(3)->GetAutoEnableFeatures() & kcfEchoCanceller, 0u);
        fxo.reset();
    }
}

TEST_F(KFXOLineTest, TheBoardsRowsReachTheLine) {
    Load("");
    KFXODevice& device = Started();
    const KDefHandler route = reinterpret_cast<KDefHandler>(&KChannelBinding::RouteCommand);
    for (int code : {1, 2, 4, 5, 6, 13, 16, 17, 18, 19, 54, 97, 163, 164, 165, 209, 247})
        EXPECT_EQ(device.GetCmdDef(code)->Handler, route) << code;
    EXPECT_NE(device.GetCmdDef(61)->Handler, route);
    EXPECT_EQ(device.GetCmdDef(61)->Handler, device.GetCmdDef(62)->Handler);
    const KDefHandler refused = reinterpret_cast<KDefHandler>(&KProtocolDefs::CmdNotAvailable);
    EXPECT_EQ(device.GetCmdDef(7)->Handler, refused);
    EXPECT_EQ(device.GetCmdDef(14)->Handler, refused);
    const std::pair<int, KDefHandler> events[] = {
        {129, reinterpret_cast<KDefHandler>(&KMixerMessageHandler::OnCLH_OCUPACAO)},
        {202, reinterpret_cast<KDefHandler>(&KMixerMessageHandler::OnCLH_RING)},
        {205, reinterpret_cast<KDefHandler>(&KMixerMessageHandler::OnCLH_INVERSAO_POLARIDADE)},
        {217, reinterpret_cast<KDefHandler>(&KMixerMessageHandler::OnCLH_ESTADO_DA_LINHA)},
    };
    for (const auto& [code, handler] : events)
        EXPECT_EQ(device.GetEvtDef(code)->Handler, handler) << code;
    fxo.reset();
    KFXODevice& voip = Fxo<KFXOVoIPDevice>(2, 16, 5, 12);
    voip.InitializeCallbacks();
    EXPECT_EQ(voip.GetCmdDef(14)->Handler, route);
}

}  // namespace
