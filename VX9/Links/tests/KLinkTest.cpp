/*
 * Runs links against recorded doubles of the board, the signalling stacks and the channels, and
 * checks what the links ask of them, in which order, and what reaches logs and events. A case
 * normally loads its documents and builds a device through the fixture, configures its links,
 * plays the part of the board by calling the link's notifications, and compares the journals.
 * Board and channel calls share the device's journal, while stack and HDLC calls go to the
 * fixture's. Time is virtual, so delayed work runs when a case advances the clock, but events
 * arrive on another thread and have to be awaited.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>

#include "KLinkTestSupport.h"
#include "VX9/vx9api.h"
#include "ROzozi/KBaseException.h"

namespace vx9test {
namespace {

using Calls = std::vector<std::string>;

// Must stay at 99 or above: the device manager takes smaller numbers as positions in its list and
// larger ones as serials. So 0 and 4711 name the same device here.
constexpr int kSerial = 4711;

// Returns the message of a KBaseException, or an empty string when the action completes. Other
// exception types pass through and fail the test.
std::string FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const KBaseException& e) {
        return e.what();
    }
    return "";
}

// Owns the one device of a case, while the manager holds a raw pointer to it. Replacing or
// destroying the device therefore has to go together with clearing the manager's list.
class KLinkTest : public KLinkFixture {
protected:
    // A device of the manager whose links carry the profiles.
    KLinkDevice& Device(const std::vector<std::string>& profiles,
                        const std::string& system = "  {}\n", int type = 0, bool board = true,
                        const std::string& linkType = "E1") {
        // The documents must be loaded before the links are configured, because configuring reads
        // the profiles and options from them.
        LoadDocuments(system, DeviceEntry(kSerial, profiles, linkType));
        // The assignment below destroys the device of an earlier call, so its pointer leaves the
        // list first. References returned by that earlier call dangle afterwards.
        manager.devices.clear();
        // One flag sets both kinds: true makes IsMixerDevice hold, false makes IsOBX hold. The
        // link count follows from the number of profiles.
        device = std::make_unique<KLinkDevice>(
            kSerial, type, static_cast<unsigned>(profiles.size()), board, !board);
        manager.devices.push_back(device.get());
        return *device;
    }
    // The device goes first, while the monitor, the stacks and the HDLC manager that its links may
    // still call are installed. The base removes those next.
    void TearDown() override {
        device.reset();
        KLinkFixture::TearDown();
    }

    std::unique_ptr<KLinkDevice> device;
};

// Options are keyed by "serial.link", with '*' standing for any value on its side of the dot. Both
// links carry the same profile, so a difference between them comes from the targeting alone.
TEST_F(KLinkTest, ConfigurationReadsTheTargetedLineOptions) {
    KLinkDevice& board = Device({"R2", "R2"},
                                "  IncomingDigitsCount: {'4711.1': 7}\n"
                                "  CentralOfficePrefix: {'*.1': '0800'}\n"
                                "  CRC4: '4711.1'\n"
                                "  EnableLinkAsReference: '*.0'\n"
                                "  UseCentralOfficePrefixOnIncomingCalls: '4711.*'\n"
                                "  LinkTimers: {'4711.1': {StartTime: 400}}\n");
    board.links.Configure();
    const KLink& first = board.links[0];
    const KLink& second = board.links[1];
    // No key matches link 0, so it keeps the default of 4 digits, while '4711.1' gives link 1 its
    // 7.
    EXPECT_EQ(first.GetIncomingDigitsCount(), 4u);
    EXPECT_EQ(second.GetIncomingDigitsCount(), 7u);
    EXPECT_EQ(first.GetCentralOfficePrefix(), "");
    EXPECT_EQ(second.GetCentralOfficePrefix(), "0800");
    EXPECT_FALSE(first.Crc4Enabled());
    EXPECT_TRUE(second.Crc4Enabled());
    EXPECT_TRUE(first.ReceivesClock());
    EXPECT_FALSE(second.ReceivesClock());
    EXPECT_TRUE(first.PrefixOnIncoming() && second.PrefixOnIncoming());
    EXPECT_EQ(first.GetTimers().StartTime, 150u);
    EXPECT_EQ(second.GetTimers().StartTime, 400u);
    // Naming StartTime alone replaces that one timer; ReleaseTime keeps its default of 150.
    EXPECT_EQ(second.GetTimers().ReleaseTime, 150u);
    // The sync field of the log line agrees with ReceivesClock and the crc4 field with
    // Crc4Enabled.
    EXPECT_EQ(LinesWith("link", Prefix(kSerial, 0) + "Link configured( sync=yes, crc4=no )").size(),
              1u);
    EXPECT_EQ(LinesWith("link", Prefix(kSerial, 1) + "Link configured( sync=no, crc4=yes )").size(),
              1u);
}

TEST_F(KLinkTest, ABoardLinkGetsItsChannelsOnceAndKeepsItsSignalling) {
    KLinkDevice& board = Device({"R2", "Network"}, "  {}\n");
    board.links.Configure();
    // The journal shows the order within a link: the board gets the configuration before the
    // channels are created. The number after AddChannels is the signalling, 1 for the R2 link and
    // 12 for the ISDN network link.
    EXPECT_EQ(board.calls.Get(), (Calls{"SendLinkConfig 0", "AddChannels 1 x30", "SendLinkConfig 1",
                                        "AddChannels 12 x30"}));
    EXPECT_EQ(stackCalls.Get(), (Calls{"ConfigureIsdnLink 1 ts 16 sig 12 t1 0"}));
    // The reload names other profiles and switches CRC-4 on.
    LoadDocuments("  CRC4: '*.*'\n", DeviceEntry(kSerial, {"Line Side", "Line Side"}));
    board.calls.Clear();
    board.links.Configure();
    // The second pass sends the configuration again but adds no channels. The links keep their
    // first signalling because their channels were created for it, while an option such as CRC-4
    // does follow the reload.
    EXPECT_EQ(board.calls.Get(), (Calls{"SendLinkConfig 0", "SendLinkConfig 1"}));
    EXPECT_EQ(board.links[0].GetSignaling(), ksigR2Digital);
    EXPECT_EQ(board.links[1].GetSignaling(), ksigISDNNetwork);
    EXPECT_TRUE(board.links[0].Crc4Enabled());
}

// Unlike a board link, a module link adds no channels through the factory and follows a changed
// profile on the next Configure.
TEST_F(KLinkTest, AModuleLinkTakesTheNewSignalling) {
    KLinkDevice& module = Device({"Network"}, "  {}\n", 0, false);
    KLink& link = module.links[0];
    link.Configure();
    EXPECT_FALSE(link.IsFirstConfiguration());
    LoadDocuments("  {}\n", DeviceEntry(kSerial, {"R2"}));
    link.Configure();
    EXPECT_EQ(link.GetSignaling(), ksigR2Digital);
    EXPECT_EQ(module.calls.Get(), (Calls{"SendLinkConfig 0", "SendLinkConfig 0"}));
    // Leaving ISDN for R2 withdraws the interface that the first configuration registered, so
    // RemoveNai is the one new stack call.
    EXPECT_EQ(stackCalls.Get(), (Calls{"ConfigureIsdnLink 0 ts 16 sig 12 t1 0", "RemoveNai 0"}));
}

TEST_F(KLinkTest, FxsBoardLinksAreAnalogWithFifteenChannels) {
    // Device type 9 outweighs the profile: the link asks for Network but becomes analog FXS, with
    // 15 channels instead of 30 and no ISDN registration.
    KLinkDevice& board = Device({"Network"}, "  {}\n", 9);
    board.links.Configure();
    EXPECT_EQ(board.links[0].GetSignaling(), ksigAnalogFXS);
    EXPECT_EQ(board.calls.Count("AddChannels 11 x15"), 1u);
    EXPECT_TRUE(stackCalls.Get().empty());
}

TEST_F(KLinkTest, T1IsdnLinksUseTimeslot23AndTheQueryTellsTheMode) {
    // Written out by hand because DeviceEntry gives all links of a device the same type, and this
    // case needs E1 beside T1.
    LoadDocuments("  {}\n",
                  "- 4711:\n    Type: Q2E1600\n    Links:\n"
                  "    - 0: {Type: E1, Profile: User}\n      1: {Type: T1, Profile: User}\n");
    device = std::make_unique<KLinkDevice>(kSerial, 0, 2);
    manager.devices.push_back(device.get());
    device->links[0].Configure();
    device->links[1].Configure();
    EXPECT_EQ(stackCalls.Get(), (Calls{"ConfigureIsdnLink 0 ts 16 sig 10 t1 0",
                                       "ConfigureIsdnLink 1 ts 23 sig 10 t1 1"}));
    // One byte longer than the size passed below, and prefilled so that leftover text would show
    // in the comparison.
    char answer[8] = "xxxxxxx";
    EXPECT_EQ(KLink::QueryInformation("0.1.OperatingMode", answer, 7), ksSuccess);
    EXPECT_STREQ(answer, "T1");
    EXPECT_EQ(KLink::QueryInformation("4711.0.OperatingMode", answer, 7), ksSuccess);
    EXPECT_STREQ(answer, "E1");
    char untouched[4] = "abc";
    // An unknown item is reported by the return code and leaves the buffer as it was, whereas a
    // wrong link or device number below is reported by an exception.
    EXPECT_EQ(KLink::QueryInformation("0.1.Mode", untouched, 3), ksInvalidParams);
    EXPECT_STREQ(untouched, "abc");
    EXPECT_EQ(FailureOf([&] { KLink::QueryInformation("0.2.OperatingMode", answer, 7); }),
              "Invalid link (link=2 max=2)");
    EXPECT_EQ(FailureOf([&] { KLink::QueryInformation("3.0.OperatingMode", answer, 7); }),
              "Invalid device 3");
}

TEST_F(KLinkTest, TheApiLinkQueryReachesTheLinkAndStaysTerminated) {
    // The API takes the same query behind a "link." prefix, which selects the link handler.
    Device({"User", "User"}, "  {}\n", 0, true, "T1").links[1].Configure();
    char answer[4] = "xxx";
    EXPECT_EQ(vx9QueryInformation("link.0.1.OperatingMode", answer, 3), ksSuccess);
    EXPECT_STREQ(answer, "T1");
    // The size counts the terminator: with 2 bytes, "T1" is cut to "T" plus the closing zero.
    EXPECT_EQ(vx9QueryInformation("link.4711.1.OperatingMode", answer, 2), ksSuccess);
    EXPECT_STREQ(answer, "T");
    EXPECT_EQ(vx9QueryInformation("link.0.1.Mode", answer, 3), ksInvalidParams);
}

TEST_F(KLinkTest, ActiveAndPassiveLinksDoNotMix) {
    KLinkDevice& board = Device({"Off", "Passive", "R2", "Network"}, "  {}\n");
    EXPECT_EQ(FailureOf([&] { board.links.Configure(); }),
              "There are active and passive links configured on the same device");
    // The links before the offending one stay configured.
    EXPECT_EQ(board.calls.Count("SendLinkConfig 2"), 1u);
    // The exception arrives after link 2 got its configuration and before link 3 is reached, so
    // the board is left partly configured.
    EXPECT_EQ(board.calls.Count("SendLinkConfig 3"), 0u);
    // A disabled link counts as neither active nor passive, so it may stand beside passive ones of
    // different signalling. This call also destroys the first device, so board must not be used
    // from here on.
    KLinkDevice& other = Device({"Off", "Passive", "R2 Passive"}, "  {}\n");
    EXPECT_EQ(FailureOf([&] { other.links.Configure(); }), "");
}

TEST_F(KLinkTest, LinkUpAndDownReachTheChannelsAndTheApplication) {
    KLinkDevice& board = Device({"R2"});
    KLink& link = board.links[0];
    link.Configure();
    // Drops the entries made by Configure, so that the total below counts notifications alone.
    board.calls.Clear();
    link.OnLinkActivated();
    EXPECT_EQ(link.GetStatus(), static_cast<uint32_t>(kesNoAlarm));
    link.OnLinkAlarm(kesRemoteAlarm);
    link.OnLinkDeactivated();
    link.OnLinkActivated();
    EXPECT_EQ(link.GetStatus(), static_cast<uint32_t>(kesRemoteAlarm));
    // Waits up to five seconds and then returns whatever has arrived, which is why the size is
    // asserted before the events are indexed.
    const auto events = board.AwaitEvents(3);
    ASSERT_EQ(events.size(), 3u);
    // Pairs of event code and additional info, 53 for up and 54 for down. The remote alarm, 16, is
    // raised after the first event and outlasts the down and up that follow, so both later events
    // carry it.
    const int expected[3][2] = {{53, 255}, {54, 16}, {53, 16}};
    for (size_t e = 0; e < 3; ++e) {
        EXPECT_EQ(events[e].code, expected[e][0]);
        EXPECT_EQ(events[e].addInfo, expected[e][1]);
        EXPECT_EQ(events[e].object, 0);
        EXPECT_EQ(events[e].objectInfo, 0);
        EXPECT_EQ(events[e].objectType, VX9_OBJ_LINK);
        EXPECT_EQ(events[e].device, kSerial);
    }
    const auto calls = board.calls.Get();
    EXPECT_EQ(board.calls.Count("PhysicalOk 29"), 2u);
    EXPECT_EQ(board.calls.Count("PhysicalFail 0 cause 2"), 1u);
    // Three transitions times 30 channels make 90 entries; the alarm by itself notifies no
    // channel.
    EXPECT_EQ(calls.size(), 90u);
    EXPECT_EQ(LinesWith("link", Prefix(kSerial, 0) + "Link state: ALR (remote alarm)").size(), 1u);
    EXPECT_EQ(LinesWith("link", Prefix(kSerial, 0) + "Physical link is down").size(), 1u);
    EXPECT_EQ(LinesWith("vx9", "Link is Down ( 0 ) ").size(), 1u);
    EXPECT_EQ(LinesWith("vx9", "Link is Up ( 0 ) ").size(), 2u);
}

TEST_F(KLinkTest, RecordingDevicesShowTheLineAndTheReceiveSide) {
    std::vector<std::string> profiles(6, "Passive");
    KLinkDevice& recorder = Device(profiles, "  {}\n", 24);
    KLink& link = recorder.links[5];
    link.Configure();
    link.OnLinkActivated();
    const auto events = recorder.AwaitEvents(1);
    ASSERT_EQ(events.size(), 1u);
    // The event's object is the line, and objectInfo keeps the link's own number.
    EXPECT_EQ(events[0].object, 2);
    EXPECT_EQ(events[0].objectInfo, 5);
    // The D channel belongs to the HDLC manager, which hears of line 2.
    EXPECT_EQ(stackCalls.Count("HdlcLinkActivateInd 2"), 1u);
    EXPECT_EQ(recorder.calls.Count("PhysicalOk 0"), 0u);
    EXPECT_EQ(LinesWith("link", Prefix(kSerial, 2) + "Physical link is up (rx1)").size(), 1u);
    EXPECT_EQ(LinesWith("vx9", "Link is Up ( 2-rx1 ) ").size(), 1u);
    EXPECT_TRUE(link.ReceivesClock());
}

TEST_F(KLinkTest, AResetStopsTheLinkAndStartsItAgainLater) {
    KLinkDevice& board = Device({"Network", "Line Side", "ISUP"});
    board.links.Configure();
    board.calls.Clear();
    stackCalls.Clear();
    EXPECT_EQ(board.links[0].ResetLink(), ksSuccess);
    EXPECT_EQ(board.links[1].ResetLink(), ksSuccess);
    EXPECT_EQ(board.links[2].ResetLink(), ksSuccess);
    // ResetLink itself just stops the link; configuring and starting it again is left to a timer.
    EXPECT_EQ(board.calls.Get(), (Calls{"StopLink 0", "StopLink 1", "StopLink 2"}));
    EXPECT_TRUE(board.links[0].IsResetPending());
    // Stops one timer pass short of the delay, so the three stops must still be the whole journal.
    // The next pass completes the delay.
    Pass(KLink::ResetDelayMs - TimerManager::PassPeriodMs);
    EXPECT_EQ(board.calls.Get().size(), 3u);
    Pass(TimerManager::PassPeriodMs);
    EXPECT_FALSE(board.links[0].IsResetPending());
    EXPECT_EQ(board.calls.Count("SendLinkConfig 0"), 1u);
    EXPECT_EQ(board.calls.Count("StartLink 0"), 1u);
    EXPECT_EQ(board.calls.Count("StartLink 1"), 1u);
    // Channel 29 is the last of 30. The count of one shows that the CAS link resets its channels
    // while the ISDN and SS7 links do not.
    EXPECT_EQ(board.calls.Count("ResetCas 29"), 1u);
    // Each signalling stack restarts its link: ISDN through the interface
    // it maps to the link, SS7 through the HDLC manager.
    for (const char* call :
         {"ConfigureIsdnLink 0 ts 16 sig 12 t1 0", "IsdnLinkDeactivateInd 0",
          "GetNaiIndexFromHdlc 0 exact", "IsdnLinkActivateRequest 7", "AddSs7Link 2 sig 18",
          "HdlcLinkDeactivateInd 2", "HdlcLinkActivateRequest 2"})
        EXPECT_EQ(stackCalls.Count(call), 1u) << call;
    // With seven calls found once each, a total of seven rules out extra ones. The 7 in
    // IsdnLinkActivateRequest is the index the recording stack returned for link 0.
    EXPECT_EQ(stackCalls.Get().size(), 7u);
}

TEST_F(KLinkTest, OneRestartIsPendingAtMostAndALinkGoneIsNotRestarted) {
    KLinkDevice& board = Device({"R2"});
    board.links.Configure();
    // The timer service is shared by the whole process, so the case compares with a starting count
    // instead of expecting zero.
    const size_t before = TimerManager::ArmedTimers();
    board.links[0].ResetLink();
    board.links[0].ResetLink();
    EXPECT_EQ(TimerManager::ArmedTimers(), before + 1);
    manager.devices.clear();
    device.reset();
    EXPECT_EQ(TimerManager::ArmedTimers(), before);
    // Runs past the moment the restart was due: a timer that outlived its link would now call into
    // freed memory.
    Pass(KLink::ResetDelayMs);
}

TEST_F(KLinkTest, WaitingForCountersTimesOutWhenTheBoardIsSilent) {
    KLinkDevice& board = Device({"R2"});
    KLink& link = board.links[0];
    link.Configure();
    const uint16_t counters[KLink::ErrorCounterCount] = {1, 2, 3};
    // Answers that arrived before the request must not end its wait.
    for (int i = 0; i < 3; ++i)
        link.OnErrorCountersReceived(counters);
    // The request blocks until an answer or the timeout, so it runs on another thread while this
    // one moves the clock.
    auto asked = std::async(std::launch::async, [&] { return link.AskForErrorCounters(true); });
    // The timer thread is one waiter on the clock, the request the other.
    ASSERT_TRUE(clock->AwaitWaiters(2, 5000));
    // Time may move only once the request is waiting. Advanced earlier, the clock would already
    // stand past this step when the request sets its deadline, and nothing would end the wait.
    clock->Advance(KLink::CountersTimeoutMs);
    EXPECT_EQ(asked.get(), ksTimeOut);
    EXPECT_EQ(LinesWith("vx9", "Timeout requesting error counters! (dev=4711)").size(), 1u);
    EXPECT_EQ(link.AskForErrorCounters(false), ksSuccess);
    // Both calls reach the board: the argument decides about waiting, not about sending.
    EXPECT_EQ(board.calls.Count("RequestLinkErrors 0"), 2u);
}

TEST_F(KLinkTest, WaitingForCountersReturnsWithTheAnswer) {
    KLinkDevice& board = Device({"R2"});
    KLink& link = board.links[0];
    link.Configure();
    const uint16_t counters[KLink::ErrorCounterCount] = {0, 0, 0, 0, 0, 0, 0,    0,
                                                         0, 0, 0, 0, 0, 0, 65535};
    // The answer arrives after the request and before the wait: the wait
    // must take it rather than drain it as a stale one. (An answer from
    // another thread within the 20 ms is not reliable on a loaded machine.)
    board.transport.onRequest = [&](uint32_t) { link.OnErrorCountersReceived(counters); };
    EXPECT_EQ(link.AskForErrorCounters(true), ksSuccess);
    // 65535 is the largest 16-bit count and sits in the last of 15 slots. It must widen unsigned
    // here and in the device's copy below, where a signed step would give -1.
    EXPECT_EQ(link.GetErrorCounter(14), 65535u);
    int32_t read[KApiDevice::LinkErrorCounterCount] = {};
    board.GetLinkErrorCounters(0, read);
    EXPECT_EQ(read[14], 65535);
}

TEST_F(KLinkTest, StatusRecordHoldsOneLineStatePerChannel) {
    KLinkDevice& board = Device({"R2", "R2"});
    // Groups of 10 and 31 channels are set directly, without Configure, to fall below and above
    // the 30 places of the record.
    board.links[0].SetChannelGroup(
        std::make_unique<KRecordingChannels>(board.calls, 10, ksigR2Digital));
    board.links[1].SetChannelGroup(
        std::make_unique<KRecordingChannels>(board.calls, 31, ksigR2Digital));
    board.links[0].OnLinkAlarm(kesSignalLoss);
    VX9_LINK_STATUS status;
    memset(&status, 0, sizeof status);
    board.GetLinkStatus(0, &status);
    EXPECT_EQ(status.E1, 1);
    // The double reports 0x4100 + 'a' + c and the record keeps the low byte: channel 0 gives
    // 0x4161, stored as 'a'. The record was zeroed, so the 20 spaces are written by GetLinkStatus.
    // The length is explicit because the field need not end in a zero.
    EXPECT_EQ(std::string(status.Channels, 30), "abcdefghij" + std::string(20, ' '));
    board.GetLinkStatus(1, &status);
    // A link that has reported nothing yet shows 255.
    EXPECT_EQ(status.E1, 255);
    // Channel 29 gives 'a' + 29 = 126, which is '~'. The 31st channel has no place, so it is left
    // out and logged.
    EXPECT_EQ(std::string(status.Channels, 30), std::string("abcdefghijklmnopqrstuvwxyz{|}~"));
    EXPECT_EQ(LinesWith("vx9", "Link with more than 30 channels!!! (dev=4711 link=1)").size(), 1u);
    EXPECT_EQ(board.calls.Count("UpdateStatus"), 2u);
}

TEST_F(KLinkTest, ABoardLinkCreatesItsGroupOnTheDeviceChannelList) {
    LoadDocuments("  {}\n", DeviceEntry(kSerial, {"Line Side"}));
    KLinkDevice board(kSerial, 0, 0);
    // No channel factory is passed, so the link builds its group on the device's own channel list
    // instead of using the recording double.
    KLink& link = board.links.Add(std::make_unique<KLink>(board, 0, board.transport));
    link.Configure();
    KChannelList& channels = board.GetChannelList();
    ASSERT_EQ(channels.GetGroupCount(), 1u);
    EXPECT_EQ(link.GetChannelGroup()->Group(), channels.GetGroup(0));
    EXPECT_EQ(channels.GetGroup(0)->GetSignaling(), ksigLineSide);
    EXPECT_EQ(channels.GetChannelCount(), 30u);
    channels.Initialize();
    // The link reports, then every channel ends its call with the line.
    link.OnLinkDeactivated();
    // One event of the link plus one for each of its 30 channels.
    const auto events = board.AwaitEvents(31);
    ASSERT_EQ(events.size(), 31u);
    EXPECT_EQ(events[0].code, KLink::EvPhysicalLinkDown);
    for (int c = 0; c < 30; ++c) {
        EXPECT_EQ(events[c + 1].object, c);
        EXPECT_EQ(events[c + 1].objectType, VX9_OBJ_CHANNEL);
        // The same cause that the recording channels receive in PhysicalFail when a link goes
        // down.
        EXPECT_EQ(events[c + 1].addInfo, 2);
    }
    // A restart returns the CAS channels to idle.
    EXPECT_NO_THROW(KLink::StartLink(&link));
}

}  // namespace
}  // namespace vx9test
