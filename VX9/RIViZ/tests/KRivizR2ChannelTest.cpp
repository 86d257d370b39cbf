// Module-run R2: the commands a channel of an R2 link sends its module, and
// the module's R2 events as the application and the R2 log see them, against
// a scripted module over loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ROzozi/KLogManager.h"
#include "ROzozi/KLogFilter.h"
#include "ROzozi/tests/KLogTestSupport.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/E1/KFwR2Channel.h"
#include "VX9/RIViZ/tests/KModuleServerFixture.h"
#include "board/Common/RivizRecords/KR2Records.h"

namespace {

using namespace std::chrono_literals;
using Cmd = KRiviz::Cmd::Codes;
using Evt = KRiviz::Evt::Codes;

constexpr uint32_t kLink = 0;
constexpr uint32_t kId = 5;  // channel 5 of link 0, channel 5 of the device
// Commands and events on the application's side use this device-wide number, messages to and from
// the module use kLink and kId. The two numbers agree only because link 0 begins at channel 0.
constexpr int kChannel = 5;
constexpr const char* kR2Log = "r2";

constexpr int CmMakeCall = 13;
constexpr int CmRingBack = 14;
constexpr int CmLockIncoming = 16;
constexpr int CmLockOutgoing = 18;

// Holds copies of the two fields the tests compare, so nothing refers to a VX9_EVENT once the
// flush callback has returned.
struct KSeen {
    int code;
    int addInfo;
};

// Drives one R2 channel from both ends: Command and Binary act as the application,
// module->SendEvent as the module. The channel's events collect in `seen`.
class KModuleR2Test : public modtest::KModuleServerFixture {
protected:
    void SetUp() override {
        // The R2 traces are Trace lines of their own log source.
        rozozi::test::KTestEnvironment::Get().WriteKlogCfg(
            "[KLogger]\nFullLog=false\n[R2]\nValue=true\nSignaling=true\nState=true\n");
        // A log manager may be left from an earlier test in the process, with its filter already
        // loaded, so the filter has to read the new file. Without a manager or filter there is
        // nothing to reload.
        if (KLogManager* manager = KLogManager::GetMe(false))
            if (KLogFilter* filter = manager->GetFilter())
                filter->LoadConfig();
        // The prefix 5 goes in front of calling numbers. It must be written and loaded before the
        // base set-up, which brings up the devices.
        rozozi::test::KTestEnvironment::WriteFile(
            rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
            "---\nSystem:\n  CentralOfficePrefix: {'*.*': '5'}\n---\nNetwork: {}\n---\n"
            "Features: {}\n---\nDSP: {}\n");
        config::KConfig<config::SystemConfig>::instance(true);
        KModuleServerFixture::SetUp();
        module = Connected();
    }
    void TearDown() override {
        // The module goes before the base fixture, and the configuration is put back only after
        // the devices that used it are torn down.
        module.reset();
        KModuleServerFixture::TearDown();
        // The next tests of the process start from the plain System section.
        rozozi::test::KTestEnvironment::WriteFile(
            rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
            "---\nSystem: {}\n---\nNetwork: {}\n---\nFeatures: {}\n---\nDSP: {}\n");
        config::KConfig<config::SystemConfig>::instance(true);
    }
    std::string Configured() const override {
        // Only link 0 has the Trunk profile, so the R2 tests stay on its channels. The scripted
        // module serves device 70000.
        return R"(- 70000: {Type: OBXE16000, IP: 127.0.0.1, Links: [{0: {Type: E1, Profile: Trunk}}, {1: {Type: E1}}], ChannelGroups: [{"60-67": {Type: FXS, Profile: Lines}}]}
  4004: {Type: OBXE13000, IP: 10.9.9.9, Links: [{0: {Type: E1}}]})";
    }
    std::string Profiles() const override {
        // In Trunk, channel 7 has its own value 1 and the other channels take the default 3. That
        // makes channel 7 the one that accepts incoming calls only.
        return "- Lines: {Type: FXS}\n  Trunk: {Type: R2, Channels: {Default: 3, 7: 1}}";
    }
    KFwR2Channel& R2(int channel = kChannel) {
        return Device().GetChannelList().GetChannel(static_cast<uint32_t>(channel)).Get<KFwR2Channel>();
    }
    // `text` is taken by value because the command needs a writable pointer, which stays valid
    // until SendCommand returns. An empty text is passed as null, meaning no parameters.
    int Command(int code, std::string text, int channel = kChannel) {
        VX9_COMMAND command{channel, code, text.empty() ? nullptr : text.data()};
        return Device().SendCommand(&command);
    }
    // For commands whose parameter is one raw byte and not a text; the pointer refers to the local
    // argument and is valid for this call only.
    int Binary(int code, uint8_t byte) {
        VX9_COMMAND command{kChannel, code, &byte};
        return Device().SendCommand(&command);
    }
    // The channel's events, waiting (bounded) until there are count.
    std::vector<KSeen> Events(size_t count, int channel = kChannel) {
        // `count` is a total since the test began, not a number of new events, because `seen` is
        // never emptied here. After ten seconds the result may be shorter, so callers check its
        // size before indexing.
        const auto end = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            // The flush takes events of every object, and those of other channels are dropped. A
            // test that watches channel 7 must therefore name it from its first call.
            Device().FlushSaveEvents([&](int object, VX9_EVENT* e) {
                if (e->ObjectType == VX9_OBJ_CHANNEL && object == channel)
                    seen.push_back({e->Code, e->AddInfo});
            });
            if (seen.size() >= count || std::chrono::steady_clock::now() > end)
                return seen;
            std::this_thread::sleep_for(2ms);
        }
    }
    std::vector<int> Codes(size_t count, int channel = kChannel) {
        std::vector<int> codes;
        for (const KSeen& s : Events(count, channel))
            codes.push_back(s.code);
        return codes;
    }
    // Only sends the event; the caller waits for its effects through Codes or Handled.
    void NewCall(uint32_t category) {
        KRiviz::KR2NotifyNewCall call;
        call.value = category;
        call.called = "1234";
        call.calling = "99";
        module->SendEvent(Evt::R2_NEW_CALL, kLink, kId, call);
    }
    // The module's events sent so far have been handled: the billing pulse
    // that follows them has reached the application (its trace line also
    // writes out the R2 log's pending trace lines).
    void Handled() {
        // Events are handled in the order sent, so once the pulse is seen the ones before it are
        // done. This lets a test state that something did not happen.
        module->SendEvent(Evt::R2_BILLING_PULSE, kLink, kId);
        // Searches afresh at each call, since Events may grow the vector and invalidate iterators
        // kept from before.
        auto pulse = [&] {
            for (auto it = seen.begin(); it != seen.end(); ++it)
                if (it->code == KFwR2Channel::EvBillingPulse)
                    return it;
            return seen.end();
        };
        // The events before the pulse may still be arriving: wait for it.
        const auto end = std::chrono::steady_clock::now() + 10s;
        // Asking for one event more than is held makes each pass wait until something new arrives,
        // whether or not it is the pulse.
        while (pulse() == seen.end() && std::chrono::steady_clock::now() < end)
            Events(seen.size() + 1);
        const auto found = pulse();
        ASSERT_NE(found, seen.end()) << "the module's events were not handled";
        // Removes the marker so that totals passed to Events and Codes count only the events under
        // test.
        seen.erase(found);
    }
    static uint8_t RingBackSignal(const comm::KEnvelope& envelope) {
        rozozi::KPlainData<unsigned char> signal;
        envelope.GetPayload(signal);
        return signal.value;
    }

    std::unique_ptr<modtest::KScriptedModule> module;
    // Grows through the whole test; only Handled takes anything out, namely its own pulse.
    std::vector<KSeen> seen;
};

// CM_SET_LINE_CONDITION 255 leaves the answer to the application: no
// R2_RINGBACK until CM_RINGBACK, which answers once.
TEST_F(KModuleR2Test, TheApplicationAnswersWhenTheLineConditionIsNone) {
    // No line condition has been set yet, so the call is answered without the application, with
    // signal 1.
    NewCall(1);
    EXPECT_EQ(Codes(1), std::vector<int>{kceNewCall});
    ASSERT_TRUE(module->WaitFor(Cmd::R2_RINGBACK));
    EXPECT_EQ(RingBackSignal(module->Received(Cmd::R2_RINGBACK)[0]), 1) << "the BR answer";
    EXPECT_EQ(Command(CmRingBack, ""), ksInvalidState) << "answered already";

    module->SendEvent(Evt::R2_RELEASE, kLink, kId);
    EXPECT_EQ(Binary(KFwR2Channel::CmSetLineCondition, 255), ksSuccess);
    // 16 is refused and leaves the 255 set just before in force, as the unanswered second call
    // shows.
    EXPECT_EQ(Binary(KFwR2Channel::CmSetLineCondition, 16), ksInvalidParams);
    NewCall(1);
    // The total covers the first call as well: its kceNewCall, the kceChannelFree from the
    // release, then the second kceNewCall.
    EXPECT_EQ(Codes(3), (std::vector<int>{kceNewCall, kceChannelFree, kceNewCall}));
    // Without this wait the count below could be read before a wrongly sent answer had arrived.
    Handled();
    EXPECT_EQ(module->Count(Cmd::R2_RINGBACK), 1u);
    EXPECT_TRUE(R2().IsAnswerPending());
    // A refused condition must not use up the answer: the next command, with 6, still succeeds.
    EXPECT_EQ(Command(CmRingBack, "r2_cond_b=\"16\""), ksInvalidParams);
    EXPECT_EQ(Command(CmRingBack, "r2_cond_b=\"6\""), ksSuccess);
    ASSERT_TRUE(module->WaitFor(Cmd::R2_RINGBACK, 2));
    EXPECT_EQ(RingBackSignal(module->Received(Cmd::R2_RINGBACK)[1]), 6);
    EXPECT_EQ(Command(CmRingBack, ""), ksInvalidState);
}

TEST_F(KModuleR2Test, MakeCallChecksBothNumbersWithTheOfficePrefix) {
    // Twenty digits is the limit. A calling number of twenty fails because the office prefix makes
    // it 21. Digits, * and # are accepted, letters are not, and category 16 is out of range while
    // 11 is valid.
    const struct {
        std::string params;
        int result;
    } cases[] = {
        {"dest_addr=\"12345678901234567890\"", ksSuccess},
        {"dest_addr=\"123456789012345678901\"", ksInvalidParams},
        {"dest_addr=\"12a4\"", ksInvalidParams},
        {"dest_addr=\"1234\" orig_addr=\"12345678901234567890\"", ksInvalidParams},
        {"dest_addr=\"1234\" r2_categ_a=\"16\"", ksInvalidParams},
        {"dest_addr=\"*1#\" orig_addr=\"4321\" r2_categ_a=\"11\"", ksSuccess},
    };
    size_t made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        EXPECT_EQ(Command(CmMakeCall, c.params), c.result);
        if (c.result != ksSuccess)
            continue;
        // `made` counts accepted calls only, so the wait is for this case's command and not an
        // earlier one.
        ASSERT_TRUE(module->WaitFor(Cmd::R2_MAKE_CALL, ++made));
        // The release frees the channel for the next case, and Handled makes sure it has taken
        // effect before another call is tried.
        module->SendEvent(Evt::R2_RELEASE, kLink, kId);
        Handled();
    }
    const std::vector<comm::KEnvelope> calls = module->Received(Cmd::R2_MAKE_CALL);
    ASSERT_EQ(calls.size(), 2u);
    KRiviz::KR2MakeCall last;
    calls[1].GetPayload(last);
    EXPECT_EQ(calls[1].group, kLink);
    EXPECT_EQ(calls[1].id, kId);
    EXPECT_EQ(last.called, "*1#");
    // The prefix 5 and the given 4321 make 54321.
    EXPECT_EQ(last.calling, "54321");
    EXPECT_EQ(last.category, 11);
    KRiviz::KR2MakeCall first;
    calls[0].GetPayload(first);
    // Without orig_addr the calling number is the prefix alone, and the category falls back to 1.
    EXPECT_EQ(first.calling, "5");
    EXPECT_EQ(first.category, 1);
}

// A channel its profile reserves for incoming calls refuses at once.
TEST_F(KModuleR2Test, AnIncomingOnlyChannelFailsItsSeizure) {
    // The command itself succeeds; the refusal comes as events, a failed seizure and then a free
    // channel, and the module is never asked for a call.
    EXPECT_EQ(Command(CmMakeCall, "dest_addr=\"1234\"", 7), ksSuccess);
    const std::vector<KSeen> events = Events(2, 7);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, 10);  // EV_SEIZE_FAIL
    EXPECT_EQ(events[0].addInfo, 2);
    EXPECT_EQ(events[1].code, kceChannelFree);
    EXPECT_EQ(module->Count(Cmd::R2_MAKE_CALL), 0u);
}

TEST_F(KModuleR2Test, LocksShowInTheChannelStatus) {
    VX9_CHANNEL_STATUS status{};
    EXPECT_EQ(R2().Lock(CmLockIncoming), ksSuccess);
    R2().GetStatus(&status);
    EXPECT_EQ(status.CallStatus, 4u);
    EXPECT_EQ(status.AddInfo, 0x47u);
    EXPECT_EQ(R2().Lock(CmLockOutgoing), ksSuccess);
    R2().GetStatus(&status);
    // The outgoing lock adds 0x10 to the 0x47 already there, so the incoming lock stays in place.
    EXPECT_EQ(status.AddInfo, 0x57u);
    // With outgoing calls locked the command fails outright, unlike the incoming-only channel,
    // where it succeeds and events report the failure.
    EXPECT_EQ(Command(CmMakeCall, "dest_addr=\"1234\""), ksFail);
    EXPECT_TRUE(module->WaitFor(Cmd::R2_LOCK));
    EXPECT_EQ(module->Count(Cmd::R2_MAKE_CALL), 0u);
}

// A failure with a line-free signal ends no call; the others fail it and
// count by their meaning.
TEST_F(KModuleR2Test, CallFailuresCountByTheirMeaning) {
    // Taken as a baseline, so the check is on the increase and not on what the counter held
    // before.
    const uint32_t congestion = R2().GetStatistic(13);
    // Only the low byte is the signal: 0x105 counts as 5. Signals 1 and 5 leave the call alone,
    // and 4 fails it.
    for (uint32_t signal : {1u, 4u, 0x105u}) {
        KRiviz::KR2Notify fail;
        fail.value = signal;
        module->SendEvent(Evt::R2_CALL_FAIL, kLink, kId, fail);
    }
    module->SendEvent(Evt::R2_CONGESTION, kLink, kId);
    // Waits for all four events first, so an unwanted failure from signal 1 or 5 would already be
    // in `seen` and break the size check.
    Handled();
    const std::vector<KSeen> events = Events(2);
    ASSERT_EQ(events.size(), 2u) << "signals 1 and 5 (low byte of 0x105) are line free";
    EXPECT_EQ(events[0].code, kceCallFail);
    EXPECT_EQ(events[0].addInfo, 4);
    EXPECT_EQ(events[1].addInfo, 4);
    // Signal 4 and the congestion event both count here, which gives 2.
    EXPECT_EQ(R2().GetStatistic(13) - congestion, 2u);
}

TEST_F(KModuleR2Test, TheModulesTracesReachTheR2Log) {
    // The low four bits are printed in binary, 0xA as 1010, and the high four choose the text
    // before them: 9 gives "A:LIN <-" and 4 a bare arrow.
    EXPECT_EQ(KFwR2Channel::LineTraceText(0x9A), "A:LIN <- 1010");
    EXPECT_EQ(KFwR2Channel::LineTraceText(0x45), "-> 0101");
    // The high four bits choose side, direction and group, the low four are the number: 0xB3 is B3
    // received on side A. An unlisted high part, as in 0x13, gives X and no group, and the number
    // 0 is printed without its group letter.
    const struct {
        uint8_t code;
        const char* text;
    } mfc[] = {{0x93, "A:MFC <- A3"}, {0xB3, "A:MFC <- B3"}, {0x83, "A:MFC -> I3"},
               {0xA3, "A:MFC -> II3"}, {0xD3, "B:MFC <- I3"}, {0xF3, "B:MFC <- II3"},
               {0xE3, "B:MFC -> B3"},  {0xC3, "B:MFC -> A3"},  {0x13, "X:MFC <- 3"},
               {0x90, "A:MFC <- 0"}};
    for (const auto& m : mfc)
        EXPECT_EQ(KFwR2Channel::MfcTraceText(m.code), m.text) << int(m.code);
    EXPECT_STREQ(KFwR2Channel::DebugText(60), "This should never appear on the log.");

    module->SendEvent(Evt::R2_LINE_LOG, kLink, kId, rozozi::KPlainData<unsigned char>(0x9A));
    KRiviz::KR2DbgLog debug;
    debug.level = 7;
    debug.text = 9;
    debug.value = 2;
    // With this flag set the value is appended to the text, so text 9 with value 2 reads "Setting
    // MFC mode to 2".
    debug.hasValue = 1;
    module->SendEvent(Evt::R2_DBG_LOG, kLink, kId, debug);
    Handled();
    // The pulse's trace line comes after the ones under test, so once it is in the log they are
    // too, and the file can be read a single time.
    ASSERT_TRUE(modtest::WaitForLog(kR2Log, "OnBillingPulse()", 1));
    std::vector<std::string> lines = rozozi::test::LogLines(kR2Log);
    // Returns the first line that contains the text, or an empty string, which the checks below
    // treat as not found.
    auto find = [&](const std::string& text) {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return line;
        return std::string();
    };
    EXPECT_NE(find("| A:LIN <- 1010"), "") << "after the channel's prefix";
    const std::string setting = find("Setting MFC mode to 2");
    ASSERT_NE(setting, "");
    // Level 7 of the module's debug record shows as the letter E at the start of the line.
    EXPECT_EQ(setting[0], 'E') << setting;
}

}  // namespace
