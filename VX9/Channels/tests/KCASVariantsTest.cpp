// The table-driven CAS variants (E1LC, EL7, line side) on the channel tests'
// virtual clock: each case is a script of steps, and each step gives what
// the channel then sent (line bits, DTMF), the events it raised and the
// state its machine is in.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/tests/KCasWire.h"
#include "VX9/Channels/tests/KChannelTestSupport.h"
#include "VX9/E1/KE1LCChannel.h"
#include "VX9/E1/KEL7Channel.h"
#include "VX9/E1/KLineSideChannel.h"
#include "VX9/KCommandParams.h"
#include "callprogress/KCallProgress.h"

namespace {

using castest::KCasWire;
using castest::Sent;
// LoadDocuments writes the devices.yaml entry under this serial and Start creates the device with
// it; the two must agree for the channel group to find its profile.
constexpr uint32_t kSerial = 7410;
constexpr int kSeizeSuccess = 9;
constexpr int kSeizeFail = 10;

// An event reduced to what the scripts compare. The defaulted equality lets EXPECT_EQ match whole
// vectors, so number and order of the events count as well as their contents.
struct KEv {
    int code;
    int addInfo;
    bool operator==(const KEv&) const = default;
};
// Used by gtest when a comparison fails. It has to stay in the namespace of KEv, where
// argument-dependent lookup finds it; without it gtest would print the raw bytes.
std::ostream& operator<<(std::ostream& out, const KEv& e) {
    return out << "{" << e.code << ", " << e.addInfo << "}";
}

// One step: "rx 0101" (bits received), "after 400" (virtual time, then a
// tick), "cp 9" (a call-progress result), "call 1234", "connect",
// "disconnect", "flash", "lock 16", "unlock 17", "fail" (a failed
// frame), "ok" (the link back).
struct KStep {
    // A verb and at most one value, separated by a space; Run splits it.
    std::string what;
    Sent sent;
    std::vector<KEv> events;
    const char* state;
    // Compared with what Run returns. Verbs whose channel call gives no result, such as "rx" or
    // "after", return ksSuccess, so the default fits them.
    int result = ksSuccess;
    // Wider than the status's 32-bit field so that -1 can mean "not checked" while 0 remains a
    // value a step can ask for.
    int64_t addInfo = -1;  // the status's AddInfo, when given
};
struct KScript {
    const char* name;
    std::vector<KStep> steps;
    // Must be a flow map beginning with "{", because Start inserts the type keys right behind that
    // brace.
    std::string profile = "{}";  // more keys of the CAS PBX profile
    std::string system = {};     // more System keys, each "  Key: value\n"
};

class KCASVariants : public vx9test::KMonitorFixture {
protected:
    // Brings up a new one-channel device for the script. The order matters: the documents are
    // loaded before the device asks for its group's configuration, and the start-up has run and
    // its output is dropped before the first step.
    void Start(KSignaling signaling, const KScript& script) {
        const char* subType = signaling == ksigE1LC ? "LC" : signaling == ksigCASEL7 ? "EL7" : "";
        std::string profile = script.profile;
        // "{FlashTime: 900}" for E1LC becomes "{Type: CAS PBX, SubType: 'LC', FlashTime: 900}". A
        // size above 2 means there is more than the bare "{}", and only then is a comma needed.
        profile.insert(1, std::string("Type: CAS PBX, SubType: '") + subType + "'" +
                              (profile.size() > 2 ? ", " : ""));
        castest::LoadDocuments(kSerial, "Cas: " + profile, {"Cas"}, script.system);
        // The new device is built before the assignment destroys the previous one, and both use
        // the same wire for that moment. Polled mode goes with Events(), which fetches the events
        // itself.
        device = std::make_unique<e1test::KE1LineDevice>(wire, kSerial, KEventQueue::Mode::Polled);
        KChannelGroup* group = device->AddGroup(signaling, 1);
        // The board has not reported its lines yet: they start idle.
        device->SetInitializationPending(true);
        Channel().SetChannelResources(group->GetConfig());
        Channel().StartUp();
        device->SetInitializationPending(false);
        // The start-up completes on the virtual clock, so no real time has to pass. The idle bits
        // it sends are then removed by Settle and do not show up in the first step.
        vx9test::AdvanceTimers(KCASChannel::StartUpDelay);
        Settle();
    }
    KTableCASChannel& Channel() { return device->Ref(0).Get<KTableCASChannel>(); }
    // Empties both records, the wire's and the event queue's, so that the next step is compared
    // with its own effects alone.
    void Settle() {
        wire.Take(0);
        Events();
    }
    // Flushing takes the events out of the device's queue; a second call straight after the first
    // finds nothing unless the channel raised more.
    std::vector<KEv> Events() {
        std::vector<KEv> seen;
        device->FlushSaveEvents(
            [&](int, VX9_EVENT* event) { seen.push_back({event->Code, event->AddInfo}); });
        return seen;
    }

    // Carries out one step on the channel directly, without a board. The result is the channel's
    // own for calls, connects, disconnects, flashes and locks, which lets a script expect a
    // refusal such as ksNotAvailable.
    int Run(const std::string& step) {
        std::istringstream in(step);
        std::string verb, value;
        in >> verb >> value;
        KTableCASChannel& cas = Channel();
        if (verb == "rx") {
            // The pattern is read as binary with the A bit leftmost: "0101" is passed as 5.
            cas.HandleLineStateChange(static_cast<uint8_t>(std::stoi(value, nullptr, 2)));
        } else if (verb == "after") {
            // The clock moves first and the tick then reports the new time. One tick covers the
            // whole interval, so "after 399" followed by "after 1" probes both sides of a 400 ms
            // limit.
            vx9test::ChannelClock().Advance(std::stoul(value));
            cas.SoftTickTimer(static_cast<uint32_t>(vx9test::ChannelClock().NowMs()));
        } else if (verb == "cp") {
            cas.GetCallProgress().GenerateEvent(static_cast<uint32_t>(std::stoi(value)), 0);
        } else if (verb == "call") {
            // The parameters get a pointer into this string, so it is a named local that outlives
            // the MakeCall below. "call 1234" yields dest_addr="1234".
            std::string text = "dest_addr=\"" + value + "\"";
            KMakeCallParams params(text.data());
            return cas.MakeCall(&params);
        } else if (verb == "connect") {
            return cas.Connect(nullptr);
        } else if (verb == "disconnect") {
            return cas.Disconnect(nullptr);
        } else if (verb == "flash") {
            return cas.Flash();
        } else if (verb == "fail") {
            cas.HandlePhysicalFail(KCASChannel::FailLocal);
        } else if (verb == "ok") {
            cas.OnPhysicalOk();
        } else if (verb == "lock") {
            return cas.Lock(std::stoi(value));
        } else if (verb == "unlock") {
            return cas.Unlock(std::stoi(value));
        } else {
            // A mistyped verb fails the test here, as it would otherwise pass as a step that does
            // nothing and returns ksSuccess.
            ADD_FAILURE() << "unknown step " << step;
        }
        return ksSuccess;
    }

    // Plays the scripts one after another, each on a device of its own, so no state passes from
    // one to the next. The checks are non-fatal: after a mismatch the remaining steps still run,
    // and the two traces name script and step.
    void Play(KSignaling signaling, const std::vector<KScript>& scripts) {
        for (const KScript& script : scripts) {
            SCOPED_TRACE(script.name);
            Start(signaling, script);
            for (const KStep& step : script.steps) {
                SCOPED_TRACE(step.what);
                EXPECT_EQ(Run(step.what), step.result);
                // Take and Events both empty what they read. They have to run on every step, also
                // where nothing is expected, or leftovers would be counted against a later step.
                EXPECT_EQ(wire.Take(0), step.sent);
                EXPECT_EQ(Events(), step.events);
                EXPECT_STREQ(Channel().GetStateName(), step.state);
                VX9_CHANNEL_STATUS status{};
                Channel().GetStatus(&status);
                // A negative value means the step says nothing about AddInfo; 0, as on the return
                // to Idle, is checked.
                if (step.addInfo >= 0) {
                    EXPECT_EQ(status.AddInfo, static_cast<uint32_t>(step.addInfo));
                }
            }
        }
    }
    // The count covers the log so far, not one script. Callers take it before and after Play and
    // compare the two.
    size_t NotHandled() { return vx9test::LogCount("call_control", "Not handled"); }

    // Declared before the device so that it is destroyed after it; the device works on this very
    // object, which holds a mutex and cannot be copied.
    KCasWire wire;
    std::unique_ptr<e1test::KE1LineDevice> device;
};

TEST_F(KCASVariants, E1LC) {
    // The shared beginning of several scripts. The same pattern 0101 that seizes an idle line is
    // the answer here, because the machine is in Dialing when it arrives.
    const std::vector<KStep> outgoingAnswered = {
        {"call 1234", {"L0101"}, {}, "Seizure", ksSuccess, 3},
        {"cp 9", {"D1234"}, {{kSeizeSuccess, 0}}, "Dialing"},
        {"rx 0101", {}, {{kceConnect, 0}}, "Connected", ksSuccess, 3},
    };
    // Takes the first list by value, so appending leaves outgoingAnswered unchanged for the next
    // script that starts with it.
    auto then = [](std::vector<KStep> steps, std::vector<KStep> more) {
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    };
    const size_t notHandled = NotHandled();
    // DisconnectConfirmation changes who ends a call: by default the channel answers the far end's
    // 0001 and is free in the same step, with "Incoming" it stays in ClearingIn until the
    // application disconnects. The default flash lasts 399 + 1 = 400 ms and leads back to Seizure,
    // not to Connected. A lock in Ring returns ksSuccess but sends nothing and leaves the state
    // alone.
    Play(ksigE1LC, {
        {"an incoming call is answered and the far end clears",
         {{"rx 0101", {}, {{kceSeizureStart, 0}, {kceNewCall, 0}}, "Ring", ksSuccess, 5},
          {"connect", {"L0101"}, {{kceConnect, 0}}, "Connected", ksSuccess, 5},
          {"rx 0001", {"L0001"}, {{kceDisconnect, 0}, {kceChannelFree, 0}}, "Idle", ksSuccess,
           0}}},
        {"an outgoing call dials after the dial tone and is cleared from here",
         then(outgoingAnswered,
              {{"disconnect", {"L0001"}, {}, "ClearingOut"},
               {"rx 0001", {}, {{kceChannelFree, 0}}, "Idle"}})},
        {"a clear from the far end waits for the application's disconnect",
         {{"rx 0101", {}, {{kceSeizureStart, 0}, {kceNewCall, 0}}, "Ring"},
          {"connect", {"L0101"}, {{kceConnect, 0}}, "Connected"},
          {"rx 0001", {}, {{kceDisconnect, 0}}, "ClearingIn"},
          {"disconnect", {"L0001"}, {{kceChannelFree, 0}}, "Idle"}},
         "{}", "  DisconnectConfirmation: Incoming\n"},
        {"a flash goes on hook for the flash time and seizes again",
         then(outgoingAnswered,
              {{"flash", {"L0001"}, {}, "Flashing"},
               {"after 399", {}, {}, "Flashing"},
               {"after 1", {"L0101"}, {}, "Seizure"}})},
        {"a flash of the profile's time", then(outgoingAnswered,
              {{"flash", {"L0001"}, {}, "Flashing"},
               {"after 599", {}, {}, "Flashing"},
               {"after 1", {"L0101"}, {}, "Seizure"}}), "{FlashTime: 900}"},
        {"a remote block, then an invalid pattern",
         {{"rx 1101", {"L0001"}, {{kceChannelFail, 3}}, "RemoteBlock", ksSuccess, 0x80},
          {"rx 0011", {"L0001"}, {{kceChannelFail, 4}}, "Fail", ksSuccess, 0x20},
          {"rx 0001", {}, {{kceChannelFree, 0}}, "Idle"}}},
        {"blocking an idle line, and a busy one",
         {{"lock 16", {"L1101"}, {}, "LocalBlock", ksSuccess, 0x50},
          {"unlock 17", {"L0001"}, {{kceChannelFree, 0}}, "Idle"},
          {"lock 18", {}, {}, "Idle", ksNotAvailable},
          {"rx 0101", {}, {{kceSeizureStart, 0}, {kceNewCall, 0}}, "Ring"},
          {"lock 16", {}, {}, "Ring"}}},
    });
    EXPECT_EQ(NotHandled(), notHandled) << "a refused block is no unhandled event";
}

TEST_F(KCASVariants, EL7) {
    // The seizure timer runs out at 6999 + 1 = 7000 ms and reports once; another 7000 ms add no
    // event, and the machine stays in OffHook until the disconnect. A confirmation by 0010 stops
    // it, and a flash passes through OffHook without arming it. With blocks from both ends AddInfo
    // combines them: 0x50 | 0x80 = 0xD0.
    Play(ksigCASEL7, {
        {"an internal ring turns external and is answered",
         {{"rx 0100", {}, {{kceSeizureStart, 0}, {kceNewCall, 0}}, "InternalRing"},
          {"rx 0011", {}, {}, "ExternalRing"},
          {"connect", {"L0010"}, {{kceConnect, 0}}, "Connected"},
          {"call 55", {}, {}, "Connected", ksInvalidState}}},
        {"a seizure without the far end's confirmation fails with no dial tone",
         {{"call 1234", {"L0010"}, {}, "OffHook"},
          {"after 6999", {}, {}, "OffHook"},
          {"after 1", {}, {{kSeizeFail, KEL7Channel::NoDialTone}}, "OffHook"},
          {"after 7000", {}, {}, "OffHook"},
          {"disconnect", {"L0001"}, {{kceChannelFree, 0}}, "OnHook"}}},
        {"a confirmed seizure dials, connects and the far end clears",
         {{"call 1234", {"L0010"}, {}, "OffHook"},
          {"rx 0010", {"D1234"}, {{kSeizeSuccess, 0}}, "Dialing"},
          {"cp 3", {}, {{kceConnect, 0}}, "Connected"},
          {"after 7000", {}, {}, "Connected"},
          {"rx 0111", {}, {{kceDisconnect, 0}}, "Connected"},
          {"disconnect", {"L0001"}, {}, "OnHook"},
          {"rx 0001", {}, {{kceChannelFree, 0}}, "OnHook"}}},
        {"the analysis's seizure result dials; the machine has no step for it",
         {{"call 1234", {"L0010"}, {}, "OffHook"},
          {"cp 9", {"D1234"}, {{kSeizeSuccess, 0}}, "OffHook"},
          {"cp 4", {}, {{kceDisconnect, 0}}, "OffHook"}}},
        {"an invalid pattern fails the line until it is idle",
         {{"rx 1111", {"L0001"}, {{kceChannelFail, 4}}, "Fail"},
          {"rx 0001", {}, {{kceChannelFree, 0}}, "OnHook"}}},
        {"a flash does not restart the seizure's confirmation",
         {{"rx 0100", {}, {{kceSeizureStart, 0}, {kceNewCall, 0}}, "InternalRing"},
          {"connect", {"L0010"}, {{kceConnect, 0}}, "Connected"},
          {"flash", {"L0001"}, {}, "Flashing"},
          {"after 400", {"L0010"}, {}, "OffHook"},
          {"after 8000", {}, {}, "OffHook"}}},
        {"the far end's block ends with its idle pattern",
         {{"rx 0101", {"L0001"}, {{kceChannelFail, 3}}, "RemoteBlock"},
          {"rx 0001", {}, {{kceChannelFree, 0}}, "OnHook"}}},
        {"blocks from both ends",
         {{"lock 16", {"L0101"}, {}, "LocalBlock", ksSuccess, 0x50},
          {"rx 0101", {}, {{kceChannelFail, 3}}, "BothBlock", ksSuccess, 0xD0},
          {"unlock 17", {}, {}, "RemoteBlock"},
          {"rx 0001", {}, {{kceChannelFree, 0}}, "OnHook"}}},
        {"a failed frame fails the line until the link is back and idle",
         {{"fail", {"L0001"}, {{kceChannelFail, 2}}, "Fail"},
          {"ok", {}, {{kceChannelFree, 0}}, "OnHook"}}},
    });
}

// The start decides by the line it finds: one that is not idle leaves the
// channel in its variant's failed state, whatever state the line had put
// it in before.
TEST_F(KCASVariants, AStartOnALineThatIsNotIdleFailsTheChannel) {
    // Busy is a complete step for Run, verb included, and idle is the state name expected after a
    // normal start.
    const struct {
        KSignaling signaling;
        const char* busy;  // a pattern other than the idle one
        const char* idle;  // the variant's idle state
    } cases[] = {
        {ksigE1LC, "rx 0101", "Idle"},
        {ksigCASEL7, "rx 0100", "OnHook"},
        {ksigLineSide, "rx 0001", "OnHook"},
    };
    for (const auto& c : cases) {
        // The std::string in the middle is needed, as two plain character pointers cannot be
        // added.
        SCOPED_TRACE(c.idle + std::string(" ") + c.busy);
        Start(c.signaling, {"start", {}});
        // Shows that the first start did end idle, so that the Fail below can come from nothing
        // but the busy line and the second start.
        EXPECT_STREQ(Channel().GetStateName(), c.idle);
        EXPECT_EQ(Channel().GetCurrentCallStatus(), kcsFree);
        Run(c.busy);
        // Called directly, with no initialization pending: the start now uses the pattern just
        // received instead of assuming an idle line, and the failure shows without the clock
        // moving.
        Channel().StartUp();
        EXPECT_STREQ(Channel().GetStateName(), "Fail");
        EXPECT_EQ(Channel().GetCurrentCallStatus(), kcsFail);
        Settle();
    }
}

TEST_F(KCASVariants, LineSide) {
    // A ring: AB 00 for a second, then 01 (each settles after the long
    // pulse time, 300 ms).
    const KStep ringOn = {"rx 0001", {}, {}, "OnHook"};
    const size_t notHandled = NotHandled();
    // Timing separates a level from a pulse. A pattern held for 301 ms has passed the 300 ms and
    // counts as ring on or off; a B pulse of 120 or 200 ms stays below it and acts when 0101
    // returns. Ringing is given up 4999 + 1 = 5000 ms into RingBreak, and a released line is free
    // after 1499 + 1 = 1500 ms, although the state already reads OnHook.
    Play(ksigLineSide, {
        {"the call is announced on the second ring, once",
         {ringOn,
          {"after 301", {}, {{kceSeizureStart, 0}}, "RingMake"},
          {"rx 0101", {}, {}, "RingMake"},
          {"after 301", {}, {}, "RingBreak"},
          {"rx 0001", {}, {}, "RingBreak"},
          {"after 301", {}, {{kceNewCall, 0}}, "RingMake"},
          {"rx 0101", {}, {}, "RingMake"},
          {"after 301", {}, {}, "RingBreak"},
          {"rx 0001", {}, {}, "RingBreak"},
          {"after 301", {}, {}, "RingMake"}}},
        {"one ring to notify", {ringOn, {"after 301", {}, {{kceSeizureStart, 0}, {kceNewCall, 0}},
                                         "RingMake"}},
         "{RingsToNotify: 1}"},
        {"no ring to notify",
         {ringOn,
          {"after 301", {}, {{kceSeizureStart, 0}}, "RingMake"},
          {"rx 0101", {}, {}, "RingMake"},
          {"after 301", {}, {}, "RingBreak"},
          {"rx 0001", {}, {}, "RingBreak"},
          {"after 301", {}, {}, "RingMake"}},
         "{RingsToNotify: 0}"},
        {"ringing that stops frees the channel after the abandon time",
         {ringOn,
          {"after 301", {}, {{kceSeizureStart, 0}}, "RingMake"},
          {"rx 0101", {}, {}, "RingMake"},
          {"after 301", {}, {}, "RingBreak"},
          {"after 4999", {}, {}, "RingBreak"},
          {"after 1", {}, {{kceChannelFree, 0}}, "OnHook"}}},
        {"an outgoing call: a B pulse acknowledges, the next answers; the release waits",
         {{"call 1234", {"L1101"}, {}, "OffHook"},
          {"rx 0001", {}, {}, "OffHook"},
          {"after 120", {}, {}, "OffHook"},
          {"rx 0101", {"D1234"}, {{kSeizeSuccess, 0}}, "Dialing"},
          {"rx 0001", {}, {}, "Dialing"},
          {"after 200", {}, {}, "Dialing"},
          {"rx 0101", {}, {{kceConnect, 0}}, "Connected"},
          {"disconnect", {"L0101"}, {}, "OnHook"},
          {"after 1499", {}, {}, "OnHook"},
          {"after 1", {}, {{kceChannelFree, 0}}, "OnHook"}}},
        {"the analysis's seizure result dials and moves the machine on",
         {{"call 1234", {"L1101"}, {}, "OffHook"},
          {"cp 9", {"D1234"}, {{kSeizeSuccess, 0}}, "Dialing"},
          {"cp 3", {}, {{kceConnect, 0}}, "Connected"}}},
        {"without address signalling a B pulse is nothing",
         {{"call 1234", {"L1101"}, {}, "OffHook"},
          {"rx 0001", {}, {}, "OffHook"},
          {"after 120", {}, {}, "OffHook"},
          {"rx 0101", {}, {}, "OffHook"}},
         "{UseAddressSignaling: false}"},
        {"AB 10 fails the line until AB 01",
         {{"rx 1001", {}, {}, "OnHook"},
          {"after 301", {"L0101"}, {{kceChannelFail, 4}}, "Fail", ksSuccess, 0x20},
          {"rx 0101", {}, {}, "Fail"},
          {"after 301", {}, {{kceChannelFree, 0}}, "OnHook"}}},
    });
    EXPECT_EQ(NotHandled(), notHandled) << "switched-off signals are no unhandled events";
    // Runs on the device the last script left behind. The line side variant refuses a block by
    // throwing, where the other two return a result.
    EXPECT_THROW(Channel().Lock(16), KNotImplementedException);
}

}  // namespace
