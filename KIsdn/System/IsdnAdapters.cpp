/*
 * Gives the rest of the stack plain functions over a single process-wide copy of the user's
 * callback table. Each adapter passes its slot and a fallback to Call, which tests the slot, runs
 * it and keeps exceptions from reaching the stack. Until a table is registered the slots are null,
 * so the adapters answer their fallbacks.
 */
#include "KIsdn/System/IsdnAdapters.h"

#include <exception>
#include <type_traits>

#include "KIsdn/IsdnEvent.h"
#include "KIsdn/System/IsdnLog.h"
#include "KIsdn/System/IsdnMonit.h"

namespace {
VX9Interface gCallbacks{};

// Calls the callback when there is one; its answer, or fallback when it is
// missing or throws.
template <typename Result, typename Callback, typename... Args>
Result Call(const char* adapter, Callback callback, Result fallback, Args... args) {
    if (!callback)
        return fallback;
    try {
        // A void result cannot be cast to Result, so this compile-time check picks a branch that
        // answers the fallback even after success.
        if constexpr (std::is_void_v<decltype(callback(args...))>) {
            callback(args...);
            return fallback;
        } else {
            return static_cast<Result>(callback(args...));
        }
    } catch (const std::exception& e) {
        IsdnLog_general().Warning("Exception in ISDN callback, %s: %s", adapter, e.what());
    } catch (...) {
        IsdnLog_general().Warning("Exception in ISDN callback, %s: %s", adapter,
                                  "unknown exception");
    }
    return fallback;
}
}  // namespace

bool IsdnAdap_register(const VX9Interface* callbacks) {
    if (!callbacks)
        return false;
    // Replaces every slot, including with null ones, and leaves the caller free to discard its own
    // table afterwards.
    gCallbacks = *callbacks;
    return true;
}

void AdapMgr_clientEntry(Q931ClientMsg* indication) {
    // Stamped before monitoring, so the monitor and the user are given the same source and
    // destination.
    indication->srcModule = imQ931;
    indication->dstModule = imUser;
    IsdnMonit_appInterface(*indication);
    Call<int>("AdapMgr_clientEntry", gCallbacks.ClientEntry, 0, indication);
}

void AdapMgr_managementEntry(int nai, uint8_t type) {
    // Lives on this function's stack, so the pointer the callback gets is good only until this
    // function returns.
    IsdnEvent event(nai, type, imQ931, imUser);
    Call<int>("AdapMgr_managementEntry", gCallbacks.ManagementEntry, 0, &event);
}

uint8_t AdapMgr_getFreeTimeslot(int nai, int callId, uint8_t originLink) {
    return Call<uint8_t>("AdapMgr_getFreeTimeslot", gCallbacks.GetFreeTimeslot, kNoTimeslot,
                         uint32_t(nai), uint32_t(callId), originLink);
}

uint8_t AdapChan_getTimeSlot(int callId) {
    return Call<uint8_t>("AdapChan_getTimeSlot", gCallbacks.GetTimeSlot, kNoTimeslot,
                         uint32_t(callId));
}

int32_t AdapMgr_getCallId(int nai, uint8_t channel) {
    return Call<int32_t>("AdapMgr_getCallId", gCallbacks.GetCallId, -1, uint32_t(nai), channel);
}

void AdapMgr_setCallId(int nai, uint8_t channel, int callId, uint8_t originLink) {
    Call<int>("AdapMgr_setCallId", gCallbacks.SetCallId, 0, uint32_t(nai), channel,
              uint32_t(callId), originLink);
}

void DevMgr_linkActivateReq(int nai) {
    Call<int>("DevMgr_linkActivateReq", gCallbacks.LinkActivateRequest, 0, uint32_t(nai));
}

void DevMgr_phyDataReq(int nai, uint8_t* header, uint32_t headerLength, uint8_t* payload,
                       uint32_t payloadLength) {
    Call<int>("DevMgr_phyDataReq", gCallbacks.PhyDataReq, 0, uint32_t(nai), header, headerLength,
              payload, payloadLength);
}
