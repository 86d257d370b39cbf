// The module's control-protocol client against a scripted host on loopback:
// the hello and the descriptor, the dispatch of command codes with the
// object checks, the host's loss and return on the program's virtual
// clock, TERMINATE, DIRECT_COMMAND and the event senders' payloads.

#include <chrono>
#include <thread>

#include "ROzozi/KConfig.h"
#include "ROzozi/TimerManager.h"
#include "board/Common/ConfigSections/InternalConfigs.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "board/Common/RivizRecords/KRivizCodes.h"
#include "board/Core/DspEvents.h"
#include "board/Core/EventSenders.h"
#include "board/Core/Peripherals.h"
#include "board/Core/VoicePathManager.h"
#include "board/Core/tests/KBoardTestSupport.h"
#include "tests/support/KScriptedCommServer.h"

namespace board::test {
namespace {

using namespace std::chrono_literals;
using KRiviz::KRivizClient;
namespace Cmd = KRiviz::Cmd;
namespace Evt = KRiviz::Evt;

// Measured on the real steady clock, so a wait that fails still ends although the program's own
// clock is virtual.
constexpr auto kWait = 10s;

std::vector<uint8_t> BytesOf(const comm::KEnvelope& envelope) {
    const uint8_t* data = envelope.payload.GetData();
    return std::vector<uint8_t>(data, data + envelope.payload.GetSize());
}

// Fixes the wire order independently of the machine: 1234 is 0x04D2 and becomes D2 04 00 00.
std::vector<uint8_t> Le32(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(w >> (8 * i)));
    return bytes;
}

class KRivizClientTest : public KBoardTest {
protected:
    // The order matters: the timer service runs first, the static flags and times are set before a
    // client exists, and the counts in SystemInfo are filled in before StartPeripherals. The
    // journal is cleared last, so a test sees the calls it caused itself.
    KRivizClientTest() : host(comm::KHelloMsg(comm::KHelloMsg::VX9, 3, 4, 7)) {
        components.StartInternalServices();
        // Reboot paths then run up to their log line "OBX reboot aborted", which the tests wait
        // for, instead of restarting.
        HardwareInit::NeverReboot = true;
        HardwareInit::ConsoleCommandsAllowed = false;
        KRivizClient::CommunicationReady = false;
        // The keep-alive would probe on every jump of the virtual clock.
        KRivizClient::Times.keepAliveIdleMs = 1u << 30;
        // 2^30 ms is about 12 days, far beyond the longest jump the tests make.
        KRivizClient::Times.keepAliveCheckMs = 1u << 30;
        SystemInfo& info = SystemInfo::Ref();
        info.Loaded = true;
        // This number comes back in the log prefix that Lines strips, in the client's remote id
        // and as the first word of the descriptor.
        info.MacBoardNumber = 1234;
        info.LinkCount = 2;
        info.FxsCount = 8;
        info.ModemDevice = 5;
        info.ProductType = 3;
        info.VoipResourceCount = 16;
        StartPeripherals();
        components.ClearJournal();
    }
    // The recording components would merely note DisconnectClient, so a plain KBoardComponents
    // does the real stop. It waits on the virtual clock, and this thread has to move that clock,
    // so the stop runs on a second one. The default times are put back because they are static.
    ~KRivizClientTest() override {
        std::atomic<bool> done{false};
        std::thread stop([&] {
            KBoardComponents real;
            real.DisconnectClient();
            done = true;
        });
        PumpClockUntil(done);
        stop.join();
        KRivizClient::Times = comm::KCommClientTimes();
        HardwareInit::ConsoleCommandsAllowed = false;
    }

    // The buffered sender's stop looks for its thread's end on the clock:
    // time moves on in small steps until the flag is set.
    static bool PumpClockUntil(const std::atomic<bool>& flag) {
        // Two clocks are at work: the deadline counts real time, while each round of about 1 ms
        // moves the virtual clock by 100 ms.
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (!flag && std::chrono::steady_clock::now() < deadline) {
            TestClock().Advance(100);
            std::this_thread::sleep_for(1ms);
        }
        return flag;
    }

    // Has to run before the client is first asked for. Passing true makes both sections read the
    // file just written instead of keeping the values loaded earlier.
    void PointAtHost(uint16_t port) {
        rozozi::test::KTestEnvironment::WriteFile(
            rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
            "Network:\n  SignalingServerAddress: 127.0.0.1\n  SignalingServerPort: " +
                std::to_string(port) + "\n---\nInternalConfigs: {}\n");
        config::KConfig<config::NetworkConfig>::instance(true);
        config::KConfig<config::InternalConfigs>::instance(true);
    }

    // Returns once the descriptor has arrived, so in the tests that call it Events()[0] is the
    // descriptor and later events start at index 1. The check is an EXPECT because an ASSERT
    // cannot stand in a function that returns a value.
    KRivizClient* Connect() {
        PointAtHost(host.Up());
        KRivizClient* client = KRivizClient::Instance();
        EXPECT_TRUE(host.WaitForEnvelope(KRiviz::ControlModule, Evt::DEVICE_DESCR, kWait));
        return client;
    }

    // The module-4 envelopes the host has received, in order.
    std::vector<comm::KEnvelope> Events() {
        std::vector<comm::KEnvelope> events;
        for (const comm::KEnvelope& e : host.Received())
            if (e.module == KRiviz::ControlModule)
                events.push_back(e);
        return events;
    }
    // n counts from the start of the connection, with the descriptor included: a test that causes
    // two events waits for three.
    bool WaitForEvents(size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (Events().size() < n) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Wakes on the next envelope of whatever module. The 50 ms limit covers one that
            // arrived between the count above and this call; the loop then just counts again.
            host.WaitForReceived(host.Received().size() + 1, 50ms);
        }
        return true;
    }

    // The new board lines of the module, after their device prefix.
    std::vector<std::string> Lines() const {
        static const std::string prefix = "|D1234| ";
        std::vector<std::string> texts;
        for (const KBoardLine& line : NewLinesAboveTrace()) {
            const size_t at = line.text.find(prefix);
            if (at != std::string::npos)
                texts.push_back(line.text.substr(at + prefix.size()));
        }
        return texts;
    }

    // Waits until the components' journal holds n calls.
    bool WaitForJournal(size_t n) {
        return components.AwaitJournal(n, std::chrono::duration_cast<std::chrono::milliseconds>(kWait));
    }

    // Waits until a new board line contains the text.
    bool WaitForLine(const std::string& text) {
        // Polls the log file and does not move the virtual clock. A line that depends on a timer
        // needs the clock moved by the test, before the call or from another thread.
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& line : Lines())
                if (line.find(text) != std::string::npos)
                    return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    size_t CountLines(const std::string& text) {
        size_t n = 0;
        for (const std::string& line : Lines())
            n += line.find(text) != std::string::npos;
        return n;
    }

    // A command of the host; the marker after it shows that the event
    // thread got past it.
    void Command(uint8_t module, uint16_t code, uint32_t group, uint32_t id,
                 const rozozi::KSerializable& body = rozozi::KEmptyData()) {
        host.Push(comm::KEnvelope(module, code, group, id, body));
    }
    // HELLO has no handler here, so the dispatcher logs its envelope and does nothing else with
    // it. Commands are taken in order, so that line proves the earlier ones are done. The number,
    // 7000 and then 7001, differs each time, so an older marker's line cannot be mistaken for it.
    void AwaitCommandsDone() {
        const uint32_t marker = 7000 + markers++;
        Command(KRiviz::ControlModule, Cmd::HELLO, marker, marker);
        ASSERT_TRUE(WaitForLine(",c1,g" + std::to_string(marker) + ",i" + std::to_string(marker)));
    }
    uint32_t markers = 0;

    // Destroyed after the destructor's body, in which the client disconnects, so the client does
    // not outlive its host.
    rozozi::test::KScriptedCommServer host;
};

TEST_F(KRivizClientTest, SaysHelloAndAnnouncesTheModuleWithItsDescriptor) {
    KRivizClient* client = Connect();
    ASSERT_TRUE(client);
    EXPECT_EQ(KRivizClient::Client, client);
    EXPECT_TRUE(KRivizClient::CommunicationReady);
    ASSERT_EQ(host.RemoteIds().size(), 1u);
    EXPECT_EQ(host.RemoteIds()[0].rfind("TE-1234-0", 0), 0u) << host.RemoteIds()[0];

    const std::vector<comm::KEnvelope> events = Events();
    ASSERT_FALSE(events.empty());
    const comm::KEnvelope& first = events[0];
    EXPECT_EQ(first.code, Evt::DEVICE_DESCR);
    EXPECT_EQ(first.group, 0u);
    EXPECT_EQ(first.id, 0u);
    // serial, 3 groups (30,E1) (30,E1) (8,FXS), modem device, product type,
    // VoIP count, a 0 byte.
    std::vector<uint8_t> expected = Le32({1234, 3, 30, 0, 30, 0, 8, 2, 5, 3, 16});
    expected.push_back(0);
    // Eleven words of 4 bytes and the closing byte: 44 + 1.
    EXPECT_EQ(expected.size(), 45u);
    EXPECT_EQ(BytesOf(first), expected);

    // The sender's ring: 9000 bytes per ObxBuffer unit (7 by default).
    EXPECT_EQ(client->BufferedOptions().bufferSize, 63000u);
    EXPECT_EQ(client->BufferedOptions().flushLimit, 1500u);
    EXPECT_EQ(client->BufferedOptions().flushSleep, 0u);
}

TEST_F(KRivizClientTest, DescriptorOfAModuleWithOnlyLinksHoldsOnlyTheLinkGroups) {
    // Changed after the fixture has started the peripherals but before Connect, which is when the
    // descriptor is built. The FXS group is then left out, not sent with a count of 0: seven words
    // and a byte, 29 bytes.
    SystemInfo::Ref().FxsCount = 0;
    SystemInfo::Ref().LinkCount = 1;
    Connect();
    std::vector<uint8_t> expected = Le32({1234, 1, 30, 0, 5, 3, 16});
    expected.push_back(0);
    const std::vector<comm::KEnvelope> events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(BytesOf(events[0]), expected);
}

TEST_F(KRivizClientTest, DispatchRefusesUnknownCodesAndForeignObjectsAndGoesOn) {
    Connect();
    // HandlerCount is 93, so codes 0 to 92 are in the table and this is the lowest one outside it.
    Command(KRiviz::ControlModule, KRivizClient::HandlerCount, 0, 0);
    for (uint16_t code : {0, 1, 2, 5, 13, 61, 62, 63, 64, 65, 69})
        Command(KRiviz::ControlModule, code, 0, code);
    Command(2, 3, 0, 0);
    // Position 30 of a link, and link 2 of two, address nothing.
    Command(KRiviz::ControlModule, Cmd::CAS_SET_STATE, 0, 30, rozozi::KPlainData<uint8_t>(9));
    Command(KRiviz::ControlModule, Cmd::LINK_START, 2, 0);
    // A by-pass command is checked on its group and on its id, the link.
    Command(KRiviz::ControlModule, Cmd::LINK_BYPASS_STATUS, 0, 7);
    AwaitCommandsDone();

    const std::vector<std::string> lines = Lines();
    // Matches the start and a later part separately, since the text right after "ENV(p" is not
    // known to the test.
    auto has = [&](const std::string& start, const std::string& part) {
        for (const std::string& line : lines)
            if (line.rfind(start, 0) == 0 && line.find(part) != std::string::npos)
                return true;
        return false;
    };
    // The first code past the table, with the table's size.
    EXPECT_TRUE(has("command code out of range (93 ≥ 93): ENV(p", ",m4,c93,g0,i0 sz=0)"));
    for (int code : {0, 1, 2, 5, 13, 61, 62, 63, 64, 65, 69})
        EXPECT_TRUE(has("No handler registered to message: ENV(p",
                        ",m4,c" + std::to_string(code) + ",g0,i" + std::to_string(code) + " sz=0)"))
            << code;
    EXPECT_TRUE(has("Message not handled: ENV(p", ",m2,c3,g0,i0 sz=0)"));
    EXPECT_TRUE(has("Invalid object, ignoring KEnvelope: ENV(p", ",m4,c4,g0,i30 sz=1)"));
    EXPECT_TRUE(has("Invalid object, ignoring KEnvelope: ENV(p", ",m4,c18,g2,i0 sz=0)"));
    EXPECT_TRUE(has("Invalid object, ignoring KEnvelope: ENV(p", ",m4,c51,g0,i7 sz=0)"));
    // None of them answered the host.
    EXPECT_EQ(Events().size(), 1u);
}

TEST_F(KRivizClientTest, HostLossShutsThePeripheralsDownAndItsReturnAnnouncesTheModuleAgain) {
    KRivizClient* client = Connect();
    // The loss is played as an event on the client's own queue. The test does not close the
    // connection, which is why the host can receive the second descriptor later without connecting
    // anew.
    comm::KEnvelope lost(comm::KEnvelope::CommModule, comm::kcmConnFail, 0, 0);
    client->EnqueueEvent(lost);
    ASSERT_TRUE(WaitForLine("Connection fail, trying to reconnect (reboot in 5 min!)..."));
    EXPECT_FALSE(KRivizClient::CommunicationReady);
    ASSERT_TRUE(WaitForJournal(4));
    EXPECT_EQ(components.Journal(), (std::vector<std::string>{"ByPassStop 0", "StopLink 0",
                                                               "StopLink 1", "VoicePathSuspend"}));
    // Raised while the host is away: dropped, never queued.
    NotifyLinkStatus(1, 0xAB);
    components.ClearJournal();

    comm::KEnvelope back(comm::KEnvelope::CommModule, comm::kcmReconnected, 0, 0);
    client->EnqueueEvent(back);
    ASSERT_TRUE(WaitForLine("Connection ready, commclient reconnected."));
    ASSERT_TRUE(WaitForEvents(2));
    ASSERT_TRUE(WaitForJournal(2));
    const comm::KEnvelope again = Events()[1];
    EXPECT_EQ(again.code, Evt::DEVICE_DESCR);
    EXPECT_EQ(components.Journal(),
              (std::vector<std::string>{"VoicePathResume", "ReportSyncReference"}));
    NotifyLinkStatus(1, 0xCD);
    ASSERT_TRUE(WaitForEvents(3));
    // Index 2 directly follows the second descriptor and carries 0xCD: a kept 0xAB would have come
    // before it.
    const comm::KEnvelope status = Events()[2];
    EXPECT_EQ(status.code, Evt::LINK_STATUS);
    EXPECT_EQ(status.group, 1u);
    EXPECT_EQ(BytesOf(status), Le32({0xCD}));

    // The recovery stopped the reboot: a timer armed after it for longer
    // fires, and the reboot line is not there before it.
    std::atomic<bool> fired{false};
    TimerManager::instance()->startTimer(
        KRivizClient::DisconnectedRebootMs + 1, &fired,
        [](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); });
    // Both timers would be due after this single jump, the reboot one a millisecond earlier, so
    // once the flag is set a reboot still pending would have left its line.
    TestClock().Advance(KRivizClient::DisconnectedRebootMs + 1);
    for (auto deadline = std::chrono::steady_clock::now() + kWait;
         !fired && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(fired);
    EXPECT_EQ(CountLines("Restarting due to disconnected time"), 0u);
}

TEST_F(KRivizClientTest, AHostAwayFiveMinutesRebootsTheModule) {
    KRivizClient* client = Connect();
    comm::KEnvelope lost(comm::KEnvelope::CommModule, comm::kcmConnFail, 0, 0);
    client->EnqueueEvent(lost);
    // The peripherals go down once the timer runs.
    ASSERT_TRUE(WaitForJournal(4));
    system.ClearJournal();
    // Exactly the limit is enough. The wait for the journal above has to come first: a timer armed
    // after the jump would count its five minutes from the new time.
    TestClock().Advance(KRivizClient::DisconnectedRebootMs);
    ASSERT_TRUE(WaitForLine("Restarting due to disconnected time"));
    ASSERT_TRUE(WaitForLine("OBX reboot aborted"));
    EXPECT_EQ(system.Journal(), std::vector<std::string>{"sleep 200"});
}

TEST_F(KRivizClientTest, AHostThatRefusesTheFirstConnectionGivesTheThirtySecondCountdown) {
    // The fixture's host says 3, 4, 7 and is accepted; 3, 5, 0 is refused as a version
    // incompatibility.
    host.SetHello(comm::KHelloMsg(comm::KHelloMsg::VX9, 3, 5, 0));
    PointAtHost(host.Up());
    system.ClearJournal();
    std::atomic<bool> done{false};
    // Instance may wait on the virtual clock, so it runs on its own thread while this one moves
    // the time on.
    std::thread start([&] {
        KRivizClient::Instance();
        done = true;
    });
    PumpClockUntil(done);
    start.join();
    EXPECT_TRUE(WaitForLine("OBX will reboot due to VX9 connection error: "));
    EXPECT_TRUE(WaitForLine("Version incompatibility"));
    const std::vector<std::string> journal = system.Journal();
    // The countdown is read from the recording module system as a request to sleep 30000 ms; the
    // test does not wait 30 real seconds.
    EXPECT_NE(std::find(journal.begin(), journal.end(), "sleep 30000"), journal.end());
}

TEST_F(KRivizClientTest, TerminateAnswersASynchronousRequestAndLeavesTheModuleWithoutClient) {
    Connect();
    comm::KEnvelope terminate(KRiviz::ControlModule, Cmd::TERMINATE, 0, 0,
                              rozozi::kstring("license"));
    terminate.sync = true;
    host.Push(terminate);
    ASSERT_TRUE(WaitForLine("TERMINATE message: license"));
    std::atomic<bool> aborted{false};
    // WaitForLine does not move time, and the way to the reboot may wait on it, so the search runs
    // beside the pumping and its result ends the pump.
    std::thread look([&] { aborted = WaitForLine("OBX reboot aborted"); });
    PumpClockUntil(aborted);
    look.join();
    ASSERT_TRUE(aborted);
    EXPECT_EQ(KRivizClient::Client, nullptr);
    EXPECT_FALSE(KRivizClient::CommunicationReady);
    // Later events go nowhere, and nothing breaks.
    NotifyFreerunMode();
    EXPECT_EQ(Events().size(), 1u);
}

// Once the stop has closed the host commands, a command is refused with its
// reason and reaches no engine; TERMINATE too, so the module keeps its
// client until the stop releases it.
TEST_F(KRivizClientTest, ACommandThatArrivesWhileTheModuleStopsIsRefusedAndNotRun) {
    Connect();
    Command(KRiviz::ControlModule, Cmd::LINK_STOP, 0, 0);
    AwaitCommandsDone();
    ASSERT_EQ(components.Journal(), std::vector<std::string>{"StopLink 0"}) << "the gate is open";
    components.ClearJournal();

    // Closes the gate that KBoardTest's constructor opens; the next test's constructor opens it
    // again.
    HardwareInit::HostCommands.Close();
    Command(KRiviz::ControlModule, Cmd::LINK_STOP, 0, 1);
    // The host that waits for TERMINATE's answer gets the refusal.
    comm::KEnvelope terminate(KRiviz::ControlModule, Cmd::TERMINATE, 0, 2,
                              rozozi::kstring("license"));
    // Request reports a refusal by throwing. If it returns normally, this text stays and the check
    // below prints it.
    std::string answer = "answered as done";
    std::atomic<bool> answered{false};
    // Its wait runs on the test clock: an answer that never comes ends it.
    std::thread ask([&] {
        rozozi::KEmptyData none;
        try {
            host.Request(terminate, none);
        } catch (const std::exception& e) {
            answer = e.what();
        }
        answered = true;
    });
    PumpClockUntil(answered);
    ask.join();
    EXPECT_NE(answer.find("Remote error [the module is stopping]"), std::string::npos) << answer;
    AwaitCommandsDone();
    // The stop of link 1 and TERMINATE. The marker of AwaitCommandsDone is not among them, or
    // there would be three.
    EXPECT_EQ(CountLines("Command refused, the module is stopping: ENV(p"), 2u);
    EXPECT_EQ(CountLines(",m4,c19,g0,i1 sz=0)"), 1u);
    EXPECT_EQ(CountLines(",m4,c10,g0,i2 "), 1u);
    EXPECT_EQ(CountLines("TERMINATE message"), 0u);
    EXPECT_TRUE(components.Journal().empty());
    EXPECT_NE(KRivizClient::Client, nullptr);
}

TEST_F(KRivizClientTest, DirectCommandRunsOnlyOnADebugModuleAndItsSizeIsBounded) {
    Connect();
    rozozi::KBufferHolder text;
    text.Assign("help", 5);
    Command(KRiviz::ControlModule, Cmd::DIRECT_COMMAND, 0, 0, text);
    AwaitCommandsDone();
    EXPECT_EQ(CountLines("DIRECT_COMMAND ignored"), 1u);
    EXPECT_EQ(CountLines("help"), 1u);

    // A size above the bytes that follow it.
    rozozi::KPlainData<uint32_t> claims(100);
    Command(KRiviz::ControlModule, Cmd::DIRECT_COMMAND, 0, 1, claims);
    HardwareInit::ConsoleCommandsAllowed = true;
    Command(KRiviz::ControlModule, Cmd::DIRECT_COMMAND, 0, 2, text);
    AwaitCommandsDone();
    EXPECT_EQ(CountLines("Invalid object, ignoring KEnvelope: "), 1u);
    EXPECT_EQ(CountLines(",c52,g0,i1 sz=4)"), 1u);
    // Still the one line of the first command: the second fell at the size check and the third was
    // allowed by the flag.
    EXPECT_EQ(CountLines("DIRECT_COMMAND ignored"), 1u);
}

// The voice path's events go out through the senders: the line is the id,
// the state or hook a u32.
TEST_F(KRivizClientTest, TheVoicePathsFxsEventsReachTheHost) {
    Connect();
    VoicePathEvents::Current().FxsBranchState(3, 2);
    VoicePathEvents::Current().FxsHookChanged(5, 0);
    ASSERT_TRUE(WaitForEvents(3));
    const std::vector<comm::KEnvelope> events = Events();
    EXPECT_EQ(events[1].code, Evt::FXS_BRANCH_STATE);
    EXPECT_EQ(events[1].id, 3u);
    EXPECT_EQ(BytesOf(events[1]), Le32({2}));
    EXPECT_EQ(events[2].code, Evt::FXS_HOOK_CHANGED);
    EXPECT_EQ(events[2].id, 5u);
    EXPECT_EQ(BytesOf(events[2]), Le32({0}));
}

TEST_F(KRivizClientTest, EventSendersFillTheirPayloads) {
    Connect();
    const uint8_t frame[] = {0x7E, 0x01, 0x02};
    // The third argument picks the event: 1 gives a chunk, whose payload ends with that value as a
    // word; 3 gives the received event without it.
    NotifyHdlcDataRecv(1, 0, 1, frame, 3);
    NotifyHdlcDataRecv(1, 0, 3, frame, 3);
    // 0xF000 | 2100 is 0xF834. The payload is expected to hold 2100, which is 0x0834, without the
    // top four bits, and the tone's kind follows from that reduced frequency.
    NotifyDspToneDetected(5, 0xF000 | 2100, 1, 250);
    NotifyDspToneDetected(6, 440, 0, 0);
    const uint16_t words[] = {0x1234, 0xABCD, 0x0001};
    // Takes a count of words, while the payload states bytes: 3 words give a length of 6, and
    // 0x1234 goes out as 34 12.
    ReportDspEventData(3, words);
    ASSERT_TRUE(WaitForEvents(6));
    const std::vector<comm::KEnvelope> events = Events();

    EXPECT_EQ(events[1].code, Evt::HDLC_DATA_CHUNK);
    EXPECT_EQ(events[1].group, 1u);
    EXPECT_EQ(BytesOf(events[1]),
              (std::vector<uint8_t>{3, 0, 0, 0, 0x7E, 0x01, 0x02, 1, 0, 0, 0}));
    EXPECT_EQ(events[2].code, Evt::HDLC_DATA_RECV);
    EXPECT_EQ(BytesOf(events[2]), (std::vector<uint8_t>{3, 0, 0, 0, 0x7E, 0x01, 0x02}));

    struct Tone {
        uint32_t channel, frequency, kind, value;
        uint8_t flag;
    };
    for (const auto& [index, tone] : {std::pair{3, Tone{5, 2100, 3, 250, 1}},
                                      std::pair{4, Tone{6, 440, 4, 0, 0}}}) {
        EXPECT_EQ(events[index].code, Evt::DSP_TONE_DETECTED);
        EXPECT_EQ(events[index].id, tone.channel);
        std::vector<uint8_t> expected = Le32({tone.frequency, 0, tone.kind, tone.value});
        expected.push_back(tone.flag);
        std::vector<uint8_t> got = BytesOf(events[index]);
        ASSERT_EQ(got.size(), 20u);
        // The compared part is four words and the flag byte, 4 * 4 + 1 = 17; the last three bytes
        // are left out of the comparison.
        got.resize(17);
        EXPECT_EQ(got, expected) << tone.frequency;
    }

    EXPECT_EQ(events[5].code, Evt::DSP_EVENT_DATA_RECV);
    EXPECT_EQ(events[5].group, 0u);
    EXPECT_EQ(events[5].id, 0u);
    EXPECT_EQ(BytesOf(events[5]),
              (std::vector<uint8_t>{6, 0, 0, 0, 0x34, 0x12, 0xCD, 0xAB, 0x01, 0x00}));
}

TEST(KRivizToneClass, FollowsTheFrequency) {
    // 425 is class 1 but 440 is class 4, so a neighbour of a known frequency is not rounded to it.
    // 0 falls in with the unmatched ones, although 1 has a class of its own.
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 0},    {425, 1},  {600, 2}, {1000, 2},
                                                   {1100, 3}, {2100, 3}, {440, 4}, {0, 4}};
    for (const auto& [frequency, kind] : cases)
        EXPECT_EQ(ToneClassOf(frequency), kind) << frequency;
}

}  // namespace
}  // namespace board::test
