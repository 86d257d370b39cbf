/*
 * Runs the gateway's side of the SIP kit: it starts and stops the kit, announces profiles to it,
 * and pushes or withdraws its configuration by message. A push is a chain of steps in the fixed
 * order IP, SSL, WS, SIP, SSC, and then the media profiles. RenewConfigStart sends the first step,
 * the confirms come back through RenewConfigContinue, and ContinueSet or ContinueReset picks the
 * next step once nothing is outstanding. A renewal runs the reset chain first and then the set
 * chain. The phase, step number and count of outstanding confirms live in the shared KConfig and
 * are worked on under its Lock. What each successful step pushed is remembered in the entry
 * members, which the next reset reads.
 */
#include "gw/KGwSscStack.h"
#include "vx9results.h"

#include <algorithm>
#include <strings.h>

#include <cstring>

#include "ROzozi/KContextMutex.h"
#include "ROzozi/TimerManager.h"
#include "gw/KGwCapture.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwUserAgent.h"
#include "gw/KGwUserApplicationCallback.h"
#include "gw/KIPCommon.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipStack.h"
#include "sipkit/KSscHandle.h"
#include "voip/Config/VoIPConfig.h"

namespace voip {

namespace {

// The methods the gateway advertises. AllowedMethods() folds this table into the number of the
// Allow header, so a method added here is announced with each profile without any other change.
constexpr uint8_t kAllowed[] = {
    sipkit::kInvite, sipkit::kBye,    sipkit::kRegister,  sipkit::kAck,
    sipkit::kOptions, sipkit::kCancel, sipkit::kInfo,     sipkit::kSubscribe,
    sipkit::kNotify, sipkit::kRefer,  sipkit::kUpdate,
};

// One Supported header per row. The failure text is used as a format string with the profile's id
// as its argument, so it must hold exactly one %d.
struct KSupportedRow {
    const char* tag;
    const char* failure;
};
constexpr KSupportedRow kSupported[] = {
    {"replaces", "Failed to allocate supported1 header (profile=%d)"},
    {"100rel", "Failed to allocate supported2 header (profile=%d)"},
    {"timer", "Failed to allocate supported3 header (profile=%d)"},
};

// A profile without a user agent is sent under id 0.
uint16_t UserAgentId(const KGwProfile& profile) {
    return profile.UserAgent ? profile.UserAgent->Id : 0;
}

// A handle freed on every way out.
struct KHandle {
    // Null when the allocation fails, so users test it before anything else. Formatting and
    // sending a message does not hand the handle over: it stays owned here and is freed when the
    // scope ends.
    ssc_handle* handle = ssc_alloc_handle();
    ~KHandle() { ssc_free_handle(handle); }
};

// The profile message's headers; false, with its notice logged, when one
// cannot be had.
bool FillProfile(ssc_handle* handle, const KGwProfile& profile) {
    ssc_header* parameters = ssc_alloc_header_id(handle, sipkit::SSC_H_PROFILE_PARAM, 1);
    if (!parameters) {
        GwLog().Notice("Failed to allocate prof param header (profile=%d)", profile.Id);
        return false;
    }
    // The headers filled here belong to the handle's message, so the caller must give up the whole
    // message on false; AddProfile does so, and a half-filled profile is not sent.
    parameters->number = 1;
    for (const KSupportedRow& row : kSupported) {
        ssc_header* supported = ssc_alloc_header_id(handle, sipkit::SSC_H_SUPPORTED, 1);
        if (!supported) {
            GwLog().Notice(row.failure, profile.Id);
            return false;
        }
        supported->name = row.tag;
    }
    ssc_header* allow = ssc_alloc_header_id(handle, sipkit::SSC_H_ALLOW, 1);
    if (!allow) {
        GwLog().Notice("Failed to allocate allow header (profile=%d)", profile.Id);
        return false;
    }
    allow->number = KGwSscStack::AllowedMethods();
    return true;
}

}  // namespace

// Builds a bit mask with one bit per method, counted from kInvite: kInvite itself sets bit 0
// (value 1), and a method numbered two higher sets bit 2 (value 4). This needs kInvite to be the
// lowest number in the table and the highest to lie less than 32 above it.
uint32_t KGwSscStack::AllowedMethods() {
    uint32_t methods = 0;
    for (uint8_t method : kAllowed)
        methods |= 1u << (method - sipkit::kInvite);
    return methods;
}

// Builds the message in a scoped handle and gives up at the first thing it cannot allocate. The
// caller gets no result; a failure shows in the log alone.
void KGwSscStack::AddProfile(KGwProfile& profile) {
    KHandle h;
    if (!h.handle) {
        GwLog().Notice("Failed to allocate add profile handle (profile=%d)", profile.Id);
        return;
    }
    ssc_init_handle(h.handle, sipkit::SSC_M_ID_PROFILE);
    h.handle->profile = profile.Id;
    if (!FillProfile(h.handle, profile))
        return;
    // Any return other than 2 is taken as a failed send.
    if (ssc_format_and_send_msg(UserAgentId(profile), 0, 0, h.handle) != 2)
        GwLog().Notice("Failed to send SSC_M_ID_PROFILE message");
}

// The counterpart of AddProfile. The profile's id is all the kit gets to find it by, so no headers
// are filled.
void KGwSscStack::RemoveProfile(KGwProfile& profile) {
    KHandle h;
    if (!h.handle) {
        GwLog().Notice("Failed to allocate remove profile handle (profile=%d)", profile.Id);
        return;
    }
    ssc_init_handle(h.handle, sipkit::SSC_M_ID_PROFILE_REMOVE);
    h.handle->profile = profile.Id;
    if (ssc_format_and_send_msg(UserAgentId(profile), 0, 0, h.handle) != 2)
        GwLog().Notice("Failed to send SSC_M_ID_PROFILE_REMOVE message");
}

}  // namespace voip

// ---------------------------------------------------------------------------
// Start, stop and the configuration push.

namespace voip {

namespace {

using KConfig = KGwUserApplication::KConfig;
using rozozi::KContextMutex;

// The RQ codes go out to the SM entity and the CO codes are the confirms. RenewConfigContinue
// tells a set from a reset by the CO code alone.
constexpr uint8_t SM_SET_CONFIG_RQ = 67, SM_RESET_CONFIG_RQ = 68, SM_SET_CONFIG_CO = 99,
                  SM_RESET_CONFIG_CO = 100, SM_REPORT_ROUTING_RQ = 76;
// The access ids set aside for one address: one for UDP, one for the TCP listener and 128 for
// outgoing TCP, 1 + 1 + 128 = 130. SetIPConfig and SipEntries both number by it, so it must change
// together with kOutgoingTcp.
constexpr uint16_t kAccessesPerAddress = 130;
constexpr uint16_t kOutgoingTcp = 128;
constexpr uint16_t kServed = 2000;

KConfig& Config() { return KGwManager::Instance()->StackConfig; }

void StackLog(int level, const char* text) { KGwUserApplicationLog(level, "%s", text); }

// The result logger of a step: success at trace level, failure at error level.
bool Logged(uint8_t result, const char* success, const char* failure) {
    // The return value is true for a failure, not for success. Both texts are format strings that
    // take the result as their one %d.
    if (result == sipkit::kResultDone) {
        GwLog().Trace(success, result);
        return false;
    }
    GwLog().Error(failure, result);
    return true;
}

// An address of the gateway as the kit's entries carry it; false, with
// nothing filled, for a text that is no IP address.
struct KEntryAddress {
    // One of the two flags is set after a successful read, and the bytes of the other family stay
    // zero. The text serves the trace lines and is not sent to the kit.
    uint8_t isIpv4 = 0, ipv4[4] = {}, isIpv6 = 0, ipv6[16] = {};
    uint32_t scope = 0;
    rozozi::kstring text;  // "ipv4_addr=..." or "ipv6_addr=..."
};
bool ReadAddress(const KGwInterfaceAddress& address, KEntryAddress& out) {
    char text[128];
    if (KIPCommon::IsIPv4(address.Address)) {
        auto bytes = KIPCommon::GetIPv4(address.Address);
        out.isIpv4 = 1;
        std::copy(bytes.begin(), bytes.end(), out.ipv4);
        snprintf(text, sizeof text, "ipv4_addr=%d.%d.%d.%d", out.ipv4[0], out.ipv4[1], out.ipv4[2],
                 out.ipv4[3]);
    } else if (KIPCommon::IsIPv6(address.Address)) {
        auto bytes = KIPCommon::GetIPv6(address.Address);
        out.isIpv6 = 1;
        std::copy(bytes.begin(), bytes.end(), out.ipv6);
        out.scope = address.ScopeId;
        // Joins two bytes in network order into one group of the text: 0x20 and 0x01 give 0x2001.
        auto group = [&](int n) { return out.ipv6[2 * n] << 8 | out.ipv6[2 * n + 1]; };
        snprintf(text, sizeof text, "ipv6_addr=%04x:%04x:%04x:%04x:%04x:%04x:%04x:%04x%%%u",
                 group(0), group(1), group(2), group(3), group(4), group(5), group(6), group(7),
                 out.scope);
    } else {
        return false;
    }
    out.text = text;
    return true;
}

// The interface an entry binds to: with BindToDevice, the address's own.
rozozi::kstring Interface(const KGwInterfaceAddress& address) {
    // Cut to 16 characters because FillAddress copies that many into the entry. Without
    // BindToDevice the result is empty, which the entry reports as having no interface.
    return VoIPValues()->BindToDevice ? address.InterfaceName.substr(0, 16) : rozozi::kstring();
}

template <typename Entry>
void FillAddress(Entry& e, const KEntryAddress& a, const rozozi::kstring& interface) {
    e.isIpv4 = a.isIpv4, e.isIpv6 = a.isIpv6, e.ipv6Scope = a.scope;
    // Both families are copied whatever the address is; the isIpv4 and isIpv6 flags say which one
    // counts.
    std::memcpy(e.ipv4, a.ipv4, 4);
    std::memcpy(e.ipv6, a.ipv6, 16);
    e.hasInterface = interface.empty() ? 0 : 1;
    // Writes exactly 16 bytes, with zeros after a shorter name.
    std::strncpy(e.interface, interface.c_str(), 16);
}

rozozi::kstring InterfaceText(const rozozi::kstring& interface) {
    return interface.empty() ? rozozi::kstring() : ", interface=" + interface;
}

bool UaAddresses(std::list<KGwInterfaceAddress>& addresses, const char* step) {
    if (KGwManager::Instance()->GetUaAddresses(addresses))
        return true;
    GwLog().Warning("Failed to get UA address when setting %s config", step);
    return false;
}

}  // namespace

// Starts the timers before the kit, and fills in every callback and hook before netbricks_init,
// which takes them all in one config.
int KGwSscStack::Init() {
    TimerManager::instance();
    TimerManager::start();
    sipkit::KStackConfig config;
    config.application = &KGwUserApplicationCallback;
    config.applicationInit = &KGwUserApplicationInit;
    config.hooks.log = &StackLog;
    config.hooks.threadInit = &KGwNotifyThreadInit;
    config.hooks.trap = &process_trap_event;
    config.hooks.capture = &demo_msg_capture;
    config.hooks.memDebugInit = &mem_debug_init;
    config.hooks.memAllocDebug = &mem_alloc_debug;
    config.hooks.memFreeDebug = &mem_free_debug;
    if (netbricks_init(config) != 0)
        GwLog().Error("Failed to start the SIP stack");
    srand_netbricks(0);
    return ksSuccess;
}

void KGwSscStack::Finalize() {
    netbricks_shutdown();
    KConfig& cfg = Config();
    // Taken after the shutdown, not around it: RenewConfigContinue needs the same lock, and a
    // confirm still being handled would have to wait for it while the kit stops.
    KContextMutex hold(cfg.Lock);
    cfg.Queue.clear();
    cfg.Pending = 0;
    cfg.SetState(KConfig::kIdle);
    // With the kit down nothing remains configured in it. Forgetting the entries keeps a renewal
    // after the next start from resetting accesses that the new kit was not given.
    ipEntries.clear();
    sslEntries = wsEntries = sipEntries = sscEntries = 0;
}

// The 12-byte body of a routing report; it differs between calls in the entity at byte 3 alone.
std::array<uint8_t, 12> KGwSscStack::ReportRouting(uint8_t entity) {
    return {1, sipkit::kEntityApplication, 107, entity, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0, 0};
}

// Answers the kit's request for configuration: reports the routing for SIP and SSC, starts the set
// chain, then confirms. On true the request has been sent back as its own confirm and is no longer
// the caller's; on false it was neither changed nor sent.
bool KGwSscStack::ConfigRequest(message& request) {
    if (request.p_buffer && request.p_buffer->next) {
        uint32_t size = 0;
        uint8_t* block = om_reassemble_buffers(request.p_buffer, &size);
        if (!block) {
            GwLog().Notice("SM_SET_CONFIG_RQ - Failed to reassemble config buffer");
            return false;
        }
        om_free_tmp_block(block);  // the stack's own block asks nothing of the gateway
    }
    for (uint8_t entity : {sipkit::kEntitySip, sipkit::kEntitySsc}) {
        message* routing = sipkit::NewMessage(sipkit::kEntityApplication, sipkit::kEntitySm,
                                              SM_REPORT_ROUTING_RQ);
        if (!routing)
            continue;
        const std::array<uint8_t, 12> bytes = ReportRouting(entity);
        std::memcpy(routing->inline_data, bytes.data(), bytes.size());
        routing->inline_size = uint8_t(bytes.size());
        o_send_message(routing);
    }
    // Success means that the push was started or queued, not that it is finished. The confirm
    // below therefore goes out while the later steps may still be running.
    const bool failed = RenewConfigStart(KConfig::kSetOnly) != 0;
    // The request itself goes back as its confirm.
    const uint8_t answer[3] = {failed ? sipkit::kResultFailed : sipkit::kResultDone,
                               uint8_t(failed ? 3 : 0), uint8_t(failed ? 65 : 0)};
    sipkit::SetPayload(&request, answer, sizeof answer);
    request.code = SM_SET_CONFIG_CO;
    // The sender must be read before the next line overwrites it.
    request.to = request.from;
    request.from = sipkit::kEntityApplication;
    o_send_message(&request);
    return true;
}

// Starts a renewal (reset, then set) or a plain set. While another run is under way the id is
// queued and ksSuccess returned; ServeQueue looks at the queue when that run ends. The lock is
// held throughout, so confirms for the messages sent here are handled after the state is complete.
int KGwSscStack::RenewConfigStart(int id) {
    KConfig& cfg = Config();
    KContextMutex hold(cfg.Lock);
    if (cfg.Current() != KConfig::kIdle) {
        cfg.Enqueue(id);
        return ksSuccess;
    }
    cfg.Id = id;
    cfg.Pending = 0;
    if (id == KConfig::kRenewal) {
        cfg.ResetStep = 0;
        cfg.SetState(KConfig::kReset);
        if (!ResetIPConfig()) {
            cfg.SetState(KConfig::kIdle);
            cfg.Id = KConfig::kRenewal;
            return ksFail;
        }
        // No reset message went out, so no confirm will come to move the chain on. This is the
        // case when ipEntries was empty, for instance when no earlier push succeeded.
        if (cfg.Pending == 0)
            ContinueReset(sipkit::kResultDone);  // nothing to reset: on at once
        return ksSuccess;
    }
    // An unknown id is accepted without effect: the state stays idle and nothing is sent.
    if (id != KConfig::kSetOnly)
        return ksSuccess;
    cfg.SetStep = 0;
    cfg.SetState(KConfig::kSet);
    // Cleared, and old outcomes drained, before the start is released below; otherwise
    // ListenersOpened could return on the outcome of an earlier start.
    listenersFailed = false;
    while (listenerOutcome.Wait(0)) {
    }  // an outcome of an earlier start nobody waited for
    // The start waits for this; it then sees the set phase running.
    KGwManager::Instance()->StartSemaphore.Release();
    if (!SetIPConfig()) {
        // No IP block went out, so no confirm will ever report on the listeners. The waiting start
        // is told here instead of being left to run into its timeout.
        ListenersKnown(false);
        cfg.SetState(KConfig::kIdle);
        cfg.Id = KConfig::kRenewal;
        return ksFail;
    }
    return ksSuccess;
}

// Waits up to ms for the outcome of the IP step. A timeout counts as opened: false comes back only
// when a failure was reported in time.
bool KGwSscStack::ListenersOpened(unsigned ms) {
    return !listenerOutcome.Wait(ms) || !listenersFailed;
}

void KGwSscStack::ListenersKnown(bool opened) {
    // The kit answers the next steps of the push at once, maybe before the
    // start's own thread has run again: from here on the gateway counts as
    // started, or those answers would be turned away as too early.
    if (opened)
        KGwManager::Instance()->Initialized = true;
    // Stored before the release, because the thread woken by it reads the flag at once.
    listenersFailed = !opened;
    listenerOutcome.Release();
}

// Takes a confirm from the kit. It counts only if its kind matches the running phase and a confirm
// is still outstanding; otherwise it is logged and dropped, so a late reset confirm cannot advance
// the set chain.
void KGwSscStack::RenewConfigContinue(uint8_t code, uint8_t result) {
    KConfig& cfg = Config();
    KContextMutex hold(cfg.Lock);
    const bool set = code == SM_SET_CONFIG_CO;
    if (!set && code != SM_RESET_CONFIG_CO) {
        GwLog().Trace("RenewConfigContinue/Unhandled code (%d)", code);
        if (cfg.Current() == KConfig::kIdle)
            ServeQueue();
        return;
    }
    const char* phase = set ? "set" : "reset";
    if (cfg.Current() != (set ? KConfig::kSet : KConfig::kReset)) {
        GwLog().Notice("Invalid config state in RenewConfigContinue (%s)", phase);
        return;
    }
    if (cfg.Pending == 0) {
        GwLog().Notice("Invalid counter in RenewConfigContinue (%s)", phase);
        return;
    }
    // With 130 IP resets outstanding, the first 129 confirms just count down, and their results
    // are not looked at. The last one brings the count to 0 and lets the chain move on with its
    // own result.
    --cfg.Pending;
    if (set)
        ContinueSet(result);
    else
        ContinueReset(result);
}

// Runs the set chain as far as it can go without waiting. A step that sent its block leaves
// Pending at 1 and ends the loop. A step that could not send leaves it at 0, so the loop passes on
// to the next step with the same result.
void KGwSscStack::ContinueSet(uint8_t result) {
    // Each row: the result logs of the step just confirmed, and the step after it.
    static const KStep kSteps[] = {
        {"Success setting IP config (ret=%d)", "Failed to set IP config (ret=%d)",
         &KGwSscStack::SetSslConfig},
        {"Success setting SSL config (ret=%d)", "Failed to set SSL config (ret=%d)",
         &KGwSscStack::SetWsConfig},
        {"Success setting WS config (ret=%d)", "Failed to set WS config (ret=%d)",
         &KGwSscStack::SetSipConfig},
        {"Success setting SIP config (ret=%d)", "Failed to set SIP config (ret=%d)",
         &KGwSscStack::SetSscConfig},
        {"Success setting SSC config (ret=%d)", "Failed to set SSC config (ret=%d)", nullptr},
    };
    KConfig& cfg = Config();
    while (cfg.Pending == 0 && cfg.Current() == KConfig::kSet) {
        // SetStep names the step just confirmed, so the row's logs speak of that step and its next
        // member starts the following one. At 0 the IP result is logged and SetSslConfig is
        // called; at 4 the SSC result is logged and the chain ends.
        const int index = std::min(cfg.SetStep++, 4);
        const KStep& step = kSteps[index];
        // A failed step does not stop the chain; the remaining steps are still pushed.
        const bool failed = Logged(result, step.success, step.failure);
        // Index 0 is the IP step, the one that opens the listeners. A renewal has no start waiting
        // for it, so it reports nothing here.
        if (index == 0 && cfg.Id == KConfig::kSetOnly)
            ListenersKnown(!failed);  // a start without its listeners fails
        if (step.next) {
            (this->*step.next)();
        } else {
            // The media profiles go out once the SSC step is behind, and the state turns idle only
            // after them, so ServeQueue below finds the whole push done.
            SetAppConfig();
            cfg.SetState(KConfig::kIdle);
        }
    }
    if (cfg.Current() == KConfig::kIdle)
        ServeQueue();
}

// Works like ContinueSet, with one reset message per remembered entry instead of one block per
// step. A kind with no entries sends nothing and is passed over in the same loop. The last row
// turns the phase to kSet, which ends the loop.
void KGwSscStack::ContinueReset(uint8_t result) {
    static const KStep kSteps[] = {
        {"Success resetting IP config (ret=%d)", "Failed to reset IP config (ret=%d)",
         &KGwSscStack::ResetSslConfig},
        {"Success resetting SSL config (ret=%d)", "Failed to reset SSL config (ret=%d)",
         &KGwSscStack::ResetWsConfig},
        {"Success resetting WS config (ret=%d)", "Failed to reset WS config (ret=%d)",
         &KGwSscStack::ResetSipConfig},
        {"Success resetting SIP config (ret=%d)", "Failed to reset SIP config (ret=%d)",
         &KGwSscStack::ResetSscConfig},
        {"Success resetting SSC config (ret=%d)", "Failed to reset SSC config (ret=%d)", nullptr},
    };
    KConfig& cfg = Config();
    while (cfg.Pending == 0 && cfg.Current() == KConfig::kReset) {
        const KStep& step = kSteps[std::min(cfg.ResetStep++, 4)];
        Logged(result, step.success, step.failure);
        if (step.next) {
            (this->*step.next)();
        } else {
            cfg.Pending = 0;
            cfg.SetStep = 0;
            cfg.SetState(KConfig::kSet);
        }
    }
    // Reached with SetStep 0 just after the last reset step. A reset still waiting for confirms is
    // in kReset and does not get here.
    if (cfg.Current() == KConfig::kSet && cfg.SetStep == 0) {
        // The set phase of the renewal: a step that sent nothing passes on.
        SetIPConfig();
        if (cfg.Pending == 0)
            ContinueSet(result);
        return;
    }
    if (cfg.Current() == KConfig::kIdle)
        ServeQueue();
}

// Takes one id from the queue and acts on a renewal alone. Reconfigure goes through the manager
// instead of calling RenewConfigStart directly.
void KGwSscStack::ServeQueue() {
    const int id = Config().TakeQueued();
    if (id == KConfig::kRenewal)
        KGwManager::Instance()->Reconfigure();
}

// Sends one entity's configuration to SM. True means that one message is on its way and one
// confirm is owed; on false nothing was sent and Pending is unchanged, which is how the chain
// knows to pass on.
bool KGwSscStack::SendBlock(uint8_t entity, const std::vector<uint8_t>& block, const char* name,
                            const char* allocation) {
    // One kit buffer holds its length less the data offset. A larger block needs a chain of
    // buffers, which is tried only when SM's lowest capability bit is set.
    const bool fits = block.size() <= size_t(read_buffer_lgth() - sipkit::kBufferDataOffset);
    if (!fits && !(get_entity_capabilities(sipkit::kEntitySm) & 1)) {
        GwLog().Warning("Failed to set %s config (buffer segmentation not supported)", name);
        return false;
    }
    message* msg = sipkit::NewMessage(sipkit::kEntityApplication, sipkit::kEntitySm, SM_SET_CONFIG_RQ);
    if (!msg) {
        GwLog().Warning("%s", allocation);
        return false;
    }
    // The message goes to SM; this byte names the entity that the block is meant for.
    msg->inline_data[0] = entity;
    msg->inline_size = 1;
    msg->p_buffer = om_segment_into_buffers(block.data(), uint32_t(block.size()));
    msg->data_length = uint32_t(block.size());
    o_send_message(msg);
    // Counted after the send, which is sound because the callers hold the config lock:
    // RenewConfigContinue must take it before it can look at the count.
    ++Config().Pending;
    return true;
}

// Withdraws one entry and adds one owed confirm. IP entries are named by the block and pass nai 0;
// the other kinds send an empty block and are named by nai, in which case the message carries no
// buffer.
bool KGwSscStack::SendReset(uint8_t entity, uint16_t nai, const std::vector<uint8_t>& block,
                            const char* allocation) {
    message* msg =
        sipkit::NewMessage(sipkit::kEntityApplication, sipkit::kEntitySm, SM_RESET_CONFIG_RQ, nai);
    if (!msg) {
        GwLog().Warning("%s", allocation);
        return false;
    }
    msg->inline_data[0] = entity;
    msg->inline_size = 1;
    if (!block.empty()) {
        msg->p_buffer = om_segment_into_buffers(block.data(), uint32_t(block.size()));
        msg->data_length = uint32_t(block.size());
    }
    o_send_message(msg);
    ++Config().Pending;
    return true;
}

// Pushes the accesses of all addresses as one block. For each address the first id is UDP, the
// second the TCP listener and the other 128 outgoing TCP.
bool KGwSscStack::SetIPConfig() {
    GwLog().Trace("Setting IP config");
    std::list<KGwInterfaceAddress> addresses;
    if (!UaAddresses(addresses, "ip"))
        return false;
    std::vector<sipkit::KIpConfigEntry> entries;
    uint16_t index = 0;
    for (const KGwInterfaceAddress& address : addresses) {
        // Address 0 gets ids 1 to 130 and address 1 gets 131 to 260. The index moves on even for
        // an address that is skipped below, so the ids stay in step with those SipEntries works
        // out. The ids fit 16 bits for up to 504 addresses.
        const uint16_t first = uint16_t(index++ * kAccessesPerAddress + 1);
        KEntryAddress a;
        if (!ReadAddress(address, a)) {
            GwLog().Warning("Invalid IP address when setting ip config");
            continue;
        }
        const rozozi::kstring interface = Interface(address);
        for (uint16_t n = 0; n < kAccessesPerAddress; ++n) {
            const uint16_t access = uint16_t(first + n);
            const bool udp = n == 0, listener = n == 1;
            const uint16_t port = udp ? address.UdpPort : address.TcpPort;
            // A UDP port of 0 drops one access; a TCP port of 0 drops the listener and all 128
            // outgoing ones.
            if (port == 0) {
                GwLog().Trace("IP address %d: disabled (%s)", access,
                              udp ? "UDP" : listener ? "TCP IN" : "TCP OUT");
                continue;
            }
            sipkit::KIpConfigEntry e;
            e.accessId = access;
            e.protocol = udp ? sipkit::kProtocolUdp : sipkit::kProtocolTcp;
            e.listening = listener ? 1 : 0;
            e.maxConnections = listener ? kOutgoingTcp : 0;
            // Outgoing accesses carry port 0, although they need the address's TCP port to be set
            // in order to exist.
            e.port = udp || listener ? port : 0;
            FillAddress(e, a, interface);
            GwLog().Trace("| IP address %d: %s, port=%d%s", access, a.text.c_str(), e.port,
                          InterfaceText(interface).c_str());
            entries.push_back(e);
        }
    }
    if (!SendBlock(sipkit::kEntityIp, sipkit::EncodeIpConfig(entries), "IP",
                   "Failed to allocate set ip config message"))
        return false;
    // Remembered only once the block is sent. ResetIPConfig works from this copy, so it withdraws
    // what was pushed even if the gateway's addresses have changed since.
    ipEntries = entries;
    return true;
}

namespace {

// The TLS or WebSocket entries of the addresses that serve them.
std::vector<sipkit::KSecureConfigEntry> SecureEntries(const std::list<KGwInterfaceAddress>& addresses,
                                                      bool tls) {
    auto values = VoIPValues();
    std::vector<sipkit::KSecureConfigEntry> entries;
    uint16_t index = 0;
    for (const KGwInterfaceAddress& address : addresses) {
        // The address's position in the full list, counted for skipped addresses too, because
        // SipEntries refers to TLS and WebSocket entries by that position. If only the second
        // address serves TLS, its entry has nai 1.
        const uint16_t nai = index++;
        const bool served = tls ? address.TlsPort != 0 : address.WsPort != 0 || address.WssPort != 0;
        const char* name = tls ? "SSL" : "WS";
        if (!served) {
            GwLog().Trace("%s address %d: disabled", name, nai);
            continue;
        }
        KEntryAddress a;
        if (!ReadAddress(address, a)) {
            GwLog().Warning("Invalid IP address when setting %s config", tls ? "ssl" : "ws");
            continue;
        }
        sipkit::KSecureConfigEntry e;
        e.nai = nai;
        const rozozi::kstring interface = Interface(address);
        FillAddress(e, a, interface);
        // A TLS entry has its one port here and securePort 0. A WebSocket entry keeps plain and
        // secure ports apart, and either may be 0 when the other is served.
        e.port = tls ? address.TlsPort : address.WsPort;
        e.securePort = tls ? 0 : address.WssPort;
        e.verifyMode = values->ClientCertificateVerification ? 2 : 0;
        e.caFile = values->CAFile, e.certFile = values->CertificateFile;
        e.keyFile = values->PrivateKeyFile;
        if (tls)
            GwLog().Trace("| SSL address %d: %s, port=%d%s", nai, a.text.c_str(), e.port,
                          InterfaceText(interface).c_str());
        else
            GwLog().Trace("| WS address %d: %s, port=%d, secure_port=%d%s", nai, a.text.c_str(),
                          e.port, e.securePort, InterfaceText(interface).c_str());
        entries.push_back(e);
    }
    return entries;
}

}  // namespace

bool KGwSscStack::SetSslConfig() {
    GwLog().Trace("Setting SSL config");
    std::list<KGwInterfaceAddress> addresses;
    if (!UaAddresses(addresses, "ssl"))
        return false;
    const auto entries = SecureEntries(addresses, true);
    if (!SendBlock(sipkit::kEntitySsl, sipkit::EncodeSecureConfig(entries), "SSL",
                   "Failed to allocate set ssl config message"))
        return false;
    sslEntries = entries.size();
    return true;
}

bool KGwSscStack::SetWsConfig() {
    GwLog().Trace("Setting WS config");
    std::list<KGwInterfaceAddress> addresses;
    if (!UaAddresses(addresses, "ws"))
        return false;
    const auto entries = SecureEntries(addresses, false);
    if (!SendBlock(sipkit::kEntityWebSocket, sipkit::EncodeSecureConfig(entries), "WS",
                   "Failed to allocate set ws config message"))
        return false;
    wsEntries = entries.size();
    return true;
}

// Ties each address to the accesses and entries of the earlier steps. Nothing is looked up: the
// ids are worked out again from the position, so this must follow the numbering of SetIPConfig and
// SecureEntries.
std::vector<sipkit::KSipConfigEntry> KGwSscStack::SipEntries(
    const std::list<KGwInterfaceAddress>& addresses, const config::KVoIPValues& values) {
    std::vector<sipkit::KSipConfigEntry> entries;
    uint16_t index = 0;
    for (const KGwInterfaceAddress& address : addresses) {
        sipkit::KSipConfigEntry e;
        e.index = index;
        // Position 1 gives UDP access 131, listener 132 and first outgoing access 133, with
        // tcpCount covering 133 to 260.
        e.udpAccess = uint16_t(index * kAccessesPerAddress + 1);
        e.tcpListenAccess = uint16_t(e.udpAccess + 1);
        e.tcpOutAccess = uint16_t(e.udpAccess + 2);
        e.tcpCount = address.TcpPort ? kOutgoingTcp : 0;
        e.tlsNai = e.wsNai = index;
        e.tls = address.TlsPort ? kServed : 0;
        e.ws = address.WsPort || address.WssPort ? kServed : 0;
        e.timerH = values.Timers.TimerH;
        e.ackAfter2xx = values.Timers.AckAfter2xx;
        entries.push_back(e);
        ++index;
    }
    return entries;
}

bool KGwSscStack::SetSipConfig() {
    GwLog().Trace("Setting SIP config");
    std::list<KGwInterfaceAddress> addresses;
    if (!UaAddresses(addresses, "sip"))
        return false;
    const auto entries = SipEntries(addresses, *VoIPValues());
    if (!SendBlock(sipkit::kEntitySip, sipkit::EncodeSipConfig(entries), "SIP",
                   "Failed to allocate sip config message"))
        return false;
    sipEntries = entries.size();
    return true;
}

bool KGwSscStack::SetSscConfig() {
    GwLog().Trace("Setting SSC config");
    std::list<KGwInterfaceAddress> addresses;
    if (!UaAddresses(addresses, "ssc"))
        return false;
    auto values = VoIPValues();
    // The same sum as PortPairs(), and the two must agree, since the media profiles carry that
    // figure as well.
    const int pairs = (int(values->MaxRtp) - int(values->MinRtp)) / 2;
    std::vector<sipkit::KSscConfigEntry> entries;
    for (uint16_t index = 0; index < addresses.size(); ++index)
        entries.push_back({index, uint16_t(pairs < 1 ? 5000 : pairs)});
    if (!SendBlock(sipkit::kEntitySsc, sipkit::EncodeSscConfig(entries), "SSC",
                   "Failed to allocate ssc config message"))
        return false;
    sscEntries = entries.size();
    return true;
}

namespace {

// The index is the media profile's number, 0 to 5.
constexpr const char* kAudioTransports[] = {"RTP/AVP",          "TCP/RTP/AVP",
                                            "RTP/SAVP",         "RTP/SAVPF",
                                            "UDP/TLS/RTP/SAVP", "UDP/TLS/RTP/SAVPF"};
// The number after the last audio transport. SetAppConfig counts up to it and SendMediaProfile
// indexes the table with anything below, so a transport added above must move it.
constexpr uint32_t kT38Profile = 6;
// T38FaxVersion, T38MaxBitRate, FillBitRemoval, TranscodingMMR,
// TranscodingJBIG, RateManagement (transferredTCF), MaxBuffer, MaxDatagram,
// UdpEC (t38UDPRedundancy).
constexpr uint32_t kT38Parameters[] = {0, 9600, 0, 0, 0, 2, 14000, 1500, 2};

// The first payload type of the candidates that neither telephone-event nor
// AMR uses.
uint8_t FreePayloadType(const config::KVoIPValues& values, std::initializer_list<uint8_t> candidates) {
    // With telephone-event on 98 and AMR on 97, the candidates 98, 97, 96 give 96. Two types can
    // block at most two candidates, so three different ones always leave a free one; the fallback
    // to the first matters for shorter lists.
    for (uint8_t pt : candidates)
        if (pt != values.TelephoneEventPayloadType && pt != values.AMRPayloadType)
            return pt;
    return *candidates.begin();
}

bool Same(const rozozi::kstring& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

}  // namespace

// The port pairs in the RTP range: 10000 to 10100 gives 50. Equal or reversed bounds, or a range
// too small for one pair, give 5000 instead of zero or a negative count.
uint16_t KGwSscStack::PortPairs(const config::KVoIPValues& values) {
    const int pairs = (int(values.MaxRtp) - int(values.MinRtp)) / 2;
    return uint16_t(pairs < 1 ? 5000 : pairs);
}

// Turns the configured codec names into formats, in the configured order and without regard to
// case. A name not in kNames is ignored without a log. Two formats are always added at the end, so
// the list is not empty even with no codecs configured.
std::vector<KGwSscStack::KAudioFormat> KGwSscStack::AudioFormats(const config::KVoIPValues& values) {
    const uint8_t ilbc = FreePayloadType(values, {98, 97, 96});
    const uint8_t amr = uint8_t(values.AMRPayloadType);
    const KAudioFormat table[] = {
        {8, 8, "PCMA", 0, "", "Failed to allocate alaw audio format subheader"},
        {0, 0, "PCMU", 0, "", "Failed to allocate ulaw audio format subheader"},
        {3, 3, "GSM", 0, "", "Failed to allocate gsm audio format subheader"},
        {18, 18, "G729", 0, "annexb=yes", "Failed to allocate g729b audio format subheader"},
        {18, 18, "G729", 0, "annexb=no", "Failed to allocate g729a audio format subheader"},
        {5, 5, "DVI4", 0, "", "Failed to allocate dvi4 audio format subheader"},
        {ilbc, 197, "iLBC", 0, "", "Failed to allocate ilbc audio format subheader"},
        {amr, 123, "AMR", 8000, "mode-set=0,1,2,3,4,5,6,7; octet-align=0",
         "Failed to allocate amr audio format subheader"},
    };
    struct KName {
        const char* name;
        size_t row;
    };
    // The second member is a row of the table above, so reordering that table means renumbering
    // here. Plain G729 shares row 3 with G729B and is offered with annexb=yes.
    constexpr KName kNames[] = {{"G711A", 0}, {"G711U", 1}, {"GSM", 2},  {"G729", 3},
                                {"G729B", 3}, {"G729A", 4}, {"DVI4", 5}, {"iLBC", 6},
                                {"AMR", 7}};
    std::vector<KAudioFormat> formats;
    bool g729 = false;
    for (const rozozi::kstring& codec : values.Codecs) {
        for (const KName& entry : kNames) {
            if (!Same(codec, entry.name))
                continue;
            // Both G729 rows use payload type 18, so only the first one named is kept. G729A,
            // G711A, G729 gives type 18 with annexb=no, then type 8, and the last name is dropped.
            if (entry.row == 3 || entry.row == 4) {
                if (g729) {
                    GwLog().Trace("Codec G729 already used in %s", "SetAppConfig");
                    break;
                }
                g729 = true;
            }
            formats.push_back(table[entry.row]);
            break;
        }
    }
    // Its candidates do not overlap with those of iLBC, so the two cannot end up on the same
    // payload type.
    formats.push_back({FreePayloadType(values, {127, 126, 125}), 220, "PELMO-INTERCONNECTION", 8000,
                       "", "Failed to allocate interconnection audio format subheader"});
    formats.push_back({uint8_t(values.TelephoneEventPayloadType), 101, "telephone-event", 8000,
                       "0-15", "Failed to allocate telephone-event audio format subheader"});
    return formats;
}

// Sends one media profile to a user agent: T.38 for number 6, audio over the numbered transport
// for 0 to 5. False means that an allocation failed and nothing was sent for this profile.
bool KGwSscStack::SendMediaProfile(uint16_t ua, uint32_t number, const config::KVoIPValues& values) {
    const bool t38 = number == kT38Profile;
    KHandle h;
    if (!h.handle) {
        GwLog().Error(t38 ? "Failed to allocate T38 media profile handle"
                          : "Failed to allocate audio media profile handle");
        return false;
    }
    ssc_init_handle(h.handle, sipkit::SSC_M_ID_MEDIA_PROFILE);
    ssc_header* profile = ssc_alloc_header_id(
        h.handle, t38 ? sipkit::SSC_H_T38_MEDIA_PROFILE : sipkit::SSC_H_AUDIO_MEDIA_PROFILE, 1);
    if (!profile) {
        GwLog().Error(t38 ? "Failed to allocate T38 media profile header"
                          : "Failed to allocate audio media profile header");
        return false;
    }
    profile->number = number;
    profile->method = t38 ? 'T' : 'A';
    profile->tag.assign(1, 'A');  // the kind byte
    profile->name = t38 ? "UDPTL" : kAudioTransports[number];
    // These two values lead for both kinds; the T.38 parameters are appended after them, so their
    // order is part of the message.
    profile->values = {PortPairs(values), values.MinRtp};
    if (t38) {
        profile->values.insert(profile->values.end(), std::begin(kT38Parameters),
                               std::end(kT38Parameters));
    } else {
        for (const KAudioFormat& format : AudioFormats(values)) {
            // Attached below the profile header, not beside it, in the order AudioFormats
            // returned.
            ssc_header* sub = ssc_alloc_sub_header(h.handle, profile, sipkit::SSC_H_AUDIO_FORMAT);
            if (!sub) {
                GwLog().Notice("%s", format.failure);
                return false;
            }
            sub->number = format.payloadType;
            sub->method = format.algorithm;
            sub->name = format.name;
            sub->text = format.fmtp;
            sub->values = {format.clockRate};
        }
    }
    // A handle the stack cannot turn into a message is not sent, silently.
    if (message* msg = ssc_format_rq(ua, 0xFFFF, 255, h.handle)) {
        msg->from = sipkit::kEntityApplication;
        o_send_message(msg);
    }
    return true;
}

// Sends seven profiles to the user agent of each address, 14 messages for two addresses, and then
// has the manager configure itself. The messages are not counted in Pending, so the chain does not
// wait for answers to them. The first failed allocation ends it all, and Configure is then not
// called.
bool KGwSscStack::SetAppConfig() {
    GwLog().Trace("Setting APP config");
    std::list<KGwInterfaceAddress> addresses;
    if (!KGwManager::Instance()->GetUaAddresses(addresses)) {
        GwLog().Warning("Failed to get UA address when setting app config");
        return false;
    }
    auto values = VoIPValues();
    for (uint16_t ua = 0; ua < addresses.size(); ++ua)
        for (uint32_t number = 0; number <= kT38Profile; ++number)
            if (!SendMediaProfile(ua, number, *values))
                return false;
    KGwManager::Instance()->Configure();
    return true;
}

// Sends one reset per remembered access, up to 130 for one address, and each adds a confirm to
// wait for. It returns true even when a message cannot be had: the rest of the list is given up.
bool KGwSscStack::ResetIPConfig() {
    GwLog().Trace("Resetting IP config (nb_conns=%d)", int(ipEntries.size()));
    for (const sipkit::KIpConfigEntry& e : ipEntries) {
        std::vector<uint8_t> block(10, 0);
        block[4] = e.protocol;
        // The access id goes low byte first: 300 (0x012C) is stored as 0x2C, 0x01.
        block[6] = uint8_t(e.accessId), block[7] = uint8_t(e.accessId >> 8);
        block[8] = e.listening, block[9] = 0;
        if (!SendReset(sipkit::kEntityIp, 0, block, "Failed to allocate reset ip config message"))
            break;
    }
    // Cleared even after a break, so an access whose reset was not sent is not tried again by a
    // later renewal.
    ipEntries.clear();
    return true;
}

// Sends one reset for each index from 0 to count - 1 and stops at the first that cannot be
// allocated. A count of 0 sends nothing, and ContinueReset then goes straight on to the next kind.
bool KGwSscStack::ResetByIndex(uint8_t entity, size_t count, const char* allocation) {
    for (size_t index = 0; index < count; ++index)
        if (!SendReset(entity, uint16_t(index), {}, allocation))
            break;
    return true;
}

bool KGwSscStack::ResetSslConfig() {
    GwLog().Trace("Resetting SSL config (nb_conns=%d)", int(sslEntries));
    ResetByIndex(sipkit::kEntitySsl, sslEntries, "Failed to allocate reset ssl config message");
    // The count drops to 0 as soon as the resets are out, without waiting for confirms;
    // SetSslConfig sets it anew in the phase that follows.
    sslEntries = 0;
    return true;
}

bool KGwSscStack::ResetWsConfig() {
    GwLog().Trace("Resetting WS config (nb_conns=%d)", int(wsEntries));
    ResetByIndex(sipkit::kEntityWebSocket, wsEntries, "Failed to allocate reset ws config message");
    wsEntries = 0;
    return true;
}

bool KGwSscStack::ResetSipConfig() {
    GwLog().Trace("Resetting SIP config (na_nb=%d)", int(sipEntries));
    ResetByIndex(sipkit::kEntitySip, sipEntries, "Failed to allocate reset sip config message");
    sipEntries = 0;
    return true;
}

// The last reset step. Once its confirms are in, or at once when there was nothing to reset,
// ContinueReset switches over to the set phase.
bool KGwSscStack::ResetSscConfig() {
    GwLog().Trace("Resetting SSC config (na_nb=%d)", int(sscEntries));
    ResetByIndex(sipkit::kEntitySsc, sscEntries, "Failed to allocate reset ssc config message");
    sscEntries = 0;
    return true;
}

}  // namespace voip
