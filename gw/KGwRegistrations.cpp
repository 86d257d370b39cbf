// The gateway's own requests outside a dialog and their results: REGISTER
// (and its removal), the message-summary SUBSCRIBE, OPTIONS, and the
// application's answer to a REGISTER that reached the gateway. A request
// whose send fails never leaves its call waiting for an answer that cannot
// come: the failure is reported and the call closed, so that the identity
// can be registered or subscribed again.

#include <strings.h>

#include <initializer_list>

#include "ROzozi/KEnvelope.h"
#include "ROzozi/kstring.h"
#include "gw/KGwApi.h"
#include "gw/KGwCommandSteps.h"
#include "gw/KGwCapture.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwSscSteps.h"
#include "gw/KGwUserAgent.h"
#include "voip/Config/VoIPConfig.h"
#include "vx9results.h"
#include "voip/Records/KVoIPCommandRecords.h"
#include "voip/Records/KVoIPEventRecords.h"

namespace voip {

using rozozi::kstring;

namespace {

constexpr uint32_t kNoId = 0xFFFFFFFF;
constexpr uint16_t kMaxProfiles = 500;
constexpr uint32_t kRegisterExpiry = 3600;
constexpr uint32_t kSubscribeExpiry = 60;

int SendDeviceEvent(uint16_t code, rozozi::KSerializable& record) {
    comm::KEnvelope envelope(1, code, kNoId, kNoId, record);
    return GwSendEvent(envelope);
}

// An address text; without a port it takes the gateway's listen port of
// the transport.
bool ReadAddress(const kstring& text, uint8_t letter, KGwAddress& out) {
    if (!out.SetProxy(text))
        return false;
    if (out.Port == kNoPort)
        out.Port = KGwManager::GetListenPort(letter);
    return true;
}

// The asked expiry: top bit cleared, the default when none was given.
uint32_t Expiry(uint32_t asked, uint32_t fallback) {
    return asked == kNotGiven32 ? fallback : asked & 0x7FFFFFFFu;
}

// What the three request commands work out in the same way: the transport,
// the user agent named by the local address, the STUN server and the
// extern address.
struct KRequestSide {
    const char* name;
    uint8_t letter = kTransportNone;
    KGwUserAgent* userAgent = nullptr;
    KGwAddress stun{};
    KGwAddress external{};
};

int ChooseLocalSide(KGwManager& manager, KRequestSide& side, uint32_t transportType,
                    const kstring& localAddr) {
    const char* name = side.name;
    side.letter = KGwManager::GetTransport(transportType);
    if (!localAddr.empty()) {
        KGwAddress local;
        if (!local.SetProxy(localAddr) || local.Host.empty()) {
            GwLog().Notice("%s - Invalid local SIP address (address=%s, local=%s:%d)", name,
                           localAddr.c_str(), local.Host.c_str(), PortOf(local));
            return ksInvalidParams;
        }
        side.userAgent = manager.GetUserAgentByLocalAddress(local.Host, local.Port, side.letter);
        if (!side.userAgent) {
            GwLog().Notice("%s - Failed to get user agent by local SIP address (address=%s, "
                           "local=%s:%d, transport=%d)",
                           name, localAddr.c_str(), local.Host.c_str(), PortOf(local),
                           int(side.letter));
            return ksInvalidParams;
        }
    }
    if (side.letter == kTransportNone) {
        const uint32_t configured = VoIPValues()->SipTransportType;
        side.letter = KGwManager::GetTransport(configured);
        if (side.letter == kTransportNone) {
            GwLog().Notice("%s - Invalid transport type (transport=%d)", name, int(configured));
            return ksInvalidParams;
        }
    }
    if (side.userAgent && side.userAgent->Address.GetPort(side.letter) == 0) {
        GwLog().Notice("%s - Invalid user agent transport port (ua=%d, transport=%d)", name,
                       int(side.userAgent->Id), int(side.letter));
        return ksInvalidParams;
    }
    return ksSuccess;
}

// The STUN server (host and port required) and the extern address (host
// required); the lines name the profile when there is one.
int ReadNat(KRequestSide& side, const kstring& stun, const kstring& external,
            const kstring& address, const KGwProfile* profile) {
    const kstring who = profile ? rozozi::fstring("profile=%d, ", int(profile->Id)) : kstring();
    const kstring ofProfile = profile ? rozozi::fstring(" (profile=%d)", int(profile->Id)) : kstring();
    if (!stun.empty() && !external.empty()) {
        GwLog().Notice("%s - Stun server and extern address can't be configured simultaneously%s",
                       side.name, ofProfile.c_str());
        return ksInvalidParams;
    }
    if (!stun.empty() &&
        (!side.stun.SetProxy(stun) || side.stun.Host.empty() || side.stun.Port == kNoPort)) {
        GwLog().Notice("%s - Invalid stun server (%saddress=%s, stun=%s:%d)", side.name, who.c_str(),
                       address.c_str(), side.stun.Host.c_str(), PortOf(side.stun));
        return ksInvalidParams;
    }
    if (!external.empty() && (!side.external.SetProxy(external) || side.external.Host.empty())) {
        GwLog().Notice("%s - Invalid extern SIP address (%saddress=%s, extern=%s:%d)", side.name,
                       who.c_str(), address.c_str(), side.external.Host.c_str(),
                       PortOf(side.external));
        return ksInvalidParams;
    }
    return ksSuccess;
}

// The gateway's own address for the request and what its Contact shows:
// the extern address stands in for the host (and the port, when it has one).
void LocalAddresses(KGwCall& call, const KGwProfile& profile, const kstring& user,
                    const KRequestSide& side) {
    const KGwInterfaceAddress own = profile.GetLocalAddress();
    KGwAddress local;
    local.User = user;
    local.Host = own.Address;
    local.Parameters = own.Name;
    local.Flags = own.PrefixLength;
    local.Value = own.ScopeId;
    local.Port = profile.GetLocalPort(side.letter);
    KGwAddress contact = local;
    if (!side.external.Host.empty()) {
        contact.Host = side.external.Host;
        contact.Parameters = side.external.Parameters;
        contact.Flags = side.external.Flags;
        contact.Value = side.external.Value;
        if (side.external.Port != kNoPort)
            contact.Port = side.external.Port;
    }
    call.LocalAddress = local;
    call.ExternalAddress = contact;
    call.Transport = side.letter;
}

bool InStates(uint32_t state, std::initializer_list<uint32_t> states) {
    for (uint32_t s : states)
        if (s == state)
            return true;
    return false;
}

// A new profile of the identity in the chosen user agent, or in the one of
// the registrar's address family.
int NewProfile(KGwManager& manager, KRequestSide& side, const KGwAddress& domain,
               const kstring& user, KGwProfile*& profile) {
    if (manager.GetProfilesCount() > kMaxProfiles) {
        GwLog().Notice("%s - Impossible to create a new profile", side.name);
        return ksOverflow;
    }
    KGwUserAgent* userAgent = side.userAgent;
    if (!userAgent)
        userAgent = manager.GetUserAgentByAddressFamily(
            KGwManager::GetAddressFamily(domain.Host, ""), side.letter);
    if (!userAgent) {
        GwLog().Notice("%s - Failed to get user agent by address family (address=%s)", side.name,
                       domain.Host.c_str());
        return ksInvalidParams;
    }
    profile = userAgent->AddProfile(userAgent->Address.Address);
    if (!profile) {
        GwLog().Notice("%s - Impossible to create a new profile", side.name);
        return ksOverflow;
    }
    profile->Domain = domain;
    profile->User = user;
    profile->GenerateRInstance();
    manager.Stack().AddProfile(*profile);
    return ksSuccess;
}

// The registration (14) or subscription (21) call of the profile in the
// chosen user agent: reused, new, or new after the profile moved there
// (an older call elsewhere is flushed and its result no longer reported).
int RequestCall(KGwManager& manager, KRequestSide& side, KGwProfile& profile,
                KGwCmdId::Code code, std::initializer_list<uint32_t> busy, KGwCall*& call) {
    KGwUserAgent* own = profile.UserAgent;
    if (!side.userAgent)
        side.userAgent = own;
    KGwCall* found = own->GetCall(&profile, code);
    if (found && InStates(found->State, busy)) {
        found->ProfileLog.With("state=%d", int(found->State))
            .Notice("%s - Invalid call state", side.name);
        return ksInvalidState;
    }
    if (side.userAgent == own) {
        call = found ? found : own->AddCall(&profile, KGwUserAgent::AnyCallId);
    } else {
        if (found) {
            found->ProfileLog.With("state=%d", int(found->State))
                .Notice("%s - Resetting old call", side.name);
            manager.Stack().SendCallFlushRequest(*found);
            if (code == KGwCmdId::REGISTER)
                found->ReportRegisterResult = false;
            else
                found->ReportSubscribeResult = false;
        }
        manager.Stack().RemoveProfile(profile);
        own->RemoveProfile(&profile, false);
        side.userAgent->AddProfile(&profile);
        manager.Stack().AddProfile(profile);
        call = side.userAgent->AddCall(&profile, KGwUserAgent::AnyCallId);
    }
    if (!call) {
        GwLog().Notice("%s - Failed to add call (profile=%d)", side.name, int(profile.Id));
        return ksFail;
    }
    return ksSuccess;
}

void Pending(KGwCall& call, KGwAsynCmdId::Code kind) {
    call.PendingChannel = -1;
    call.PendingCommand = kind;
    call.PendingCode = 0;
    call.PendingFlagA = call.PendingFlagB = 0;
}

// The request leaves now. A send that failed is reported as a result of
// 500 (what a request gets that never left) and ends the call.
int SendNow(KGwManager& manager, KGwCall& call, uint32_t sentState,
            int (KGwSipStack::*send)(KGwCall&)) {
    const int sent = (manager.Stack().*send)(call);
    call.State = sentState;
    if (sent == 0)
        return ksSuccess;
    if (sentState == CALL_STATE_OPTIONS_SENT)
        manager.IndOptionsResult(call, 500);
    else if (sentState >= CALL_STATE_SUBSCRIBE_FIRST)
        manager.IndSubscribeResult(call, 500, 0);
    else
        manager.IndRegisterResult(call, 500, 0);
    // The stack forgets what it kept of the connection (a registration it
    // would refresh), so that nothing reaches a later call of the same id.
    manager.Stack().SendCallFlushRequest(call);
    manager.IndCallClosed(call);
    return sent;
}

// --- REGISTER (14) ---------------------------------------------------------------

int Register(KGwManager& manager, comm::KEnvelope& envelope) {
    KVoIPRegisterMsg r;
    if (!ReadRecord(envelope, r)) {
        GwLog().Notice("REGISTER - Invalid record");
        return ksInvalidParams;
    }
    const auto values = VoIPValues();
    kstring proxyText = r.proxy.empty() ? values->Proxy : r.proxy;
    kstring domainText = r.domain;
    bool domainIsProxy = false;
    if (domainText.empty()) {
        domainText = proxyText;
        proxyText.clear();
        domainIsProxy = true;
    }
    if (domainText.empty()) {
        GwLog().Notice("REGISTER - Invalid domain (domain=%s)", domainText.c_str());
        return ksInvalidParams;
    }
    KRequestSide side{"REGISTER"};
    if (int refused = ChooseLocalSide(manager, side, r.transport_type, r.local_addr))
        return refused;
    KGwAddress domain;
    if (!ReadAddress(domainText, side.letter, domain)) {
        GwLog().Notice("REGISTER - Invalid domain address (address=%s)",
                       voip::MaskUriPassword(domainText).c_str());
        return ksInvalidParams;
    }
    KGwAddress proxy;
    if (!proxyText.empty() && proxyText != domainText && !ReadAddress(proxyText, side.letter, proxy)) {
        GwLog().Notice("REGISTER - Invalid proxy address (address=%s)",
                       voip::MaskUriPassword(proxyText).c_str());
        return ksInvalidParams;
    }
    if (proxyText.empty() || proxyText == domainText)
        proxy = KGwAddress();
    KGwProfile* profile =
        manager.GetProfileByRegisterDomain(r.user, domain.Host, domain.Port, side.letter, "");
    const uint32_t expiry = r.unregister == 1 ? 0 : Expiry(r.expires, kRegisterExpiry);
    if (int refused = ReadNat(side, r.stun_server, r.extern_addr, domainText, nullptr))
        return refused;
    if (r.unregister > 1) {
        GwLog().Notice("REGISTER - Unknown error");
        return ksInvalidParams;
    }
    auto keepIdentity = [&](KGwProfile& p) {
        p.AuthorizationUser = r.authorization_user.empty() ? r.user : r.authorization_user;
        p.Credential = r.password;
        p.Realm = domain.Host;
        p.Proxy = proxy;
        p.DomainIsProxy = domainIsProxy;
    };
    if (r.unregister == 1) {
        if (!profile) {
            GwLog().Trace("REGISTER - Invalid profile");
            return ksInvalidState;
        }
        if (!profile->Registered) {
            GwLog().Notice("REGISTER - Profile not registered (profile=%d)", int(profile->Id));
            return ksInvalidState;
        }
        KGwCall* call = profile->UserAgent->GetCall(profile, KGwCmdId::REGISTER);
        if (!call) {
            GwLog().Notice("REGISTER - Invalid call (profile=%d)", int(profile->Id));
            return ksInvalidState;
        }
        if (InStates(call->State, {16, 17, 19})) {
            call->ProfileLog.With("state=%d", int(call->State))
                .Notice("REGISTER - Invalid call state");
            return ksInvalidState;
        }
        keepIdentity(*profile);
        call->RegisterExpires = 0;
        call->MaxForwards = r.max_forwards;
        call->ProfileLog.Trace("REGISTER - Unregister");
        return SendNow(manager, *call, 19, &KGwSipStack::SendRegisterRequest);
    }
    if (!profile)
        if (int refused = NewProfile(manager, side, domain, r.user, profile))
            return refused;
    if (profile->Registered) {
        GwLog().Notice("REGISTER - Profile already registered (profile=%d)", int(profile->Id));
        return ksInvalidState;
    }
    KGwCall* call = nullptr;
    if (int refused = RequestCall(manager, side, *profile, KGwCmdId::REGISTER, {16, 17, 19}, call))
        return refused;
    profile->RtpAddress = side.userAgent->Address.Address;
    keepIdentity(*profile);
    if (!r.rinstance.empty())
        profile->RInstance = r.rinstance;
    LocalAddresses(*call, *profile, profile->User, side);
    call->RegisterExpires = int32_t(expiry);
    call->MaxForwards = r.max_forwards;
    if (manager.GetHeaderExtensionParams(*call, r.header_extensions) != 0) {
        GwLog().Notice("REGISTER - Invalid header extensions (profile=%d)", int(profile->Id));
        if (call->State == CALL_STATE_IDLE)
            manager.IndCallClosed(*call);  // a new call that never carried a request
        return ksInvalidParams;
    }
    if (!r.stun_server.empty()) {
        Pending(*call, KGwAsynCmdId::REGISTER);
        if (call->InitStunSip(side.stun)) {
            call->ProfileLog.Trace("REGISTER - Failed to init STUN");
            return ksFail;
        }
        call->ProfileLog.Trace("REGISTER - STUN");
        call->State = 17;
        return ksSuccess;
    }
    call->ProfileLog.Trace("REGISTER");
    return SendNow(manager, *call, CALL_STATE_REGISTER_FIRST, &KGwSipStack::SendRegisterRequest);
}

// --- REGISTER_RESPONSE (24) ------------------------------------------------------

bool StaleWord(const kstring& stale) {
    return stale.empty() || strcasecmp(stale.c_str(), "true") == 0 ||
           strcasecmp(stale.c_str(), "false") == 0;
}

int32_t Signed(uint32_t value) { return value == kNotGiven32 ? -1 : int32_t(value & 0x7FFFFFFFu); }

int RegisterResponse(KGwManager& manager, comm::KEnvelope& envelope) {
    KVoIPRegisterResponseMsg r;
    if (!ReadRecord(envelope, r)) {
        GwLog().Notice("REGISTER_RESPONSE - Invalid record");
        return ksInvalidParams;
    }
    KGwCall* call = manager.GetCallByLocalAddress(r.to_user, r.to_host, r.to_port, true);
    if (!call) {
        GwLog().Notice("REGISTER_RESPONSE - Invalid call");
        return ksInvalidParams;
    }
    if (call->State != CALL_STATE_REGISTER_RECEIVED) {
        call->Log.With("state=%d", int(call->State))
            .Notice("REGISTER_RESPONSE - Invalid call state");
        return ksInvalidState;
    }
    if (r.status_code == 401 || r.status_code == 407) {
        if (!StaleWord(r.challenge.stale)) {
            call->Log.With("stale=%s", r.challenge.stale.c_str())
                .Notice("REGISTER_RESPONSE - Invalid stale parameter");
            return ksInvalidParams;
        }
        call->SetChallenge(r.challenge);
    } else if (r.status_code >= 200 && r.status_code <= 299) {
        call->RegisterContactExpires = Signed(r.contact_expires);
    }
    call->RegisterExpires = Signed(r.expires);
    call->Log.With("code=%d", int(r.status_code)).Trace("REGISTER_RESPONSE");
    return manager.Stack().SendRegisterResult(*call, r.status_code);
}

// --- MESSAGE_SUMMARY (21) --------------------------------------------------------

int MessageSummary(KGwManager& manager, comm::KEnvelope& envelope) {
    KVoIPMessageSummaryMsg r;
    if (!ReadRecord(envelope, r)) {
        GwLog().Notice("MESSAGE_SUMMARY - Invalid record");
        return ksInvalidParams;
    }
    const kstring notifierText = r.notifier.empty() ? VoIPValues()->Proxy : r.notifier;
    if (notifierText.empty()) {
        GwLog().Notice("MESSAGE_SUMMARY - Invalid notifier (notifier=%s)", notifierText.c_str());
        return ksInvalidParams;
    }
    KRequestSide side{"MESSAGE_SUMMARY"};
    if (int refused = ChooseLocalSide(manager, side, r.transport_type, r.local_addr))
        return refused;
    KGwAddress notifier;
    if (!ReadAddress(notifierText, side.letter, notifier)) {
        GwLog().Notice("MESSAGE_SUMMARY - Invalid notifier address (address=%s)",
                       notifierText.c_str());
        return ksInvalidParams;
    }
    KGwProfile* profile =
        manager.GetProfileByRegisterDomain(r.user, notifier.Host, notifier.Port, side.letter, "");
    const uint32_t expiry = r.unsubscribe == 1 ? 0 : Expiry(r.expires, kSubscribeExpiry);
    if (int refused = ReadNat(side, r.stun_server, r.extern_addr, notifierText, nullptr))
        return refused;
    if (r.unsubscribe > 1)
        return ksInvalidParams;
    if (r.unsubscribe == 1) {
        if (!profile) {
            GwLog().Notice("MESSAGE_SUMMARY - Invalid profile");
            return ksInvalidState;
        }
        if (!profile->Subscribed) {
            GwLog().Notice("MESSAGE_SUMMARY - Profile not subscribed (profile=%d)", int(profile->Id));
            return ksInvalidState;
        }
        KGwCall* call = profile->UserAgent->GetCall(profile, KGwCmdId::MESSAGE_SUMMARY);
        if (!call) {
            GwLog().Notice("MESSAGE_SUMMARY - Invalid call (profile=%d)", int(profile->Id));
            return ksInvalidState;
        }
        if (InStates(call->State, {21, 22, 24})) {
            call->ProfileLog.With("state=%d", int(call->State))
                .Notice("MESSAGE_SUMMARY - Invalid call state");
            return ksInvalidState;
        }
        call->RegisterExpires = 0;
        call->ProfileLog.Trace("MESSAGE_SUMMARY - Unsubscribe");
        return SendNow(manager, *call, 24, &KGwSipStack::SendSubscribeRequest);
    }
    if (!profile)
        if (int refused = NewProfile(manager, side, notifier, r.user, profile))
            return refused;
    KGwCall* call = nullptr;
    if (int refused =
            RequestCall(manager, side, *profile, KGwCmdId::MESSAGE_SUMMARY, {21, 22, 24}, call))
        return refused;
    profile->RtpAddress = side.userAgent->Address.Address;
    LocalAddresses(*call, *profile, profile->User, side);
    call->RegisterExpires = int32_t(expiry);
    if (!r.stun_server.empty()) {
        Pending(*call, KGwAsynCmdId::MESSAGE_SUMMARY);
        if (call->InitStunSip(side.stun)) {
            call->ProfileLog.Trace("MESSAGE_SUMMARY - Failed to init STUN");
            return ksFail;
        }
        call->ProfileLog.Trace("MESSAGE_SUMMARY - STUN");
        call->State = 22;
        return ksSuccess;
    }
    call->ProfileLog.Trace("MESSAGE_SUMMARY");
    return SendNow(manager, *call, CALL_STATE_SUBSCRIBE_FIRST, &KGwSipStack::SendSubscribeRequest);
}

// --- SEND_OPTIONS (23) -----------------------------------------------------------

int ChooseOptionsProfile(KGwManager& manager, KRequestSide& side, const KVoIPSendOptionsMsg& r,
                         const KGwAddress& destination, const KGwAddress& proxy,
                         KGwProfile*& profile) {
    if (r.profile != kNotGiven16) {
        if (side.userAgent) {
            profile = side.userAgent->GetProfileById(r.profile);
            if (!profile) {
                GwLog().Notice("SEND_OPTIONS - Invalid profile id (ua=%d, profile=%d)",
                               int(side.userAgent->Id), int(r.profile));
                return ksInvalidParams;
            }
            return ksSuccess;
        }
        profile = manager.GetProfileById(r.profile);
        if (!profile) {
            GwLog().Notice("SEND_OPTIONS - Invalid profile id (profile=%d)", int(r.profile));
            return ksInvalidParams;
        }
        side.userAgent = profile->UserAgent;
        return ksSuccess;
    }
    if (side.userAgent) {
        profile = side.userAgent->GetProfileByRegisterDomain(r.from_user, destination.Host,
                                                             destination.Port, "");
        if (!profile)
            profile = side.userAgent->GetFirstProfile();
    } else {
        profile = manager.GetProfileByRegisterDomain(r.from_user, destination.Host,
                                                     destination.Port, side.letter, "");
        if (profile) {
            side.userAgent = profile->UserAgent;
            return ksSuccess;
        }
        const kstring& remote = proxy.Host.empty() ? destination.Host : proxy.Host;
        side.userAgent = manager.GetUserAgentByRemoteAddress(remote, side.letter);
        if (!side.userAgent)
            side.userAgent = manager.GetUserAgentByAddressFamily(
                KGwManager::GetAddressFamily(remote, ""), side.letter);
        if (!side.userAgent) {
            GwLog().Notice("SEND_OPTIONS - Failed to get user agent");
            return ksInvalidParams;
        }
        profile = side.userAgent->GetFirstProfile();
    }
    if (!profile) {
        GwLog().Notice("SEND_OPTIONS - Failed to get profile");
        return ksInvalidParams;
    }
    return ksSuccess;
}

int SendOptions(KGwManager& manager, comm::KEnvelope& envelope) {
    KVoIPSendOptionsMsg r;
    if (!ReadRecord(envelope, r)) {
        GwLog().Notice("SEND_OPTIONS - Invalid record");
        return ksInvalidParams;
    }
    const kstring destinationText = r.to_host.empty() ? VoIPValues()->Proxy : r.to_host;
    if (destinationText.empty()) {
        GwLog().Notice("SEND_OPTIONS - Invalid destination address (address=%s)",
                       voip::MaskUriPassword(destinationText).c_str());
        return ksInvalidParams;
    }
    KRequestSide side{"SEND_OPTIONS"};
    if (int refused = ChooseLocalSide(manager, side, r.transport_type, r.local_addr))
        return refused;
    KGwAddress destination;
    destination.User = r.to_user;
    if (!ReadAddress(destinationText, side.letter, destination)) {
        GwLog().Notice("SEND_OPTIONS - Invalid destination address (address=%s)",
                       voip::MaskUriPassword(destinationText).c_str());
        return ksInvalidParams;
    }
    KGwAddress proxy;
    if (!r.proxy.empty() && !ReadAddress(r.proxy, side.letter, proxy)) {
        GwLog().Notice("SEND_OPTIONS - Invalid proxy address (address=%s)",
                       voip::MaskUriPassword(r.proxy).c_str());
        return ksInvalidParams;
    }
    KGwProfile* profile = nullptr;
    if (int refused = ChooseOptionsProfile(manager, side, r, destination, proxy, profile))
        return refused;
    if (int refused = ReadNat(side, r.stun_server, r.extern_addr,
                              profile->GetLocalAddress().Address, profile))
        return refused;
    KGwAddress from;
    from.DisplayName = r.from_display;
    from.User = r.from_user;
    if (!profile->Domain.Host.empty()) {
        from.Host = profile->Domain.Host;
        from.Parameters = profile->Domain.Parameters;
        from.Flags = profile->Domain.Flags;
        from.Value = profile->Domain.Value;
        from.Port = profile->Domain.Port;
    } else {
        const KGwInterfaceAddress own = profile->GetLocalAddress();
        from.Host = own.Address;
        from.Parameters = own.Name;
        from.Flags = own.PrefixLength;
        from.Value = own.ScopeId;
        from.Port = profile->GetLocalPort(side.letter);
    }
    KGwCall* call = side.userAgent->AddCall(profile, KGwUserAgent::AnyCallId);
    if (!call) {
        GwLog().Notice("SEND_OPTIONS - Failed to add call (profile=%d)", int(profile->Id));
        return ksFail;
    }
    call->SetLocalParty(from);
    call->RemoteParty = destination;
    LocalAddresses(*call, *profile, r.from_user, side);
    call->ProxyAddress = proxy;
    call->MaxForwards = r.max_forwards;
    if (manager.GetHeaderExtensionParams(*call, r.header_extensions) != 0) {
        call->ProfileLog.Notice("SEND_OPTIONS - Invalid header extensions");
        manager.IndCallClosed(*call);
        return ksInvalidParams;
    }
    if (!r.stun_server.empty()) {
        Pending(*call, KGwAsynCmdId::SEND_OPTIONS);
        if (call->InitStunSip(side.stun)) {
            call->ProfileLog.Trace("SEND_OPTIONS - Failed to init STUN");
            manager.IndCallClosed(*call);
            return ksFail;
        }
        call->ProfileLog.Trace("SEND_OPTIONS - STUN");
        call->State = CALL_STATE_OPTIONS_STUN;
        return ksSuccess;
    }
    call->ProfileLog.Trace("SEND_OPTIONS");
    return SendNow(manager, *call, CALL_STATE_OPTIONS_SENT, &KGwSipStack::SendOptionsRequest);
}

// The profile's proxy as REGISTER_INFO shows it: its own, else the domain
// when the domain was the proxy given.
void ProxyOf(const KGwProfile& p, kstring& host, uint16_t& port) {
    if (!p.Proxy.Host.empty()) {
        host = p.Proxy.Host;
        port = p.Proxy.Port;
    } else if (p.DomainIsProxy) {
        host = p.Domain.Host;
        port = p.Domain.Port;
    }
}

// The outcome of a result on a registration or subscription: the states of
// a request sent, of a removal sent, of the established one and the end.
struct KResultStates {
    uint32_t sent, removing, established, ended;
};

uint32_t ResultOutcome(KGwCall& call, bool& flag, uint32_t expires, const KResultStates& s,
                       const char* what, const char* removal, uint16_t code) {
    uint32_t removed = expires == 0 ? 1 : 0;
    if (call.State == s.removing && expires > 0) {
        call.Log.With("return_code=%d, %s=%d", int(code), removal, 0)
            .Notice("Invalid state in %s result", what);
        removed = 1;
    }
    if (call.State == s.sent && !removed) {
        call.State = s.established;
        flag = true;
    } else if (removed && (call.State == s.sent || call.State == s.removing ||
                           call.State == s.established)) {
        flag = false;
        call.State = s.ended;
    }
    return removed;
}

}  // namespace

void KGwManager::SetRegistrationHandlers() {
    BindCommand(*this, KGwCmdId::REGISTER, &Register);
    BindCommand(*this, KGwCmdId::REGISTER_RESPONSE, &RegisterResponse);
    BindCommand(*this, KGwCmdId::MESSAGE_SUMMARY, &MessageSummary);
    BindCommand(*this, KGwCmdId::SEND_OPTIONS, &SendOptions);
}

KGwCall* KGwManager::IndRegister(KGwUserAgent& userAgent, uint16_t connId, const KGwAddress& to,
                                 const KGwAddress& source, uint8_t transport) {
    KGwCall* call = sscsteps::NewSessionRecord(userAgent, connId, to, source, transport, "");
    if (!call)
        return nullptr;
    call->State = CALL_STATE_REGISTER_RECEIVED;
    GwLog().Trace("Register indication (ua=%d, connid=%d, callid=%d, profile=%d)",
                  int(userAgent.Id), int(connId), int(call->UniqueCallId),
                  call->Profile ? int(call->Profile->Id) : -1);
    return call;
}

int KGwManager::IndRegisterEvent(KGwCall& call) {
    KVoIPRegisterEventMsg r;
    const KGwAddress& to = call.LocalParty();
    r.to_display = to.DisplayName;
    r.to_user = to.User;
    r.to_host = to.Host;
    r.to_port = to.Port;
    r.contact_display = call.RegisterContact.DisplayName;
    r.contact_user = call.RegisterContact.User;
    r.contact_host = call.RegisterContact.Host;
    r.contact_port = call.RegisterContact.Port;
    r.contact_expires = uint32_t(call.RegisterContactExpires);
    r.orig_via_addr = call.SourceAddress.Host;
    r.orig_via_port = call.SourceAddress.Port;
    std::pair<rozozi::kstring*, rozozi::kstring*> texts[] = {
        {&call.CredentialUsername, &r.credential.username},
        {&call.CredentialRealm, &r.credential.realm},
        {&call.CredentialNonce, &r.credential.nonce},
        {&call.CredentialUri, &r.credential.digest_uri},
        {&call.CredentialResponse, &r.credential.response},
        {&call.CredentialAlgorithm, &r.credential.algorithm},
        {&call.CredentialCnonce, &r.credential.cnonce},
        {&call.CredentialOpaque, &r.credential.opaque},
        {&call.CredentialQop, &r.credential.message_qop},
        {&call.CredentialNonceCount, &r.credential.nonce_count},
    };
    // A credential is reported once.
    for (auto& [from, into] : texts) {
        *into = *from;
        from->clear();
    }
    r.expires = uint32_t(call.RegisterExpires);
    call.Log.With("to_user=%s, to_host=%s:%d", to.User.c_str(), to.Host.c_str(), PortOf(to))
        .Trace("REGISTER");
    return SendDeviceEvent(KGwEvtId::REGISTER, r);
}

void KGwManager::IndRegisterResult(KGwCall& call, uint16_t code, uint32_t expires) {
    if (!call.ReportRegisterResult || !call.Profile)
        return;
    KGwProfile& p = *call.Profile;
    const uint32_t unregister = ResultOutcome(call, p.Registered, expires, {16, 19, 18, 20},
                                              "register", "unregister", code);
    call.Log.With("return_code=%d, unregister=%d", int(code), int(unregister))
        .Trace("REGISTER_INFO");
    KVoIPRegisterInfoEventMsg r;
    r.unregister = unregister;
    r.status_code = code;
    r.user = p.User;
    r.domain = p.Domain.Host;
    r.domain_port = p.Domain.Port;
    r.authorization_user = p.AuthorizationUser;
    ProxyOf(p, r.proxy, r.proxy_port);
    r.profile = p.Id;
    r.expires = expires;
    SendDeviceEvent(KGwEvtId::REGISTER_INFO, r);
}

void KGwManager::IndSubscribeResult(KGwCall& call, uint16_t code, uint32_t expires) {
    if (!call.ReportSubscribeResult || !call.Profile)
        return;
    KGwProfile& p = *call.Profile;
    const uint32_t unsubscribe = ResultOutcome(call, p.Subscribed, expires, {21, 24, 23, 25},
                                               "subscribe", "unsubscribe", code);
    call.Log.With("return_code=%d, unsubscribe=%d", int(code), int(unsubscribe))
        .Trace("MESSAGE_SUMMARY_INFO");
    KVoIPMessageSummaryEventMsg r;
    r.unsubscribe = unsubscribe;
    r.status_code = code;
    r.user = p.User;
    r.notifier = p.Domain.Host;
    r.notifier_port = p.Domain.Port;
    r.profile = p.Id;
    r.expires = expires;
    SendDeviceEvent(KGwEvtId::MESSAGE_SUMMARY_INFO, r);
}

void KGwManager::IndOptionsResult(KGwCall& call, uint16_t code) {
    call.Log.With("return_code=%d", int(code)).Trace("OPTIONS_RESULT");
    KVoIPOptionsEventMsg r;
    r.status_code = code;
    r.from_user = call.LocalParty().User;
    r.to_user = call.RemoteParty.User;
    r.to_host = call.RemoteParty.Host;
    r.to_port = call.RemoteParty.Port;
    SendDeviceEvent(KGwEvtId::OPTIONS_RESULT, r);
}

}  // namespace voip
