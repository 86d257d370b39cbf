#pragma once
// One LAPD connection (ITU-T Q.921): SAPI 0, TEI 0, multiple-frame operation
// with modulo-128 sequence numbers. The connection is a byte-coded state
// machine run by the stack's engine; it is touched only by the stack thread.

#include <cstdint>

#include "KIsdn/System/IsdnConfig.h"

struct IsdnLink;
class IsdnEvent;

// Q.921 states as this stack names them.
enum LapdState : uint8_t {
    lapdReleased = 0,
    lapdEstablishing = 1,  // awaiting establishment
    lapdReleasing = 2,
    lapdEstablished = 3,  // multiple frame established
    lapdTimeout = 4,      // timer recovery
    lapdPassive = 5,
    lapdDisabled = 6,
    kLapdStateCount = 7,
};

// Frame types: the control field with its P/F bit cleared; 0 for I frames.
enum LapdFrameType : uint8_t {
    lftI = 0,
    lftRR = 1,
    lftUI = 3,
    lftRNR = 5,
    lftREJ = 9,
    lftDM = 15,
    lftDISC = 67,
    lftUA = 99,
    lftSABME = 111,
    lftFRMR = 135,
    lftNone = 255,
};

constexpr uint32_t kLapdQueueSize = 120;
constexpr uint32_t kLapdModulus = 128;

struct LapdQueueEntry {
    uint8_t* buffer = nullptr;  // a Q.931 message, owned here until acknowledged
    uint32_t length = 0;
};

// The next supervisory or unnumbered frame to send.
struct LapdOutFrame {
    uint8_t command = 0;
    uint8_t pf = 0;
    uint32_t nr = 0;
    uint32_t type = lftNone;
};

struct LapdConn {
    uint8_t state = lapdReleased;  // first, for the engine
    IsdnLink* link = nullptr;
    int32_t nai = -1;
    uint8_t remoteBusy = 1;
    uint8_t rejectRecovery = 0;
    uint8_t ackPending = 0;
    // An I frame went out while the received one was being handed up (Q.931
    // answered at once): it carried the acknowledgement.
    uint8_t ackCarried = 0;
    LapdOutFrame outgoing;
    uint32_t rc = 0;
    uint8_t txReady = 1;
    LapdQueueEntry queue[kLapdQueueSize];
    uint32_t va = 0;
    uint32_t vaIndex = 0;
    uint32_t vs = 0;  // N(S) of the next frame to send, moved back to retransmit
    uint32_t vsIndex = 0;
    // Q.921's V(S): one past the highest N(S) transmitted. The physical side
    // takes one frame at a time, so a retransmission may still be under way
    // when the peer acknowledges frames it had before: N(R) is judged
    // against this, not against the retransmission's position.
    uint32_t vsSent = 0;
    uint32_t vr = 0;
    uint32_t tail = 0;
    uint32_t count = 0;
    unsigned int timers[kLapdTimerCount] = {};
    uint32_t warningOn = 60;
    uint32_t warningOff = 7;
    uint8_t warning = 0;
};

// Enabling the interface: a fresh connection (PASSIVE on a passive
// interface, RELEASED otherwise); frames still queued are freed.
void LapdConn_init(LapdConn& conn, int nai, bool passive);
// Runs one record (frame, data request, link-manager request, timer) through
// the state machine, then the transmit step.
void LapdConn_run(LapdConn& conn, IsdnEvent& record);
// The physical side has taken the last frame: the transmit step may send.
void LapdConn_confirmed(LapdConn& conn);
// Frees what the connection holds (queued frames, timers).
void LapdConn_release(LapdConn& conn);
