// The exported functions of the stack library. Each one catches everything:
// no exception crosses into the user's library.
#include "KIsdn/KIsdnExports.h"

#include <cstdlib>
#include <exception>

#include "KIsdn/Lapd/LapdMgr.h"
#include "KIsdn/Q931/Q931Mgr.h"
#include "KIsdn/System/IsdnAdapters.h"
#include "KIsdn/System/IsdnConfig.h"
#include "KIsdn/System/IsdnLog.h"
#include "KIsdn/System/IsdnMgr.h"
#include "KIsdn/System/IsdnMonit.h"
#include "KIsdn/System/IsdnMsgQueue.h"
#include "KIsdn/System/KIsdnThread.h"
#include "ROzozi/KHex.h"
#include "ROzozi/KLogManager.h"

namespace {
constexpr int kFrameDumpOctets = 20;

template <typename Result, typename Body>
Result Guarded(const char* function, Result fallback, Body body) {
    try {
        return body();
    } catch (const std::exception& e) {
        IsdnLog_general().Error("%s: %s", function, e.what());
    } catch (...) {
        IsdnLog_general().Error("%s: unknown exception", function);
    }
    return fallback;
}

template <typename Body>
void GuardedVoid(const char* function, Body body) {
    Guarded<int>(function, 0, [&] {
        body();
        return 0;
    });
}

// A NAI from 0 to 255; others are refused with a log line.
bool CheckNai(int nai) {
    if (IsdnNai_valid(nai))
        return true;
    IsdnLog_general().Error("Invalid nai number (nai=%d)", nai);
    return false;
}

// The first octets of a frame in hexadecimal and "..." when there are more.
rozozi::kstring Dump(const uint8_t* frame, int size) {
    if (!frame || size <= 0)
        return "";
    const int shown = size < kFrameDumpOctets ? size : kFrameDumpOctets;
    return rozozi::DataToHex(frame, static_cast<unsigned>(shown), " ");
}
const char* More(int size) {
    return size > kFrameDumpOctets ? "..." : "";
}

void AcceptFrame(int nai, uint8_t* frame, int size) {
    if (!IsdnNai_valid(nai)) {
        IsdnLog_general().Error("phyDataInd: Invalid nai( %u ). Frame of size %d, ignoring: %s%s",
                                static_cast<unsigned>(nai), size, Dump(frame, size).c_str(),
                                More(size));
        free(frame);
        return;
    }
    std::unique_ptr<LapdMessage> record = LapdMsg_decode(nai, frame, size);
    if (!record) {
        IsdnMgr_logLink(klNotice, nai, "Invalid Frame of size %d, ignoring: %s%s", size,
                        Dump(frame, size).c_str(), More(size));
        free(frame);
        return;
    }
    record->srcModule = imPhysical;
    record->dstModule = imLapd;
    IsdnQueue_insert(std::move(record));
}
}  // namespace

int kIsdnInit() {
    return Guarded("kIsdnInit", 0, [] {
        rozozi::Initialize();
        return IsdnMgr_init() ? 1 : 0;
    });
}

void kIsdnShutDown() {
    GuardedVoid("kIsdnShutDown", [] {
        IsdnMgr_shutdown();
        rozozi::Finalize();
    });
}

int kIsdnRegisterInterfaceCallbacks(VX9Interface* callbacks) {
    return Guarded("kIsdnRegisterInterfaceCallbacks", kIsdnInvalidParameter, [callbacks] {
        if (IsdnAdap_register(callbacks))
            return 0;
        IsdnLog_general().Error("kIsdnRegisterInterfaceCallbacks: no callback table");
        return kIsdnInvalidParameter;
    });
}

int kIsdnLinkConfigure(int32_t nai, int32_t device, int32_t link, int32_t variant) {
    return Guarded("kIsdnLinkConfigure", 0,
                   [=] { return IsdnMgr_configure(nai, device, link, variant); });
}

void kIsdnSetConfig(int32_t nai, ISDNInterfaceConfig* config) {
    GuardedVoid("kIsdnSetConfig", [=] {
        if (!CheckNai(nai))
            return;
        if (!config) {
            IsdnLog_general().Notice("kIsdnSetConfig: no configuration (nai=%d)", nai);
            return;
        }
        IsdnConfig_set(nai, *config);
    });
}

void kIsdnSetDDRDigitCount(int32_t nai, int32_t digits) {
    GuardedVoid("kIsdnSetDDRDigitCount", [=] {
        if (CheckNai(nai))
            IsdnMgr_slot(nai).ddiDigitCount = digits;
    });
}

int kIsdnLinkEnabledInd(int32_t nai) {
    return Guarded("kIsdnLinkEnabledInd", 0, [=] { return IsdnMgr_enable(nai); });
}

int kIsdnLinkActivateInd(int32_t nai) {
    GuardedVoid("kIsdnLinkActivateInd", [=] { IsdnMgr_physicalLinkUp(nai); });
    return 1;
}

int kIsdnLinkDeactivateInd(int32_t nai) {
    GuardedVoid("kIsdnLinkDeactivateInd", [=] { IsdnMgr_physicalLinkDown(nai); });
    return 1;
}

int kIsdnLinkActivateReq(int32_t nai) {
    GuardedVoid("kIsdnLinkActivateReq", [=] { IsdnMgr_activateReq(nai); });
    return 1;
}

int kIsdnLinkDeactivateReq(int32_t nai) {
    GuardedVoid("kIsdnLinkDeactivateReq", [=] { IsdnMgr_deactivateReq(nai); });
    return 1;
}

int kIsdnPhyDataInd(int32_t nai, uint8_t* frame, int32_t size) {
    return Guarded("kIsdnPhyDataInd", 0, [=] {
        if (!frame) {
            IsdnLog_general().Error("phyDataInd: no frame (nai=%d)", nai);
            return 0;
        }
        AcceptFrame(nai, frame, size);
        return 1;
    });
}

int kIsdnPhyDataConf(int32_t nai, int32_t success) {
    return Guarded("kIsdnPhyDataConf", 0, [=] {
        if (!CheckNai(nai))
            return 0;
        return IsdnQueue_post<LapdDataConf>(nai, success != 0) ? 1 : 0;
    });
}

int kIsdnMessageInit(Q931ServerMsg* request, uint8_t type, int32_t callId, int32_t nai) {
    return Guarded("kIsdnMessageInit", 0, [=] {
        if (!request || type < kFirstRequest || type > kLastRequest)
            return 0;
        request->msgType = type;
        request->callId = callId;
        request->nai = nai;
        return 1;
    });
}

int kIsdnServerEntry(IsdnEvent* request) {
    return Guarded("kIsdnServerEntry", 0, [=] {
        if (!request) {
            IsdnLog_general().Error("kIsdnServerEntry: no request");
            return 0;
        }
        std::unique_ptr<IsdnEvent> record(request);
        record->srcModule = imUser;
        record->dstModule = imQ931;
        if (record->msgType >= kFirstRequest && record->msgType <= kLastRequest)
            IsdnMonit_appInterface(static_cast<const Q931ServerMsg&>(*record));
        return IsdnQueue_insert(std::move(record)) ? 1 : 0;
    });
}

int32_t kIsdnCreateCall(int32_t nai) {
    return Guarded("kIsdnCreateCall", -1,
                   [=] { return CheckNai(nai) ? Q931Mgr_createCall(nai) : -1; });
}

uint8_t kIsdnIsLinkUp(int32_t nai) {
    return Guarded<uint8_t>("kIsdnIsLinkUp", 0, [=] {
        return CheckNai(nai) && IsdnMgr_slot(nai).state == lsEstablished ? 1 : 0;
    });
}

uint8_t kIsdnIsLocalFree(int32_t) {
    return IsdnMgr_isLocalFree() ? 1 : 0;
}

uint8_t kIsdnIsRemoteFree(int32_t nai) {
    return Guarded<uint8_t>("kIsdnIsRemoteFree", 0,
                            [=] { return CheckNai(nai) ? IsdnMgr_slot(nai).remoteFree : 0; });
}

void kIsdnHostBusyInd(int32_t) {
    IsdnMgr_setHostFree(false);
}

void kIsdnHostFreeInd(int32_t) {
    IsdnMgr_setHostFree(true);
}
