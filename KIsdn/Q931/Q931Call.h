#pragma once
// A Q.931 call record: one of the call list's 8192. Its state is its first
// byte, as the state-machine engine wants. Call control adds the elements
// and flags of the call to this record.

#include <cstdint>
#include <optional>

#include "KIsdn/Q931Elements.h"

struct IsdnLink;
class IsdnEvent;
class Q931CallTransfer;
class Q931CallTransit;

// The call states (ITU-T Q.931 user side, and the one passive state).
enum Q931CallState : uint8_t {
    csU0Null = 0,
    csU1CallInitiated = 1,
    csU2OverlapSending = 2,
    csU3OutgoingCallProc = 3,
    csU4CallDelivered = 4,
    csU6CallPresent = 6,
    csU7CallReceived = 7,
    csU8ConnectRequest = 8,
    csU9IncomingCallProc = 9,
    csU10Active = 10,
    csU11DisconnectRequest = 11,
    csU12DisconnectInd = 12,
    csU19ReleaseRequest = 19,
    csU25OverlapReceive = 25,
    csPassive = 26,
};
// "U0 Null" ... ; other values "U%d - Invalid" (in a buffer of its own,
// valid until the next invalid value).
const char* Q931CallStateName(int state);

// What an outgoing SETUP carried, kept to send it again when T303 expires.
struct Q931SavedSetup {
    std::optional<uint8_t> bearerCapability;
    std::optional<Q931CallingPartyNumber> callingNumber;
    std::optional<Q931CallingPartySubaddress> callingSubaddress;
    std::optional<Q931CalledPartyNumber> calledNumber;
    std::optional<Q931CallingPartySubaddress> calledSubaddress;
    std::optional<uint8_t> highLayerCompatibility;
    std::optional<Q931Facility> facility;
    std::optional<Q931Display> display;
    std::optional<Q931UserUser> userUser;
};

// The elements of an incoming SETUP that the setup indication points to.
struct Q931SetupElements {
    std::optional<uint8_t> bearerCapability;
    std::optional<uint8_t> progress;
    std::optional<Q931Display> display;
    std::optional<uint8_t> reverseCharging;
    Q931CallingPartyNumber callingNumber;
    std::optional<Q931CallingPartySubaddress> callingSubaddress;
    Q931CalledPartyNumber calledNumber;
    std::optional<Q931CallingPartySubaddress> calledSubaddress;
    std::optional<uint8_t> redirectingNumber;
    std::optional<uint8_t> highLayerCompatibility;
    std::optional<Q931UserUser> userUser;
    bool hasChannel = false;
    bool built = false;  // a SETUP filled them
};

struct Q931Call {
    uint8_t state = csU0Null;
    IsdnLink* link = nullptr;
    int32_t callId = 0;  // 0 while the record is free
    int32_t callRef = 0;
    int32_t nai = -1;
    uint8_t t308Expired = 0;
    uint8_t t303Expired = 0;
    Q931SetupElements setup;
    // Supplementary services (Q931Services.h).
    int32_t reroutingState = 0;            // 0 idle, 2 a rerouting SETUP has been sent
    Q931CallTransfer* transfer = nullptr;  // an explicit call transfer in progress
    Q931CallTransit* transit = nullptr;    // this call is a leg of a completed transfer
    uint8_t rerouted = 0;                  // the new leg of a single step transfer
    Q931Call* reroutedFrom = nullptr;      // for a rerouted call, the call transferred
    Q931ChannelId channelId;               // the B channel the call uses
    uint8_t channelSent = 0;
    uint8_t channelAllocated = 0;
    uint8_t sendingComplete = 0;
    uint8_t setupDelivered = 0;
    unsigned int timer = 0;  // the one running call timer, 0 when none
    char remoteNumber[22] = {};
    Q931SavedSetup savedSetup;
    uint8_t noChannels = 0;
    uint8_t originLink = 0;
    uint8_t restartOnRelease = 0;
    uint8_t clearingCause = 0;  // of the last DISCONNECT sent
};

// Back to a free record of the call's NAI: state 0 (26 on a passive
// interface), no call id or reference, flags cleared, timer stopped, a
// linked transfer or transit finalised.
void Q931Call_reset(Q931Call& call);
// Runs the call's machine with an event (a received message, a request, a
// data-link event, a timer).
void Q931Call_run(Q931Call& call, IsdnEvent& event);

// The machine every call runs on; call control installs its own, tests stand
// in for it. The previous one is answered.
using Q931CallMachine = void (*)(Q931Call& call, IsdnEvent& event);
Q931CallMachine Q931Call_setMachine(Q931CallMachine machine);

// The Q.931 call control: the machine every call runs on unless replaced.
void Q931CallCtl_run(Q931Call& call, IsdnEvent& event);
