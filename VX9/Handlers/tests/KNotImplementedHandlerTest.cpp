/*
 * Checks the refusing handler from a table: each row pairs an operation name with a call of that
 * operation, and one loop runs the rows and compares the exception text with the name. Two further
 * tests cover what the table can't show, namely that the caller's timer flag survives the refusal
 * and that the object works through either of its base interfaces. A new operation needs a new row
 * and a higher row count.
 */
#include "VX9/Handlers/KNotImplementedHandler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Handlers/FSKGenParams.h"
#include "VX9/Handlers/tests/KHandlerTestChannel.h"

namespace {

// operation is the name expected inside the exception text, and call makes the one call that must
// raise it. Both SendDtmfBuffer overloads carry the same name, so names may repeat.
struct RefusalCase {
    std::string operation;
    std::function<void(KNotImplementedHandler&, const KChannelRef&)> call;
};

// The generic lambdas let every row share one signature; rows whose operation takes no channel
// leave that parameter unnamed. The argument values are arbitrary, since the handler reads none of
// them, which is also why null devices are fine here.
const RefusalCase cases[] = {
    {"SendLinkConfig", [](auto& h, auto&) { h.SendLinkConfig(0, KChannelGroupProfile()); }},
    {"ConfigureCRC4", [](auto& h, auto&) { h.ConfigureCRC4(1, true); }},
    {"StartLink", [](auto& h, auto&) { h.StartLink(0); }},
    {"StopLink", [](auto& h, auto&) { h.StopLink(0); }},
    {"RequestLineState", [](auto& h, auto& c) { h.RequestLineState(c); }},
    {"PreConnect", [](auto& h, auto& c) { h.PreConnect(c); }},
    {"ConfigureMFC", [](auto& h, auto& c) { h.ConfigureMFC(c, kcsOutgoing); }},
    {"EnableAudioCAS", [](auto& h, auto& c) { h.EnableAudioCAS(c, true); }},
    {"SendMfc", [](auto& h, auto& c) { h.SendMfc(c, 3); }},
    {"SetLine", [](auto& h, auto& c) { h.SetLine(c, 0x9); }},
    {"SetDetectionTrigger", [](auto& h, auto& c) { h.SetDetectionTrigger(c); }},
    {"SetHook", [](auto& h, auto& c) { h.SetHook(c, KHook::OnHook); }},
    {"SetRing", [](auto& h, auto& c) { h.SetRing(c, KRing::RingOn); }},
    {"Flash", [](auto& h, auto& c) { h.Flash(c, 200); }},
    {"EnableHighImpedanceEvents", [](auto& h, auto& c) { h.EnableHighImpedanceEvents(c, true); }},
    {"SendModemControl", [](auto& h, auto& c) { h.SendModemControl(c, 12); }},
    {"EnableModem", [](auto& h, auto& c) { h.EnableModem(c); }},
    {"DisableModem", [](auto& h, auto& c) { h.DisableModem(c); }},
    {"SendAtCommand", [](auto& h, auto& c) { h.SendAtCommand(c, "AT", true); }},
    {"GsmLedControl", [](auto& h, auto& c) { h.GsmLedControl(c, '1'); }},
    {"SetAudioCCS", [](auto& h, auto& c) { h.SetAudioCCS(c, -3, true); }},
    {"HdlcLinkActivateRequest", [](auto& h, auto&) { h.HdlcLinkActivateRequest(nullptr, 0); }},
    {"HdlcPhysicalDataRequest",
     [](auto& h, auto&) { h.HdlcPhysicalDataRequest(nullptr, 0, "x", 1); }},
    {"RequestLinkErrors", [](auto& h, auto&) { h.RequestLinkErrors(nullptr, 0); }},
    {"ClearLinkErrors", [](auto& h, auto&) { h.ClearLinkErrors(nullptr, 0); }},
    {"Beep", [](auto& h, auto& c) { h.Beep(c, 1, 100); }},
    {"SetVolume", [](auto& h, auto& c) { h.SetVolume(c, KFeatureLocation::Output, 4); }},
    {"SetDetectionTones", [](auto& h, auto& c) { h.SetDetectionTones(c, 9); }},
    {"ActivateEchoCanceller", [](auto& h, auto& c) { h.ActivateEchoCanceller(c, true); }},
    {"RetrieveEchoCanceller", [](auto& h, auto&) { h.RetrieveEchoCanceller(); }},
    {"ActivateDtmfSuppression", [](auto& h, auto& c) { h.ActivateDtmfSuppression(c, true); }},
    {"ActivateAgc", [](auto& h, auto& c) { h.ActivateAgc(c, KFeatureLocation::Input, true); }},
    {"ActivateFskDetection",
     [](auto& h, auto& c) { h.ActivateFskDetection(c, true, KDemodFSKFrequencies::V23, 'a'); }},
    {"ActivateTdd", [](auto& h, auto& c) { h.ActivateTdd(c, true); }},
    {"TddSendMessage", [](auto& h, auto& c) { h.TddSendMessage(c, "hello"); }},
    {"TddReset", [](auto& h, auto& c) { h.TddReset(c); }},
    {"SendDtmf",
     [](auto& h, auto& c) {
         // The flag is taken by non-const reference, so the call needs a variable; its value is
         // checked in a test of its own.
         bool timer = false;
         h.SendDtmf(c, '5', timer);
     }},
    {"SendDtmfBuffer", [](auto& h, auto& c) { h.SendDtmfBuffer(c, "123", 3); }},
    {"SendDtmfBuffer",
     [](auto& h, auto& c) { h.SendDtmfBuffer(c, rozozi::kstring("123"), 80, 80); }},
    {"SendFSK",
     [](auto& h, auto& c) {
         FSKGenParams params;
         h.SendFSK(c, params);
     }},
    {"GenerateFrequency",
     [](auto& h, auto& c) { h.GenerateFrequency(c, KGeneratingFrequency::NoTone, 0); }},
    {"ClearFrequencies", [](auto& h, auto& c) { h.ClearFrequencies(c); }},
    {"GenerateCadence",
     [](auto& h, auto& c) {
         // The count passed below matches the two entries of this array.
         const uint32_t times[] = {100, 200};
         h.GenerateCadence(c, times, 2, 0);
     }},
    {"ClearCadence", [](auto& h, auto& c) { h.ClearCadence(c); }},
};

// The loop goes on after a failed row, so one run shows every operation that misbehaves.
TEST(KNotImplementedHandler, EveryOperationRefusesByItsName) {
    vx9test::KHandlerTestChannel channel;
    KNotImplementedHandler handler;
    for (const auto& c : cases) {
        // Names the operation in any failure below, which would otherwise point at the same line
        // for all rows.
        SCOPED_TRACE(c.operation);
        try {
            c.call(handler, channel.Ref());
            // Reached when the call returns normally. An exception of another type is not caught
            // here and ends the test.
            ADD_FAILURE() << "no refusal";
        } catch (const KNotImplementedException& e) {
            EXPECT_EQ(std::string(e.what()), "Function " + c.operation + " not implemented");
        }
    }
    // 44 is the number of operations the handler declares, with the two SendDtmfBuffer overloads
    // counted separately. It catches a row that was dropped, but an operation added to the class
    // without a row goes unnoticed.
    EXPECT_EQ(std::size(cases), 44u);
}

TEST(KNotImplementedHandler, SendDtmfLeavesTheTimerFlagAsItWas) {
    vx9test::KHandlerTestChannel channel;
    KNotImplementedHandler handler;
    // Both starting values are needed: with false alone, a handler that cleared the flag would
    // pass, and with true alone, one that set it.
    for (bool before : {false, true}) {
        bool timer = before;
        EXPECT_THROW(handler.SendDtmf(channel.Ref(), '1', timer), KNotImplementedException);
        EXPECT_EQ(timer, before);
    }
}

TEST(KNotImplementedHandler, ServesThroughEitherInterface) {
    vx9test::KHandlerTestChannel channel;
    KNotImplementedHandler handler;
    // The references make the calls go through virtual dispatch from each base, so an override
    // missing from either side would show here.
    KMessageHandler& message = handler;
    KDspHandler& dsp = handler;
    EXPECT_THROW(message.StartLink(2), KNotImplementedException);
    EXPECT_THROW(dsp.ClearCadence(channel.Ref()), KNotImplementedException);
}

}  // namespace
