#pragma once
// Runs the ISDN stack as its user does: the 21 functions bound by name from
// libpristk.so (or taken from the stack linked into the test), the callback
// table registered, frames fed in as the boards deliver them and every frame,
// indication and management event the stack gives back collected for the
// test to wait on.
//
//     KIsdnHarness isdn(KIsdnApi::Library(PRISTK_LIBRARY));
//     isdn.Start();
//     isdn.EnableLink(0, ivUser);
//     isdn.FeedFrame(0, {0x02, 0x01, 0x7F});
//     auto frame = isdn.frames.Wait(kTestPatienceMs);
//
// Only one harness lives at a time: the callback table has no user pointer.

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "KIsdn/KIsdnExports.h"
#include "KMailbox.h"
#include "tests/support/KTestEnvironment.h"

namespace isdntest {

constexpr unsigned int kPatienceMs = 10000;

// The exported functions of the stack.
struct KIsdnApi {
    decltype(&kIsdnInit) Init;
    decltype(&kIsdnShutDown) ShutDown;
    decltype(&kIsdnRegisterInterfaceCallbacks) RegisterInterfaceCallbacks;
    decltype(&kIsdnLinkConfigure) LinkConfigure;
    decltype(&kIsdnSetConfig) SetConfig;
    decltype(&kIsdnSetDDRDigitCount) SetDDRDigitCount;
    decltype(&kIsdnLinkEnabledInd) LinkEnabledInd;
    decltype(&kIsdnLinkActivateInd) LinkActivateInd;
    decltype(&kIsdnLinkDeactivateInd) LinkDeactivateInd;
    decltype(&kIsdnLinkActivateReq) LinkActivateReq;
    decltype(&kIsdnLinkDeactivateReq) LinkDeactivateReq;
    decltype(&kIsdnPhyDataInd) PhyDataInd;
    decltype(&kIsdnPhyDataConf) PhyDataConf;
    decltype(&kIsdnMessageInit) MessageInit;
    decltype(&kIsdnServerEntry) ServerEntry;
    decltype(&kIsdnCreateCall) CreateCall;
    decltype(&kIsdnIsLinkUp) IsLinkUp;
    decltype(&kIsdnIsLocalFree) IsLocalFree;
    decltype(&kIsdnIsRemoteFree) IsRemoteFree;
    decltype(&kIsdnHostBusyInd) HostBusyInd;
    decltype(&kIsdnHostFreeInd) HostFreeInd;

    // The stack linked into the test program: same process-wide runtime (and
    // clock) as the test.
    static KIsdnApi Linked() {
        return {&kIsdnInit,
                &kIsdnShutDown,
                &kIsdnRegisterInterfaceCallbacks,
                &kIsdnLinkConfigure,
                &kIsdnSetConfig,
                &kIsdnSetDDRDigitCount,
                &kIsdnLinkEnabledInd,
                &kIsdnLinkActivateInd,
                &kIsdnLinkDeactivateInd,
                &kIsdnLinkActivateReq,
                &kIsdnLinkDeactivateReq,
                &kIsdnPhyDataInd,
                &kIsdnPhyDataConf,
                &kIsdnMessageInit,
                &kIsdnServerEntry,
                &kIsdnCreateCall,
                &kIsdnIsLinkUp,
                &kIsdnIsLocalFree,
                &kIsdnIsRemoteFree,
                &kIsdnHostBusyInd,
                &kIsdnHostFreeInd};
    }

    // The shared library, loaded by path and bound by name as its user does;
    // it stays loaded for the rest of the process. Throws when it does not
    // load or a name is missing.
    static KIsdnApi Library(const char* path) {
        void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!library)
            throw std::runtime_error(std::string("dlopen: ") + dlerror());
        KIsdnApi api{};
        Bind(library, "kIsdnInit", api.Init);
        Bind(library, "kIsdnShutDown", api.ShutDown);
        Bind(library, "kIsdnRegisterInterfaceCallbacks", api.RegisterInterfaceCallbacks);
        Bind(library, "kIsdnLinkConfigure", api.LinkConfigure);
        Bind(library, "kIsdnSetConfig", api.SetConfig);
        Bind(library, "kIsdnSetDDRDigitCount", api.SetDDRDigitCount);
        Bind(library, "kIsdnLinkEnabledInd", api.LinkEnabledInd);
        Bind(library, "kIsdnLinkActivateInd", api.LinkActivateInd);
        Bind(library, "kIsdnLinkDeactivateInd", api.LinkDeactivateInd);
        Bind(library, "kIsdnLinkActivateReq", api.LinkActivateReq);
        Bind(library, "kIsdnLinkDeactivateReq", api.LinkDeactivateReq);
        Bind(library, "kIsdnPhyDataInd", api.PhyDataInd);
        Bind(library, "kIsdnPhyDataConf", api.PhyDataConf);
        Bind(library, "kIsdnMessageInit", api.MessageInit);
        Bind(library, "kIsdnServerEntry", api.ServerEntry);
        Bind(library, "kIsdnCreateCall", api.CreateCall);
        Bind(library, "kIsdnIsLinkUp", api.IsLinkUp);
        Bind(library, "kIsdnIsLocalFree", api.IsLocalFree);
        Bind(library, "kIsdnIsRemoteFree", api.IsRemoteFree);
        Bind(library, "kIsdnHostBusyInd", api.HostBusyInd);
        Bind(library, "kIsdnHostFreeInd", api.HostFreeInd);
        return api;
    }

private:
    template <typename Function>
    static void Bind(void* library, const char* name, Function& function) {
        void* symbol = dlsym(library, name);
        if (!symbol)
            throw std::runtime_error(std::string("missing export ") + name);
        function = reinterpret_cast<Function>(symbol);
    }
};

// One frame the stack handed to PhyDataReq.
struct KSentFrame {
    uint32_t nai;
    std::vector<uint8_t> header;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> all = header;
        all.insert(all.end(), payload.begin(), payload.end());
        return all;
    }
};

// What an indication carried, copied during the callback.
struct KIndication {
    uint8_t type;
    int32_t nai;
    int32_t callId;
    uint8_t source;
    uint8_t destination;
    std::vector<uint8_t> causes;  // release and disconnect indications
    uint8_t originLink = 0;
};

struct KManagementEvent {
    uint8_t type;
    int32_t nai;
    uint8_t source;
    uint8_t destination;
};

class KIsdnHarness {
public:
    explicit KIsdnHarness(KIsdnApi api) : api(api) { Current() = this; }
    ~KIsdnHarness() {
        Stop();
        Current() = nullptr;
    }
    KIsdnHarness(const KIsdnHarness&) = delete;
    KIsdnHarness& operator=(const KIsdnHarness&) = delete;

    // The callback table of this harness.
    static VX9Interface Callbacks() {
        return {&OnClientEntry, &OnManagementEntry, &OnGetFreeTimeslot,     &OnGetTimeSlot,
                &OnGetCallId,   &OnSetCallId,       &OnLinkActivateRequest, &OnPhyDataReq};
    }

    // Registers the callbacks and starts the stack (once per process).
    int Start() {
        VX9Interface table = Callbacks();
        if (api.RegisterInterfaceCallbacks(&table) != 0)
            return 0;
        started = true;
        return api.Init();
    }
    void Stop() {
        if (std::exchange(started, false))
            api.ShutDown();
    }

    // Configures and enables an interface as the main library does.
    int EnableLink(int nai, int variant, const ISDNInterfaceConfig& config = {}, int device = 0,
                   int link = 0) {
        ISDNInterfaceConfig copy = config;
        api.SetConfig(nai, &copy);
        if (!api.LinkConfigure(nai, device, link, variant))
            return 0;
        return api.LinkEnabledInd(nai);
    }

    // Hands the stack a received frame as the boards do: malloc'ed, with the
    // origin link after its last octet.
    int FeedFrame(int nai, const std::vector<uint8_t>& bytes, uint8_t originLink = 0) {
        auto* frame = static_cast<uint8_t*>(malloc(bytes.size() + 1));
        if (!bytes.empty())
            memcpy(frame, bytes.data(), bytes.size());
        frame[bytes.size()] = originLink;
        return api.PhyDataInd(nai, frame, static_cast<int32_t>(bytes.size()));
    }
    int ConfirmFrame(int nai, bool success = true) { return api.PhyDataConf(nai, success ? 1 : 0); }

    // Hands a request to the stack, which owns it from then on.
    template <typename Record>
    int Request(Record* request, int callId, int nai) {
        api.MessageInit(request, request->msgType, callId, nai);
        return api.ServerEntry(request);
    }

    const KIsdnApi api;

    // Collected from the callbacks.
    KMailbox<KSentFrame> frames;
    KMailbox<KIndication> indications;
    KMailbox<KManagementEvent> management;
    KMailbox<uint32_t> activateRequests;

    // The user's channel map: (NAI, B channel) to call id.
    std::map<std::pair<uint32_t, uint8_t>, int32_t> channels;
    // The channels GetFreeTimeslot hands out, in order.
    std::vector<uint8_t> freeChannels;
    // Replace a callback's behaviour (e.g. to throw); run inside the callback.
    std::function<void(Q931ClientMsg*)> onIndication;
    std::function<int(uint32_t)> onLinkActivateRequest;

    // The stack's log so far.
    static std::string IsdnLog() {
        auto& env = rozozi::test::KTestEnvironment::Get();
        return rozozi::test::KTestEnvironment::ReadFile(env.LogFile("isdn"));
    }
    static bool LogHas(const std::string& text) {
        return IsdnLog().find(text) != std::string::npos;
    }
    static size_t LogCount(const std::string& text) {
        const std::string log = IsdnLog();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }

private:
    static KIsdnHarness*& Current() {
        static KIsdnHarness* current = nullptr;
        return current;
    }
    static KIsdnHarness& H() { return *Current(); }

    static void OnClientEntry(Q931ClientMsg* m) {
        KIndication copy{m->msgType, m->nai, m->callId, m->srcModule, m->dstModule, {}, 0};
        const Q931Cause* cause = nullptr;
        if (m->msgType == Q931_RELEASE_IND) {
            cause = static_cast<Q931ReleaseInd*>(m)->cause;
            copy.originLink = static_cast<Q931ReleaseInd*>(m)->originLink;
        } else if (m->msgType == Q931_DISC_IND) {
            cause = static_cast<Q931DiscInd*>(m)->cause;
            copy.originLink = static_cast<Q931DiscInd*>(m)->originLink;
        } else if (m->msgType == Q931_SETUP_IND) {
            copy.originLink = static_cast<Q931SetupInd*>(m)->originLink;
        }
        for (; cause; cause = cause->next)
            copy.causes.push_back(cause->value);
        if (H().onIndication)
            H().onIndication(m);
        H().indications.Push(std::move(copy));
    }
    static void OnManagementEntry(IsdnEvent* e) {
        H().management.Push({e->msgType, e->nai, e->srcModule, e->dstModule});
    }
    static uint8_t OnGetFreeTimeslot(uint32_t nai, uint32_t callId, uint8_t) {
        auto& free = H().freeChannels;
        if (free.empty())
            return 255;
        const uint8_t channel = free.front();
        free.erase(free.begin());
        H().channels[{nai, channel}] = static_cast<int32_t>(callId);
        return channel;
    }
    static uint8_t OnGetTimeSlot(uint32_t callId) {
        for (const auto& [key, holder] : H().channels)
            if (holder == static_cast<int32_t>(callId))
                return key.second;
        return 255;
    }
    static int32_t OnGetCallId(uint32_t nai, uint8_t channel) {
        auto found = H().channels.find({nai, channel});
        return found == H().channels.end() ? -1 : found->second;
    }
    static void OnSetCallId(uint32_t nai, uint8_t channel, uint32_t callId, uint8_t) {
        if (static_cast<int32_t>(callId) == -1)
            H().channels.erase({nai, channel});
        else
            H().channels[{nai, channel}] = static_cast<int32_t>(callId);
    }
    static int OnLinkActivateRequest(uint32_t nai) {
        H().activateRequests.Push(nai);
        return H().onLinkActivateRequest ? H().onLinkActivateRequest(nai) : 0;
    }
    static int OnPhyDataReq(uint32_t nai, uint8_t* header, uint32_t headerLength, uint8_t* payload,
                            uint32_t payloadLength) {
        KSentFrame frame{nai, std::vector<uint8_t>(header, header + headerLength), {}};
        if (payload)
            frame.payload.assign(payload, payload + payloadLength);
        H().frames.Push(std::move(frame));
        return 0;
    }

    bool started = false;
};

}  // namespace isdntest
