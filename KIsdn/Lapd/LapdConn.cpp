/*
 * Runs the LAPD data link of an interface: the Q.921 procedures for link setup, numbered frames,
 * acknowledgement and recovery. LapdConn_run takes one record, which is a received frame, a
 * request or a timer expiry, and the transition tables choose conditions and actions by state and
 * message type. Actions do not transmit directly: they change the connection, queue a message or
 * fill its single outgoing slot, and TransmitStep then sends at most one frame. LapdConn_confirmed
 * opens the way for the next one. A connection needs LapdConn_init first, and LapdConn_release
 * gives back its buffers and timers.
 */
#include "KIsdn/Lapd/LapdConn.h"

#include <iterator>
#include <utility>

#include "KIsdn/Q931/Q931Dlc.h"
#include "KIsdn/System/IsdnAdapters.h"
#include "KIsdn/System/IsdnBuffer.h"
#include "KIsdn/System/IsdnFsm.h"
#include "KIsdn/System/IsdnLog.h"
#include "KIsdn/System/IsdnMgr.h"
#include "KIsdn/System/IsdnMonit.h"
#include "KIsdn/System/IsdnMsgQueue.h"
#include "KIsdn/System/IsdnMsgs.h"
#include "KIsdn/System/IsdnConfig.h"
#include "KIsdn/System/IsdnTimer.h"

using namespace isdnfsm;

namespace {
// The connection and record the conditions and actions work on; set by
// LapdConn_run and restored after, since a received I frame may lead to a
// data request on the same connection within the same transition.
LapdConn* gConn = nullptr;
IsdnEvent* gRecord = nullptr;

// Valid only while LapdConn_run is active. The sending functions take the connection as a
// parameter instead, because LapdConn_confirmed reaches them without setting gConn.
LapdConn& C() {
    return *gConn;
}
// The cast is unchecked, so a condition or action that reads the frame belongs only in table rows
// whose event is a frame type.
const LapdMessage& Frame() {
    return static_cast<const LapdMessage&>(*gRecord);
}

// Distance from b forward to a on the circle of sequence numbers. Adding the modulus first keeps
// the unsigned difference from wrapping: a 2 and b 126 give 4.
uint32_t Mod128(uint32_t a, uint32_t b) {
    return (a + kLapdModulus - b) % kLapdModulus;
}
bool UserBusy() {
    return !IsdnMgr_isHostFree();
}
// Acknowledgements, polls and answers to polls take their type here, so the peer learns of a busy
// user from whichever goes out next.
uint32_t SupervisoryReady() {
    return UserBusy() ? lftRNR : lftRR;
}

// ---- Conditions (Q.921 5.6 and 5.7) -------------------------------------

bool ifNsEqVr() {
    return Frame().ns == C().vr;
}
bool ifNsNeVr() {
    return Frame().ns != C().vr;
}
bool ifNrEqVs() {
    // Compared with vsSent, the highest V(S) reached, and not with vs: after a retransmission has
    // set vs back, the peer may still acknowledge frames sent before that.
    return Frame().nr == C().vsSent;
}
bool ifNrEqVa() {
    return Frame().nr == C().va;
}
// Intervals of the window V(A) to V(S), taken modulo 128.
bool ifNrGtVaAndNrLtVs() {
    const uint32_t d = Mod128(Frame().nr, C().va);
    // With V(A) 126 and vsSent 3 the window is 5. N(R) 1 gives d 3 and passes; N(R) 126 gives 0
    // and N(R) 3 gives 5, and both fail.
    return d > 0 && d < Mod128(C().vsSent, C().va);
}
bool ifNrEqVaAndNrLtVs() {
    // Frames are outstanding and this N(R) acknowledges none of them, so the rows that test it
    // leave T200 and V(A) as they are.
    return Frame().nr == C().va && C().va != C().vsSent;
}
bool ifNrGeVaAndNrLtVs() {
    // With nothing outstanding the window is 0 and this is false for every N(R). The form with <=
    // below still accepts N(R) equal to V(A) then.
    return Mod128(Frame().nr, C().va) < Mod128(C().vsSent, C().va);
}
bool ifNrGeVaAndNrLeVs() {
    return Mod128(Frame().nr, C().va) <= Mod128(C().vsSent, C().va);
}
bool ifPbitIs1() {
    return Frame().pf != 0;
}
bool ifFrameIsCommand() {
    return Frame().command != 0;
}
bool ifFrameIsResponse() {
    return Frame().command == 0;
}
int ExpiredTimer() {
    return static_cast<const LapdTimerMsg&>(*gRecord).timerIndex;
}
bool ifTimerIsT200() {
    return ExpiredTimer() == ltT200;
}
bool ifTimerIsT203() {
    return ExpiredTimer() == ltT203;
}
bool ifTimerIsTRejectRecovery() {
    return ExpiredTimer() == ltRejectRecovery;
}
// Q.921 5.6.1: N200 = 3 retransmissions.
bool ifRcIsEqualToN200() {
    // A SABME starts with rc 0 and each repeat on T200 adds 1, so it goes out four times before
    // the link is given up. A poll sent from the established state on T200 sets rc to 1 at once
    // and gets two repeats; one sent on T203 leaves it 0 and gets three.
    return C().rc > 2;
}

// The values are indexes into kConditions, so both lists must keep the same order.
enum Condition : uint8_t {
    cNsEqVr,
    cNsNeVr,
    cNrEqVs,
    cNrEqVa,
    cNrGtVaAndNrLtVs,
    cNrEqVaAndNrLtVs,
    cNrGeVaAndNrLtVs,
    cNrGeVaAndNrLeVs,
    cPbitIs1,
    cFrameIsCommand,
    cFrameIsResponse,
    cTimerIsT200,
    cTimerIsT203,
    cTimerIsTRejectRecovery,
    cRcIsEqualToN200,
};
constexpr IsdnFsmCondition kConditions[] = {
    &ifNsEqVr,          &ifNsNeVr,
    &ifNrEqVs,          &ifNrEqVa,
    &ifNrGtVaAndNrLtVs, &ifNrEqVaAndNrLtVs,
    &ifNrGeVaAndNrLtVs, &ifNrGeVaAndNrLeVs,
    &ifPbitIs1,         &ifFrameIsCommand,
    &ifFrameIsResponse, &ifTimerIsT200,
    &ifTimerIsT203,     &ifTimerIsTRejectRecovery,
    &ifRcIsEqualToN200,
};

// ---- Transmit queue ------------------------------------------------------

void FreeOldest() {
    LapdConn& c = C();
    LapdQueueEntry& entry = c.queue[c.vaIndex];
    IsdnBuf_free(entry.buffer);
    // The slot must not keep the pointer, or LapdConn_release would free the buffer a second time.
    entry = LapdQueueEntry{};
    c.vaIndex = (c.vaIndex + 1) % kLapdQueueSize;
    --c.count;
    // The flag lets each crossing post once: no further message follows until count has risen to
    // warningOn again.
    if (c.count < c.warningOff && c.warning) {
        c.warning = 0;
        IsdnMgr_logLink(klTrace, c.nai, "Queue warning off");
        IsdnQueue_post<Q931MgrMsg>(c.nai, LAPD_QUEUE_WARNING_OFF, imLapd, imQ931);
    }
}

// The ring keeps one entry free, so that a full queue and an empty one never
// look alike (tail equal to the index of V(A)).
bool QueueFull() {
    return C().count >= kLapdQueueSize - 1;
}

// ---- Actions -------------------------------------------------------------

void Prepare(bool command, uint8_t pf, uint32_t type) {
    C().outgoing = LapdOutFrame{static_cast<uint8_t>(command ? 1 : 0), pf, C().vr, type};
}

// Q.921 5.7.1: the I queue is discarded. Q.931 hears of it at once, since
// the establishment reaches it through the queue, behind the frames that
// follow the reset, which are handed up directly.
void actionResetAllVars() {
    LapdConn& c = C();
    c.remoteBusy = 0;
    c.vs = c.va = c.vr = c.vsSent = 0;
    // The new link does not wait for the confirmation of a frame of the old one, which would hold
    // back the SABME or UA prepared next.
    c.txReady = 1;
    // Emptied while vaIndex still points at the oldest message, so that each buffer is freed and a
    // queue warning can be withdrawn. The indexes are cleared only afterwards.
    while (c.count > 0)
        FreeOldest();
    Q931Dlc_linkReset(c.nai);
    c.vaIndex = c.vsIndex = c.tail = c.count = 0;
    c.outgoing = LapdOutFrame{};
    c.ackPending = 0;
    c.rc = 0;
    c.rejectRecovery = 0;
    // Every timer stops here and the outgoing slot is already empty, so in a table row the actions
    // that start a timer or prepare a frame come after this one.
    for (unsigned int& timer : c.timers)
        IsdnTimer_stop(timer);
}
void actionStartT200() {
    // This action and actionStartT203 each stop the other's timer: T200 waits for an answer to
    // something sent, T203 measures an idle link or the pause before a released one is tried
    // again.
    IsdnTimer_stop(C().timers[ltT203]);
    IsdnTimer_startLapd(C().timers[ltT200], ltT200, C().nai);
}
void actionTxSabme() {
    // P is 1 because the establishing state accepts only a UA response with the final bit set as
    // the answer.
    Prepare(true, 1, lftSABME);
}
void actionStartT203() {
    IsdnTimer_stop(C().timers[ltT200]);
    IsdnTimer_startLapd(C().timers[ltT203], ltT203, C().nai);
}
void actionTxUa() {
    // The final bit repeats the P bit of the frame being answered.
    Prepare(false, Frame().pf, lftUA);
}
void actionTxEstablishInd() {
    IsdnMgr_establishInd(C().nai);
}
void actionTxEstablishConf() {
    IsdnMgr_establishConf(C().nai);
}
// Q.921 5.5.1: the message waits in the transmit queue until acknowledged.
void actionSaveIFrame() {
    auto& request = static_cast<LapdServerMsg&>(*gRecord);
    LapdConn& c = C();
    // freeBuffer stays set on this path, so the message remains the sender's. The reset is posted
    // as a record of its own and runs as a later transition, which discards the whole queue.
    if (QueueFull()) {
        IsdnMgr_logLink(klNotice, c.nai, "No room left on I queue, resetting link!");
        IsdnMonit_lapdLog(c.nai, llTxQueueOverflow);
        IsdnQueue_post<LapdMgrMsg>(c.nai, LAPD_ESTABLISH_REQ, imLapd, imLapd);
        return;  // the sender frees the message
    }
    c.queue[c.tail] = LapdQueueEntry{request.data, request.length};
    // The ring owns the buffer from here on. With the flag left set, the sender would free it
    // while it still waits for transmission or acknowledgement.
    request.freeBuffer = 0;
    c.tail = (c.tail + 1) % kLapdQueueSize;
    ++c.count;
    if (c.count >= c.warningOn && !c.warning) {
        c.warning = 1;
        IsdnMgr_logLink(klTrace, c.nai, "Queue warning on");
        IsdnQueue_post<Q931MgrMsg>(c.nai, LAPD_QUEUE_WARNING_ON, imLapd, imQ931);
    }
}
void actionTxDataInd() {
    const LapdMessage& frame = Frame();
    C().ackCarried = 0;
    // V(R) does not move, so the frame counts as not received: the acknowledgement that follows
    // repeats the old N(R), and the peer has to send the frame again.
    if (UserBusy()) {
        IsdnMgr_logLink(klWarning, C().nai, "Local busy, dropping I frame...");
        return;
    }
    C().vr = (C().vr + 1) % kLapdModulus;
    LapdClientMsg indication(C().nai, frame.information, frame.informationLength);
    Q931Dlc_processMsg(indication);
}
// Q.921 5.6.3.2: the acknowledged frames leave the queue. A retransmission
// that has not reached them yet skips them.
void actionSetVaToNr() {
    LapdConn& c = C();
    const uint32_t nr = Frame().nr;
    // The conditions of the row have already placed N(R) inside the window. With V(A) 126 and N(R)
    // 1, three messages are freed.
    for (uint32_t n = Mod128(nr, c.va); n > 0 && c.count > 0; --n)
        FreeOldest();
    c.va = nr;
    // True when vs now lies behind V(A). Say V(A) and vs were 10 after a REJ, vsSent is 15 and
    // N(R) 13 arrives: vs is 125 ahead of 13 modulo 128 and vsSent only 2, so vs jumps to 13. With
    // vs at 14 the distance is 1 and it stays.
    if (Mod128(c.vs, c.va) > Mod128(c.vsSent, c.va)) {
        c.vs = c.va;
        c.vsIndex = c.vaIndex;
    }
}
// Q.921 5.6.2.1: an I frame that left while the received one was handed up
// acknowledged it already; an RR behind it would only repeat that N(R) and
// hold the next frame back by one confirmation.
void actionTxAck() {
    LapdConn& c = C();
    if (Frame().command && Frame().pf)
        Prepare(false, 1, SupervisoryReady());
    else if (!c.ackCarried)
        c.ackPending = 1;
    c.ackCarried = 0;
}
// Q.921 5.6.2.1: one REJ per exception condition.
void actionTxRej() {
    if (C().rejectRecovery) {
        Prepare(false, Frame().pf, SupervisoryReady());
        return;
    }
    C().rejectRecovery = 1;
    IsdnTimer_startLapd(C().timers[ltRejectRecovery], ltRejectRecovery, C().nai);
    Prepare(false, Frame().pf, lftREJ);
}
void actionTxReleaseInd() {
    IsdnMgr_releaseInd(C().nai);
}
void actionStopTimer() {
    // The reject recovery timer is left alone; actionClearRejRecovery and actionResetAllVars stop
    // it.
    IsdnTimer_stop(C().timers[ltT200]);
    IsdnTimer_stop(C().timers[ltT203]);
}
void actionSetRemoteFree() {
    C().remoteBusy = 0;
    IsdnMgr_setRemoteFree(C().nai, true);
}
void actionSetRemoteBusy() {
    C().remoteBusy = 1;
    IsdnMgr_setRemoteFree(C().nai, false);
}
void actionClearRejRecovery() {
    C().rejectRecovery = 0;
    IsdnTimer_stop(C().timers[ltRejectRecovery]);
}
// Q.921 5.6.4: retransmission restarts at V(A).
void actionSetVsToVa() {
    // vsSent is left alone, so an N(R) that covers frames sent earlier stays valid. The messages
    // are still in the ring, because they are kept there until acknowledged.
    C().vs = C().va;
    C().vsIndex = C().vaIndex;
}
void actionIncRc() {
    ++C().rc;
}
// Q.921 5.6.7: enquiry in timer recovery.
void actionTxPoll() {
    // A supervisory response with F 1 and a valid N(R) takes the link back to the established
    // state and restarts transmission at V(A).
    Prepare(true, 1, SupervisoryReady());
}
void actionResetRc() {
    C().rc = 0;
}
void actionTxDisc() {
    // Sent once: the row has stopped the timers, and the disabled state that it enters ignores the
    // answer.
    Prepare(true, 1, lftDISC);
}
void actionTxDisabledInd() {
    IsdnMgr_disabledInd(C().nai);
}

// The values index kActions. An entry added to one list only would shift every action behind it.
enum Action : uint8_t {
    aResetAllVars,
    aStartT200,
    aTxSabme,
    aStartT203,
    aTxUa,
    aTxEstablishInd,
    aTxEstablishConf,
    aSaveIFrame,
    aTxDataInd,
    aSetVaToNr,
    aTxAck,
    aTxRej,
    aTxReleaseInd,
    aStopTimer,
    aSetRemoteFree,
    aSetRemoteBusy,
    aClearRejRecovery,
    aSetVsToVa,
    aIncRc,
    aTxPoll,
    aResetRc,
    aTxDisc,
    aTxDisabledInd,
};
constexpr IsdnFsmAction kActions[] = {
    &actionResetAllVars,
    &actionStartT200,
    &actionTxSabme,
    &actionStartT203,
    &actionTxUa,
    &actionTxEstablishInd,
    &actionTxEstablishConf,
    &actionSaveIFrame,
    &actionTxDataInd,
    &actionSetVaToNr,
    &actionTxAck,
    &actionTxRej,
    &actionTxReleaseInd,
    &actionStopTimer,
    &actionSetRemoteFree,
    &actionSetRemoteBusy,
    &actionClearRejRecovery,
    &actionSetVsToVa,
    &actionIncRc,
    &actionTxPoll,
    &actionResetRc,
    &actionTxDisc,
    &actionTxDisabledInd,
};

// A parameter action gets the byte that follows its opcode in the table, here the reason to log.
void actionWpLog(uint8_t reason) {
    IsdnMonit_lapdLog(C().nai, reason);
}
void actionWpStartTimer(uint8_t index) {
    // The index is a table byte; one beyond the timer array is ignored.
    if (index < kLapdTimerCount)
        IsdnTimer_startLapd(C().timers[index], index, C().nai);
}
void actionWpStopTimer(uint8_t index) {
    if (index < kLapdTimerCount)
        IsdnTimer_stop(C().timers[index]);
}
constexpr IsdnFsmParamAction kParamActions[] = {&actionWpLog, &actionWpStartTimer,
                                                &actionWpStopTimer};

// ---- Transition tables ---------------------------------------------------

// Opcodes, short enough for one entry per line.
constexpr uint8_t If(Condition c) {
    // If and Do take different enums, so a condition written where an action is meant does not
    // compile.
    return Cond(c);
}
constexpr uint8_t Do(Action a) {
    return Act(a);
}
// 0 is the position of actionWpLog in kParamActions.
constexpr uint8_t kWpLog = ActP(0);

// Requests and timer expiries share the event byte with the frame types, so none of these values
// may equal a frame type that the tables use.
constexpr uint8_t EvDataReq = LAPD_DATA_REQ;
constexpr uint8_t EvEstablish = LAPD_ESTABLISH_REQ;
constexpr uint8_t EvPhyDown = LAPD_PHY_LINK_DOWN;
constexpr uint8_t EvDisable = LAPD_DISABLE_REQ;
constexpr uint8_t EvTimer = ISDN_TIMER_EXPIRED;

// clang-format off
#define RESET_AND_ESTABLISH                                                          \
    kWpLog, llInvalidNr, Do(aResetAllVars), Do(aStopTimer), Do(aTxSabme), Do(aStartT200), \
        lapdEstablishing

// Q.921 5.5.1 and 5.5.3: link not established.
constexpr uint8_t kReleased[] = {
    lftSABME, If(cFrameIsCommand), Do(aResetAllVars), Do(aTxUa), Do(aStartT203), Do(aTxEstablishConf), kWpLog, llRemoteLinkReset, lapdEstablished,
    EvTimer, Do(aResetAllVars), Do(aTxSabme), Do(aStartT200), lapdEstablishing,
    kEndOfList};

// Q.921 5.5.1.3: awaiting establishment.
constexpr uint8_t kEstablishing[] = {
    EvTimer, If(cTimerIsT200), If(cRcIsEqualToN200), Do(aResetAllVars), Do(aStopTimer), Do(aTxReleaseInd), Do(aStartT203), kWpLog, llNoPeerResponse, lapdReleased,
    EvTimer, If(cTimerIsT200), Do(aTxSabme), Do(aStartT200), Do(aIncRc), kStay,
    lftUA, If(cFrameIsResponse), If(cPbitIs1), Do(aTxEstablishConf), Do(aStartT203), kWpLog, llLocalLinkReset, lapdEstablished,
    lftSABME, If(cFrameIsCommand), Do(aResetAllVars), Do(aTxUa), Do(aStartT203), Do(aTxEstablishConf), kWpLog, llRemoteLinkReset, lapdEstablished,
    EvDataReq, Do(aSaveIFrame), kStay,
    // Q.921 annex B: frames of the link being replaced are ignored.
    lftI, kStay,
    lftRR, kStay,
    lftRNR, kStay,
    lftREJ, kStay,
    kEndOfList};

// Q.921 5.6 and 5.7: multiple frame established.
constexpr uint8_t kEstablished[] = {
    lftUA, kStay,
    EvDataReq, Do(aSaveIFrame), kStay,
    lftI, If(cNsEqVr), If(cNrEqVs), Do(aClearRejRecovery), Do(aSetVaToNr), Do(aStartT203), Do(aTxDataInd), Do(aTxAck), kStay,
    lftI, If(cNsNeVr), If(cNrEqVs), Do(aSetVaToNr), Do(aTxRej), Do(aStartT203), kStay,
    lftI, If(cNsEqVr), If(cNrGtVaAndNrLtVs), Do(aClearRejRecovery), Do(aStartT200), Do(aSetVaToNr), Do(aTxDataInd), Do(aTxAck), kStay,
    lftI, If(cNsNeVr), If(cNrGtVaAndNrLtVs), Do(aTxRej), Do(aStartT200), Do(aSetVaToNr), kStay,
    lftI, If(cNsEqVr), If(cNrEqVaAndNrLtVs), Do(aClearRejRecovery), Do(aTxDataInd), Do(aTxAck), kStay,
    lftI, If(cNsNeVr), If(cNrEqVaAndNrLtVs), Do(aTxRej), kStay,
    lftI, If(cNsEqVr), kWpLog, llInvalidNr, Do(aResetAllVars), Do(aStopTimer), Do(aTxDataInd), Do(aTxSabme), Do(aStartT200), lapdEstablishing,
    lftI, RESET_AND_ESTABLISH,
    lftRR, If(cNrEqVs), If(cFrameIsCommand), If(cPbitIs1), Do(aSetRemoteFree), Do(aSetVaToNr), Do(aTxAck), Do(aStartT203), kStay,
    lftRR, If(cFrameIsCommand), If(cPbitIs1), If(cNrGtVaAndNrLtVs), Do(aSetRemoteFree), Do(aSetVaToNr), Do(aTxAck), Do(aStartT200), kStay,
    lftRR, If(cFrameIsCommand), If(cPbitIs1), If(cNrEqVaAndNrLtVs), Do(aSetRemoteFree), Do(aTxAck), kStay,
    lftRR, If(cNrEqVs), Do(aSetRemoteFree), Do(aStartT203), Do(aSetVaToNr), kStay,
    lftRR, If(cNrGtVaAndNrLtVs), Do(aSetRemoteFree), Do(aStartT200), Do(aSetVaToNr), kStay,
    lftRR, If(cNrEqVa), Do(aSetRemoteFree), kStay,
    lftRR, RESET_AND_ESTABLISH,
    lftRNR, If(cFrameIsCommand), If(cPbitIs1), If(cNrEqVs), Do(aSetRemoteBusy), Do(aSetVaToNr), Do(aTxAck), Do(aStartT200), kStay,
    lftRNR, If(cFrameIsCommand), If(cPbitIs1), If(cNrGeVaAndNrLtVs), Do(aSetRemoteBusy), Do(aSetVaToNr), Do(aTxAck), Do(aStartT200), kStay,
    lftRNR, If(cNrEqVs), Do(aSetRemoteBusy), Do(aStartT200), Do(aSetVaToNr), kStay,
    lftRNR, If(cNrGeVaAndNrLtVs), Do(aSetRemoteBusy), Do(aStartT200), Do(aSetVaToNr), kStay,
    lftRNR, RESET_AND_ESTABLISH,
    lftREJ, If(cFrameIsCommand), If(cPbitIs1), If(cNrGeVaAndNrLeVs), Do(aSetRemoteFree), Do(aTxAck), Do(aStartT203), Do(aSetVaToNr), Do(aSetVsToVa), kStay,
    lftREJ, If(cNrGeVaAndNrLeVs), Do(aSetRemoteFree), Do(aStartT203), Do(aSetVaToNr), Do(aSetVsToVa), kStay,
    lftREJ, RESET_AND_ESTABLISH,
    EvTimer, If(cTimerIsT200), Do(aResetRc), Do(aTxPoll), Do(aIncRc), Do(aStartT200), lapdTimeout,
    EvTimer, If(cTimerIsT203), Do(aResetRc), Do(aTxPoll), Do(aStartT200), lapdTimeout,
    EvTimer, If(cTimerIsTRejectRecovery), Do(aResetAllVars), Do(aTxSabme), Do(aStartT200), kWpLog, llResetByTimeout, lapdEstablishing,
    lftDISC, Do(aResetAllVars), Do(aTxUa), kWpLog, llDiscReceived, Do(aStopTimer), Do(aTxReleaseInd), Do(aStartT203), lapdReleased,
    kEndOfList};

// Q.921 5.6.7: timer recovery.
constexpr uint8_t kTimeout[] = {
    EvDataReq, Do(aSaveIFrame), kStay,
    lftI, If(cPbitIs1), If(cNsEqVr), If(cNrEqVs), Do(aClearRejRecovery), Do(aSetVaToNr), Do(aTxDataInd), Do(aTxAck), kStay,
    lftI, If(cNsEqVr), If(cNrEqVs), Do(aClearRejRecovery), Do(aSetVaToNr), Do(aTxDataInd), Do(aTxAck), kStay,
    lftI, If(cNsNeVr), If(cNrEqVs), Do(aTxRej), Do(aSetVaToNr), kStay,
    lftI, If(cNsEqVr), If(cNrGtVaAndNrLtVs), Do(aClearRejRecovery), Do(aSetVaToNr), Do(aTxDataInd), Do(aTxAck), kStay,
    lftI, If(cNsNeVr), If(cNrGtVaAndNrLtVs), Do(aSetVaToNr), Do(aTxRej), kStay,
    lftI, If(cNsEqVr), If(cNrEqVaAndNrLtVs), Do(aClearRejRecovery), Do(aTxDataInd), Do(aTxAck), kStay,
    lftI, If(cNsNeVr), If(cNrEqVaAndNrLtVs), Do(aTxRej), kStay,
    lftI, If(cNsEqVr), kWpLog, llInvalidNr, Do(aStopTimer), Do(aTxDataInd), Do(aResetAllVars), Do(aTxSabme), Do(aStartT200), lapdEstablishing,
    lftRR, If(cFrameIsCommand), If(cPbitIs1), If(cNrGeVaAndNrLeVs), Do(aSetRemoteFree), Do(aTxAck), Do(aSetVaToNr), kStay,
    lftRR, If(cFrameIsResponse), If(cPbitIs1), If(cNrGeVaAndNrLeVs), Do(aSetRemoteFree), Do(aSetVaToNr), Do(aSetVsToVa), Do(aStartT203), lapdEstablished,
    lftRR, If(cNrGeVaAndNrLeVs), Do(aSetRemoteFree), Do(aSetVaToNr), kStay,
    lftRR, RESET_AND_ESTABLISH,
    lftRNR, If(cFrameIsCommand), If(cPbitIs1), If(cNrGeVaAndNrLeVs), Do(aSetRemoteBusy), Do(aSetVaToNr), Do(aTxAck), kStay,
    lftRNR, If(cFrameIsResponse), If(cPbitIs1), If(cNrGeVaAndNrLeVs), Do(aSetRemoteBusy), Do(aStartT200), Do(aSetVaToNr), Do(aSetVsToVa), lapdEstablished,
    lftRNR, If(cNrGeVaAndNrLeVs), Do(aSetRemoteBusy), Do(aSetVaToNr), kStay,
    lftRNR, RESET_AND_ESTABLISH,
    lftREJ, If(cFrameIsCommand), If(cPbitIs1), If(cNrGeVaAndNrLeVs), Do(aSetRemoteFree), Do(aTxAck), Do(aSetVaToNr), kStay,
    lftREJ, If(cFrameIsResponse), If(cPbitIs1), If(cNrGeVaAndNrLeVs), Do(aSetRemoteFree), Do(aSetVaToNr), Do(aSetVsToVa), Do(aStartT203), lapdEstablished,
    lftREJ, If(cNrGeVaAndNrLeVs), Do(aSetRemoteFree), Do(aSetVaToNr), kStay,
    lftREJ, RESET_AND_ESTABLISH,
    EvTimer, If(cTimerIsT200), If(cRcIsEqualToN200), Do(aResetAllVars), Do(aStopTimer), Do(aTxReleaseInd), kWpLog, llNoPeerResponse, Do(aStartT203), lapdReleased,
    EvTimer, If(cTimerIsT200), Do(aTxPoll), Do(aIncRc), Do(aStartT200), kStay,
    EvTimer, If(cTimerIsTRejectRecovery), Do(aResetAllVars), Do(aTxSabme), Do(aStartT200), kWpLog, llResetByTimeout, lapdEstablishing,
    lftDISC, Do(aResetAllVars), Do(aTxUa), kWpLog, llDiscReceived, Do(aStopTimer), Do(aTxReleaseInd), Do(aStartT203), lapdReleased,
    kEndOfList};

// Monitoring both directions: nothing is ever prepared for sending.
constexpr uint8_t kPassive[] = {
    lftSABME, Do(aResetAllVars), kWpLog, llRemoteLinkReset, kStay,
    EvTimer, kStay,
    lftUA, Do(aTxEstablishConf), kStay,
    EvDataReq, kStay,
    lftI, Do(aTxDataInd), kStay,
    lftRR, Do(aSetRemoteFree), kStay,
    lftDISC, Do(aResetAllVars), kWpLog, llDiscReceived, Do(aTxReleaseInd), kStay,
    lftDM, Do(aResetAllVars), Do(aTxReleaseInd), kWpLog, llDmReceived, kStay,
    lftFRMR, Do(aResetAllVars), Do(aTxReleaseInd), kWpLog, llFrmrReceived, kStay,
    EvPhyDown, kWpLog, llPhysicalLinkDown, Do(aResetAllVars), Do(aStopTimer), Do(aTxReleaseInd), kStay,
    EvEstablish, Do(aTxEstablishConf), kStay,
    kAnyEvent, kStay,
    kEndOfList};

// Only an establish request leaves it.
constexpr uint8_t kDisabled[] = {
    EvEstablish, Do(aResetAllVars), Do(aTxSabme), Do(aStartT200), lapdEstablishing,
    kAnyEvent, kStay,
    kEndOfList};

// Rows for events that a state's own table does not settle; the passive and disabled tables end in
// kAnyEvent and so keep them out. SABME here serves the established and timer recovery states, as
// the released and establishing ones have their own row. After a DM, T203 runs in the released
// state and its expiry sends a new SABME, by default 10 seconds later. A lost physical link starts
// no timer and rests until an establish request.
constexpr uint8_t kDefaults[] = {
    lftSABME, If(cFrameIsCommand), Do(aResetAllVars), Do(aTxUa), kWpLog, llRemoteLinkReset, Do(aStartT203), Do(aTxEstablishInd), lapdEstablished,
    EvEstablish, Do(aResetAllVars), Do(aTxSabme), Do(aStartT200), lapdEstablishing,
    EvDisable, Do(aResetAllVars), Do(aStopTimer), Do(aTxDisc), Do(aTxDisabledInd), lapdDisabled,
    lftDM, Do(aResetAllVars), Do(aStopTimer), Do(aTxReleaseInd), kWpLog, llDmReceived, Do(aStartT203), lapdReleased,
    lftFRMR, Do(aResetAllVars), Do(aStopTimer), Do(aTxReleaseInd), kWpLog, llFrmrReceived, Do(aTxSabme), Do(aStartT200), lapdEstablishing,
    EvPhyDown, kWpLog, llPhysicalLinkDown, Do(aResetAllVars), Do(aStopTimer), lapdDisabled,
    EvTimer, Do(aResetAllVars), Do(aTxSabme), Do(aStartT200), kWpLog, llResetByTimeout, lapdEstablishing,
    kEndOfList};
#undef RESET_AND_ESTABLISH
// clang-format on

// RELEASING never becomes current: no table.
constexpr const uint8_t* kStates[kLapdStateCount] = {
    kReleased, kEstablishing, nullptr, kEstablished, kTimeout, kPassive, kDisabled};

constexpr IsdnFsmTables kTables{kStates,
                                std::size(kStates),
                                kDefaults,
                                kActions,
                                std::size(kActions),
                                kParamActions,
                                std::size(kParamActions),
                                kConditions,
                                std::size(kConditions)};
// Evaluated at compile time, so a table that fails the check stops the build.
static_assert(IsdnFsm_wellFormed(kTables));

// ---- Sending (Q.921 3.2 to 3.4) -----------------------------------------

// C/R: commands from the network side and responses from the user side
// carry 1.
uint8_t AddressOctet(const LapdConn& c, bool command) {
    // Equality covers all four cases: a network command and a user response give 0x02, a user
    // command and a network response give 0.
    return command == IsdnMgr_ifIsPriNetwork(c.nai) ? 0x02 : 0x00;
}

void Send(LapdConn& c, uint8_t* header, uint32_t headerLength, uint8_t* payload,
          uint32_t payloadLength) {
    DevMgr_phyDataReq(c.nai, header, headerLength, payload, payloadLength);
    IsdnMonit_lapdFrame(c.nai, true, header, headerLength, payload, payloadLength);
}

void SendOutgoing(LapdConn& c) {
    const LapdOutFrame& f = c.outgoing;
    uint8_t header[4] = {AddressOctet(c, f.command != 0), 0x01, 0, 0};
    const bool supervisory = f.type == lftRR || f.type == lftRNR || f.type == lftREJ;
    if (supervisory) {
        header[2] = static_cast<uint8_t>(f.type);
        // N(R) fills the upper seven bits and P/F the lowest: N(R) 5 with P/F 1 gives 11.
        // Unnumbered frames carry no N(R), hence their three octets.
        header[3] = static_cast<uint8_t>(f.nr << 1 | (f.pf ? 1 : 0));
    } else {
        header[2] = static_cast<uint8_t>(f.type | (f.pf ? 0x10 : 0));
    }
    c.outgoing = LapdOutFrame{};
    Send(c, header, supervisory ? 4 : 3, nullptr, 0);
}

bool MaySendIFrame(const LapdConn& c) {
    const ISDNInterfaceConfig& config = IsdnConfig_get(c.nai);
    const bool state = c.state == lapdEstablished ||
                       (c.state == lapdTimeout && config.AllowTransmissionInTimeoutRecovery);
    // Counted in ring positions from V(A): vaIndex 2 and vsIndex 9 give 7, which the default
    // window of 7 refuses. After a step back to V(A) it is 0 and the window is open again.
    const uint32_t outstanding = (c.vsIndex + kLapdQueueSize - c.vaIndex) % kLapdQueueSize;
    // vsIndex equal to tail means that every queued message has been sent.
    return state && !c.remoteBusy && outstanding < config.LAPDWindowSize && c.vsIndex != c.tail;
}

// Q.921 5.6.1: the next queued frame, command with P 0.
void SendIFrame(LapdConn& c) {
    LapdQueueEntry& entry = c.queue[c.vsIndex];
    uint8_t header[4] = {AddressOctet(c, true), 0x01, static_cast<uint8_t>(c.vs << 1),
                         static_cast<uint8_t>(c.vr << 1)};
    c.vs = (c.vs + 1) % kLapdModulus;
    c.vsIndex = (c.vsIndex + 1) % kLapdQueueSize;
    // vsSent only moves forward. After a step back from 15 to 10, sending frame 10 again makes vs
    // 11, a distance of 1 against 5, and vsSent stays 15.
    if (Mod128(c.vs, c.va) > Mod128(c.vsSent, c.va))
        c.vsSent = c.vs;
    IsdnTimer_stop(c.timers[ltT203]);
    IsdnTimer_startLapd(c.timers[ltT200], ltT200, c.nai);
    // The N(R) of this frame acknowledges all that was received, so a separate RR is dropped.
    // ackCarried tells actionTxAck the same when the frame leaves during a hand-over.
    c.ackPending = 0;
    c.ackCarried = 1;
    Send(c, header, 4, entry.buffer, entry.length);
}

void SendAck(LapdConn& c) {
    c.ackPending = 0;
    c.outgoing = LapdOutFrame{0, 0, c.vr, SupervisoryReady()};
    SendOutgoing(c);
}

// One frame at a time: the physical side confirms each before the next.
void TransmitStep(LapdConn& c) {
    if (!c.txReady)
        return;
    c.txReady = 0;
    if (c.outgoing.type != lftNone)
        SendOutgoing(c);
    else if (MaySendIFrame(c))
        SendIFrame(c);
    else if (c.ackPending)
        SendAck(c);
    else
        c.txReady = 1;
}

const char* EventName(uint8_t type) {
    switch (type) {
        case LAPD_DATA_REQ:
            return "DATA REQUEST";
        case LAPD_ESTABLISH_REQ:
            return "ESTABLISH";
        case LAPD_PHY_LINK_DOWN:
            return "PHYSICAL LINK DOWN";
        case LAPD_DISABLE_REQ:
            return "DISABLE";
        case ISDN_TIMER_EXPIRED:
            return "TIMER";
        default:
            // Anything else is a frame, whose record carries the frame type as its message type.
            return IsdnMonit_lapdFrameName(type);
    }
}

// A timer's expiry is named after the timer (Q.921's T200, T203).
const char* EventName(const IsdnEvent& record) {
    if (record.msgType == ISDN_TIMER_EXPIRED)
        return LapdTimerName(static_cast<const LapdTimerMsg&>(record).timerIndex);
    return EventName(record.msgType);
}

void RunMachine(LapdConn& c, IsdnEvent& record) {
    // Kept so that the monitor hears only of real changes of state.
    const uint8_t before = c.state;
    const int result = IsdnFsm_execute(c.state, record.msgType, kTables);
    if (result == kFsmNotFound)
        IsdnMgr_logLink(klNotice, c.nai, "LAPD: event \"%s\" not found on state \"%s\"",
                        EventName(record), IsdnMonit_lapdStateName(c.state));
    if (c.state != before)
        IsdnMonit_lapdState(c.nai, c.state);
}
}  // namespace

void LapdConn_init(LapdConn& conn, int nai, bool passive) {
    // The assignment below overwrites the buffer pointers and timer handles, so they have to be
    // released first.
    LapdConn_release(conn);
    conn = LapdConn{};
    conn.nai = nai;
    conn.link = IsdnMgr_findLink(nai);
    conn.state = passive ? lapdPassive : lapdReleased;
}

void LapdConn_run(LapdConn& conn, IsdnEvent& record) {
    LapdConn* outerConn = std::exchange(gConn, &conn);
    IsdnEvent* outerRecord = std::exchange(gRecord, &record);
    RunMachine(conn, record);
    // Comes after the transition, so that a frame prepared by its actions can leave at once if the
    // physical side is ready.
    TransmitStep(conn);
    gConn = outerConn;
    gRecord = outerRecord;
}

void LapdConn_confirmed(LapdConn& conn) {
    // Called when the physical side has finished a frame. Until then, or until a reset of the
    // link, queued messages and prepared frames wait.
    conn.txReady = 1;
    TransmitStep(conn);
}

void LapdConn_release(LapdConn& conn) {
    // Walks the whole ring and not just count entries, and clears each one, so that a second
    // release finds no buffer to free again.
    for (LapdQueueEntry& entry : conn.queue) {
        IsdnBuf_free(entry.buffer);
        entry = LapdQueueEntry{};
    }
    for (unsigned int& timer : conn.timers)
        IsdnTimer_stop(timer);
    conn.count = 0;
}
