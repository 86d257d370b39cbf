/*
 * Covers what a call record needs whatever machine drives it: state names for traces, the return
 * to a free record, and the dispatch of events. Q931Call_run hands each event to the machine held
 * in one process-wide pointer, which is the Q.931 call control until Q931Call_setMachine replaces
 * it.
 */
#include "KIsdn/Q931/Q931Call.h"

#include <atomic>
#include <cstdio>

#include "KIsdn/IsdnEvent.h"
#include "KIsdn/Q931/Q931Mgr.h"
#include "KIsdn/Q931/Q931Services.h"
#include "KIsdn/System/IsdnLog.h"
#include "KIsdn/System/IsdnMgr.h"
#include "KIsdn/System/IsdnTimer.h"

namespace {
struct StateName {
    uint8_t state;
    const char* name;
};
constexpr StateName kStateNames[] = {
    {csU0Null, "U0 Null"},
    {csU1CallInitiated, "U1 Call Initiated"},
    {csU2OverlapSending, "U2 Overlap Sending"},
    {csU3OutgoingCallProc, "U3 Outgoing Call Proc"},
    {csU4CallDelivered, "U4 Call Delivered"},
    {csU6CallPresent, "U6 Call Present"},
    {csU7CallReceived, "U7 Call Received"},
    {csU8ConnectRequest, "U8 Connect Request"},
    {csU9IncomingCallProc, "U9 Incoming Call Proc"},
    {csU10Active, "U10 Active"},
    {csU11DisconnectRequest, "U11 Disconnect Request"},
    {csU12DisconnectInd, "U12 Disconnect Ind"},
    {csU19ReleaseRequest, "U19 Release Request"},
    {csU25OverlapReceive, "U25 Overlap Receive"},
    {csPassive, "Passive"},
};
}  // namespace

const char* Q931CallStateName(int state) {
    for (const StateName& entry : kStateNames)
        if (entry.state == state)
            return entry.name;
    // The longest text, for -2147483648, takes 22 characters and the terminator, so 24 bytes
    // suffice.
    static thread_local char invalid[24];
    snprintf(invalid, sizeof invalid, "U%d - Invalid", state);
    return invalid;
}

void Q931Call_reset(Q931Call& call) {
    // These three calls run while the record still has its id and reference; the fields are
    // cleared only afterwards.
    IsdnTimer_stop(call.timer);
    Q931Services_release(call);
    Q931Mgr_forgetCall(call);
    // The NAI survives the reset, since the free state and the link are both derived from it.
    call.state = IsdnMgr_ifIsPassive(call.nai) ? csPassive : csU0Null;
    call.callId = 0;
    call.callRef = 0;
    call.t303Expired = call.t308Expired = 0;
    call.setup = Q931SetupElements{};
    call.channelId = Q931ChannelId{};
    call.channelSent = call.channelAllocated = call.sendingComplete = 0;
    call.setupDelivered = 0;
    call.remoteNumber[0] = 0;
    call.savedSetup = Q931SavedSetup{};
    call.noChannels = call.restartOnRelease = call.clearingCause = 0;
    call.link = IsdnMgr_findLink(call.nai);
}

namespace {
std::atomic<Q931CallMachine> gMachine{&Q931CallCtl_run};
}  // namespace

void Q931Call_run(Q931Call& call, IsdnEvent& event) {
    gMachine.load()(call, event);
}

Q931CallMachine Q931Call_setMachine(Q931CallMachine machine) {
    // A null machine restores the call control, so the pointer that Q931Call_run calls is never
    // null.
    return gMachine.exchange(machine ? machine : &Q931CallCtl_run);
}
