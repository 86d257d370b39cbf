#include "KIsdn/Q931/Q931Mgr.h"

#include <atomic>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "KIsdn/KIsdnExports.h"
#include "KIsdn/Lapd/LapdMgr.h"
#include "KIsdn/Q931/Q931Call.h"
#include "KIsdn/Q931/Q931Services.h"
#include "KIsdn/Q931/Q931TxMsg.h"
#include "KIsdn/System/IsdnAdapters.h"
#include "KIsdn/System/IsdnLog.h"
#include "KIsdn/System/IsdnLock.h"
#include "KIsdn/System/IsdnMgr.h"
#include "KIsdn/System/IsdnMonit.h"
#include "KIsdn/System/IsdnMsgs.h"
#include "ROzozi/KHostSystem.h"

namespace {
Q931Call gCallList[kIsdnMaxCalls];
// Calls take a record given back or the first never used, so every record in
// use lies below this mark: the searches stop there instead of walking all
// 8192 records (a SETUP's reference held by no call would otherwise cost a
// walk of them all). It only grows; records are only taken by
// Q931Mgr_createCall.
std::atomic<size_t> gInUseEnd{0};
// The records whose call was forgotten since they were last taken, the last
// given back on top, so that a new call takes one in one step; each is there
// once at most. Under the list's mutex.
std::vector<uint32_t> gGivenBack;
bool gIsGivenBack[kIsdnMaxCalls];
void* gCallListMutex = nullptr;
int32_t gNextCallId = 1;
std::atomic<uint8_t> gOriginLink{0};
uint32_t gCallRefCounters[kIsdnMaxNai];

// The records in use found in one step (the lists' walk cost microseconds
// with a few thousand calls, on every frame): by call id, and by NAI and
// stored call reference (a reference can be held twice on a passive
// interface, once from each side). Both under the list's mutex, as call ids
// are taken in the user's threads.
std::unordered_map<int32_t, Q931Call*> gById;
std::unordered_multimap<uint64_t, Q931Call*> gByRef;
// The key of gByRef under which each record is kept; kNotIndexed when none.
constexpr uint64_t kNotIndexed = ~uint64_t{0};
uint64_t gRefKeys[kIsdnMaxCalls];

uint64_t RefKey(int nai, uint32_t stored) {
    return uint64_t{static_cast<uint32_t>(nai)} << 32 | stored;
}

bool InList(const Q931Call& call) {
    return &call >= gCallList && &call < gCallList + kIsdnMaxCalls;
}

void Unindex(Q931Call& call) {
    uint64_t& key = gRefKeys[&call - gCallList];
    if (key == kNotIndexed)
        return;
    auto [first, last] = gByRef.equal_range(key);
    for (auto it = first; it != last; ++it)
        if (it->second == &call) {
            gByRef.erase(it);
            break;
        }
    key = kNotIndexed;
}

std::span<Q931Call> InUse() {
    return {gCallList, gInUseEnd.load(std::memory_order_acquire)};
}

constexpr uint32_t kLastCallRefCounter = 0x7000;
constexpr uint32_t kOutgoingCallRefBase = 0x8001;

// The board links 1 and 3 carry one direction of a passive interface, every
// other link the other.
bool SameSide(uint8_t a, uint8_t b) {
    auto side = [](uint8_t link) { return link == 1 || link == 3; };
    return side(a) == side(b);
}

bool Holds(const Q931Call& call, int nai, uint32_t callRef) {
    if (call.callId == 0 || call.nai != nai)
        return false;
    const uint32_t stored = static_cast<uint32_t>(call.callRef);
    if (IsdnMgr_ifIsPassive(nai) && !SameSide(call.originLink, gOriginLink))
        return stored == (callRef ^ kCallRefFlag);
    return stored == callRef;
}

template <typename Body>
void ForEachCallOf(int nai, Body body) {
    for (Q931Call& call : InUse())
        if (call.callId != 0 && call.nai == nai)
            body(call);
}

void SendReleaseInd(int nai, int callId, uint8_t cause) {
    Q931ReleaseInd indication;
    indication.nai = nai;
    indication.callId = callId;
    Q931Cause holder(cause);
    indication.cause = &holder;
    AdapMgr_clientEntry(&indication);
}

void Disconnect(Q931Call& call, uint8_t cause) {
    Q931DiscReq request;
    request.nai = call.nai;
    request.callId = call.callId;
    request.srcModule = imQ931;
    request.dstModule = imQ931;
    request.cause = new Q931Cause(cause);
    Q931Call_run(call, request);
}
}  // namespace

bool Q931Mgr_init() {
    gCallListMutex = KHostSystem::CreateLocalMutex();
    if (!gCallListMutex) {
        IsdnLog_q931().Error("Failed to create call list mutex");
        return false;
    }
    for (Q931Call& call : gCallList)
        call = Q931Call{};
    gInUseEnd = 0;
    gGivenBack.clear();
    gGivenBack.reserve(kIsdnMaxCalls);
    for (bool& given : gIsGivenBack)
        given = false;
    gById.clear();
    gById.reserve(kIsdnMaxCalls);
    gByRef.clear();
    gByRef.reserve(kIsdnMaxCalls);
    for (uint64_t& key : gRefKeys)
        key = kNotIndexed;
    for (uint32_t& counter : gCallRefCounters)
        counter = 0;
    return true;
}

void Q931Mgr_shutdown() {
    if (!gCallListMutex)
        return;
    // Calls still up when the stack stops: the transfers and transits joined
    // to them end now, as the next start clears the list.
    for (Q931Call& call : gCallList)
        if (call.callId != 0)
            Q931Services_release(call);
    KHostSystem::DeleteLocalMutex(gCallListMutex);
    gCallListMutex = nullptr;
}

namespace {
// A free record, under the list's mutex: the last one given back, else the
// first never used. Only when every record has been used and none is given
// back (one whose reset was still under way when it was handed back) are
// they walked.
Q931Call* TakeFreeRecord() {
    while (!gGivenBack.empty()) {
        const uint32_t index = gGivenBack.back();
        gGivenBack.pop_back();
        gIsGivenBack[index] = false;
        if (gCallList[index].callId == 0)
            return &gCallList[index];
    }
    const size_t end = gInUseEnd.load(std::memory_order_relaxed);
    if (end < kIsdnMaxCalls)
        return &gCallList[end];
    for (Q931Call& call : gCallList)
        if (call.callId == 0)
            return &call;
    return nullptr;
}
}  // namespace

int Q931Mgr_createCall(int nai) {
    if (!gCallListMutex)
        return -1;
    IsdnLock hold(gCallListMutex);
    Q931Call* const call = TakeFreeRecord();
    if (!call) {
        IsdnLog_q931().Error("Q931Manager: Could not find a free slot in CallList (%d slots)",
                             kIsdnMaxCalls);
        return -1;
    }
    call->nai = nai;
    call->originLink = gOriginLink;
    Q931Call_reset(*call);
    call->callId = gNextCallId++;
    gById[call->callId] = call;
    const size_t end = static_cast<size_t>(call - gCallList) + 1;
    if (end > gInUseEnd.load(std::memory_order_relaxed))
        gInUseEnd.store(end, std::memory_order_release);
    return call->callId;
}

Q931Call* Q931Mgr_lookupCall(int callId) {
    if (callId <= 0)
        return nullptr;
    IsdnLock hold(gCallListMutex);
    const auto found = gById.find(callId);
    return found == gById.end() ? nullptr : found->second;
}

Q931Call* Q931Mgr_findCall(int callId) {
    if (Q931Call* call = Q931Mgr_lookupCall(callId))
        return call;
    IsdnLog_q931().Notice("Call not found CallId=%d", callId);
    SendReleaseInd(0, callId, kCauseUnknownCallId);
    return nullptr;
}

void Q931Mgr_dropCall(int callId, bool notify, bool disconnect, uint8_t cause) {
    Q931Call* call = Q931Mgr_lookupCall(callId);
    if (!call) {
        IsdnLog_q931().Notice("Can't find call context for CallId=%d", callId);
        return;
    }
    if (notify)
        SendReleaseInd(call->nai, call->callId, cause);
    if (!disconnect || IsdnMgr_ifIsPassive(call->nai))
        Q931Call_reset(*call);
    else
        Disconnect(*call, cause);
}

void Q931Mgr_dropCalls(int nai, uint8_t state, bool notify, bool disconnect, uint8_t cause) {
    for (Q931Call& call : InUse()) {
        if (call.callId == 0 || (nai != -1 && call.nai != nai))
            continue;
        if (IsdnMgr_ifIsPassive(call.nai) && (state == 0 || !call.setupDelivered))
            Q931Mgr_dropCall(call.callId, true, false, cause);
        else if (call.state != state)
            Q931Mgr_dropCall(call.callId, notify, disconnect, cause);
    }
}

void Q931Mgr_setOriginLink(uint8_t originLink) {
    gOriginLink = originLink;
}
uint8_t Q931Mgr_originLink() {
    return gOriginLink;
}

uint16_t Q931Mgr_peerCallRef(uint32_t stored) {
    return static_cast<uint16_t>((stored - kCallRefFlag) & 0xFFFF);
}

int Q931Mgr_callIdOfCallRef(int nai, uint32_t callRef) {
    IsdnLock hold(gCallListMutex);
    // The first record of the list that holds it, as a walk would find.
    const Q931Call* holder = nullptr;
    for (const uint32_t stored : {callRef, callRef ^ kCallRefFlag}) {
        auto [first, last] = gByRef.equal_range(RefKey(nai, stored));
        for (auto it = first; it != last; ++it)
            if (Holds(*it->second, nai, callRef) && (!holder || it->second < holder))
                holder = it->second;
    }
    return holder ? holder->callId : -1;
}

void Q931Mgr_setCallRef(Q931Call& call, uint32_t stored) {
    call.callRef = static_cast<int32_t>(stored);
    if (!InList(call))
        return;
    IsdnLock hold(gCallListMutex);
    Unindex(call);
    if (call.callId == 0)
        return;
    const uint64_t key = RefKey(call.nai, stored);
    gByRef.emplace(key, &call);
    gRefKeys[&call - gCallList] = key;
}

void Q931Mgr_forgetCall(Q931Call& call) {
    if (!InList(call))
        return;
    IsdnLock hold(gCallListMutex);
    Unindex(call);
    if (call.callId != 0) {
        const auto found = gById.find(call.callId);
        if (found != gById.end() && found->second == &call) {
            gById.erase(found);
            const auto index = static_cast<uint32_t>(&call - gCallList);
            if (!gIsGivenBack[index]) {
                gIsGivenBack[index] = true;
                gGivenBack.push_back(index);
            }
        }
    }
}

uint32_t Q931Mgr_newCallRef(int nai) {
    uint32_t& counter = gCallRefCounters[nai];
    for (uint32_t tries = 0; tries < kLastCallRefCounter; ++tries) {
        counter = counter >= kLastCallRefCounter ? 1 : counter + 1;
        const uint32_t value = counter + kOutgoingCallRefBase;
        if (Q931Mgr_callIdOfCallRef(nai, value) == -1)
            return value;
    }
    return counter + kOutgoingCallRefBase;
}

void Q931Mgr_releaseCallId(int callId) {
    if (Q931Call* call = Q931Mgr_findCall(callId))
        Q931Call_reset(*call);
}

void Q931Mgr_dataLinkEstablished(int nai) {
    ForEachCallOf(nai, [nai](Q931Call& call) {
        Q931MgrMsg event(nai, ISDN_DL_ESTABLISHED, imQ931, imQ931);
        Q931Call_run(call, event);
    });
}

void Q931Mgr_dataLinkReleased(int nai) {
    ForEachCallOf(nai, [nai](Q931Call& call) {
        Q931MgrMsg event(nai, ISDN_DL_RELEASED, imQ931, imQ931);
        Q931Call_run(call, event);
    });
}

void Q931Mgr_send(Q931TxMsg& message) {
    if (!message.Valid())
        return;
    // A message the data link would drop is not traced as sent: the call
    // sends its clearing again once the link is re-established.
    if (!LapdMgr_takesData(message.Nai())) {
        const uint8_t* data = message.Data();
        IsdnMonit_q931Trace(message.Nai(), message.CallId(),
                            "Q931 MSG [crv=%x] %s not sent: the data link is down",
                            (data[2] * 256u + data[3]) & 0x7FFFu, IsdnMonit_q931MsgName(data[4]));
        return;
    }
    IsdnMonit_q931Msg(message.Nai(), message.CallId(), true, message.Data(), message.Length());
    const uint32_t length = message.Length();
    LapdServerMsg request(message.Nai(), message.Release(), length, true);
    LapdMgr_processMsg(request);
}
