/*
 * Checks the behaviour shared by the channels: how a notification becomes an event and a counter,
 * how call time and the answer timer run, what a release resets, and how channels are logged,
 * paired and replaced. A test builds a device in memory, calls a channel through a KChannelRef and
 * then reads the recorder, the channel's getters or the log. Events arrive asynchronously, so a
 * test waits with Await before it judges them. Time is virtual and moves when a test advances it.
 * The monitor, the clock, the timer service and the log files are shared by the whole program, so
 * a test restores what it changes there.
 */
#include "VX9/Channels/KChannel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KChannelId.h"
#include "VX9/Channels/KDisposedChannelInstancesThread.h"
#include "VX9/Channels/KGsmChannel.h"
#include "VX9/Channels/tests/KChannelTestSupport.h"
#include "VX9/Mixer/KMixerMessageHandler.h"
#include "gsm/UssdRecvInfo.h"
#include "VX9/Handlers/KNotImplementedHandler.h"

using namespace vx9test;

namespace {

// A text parameter as it travels: with its NUL.
std::string Text(const char* text) {
    // The NUL counts as a byte of the string, so Text("x") has size 2. A notification with an
    // empty text is expected as "" with no bytes, not as Text("").
    return std::string(text) + '\0';
}

class KChannelBase : public KMonitorFixture {
protected:
    // A device of that type with channels of one inactive E1 group (a
    // channel class without call control or line signalling of its own).
    std::unique_ptr<KChannelTestDevice> Device(uint32_t type, uint32_t channels = 4,
                                               uint32_t serial = 7300) {
        // The delivery function holds a pointer to the fixture's recorder. The devices are locals
        // of the tests, so they are gone before the recorder is.
        auto device = std::make_unique<KChannelTestDevice>(type, serial, events.Delivery());
        device->AddGroup(ksigInactive, channels);
        return device;
    }
    KEventRecorder events;
};

TEST_F(KChannelBase, NotificationsRaiseTheirEvents) {
    using Notify = std::function<void(KMixerChannel&)>;
    // The third value comes back as addInfo. A second frequency of 0 is left out of the
    // parameters: 1400 and 2060 give freq0 and freq1, 440 and 0 give freq0 alone. The end record
    // reports its 250 as the duration instead of a frequency.
    KFreqDetectedData begin{1400, 2060, 7, 0, true}, single{440, 0, 3, 0, true},
        end{1400, 0, 7, 250, false};
    struct Case {
        const char* name;
        uint32_t type;
        Notify notify;
        // The boolean argument of the DTMF and tone notifications selects between the plain code
        // and its Hmp variant, as the rows for '5' and '#' show.
        KChannelEvent code;
        int addInfo;
        // The last argument of a DTMF or tone notification does not always get here. A DTMF 7 is
        // reported by device type 3 but is 0 on type 0, and a tone's 4 is reported by type 24 but
        // is 0 on type 0.
        int objectInfo;
        std::string params;
    } cases[] = {
        {"seizure", 0, [](auto& c) { c.NotifySeizureStart(4, 9); }, kceSeizureStart, 4, 9, ""},
        {"new call", 0, [](auto& c) { c.NotifyNewCall("orig_addr=\"1\"", 2, 3); }, kceNewCall, 2, 3,
         Text("orig_addr=\"1\"")},
        {"connect", 0, [](auto& c) { c.NotifyConnect("x", 1, 2); }, kceConnect, 1, 2, Text("x")},
        {"success", 0, [](auto& c) { c.NotifyCallSuccess("ok", 6); }, kceCallSuccess, 6, 0,
         Text("ok")},
        {"fail", 0, [](auto& c) { c.NotifyCallFail("", 17, 5); }, kceCallFail, 17, 5, ""},
        {"no answer", 0, [](auto& c) { c.NotifyNoAnswer(); }, kceNoAnswer, 0, 0, ""},
        {"disconnect", 0, [](auto& c) { c.NotifyDisconnect("", 16, 1); }, kceDisconnect, 16, 1, ""},
        {"release", 0, [](auto& c) { c.NotifyRelease(8, 9); }, kceChannelFree, 8, 9, ""},
        {"fail of channel", 0, [](auto& c) { c.NotifyChannelFail(3); }, kceChannelFail, 3, 0, ""},
        {"dtmf sent", 0, [](auto& c) { c.NotifyDtmfSendFinish(); }, kceDtmfSendFinish, 0, 0, ""},
        {"fsk sent", 0, [](auto& c) { c.NotifyFskSendFinish(); }, kceFskSendFinish, 0, 0, ""},
        {"pulse", 0, [](auto& c) { c.NotifyPulseDetected('7'); }, kcePulseDetected, '7', 0, ""},
        {"dtmf", 0, [](auto& c) { c.NotifyDtmfDetected('5', false, 7); }, kceDtmfDetected, 53, 0,
         ""},
        {"dtmf recording", 3, [](auto& c) { c.NotifyDtmfDetected('5', false, 7); }, kceDtmfDetected,
         53, 7, ""},
        {"dtmf media server", 0, [](auto& c) { c.NotifyDtmfDetected('#', true, 7); },
         kceHmpDtmfDetected, '#', 0, ""},
        {"two tones", 0, [&](auto& c) { c.NotifyFrequencyDetection(begin, false, 4); },
         kceToneBegin, 7, 0, Text("freq0=\"1400\" freq1=\"2060\"")},
        {"one tone", 24, [&](auto& c) { c.NotifyFrequencyDetection(single, true, 4); },
         kceHmpToneBegin, 3, 4, Text("freq0=\"440\"")},
        {"tone end", 0, [&](auto& c) { c.NotifyFrequencyDetection(end, true, 4); }, kceHmpToneEnd,
         7, 0, Text("duration=\"250\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder is kept across the rows, so without this the wait below would be met by the
        // event of the row before.
        events.Clear();
        auto device = Device(c.type);
        // Channel 2 is used rather than 0, so that an object number left at zero would be noticed.
        c.notify(*device->Ref(2));
        // Await returns everything recorded so far, not just one event, so the size check also
        // catches a surplus event that has already come.
        const auto got = events.Await(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].code, c.code) << KChannelEventName(c.code);
        EXPECT_EQ(got[0].object, 2);
        EXPECT_EQ(got[0].objectType, 1);
        EXPECT_EQ(got[0].addInfo, c.addInfo);
        EXPECT_EQ(got[0].objectInfo, c.objectInfo);
        EXPECT_EQ(got[0].params, c.params);
    }
}

TEST_F(KChannelBase, AGsmChannelsModemLinesAndReportsAreItsEvents) {
    auto device = std::make_unique<KChannelTestDevice>(11, 7300, events.Delivery());
    device->AddGroup(ksigGSM, 2);
    KChannelRef ref = device->Ref(1);
    auto* gsm = dynamic_cast<KGsmChannel*>(ref.Channel());
    ASSERT_NE(gsm, nullptr);
    // The channel collects single bytes and raises one event per line. The line end is not part of
    // the text: "OK\r\n" arrives as O, K and a NUL.
    for (char byte : std::string("OK\r\n"))
        gsm->HandleRecvByteFromModem(static_cast<unsigned char>(byte));
    UssdRecvInfo ussd;
    ussd.ussdStatus = "0";
    ussd.ussdString = "Saldo \"10\"";
    ussd.ussdCoding = "15";
    // Quotes inside the network's text are escaped in the event, so that the value still ends at
    // its own closing quote.
    gsm->Link().IndNewUSSD(ussd);
    const auto got = events.Await(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, kgeRecvFromModem);
    EXPECT_EQ(got[0].object, 1);
    // The length is given because the constructor from a plain literal would stop at the NUL and
    // compare two bytes instead of three.
    EXPECT_EQ(got[0].params, std::string("OK\0", 3));
    EXPECT_EQ(got[1].code, kgeNewUssd);
    EXPECT_EQ(got[1].params,
              Text("ussd_status=\"0\" ussd_string=\"Saldo \\\"10\\\"\" ussd_coding=\"15\""));
    // This device's message handler writes no modem lines: the modem learns
    // that its line was refused.
    EXPECT_FALSE(gsm->Link().DispatchATCommand("AT", true, false));

    // The board events of modem bytes: one byte (PCI) and a block (USB).
    events.Clear();
    // The text byte is the third of each event. The three events together make one line, so the
    // channel has to keep its partial line between them.
    uint8_t one[] = {187, 1, 'O'}, next[] = {187, 1, 'K'}, end[] = {187, 1, '\n'};
    for (uint8_t* event : {one, next, end})
        KMixerMessageHandler::OnCLH_RECV_FROM_MODEM(&ref, event);
    // The fourth byte, 6, is the length of "ERROR\n". The X after it lies beyond that count and is
    // no part of the line.
    uint8_t block[] = {189, 1, 0, 6, 'E', 'R', 'R', 'O', 'R', '\n', 'X'};
    KMixerMessageHandler::OnCLH_RECV_BLK_FROM_MODEM(&ref, block);
    const auto lines = events.Await(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].params, std::string("OK\0", 3));
    EXPECT_EQ(lines[1].params, std::string("ERROR\0", 6));
    // Only a GSM channel takes modem bytes.
    auto other = Device(0);
    KChannelRef plain = other->Ref(0);
    EXPECT_THROW(KMixerMessageHandler::OnCLH_RECV_FROM_MODEM(&plain, one), KChannelRefException);
}

TEST_F(KChannelBase, PhysicalFailOfADeviceNotReadyMarksTheCause) {
    auto device = Device(0);
    device->ready = false;
    KChannelRef ref = device->Ref(1);
    ref->HandlePhysicalFail(5);
    const auto got = events.Await(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, kceChannelFail);
    // While the device is not ready the cause 5 is reported with 0x1000 added. Once it is ready
    // the same failure gives plain 5.
    EXPECT_EQ(got[0].addInfo, 0x1005);
    EXPECT_EQ(ref->GetStatistic(KChannel::kstChannelFailures), 1u);
    EXPECT_EQ(ref->GetCurrentCallStatus(), kcsFail);
    device->ready = true;
    ref->HandlePhysicalFail(5);
    // The recorder was not cleared, so the second failure is at index 1.
    EXPECT_EQ(events.Await(2).at(1).addInfo, 5);
}

TEST_F(KChannelBase, ReleasedCallsAddTheirWholeSeconds) {
    auto device = Device(0);
    KChannelRef ref = device->Ref(0);
    ref->NotifyRelease(0, 0);
    EXPECT_EQ(ref->GetTotalCallTime(), 0u) << "no call start, no time";
    ref->NotifyConnect("", 0, 0);
    // Each call is cut to whole seconds before it is added: 2500 ms gives 2 and the later 999 ms
    // gives 0. Adding up milliseconds would give 3499 and a total of 3.
    ChannelClock().Advance(2500);
    ref->NotifyRelease(0, 0);
    EXPECT_EQ(ref->GetTotalCallTime(), 2u);
    EXPECT_EQ(ref->GetCurrentCallStatus(), kcsFree);
    ref->NotifySeizureStart(0, 0);
    ChannelClock().Advance(999);
    ref->NotifyRelease(0, 0);
    EXPECT_EQ(ref->GetTotalCallTime(), 2u);
}

TEST_F(KChannelBase, CallStatisticsFollowTheEvents) {
    auto device = Device(0);
    KChannelRef ref = device->Ref(0);
    ref->NotifyConnect("", 0, 0);  // no outgoing call: not an answer
    ref->OnCallBegin(kcsOutgoing);
    ref->NotifyConnect("", 0, 0);
    ref->NotifyCallFail("", 0, 0);
    ref->NotifyDisconnect("", 0, 0);
    ref->NotifyNoAnswer();
    ref->NotifyRelease(0, 0);
    ref->NotifyCallFail("", 0, 0);  // no call: not counted
    ref->NotifySeizureStart(0, 0);
    // Indexed by statistic number. The notifications made outside a call must leave the counters
    // at 1 where a second count would make them 2. The loop runs to StatisticCount, so the list
    // needs an entry for every statistic.
    const std::vector<uint32_t> expected = {1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    for (unsigned n = 0; n < KChannel::StatisticCount; ++n)
        EXPECT_EQ(ref->GetStatistic(n), expected[n]) << "statistic " << n;
}

TEST_F(KChannelBase, AnUnknownCallStatusIsKeptAndWarned) {
    // The serial is not used by another test here, because LogCount searches a log file that the
    // tests share.
    auto device = Device(0, 8, 7302);
    KChannelRef ref = device->Ref(6);
    ref->OnCallBegin(static_cast<KCallStatus>(3));
    EXPECT_EQ(ref->GetCurrentCallStatus(), 3);
    for (unsigned n = 0; n < KChannel::StatisticCount; ++n)
        EXPECT_EQ(ref->GetStatistic(n), 0u);
    EXPECT_EQ(LogCount("call_control", "|D7302 C06| Call to OnCallBegin(3)???"), 1u);
}

TEST_F(KChannelBase, LogLinesCarryTheDeviceAndChannelWidths) {
    auto device = Device(0, 8, 7303);
    // The widths are static and apply to every log line, so they are put back before the checks;
    // other tests expect the usual "C06" form.
    const int deviceWidth = KLogger::LOG_DEVICE_WIDTH, channelWidth = KLogger::LOG_CHANNEL_WIDTH;
    KLogger::LOG_DEVICE_WIDTH = 5;
    KLogger::LOG_CHANNEL_WIDTH = 3;
    device->Ref(5)->Log(klWarning, "seen %d", 1);
    device->Ref(5)->Log(static_cast<KLogLevel>(7), "seen %d", 2);
    KLogger::LOG_DEVICE_WIDTH = deviceWidth;
    KLogger::LOG_CHANNEL_WIDTH = channelWidth;
    size_t warnings = 0, errors = 0;
    for (const std::string& line : rozozi::test::LogLines("call_control")) {
        // A position of 0 from rfind means that the line starts with the level letter. With widths
        // 5 and 3, serial 7303 and channel 5 are written as D07303 and C005.
        warnings += line.rfind("W|", 0) == 0 && line.find("|D07303 C005| seen 1") != line.npos;
        errors += line.rfind("E|", 0) == 0 && line.find("|D07303 C005| seen 2") != line.npos;
    }
    EXPECT_EQ(warnings, 1u);
    EXPECT_EQ(errors, 1u) << "a level past Trace is an Error";
}

TEST_F(KChannelBase, EventsWhileStoppingAreDropped) {
    auto device = Device(0);
    // The device is built under the normal monitor and only then is the monitor swapped. TearDown
    // puts the normal one back.
    Monitor = StoppingMonitor();
    device->Ref(0)->NotifyNoAnswer();
    EXPECT_EQ(device->Events().Pending(), 0u);
    EXPECT_EQ(device->Ref(0)->GetStatistic(KChannel::kstNoAnswer), 0u);
}

TEST_F(KChannelBase, RecordingDevicesPairTheirChannels) {
    auto device = Device(3, 120);
    // The partners here are 30 slots apart, downwards for 35 (to 5) and upwards for 70 (to 100).
    EXPECT_EQ(device->Ref(35)->getComplementChannel()->GetTimeSlot(), 5u);
    EXPECT_EQ(device->Ref(70)->getComplementChannel()->GetTimeSlot(), 100u);
    device->Ref(35)->NotifyDisconnect("", 0, 0);
    // A disconnection on channel 35 is counted there, while its partner 5 counts an answered call.
    EXPECT_EQ(device->Ref(5)->GetStatistic(KChannel::kstAnswered), 1u);
    EXPECT_EQ(device->Ref(35)->GetStatistic(KChannel::kstDisconnections), 1u);
}

// A TDD handler that counts its resets and the channels they were for.
class KTddHandler : public KNotImplementedHandler {
public:
    void TddReset(const KChannelRef& channel) override {
        ++resets;
        // A bare pointer is stored, not a KChannelRef, so the handler does not add to the
        // reference count that the test checks.
        last = channel.Channel();
    }
    int resets = 0;
    KMixerChannel* last = nullptr;
};

TEST_F(KChannelBase, AReleaseResetsTheTddOfADetectingChannel) {
    auto device = Device(0);
    KChannelRef ref = device->Ref(1);
    KTddHandler tdd;
    ref->NotifyRelease(0, 0);
    ref->SetTddDetection(true);
    EXPECT_NO_THROW(ref->NotifyRelease(0, 0)) << "no TDD handler: nothing to reset";
    ref->DspHandlers().Set(KDspFeatures::Tdd, &tdd);
    ref->NotifyRelease(0, 0);
    // Of the three releases just the last had both detection switched on and a handler set.
    EXPECT_EQ(tdd.resets, 1);
    EXPECT_EQ(tdd.last, ref.Channel());
    EXPECT_EQ(ref.GetInstance()->GetRefCount(), 1);
    EXPECT_EQ(events.Await(3).size(), 3u) << "every release is reported";
}

TEST_F(KChannelBase, StatusRecordOfTheBase) {
    auto device = Device(0);
    KChannelRef ref = device->Ref(0);
    ref->OnCallBegin(kcsIncoming);
    VX9_CHANNEL_STATUS status{};
    ref->GetStatus(&status);
    EXPECT_EQ(status.CallStatus, 1u);
    EXPECT_EQ(status.AudioStatus, 0u);
    // The base channel has no additional information and reports all bits set, whereas a GSM
    // channel puts its modem's condition here.
    EXPECT_EQ(status.AddInfo, 0xFFFFFFFFu);
    EXPECT_EQ(status.EnabledFeatures, 0u);
}

TEST_F(KChannelBase, ANewAnswerTimerReplacesTheRunningOne) {
    auto device = Device(0);
    KChannelRef ref = device->Ref(0);
    ref->StartTimer(100);
    ref->StartTimer(300);
    // At 150 ms the first timer would have fired and cleared the channel's timer. The second is
    // due at 300 ms, so it is still there now and gone at 350 ms.
    AdvanceTimers(150);
    EXPECT_TRUE(ref->HasAnswerTimer()) << "the first timer was stopped";
    AdvanceTimers(200);
    EXPECT_FALSE(ref->HasAnswerTimer());
    ref->StartTimer(100);
    ref->StopTimer();
    EXPECT_EQ(TimerManager::ArmedTimers(), 0u);
}

TEST_F(KChannelBase, AReplacedChannelsTimerNeverReachesIt) {
    auto device = Device(0, 2);
    // This reference keeps the replaced channel alive, so its timer is still armed when the group
    // already has new channels.
    KChannelRef old = device->Ref(1);
    old->StartTimer(100);
    KChannelGroup* group = old->GetGroup();
    auto& disposal = KDisposedChannelInstancesThread::Instance();
    const uint64_t freed = disposal.GetFreedCount();
    group->Replace(ksigSIP, 0);
    device->Ref(1)->StartTimer(500);
    AdvanceTimers(150);
    EXPECT_TRUE(device->Ref(1)->HasAnswerTimer())
        << "the old timer's firing reached the new channel, which kept its own timer";
    device->Ref(1)->StopTimer();

    device->Ref(0)->StartTimer(100);
    // The assignment lets go of the first channel and holds channel 0 with its running timer
    // through the next replacement.
    old = device->Ref(0);
    group->Replace(ksigGSM, 0);
    old = device->Ref(0);
    // Two replacements of a group of two channels free four, hence more than freed + 3. This needs
    // the last reference to a replaced channel to be dropped first, which the assignment above
    // does.
    ASSERT_TRUE(disposal.WaitFreedMoreThan(freed + 3, 5000));
    EXPECT_EQ(TimerManager::ArmedTimers(), 0u) << "a freed channel stops its timer";
    AdvanceTimers(150);
}

}  // namespace
