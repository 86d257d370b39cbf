#include "gw/KGwManager.h"
#include "vx9results.h"

#include "ROzozi/KContextMutex.h"
#include "gw/KGwLog.h"
#include "gw/KGwStun.h"
#include "gw/KIPCommon.h"
#include "voip/Config/VoIPConfig.h"

namespace voip {

using rozozi::KContextMutex;

namespace {

constexpr unsigned kStartWaitMs = 5000;

bool NoAddressSource(std::list<KGwInterfaceAddress>&) {
    GwLog().Notice("Local addresses not available (no address source)");
    return false;
}

}  // namespace

KGwManager* KGwManager::Instance() {
    GwLog();  // the loggers outlive the manager
    // The ICE host as well: the calls unregister their sessions from it and
    // cancel the sessions' timers in it as they go.
    KGwPJManager::Instance();
    static KGwManager manager;
    return &manager;
}

KGwManager::KGwManager() : addressSource(&NoAddressSource) {
    VoIPValues();
    // The gateway serves the addresses of the host it runs on.
    UseHostNetwork(KGwHostNetwork::System());
    SetAnswerCommandHandlers();
    SetMakeCallHandler();
    SetCallCommandHandlers();
    SetFaxCommandHandlers();
    SetInDialogCommandHandlers();
    SetRegistrationHandlers();
    SetReloadConfigHandler();
}

KGwManager::~KGwManager() {
    // Calls still alive at the end of the process: the host's threads stop
    // first, so that none reports to a manager that is going.
    KGwPJManager::Instance().Shutdown();
}

int KGwManager::Init(uint32_t voipChannels, uint32_t interconnectionChannels) {
    if (Initialized)
        return ksFail;
    SetChannelCount(voipChannels, interconnectionChannels);
    const bool started = !GetNetworkIPAddresses() || StartStack();
    KGwPJManager::Instance().Start();
    // Starts the stack late when the host had no address yet, and
    // reconfigures it after every later change of the host's addresses.
    StartInterfaceChange();
    return started ? ksSuccess : kStartFailed;
}

int KGwManager::Finalize() {
    // Before the manager lock: a reconfiguration under way takes it, and so
    // does every asynchronous command still queued.
    StopInterfaceChange();
    asynchronous.Stop();
    {
        KContextMutex hold(ManagerLock);
        RemoveChannels();
        RemoveUserAgents();
        RemoveReservedContextIds();
    }
    if (Initialized)
        KGwUserApplication::Finalize();
    return KGwPJManager::Instance().Shutdown();
}

void KGwManager::SetChannelCount(uint32_t voipChannels, uint32_t interconnectionChannels) {
    GwLog().Trace("Setting channel count (voip=%d, interconnection=%d)", voipChannels,
                  interconnectionChannels);
    if (VoipChannelCount != 0 || InterconnectionChannelCount != 0)
        return;
    VoipChannelCount = voipChannels;
    InterconnectionChannelCount = interconnectionChannels;
    KContextMutex hold(channelLock);
    for (uint32_t n = 0; n < voipChannels + interconnectionChannels; ++n)
        channels[n] = std::make_unique<KGwChannel>(n, n >= voipChannels);
}

void KGwManager::RemoveChannels() {
    KContextMutex hold(channelLock);
    channels.clear();
    channelOfCall.Clear();
}

KGwChannel* KGwManager::GetChannel(uint32_t number) {
    KContextMutex hold(channelLock);
    auto found = channels.find(number);
    return found == channels.end() ? nullptr : found->second.get();
}

KGwChannel* KGwManager::GetChannel(const KGwCall& call) {
    KContextMutex hold(channelLock);
    return channelOfCall.Find(&call);
}

void KGwManager::IndexChannelCall(KGwChannel& channel, KGwCall* call) {
    KContextMutex hold(channelLock);
    if (channel.Call && channelOfCall.Find(channel.Call) == &channel)
        channelOfCall.Erase(channel.Call);
    if (!call)
        return;
    // A call bound twice answers with the lower channel number, as a walk in
    // number order would.
    KGwChannel* bound = channelOfCall.Find(call);
    if (!bound || channel.Id < bound->Id)
        channelOfCall.Assign(call, &channel);
}

KGwUserAgent* KGwManager::AddUserAgent(const KGwInterfaceAddress& address) {
    KContextMutex hold(userAgentLock);
    uint16_t id = NextUserAgentId();
    auto& slot = userAgents[id];
    slot = std::make_unique<KGwUserAgent>(id, address);
    userAgentsByAddress[address.Address][id] = slot.get();
    return slot.get();
}

uint16_t KGwManager::NextUserAgentId() {
    KContextMutex hold(userAgentLock);
    uint16_t id = 0;
    for (const auto& [key, userAgent] : userAgents) {
        if (key != id)
            break;
        ++id;
    }
    return id;
}

void KGwManager::RemoveUserAgent(KGwUserAgent* userAgent) {
    KContextMutex hold(userAgentLock);
    auto found = userAgents.find(userAgent->Id);
    if (found == userAgents.end() || found->second.get() != userAgent)
        return;
    auto byAddress = userAgentsByAddress.find(userAgent->Address.Address);
    if (byAddress != userAgentsByAddress.end()) {
        byAddress->second.erase(userAgent->Id);
        if (byAddress->second.empty())
            userAgentsByAddress.erase(byAddress);
    }
    userAgents.erase(found);
}

void KGwManager::RemoveUserAgents() {
    KContextMutex hold(userAgentLock);
    userAgentsByAddress.clear();
    userAgents.clear();
}

const std::map<uint16_t, KGwUserAgent*>* KGwManager::UserAgentsOfAddress(
    const rozozi::kstring& address) const {
    auto found = userAgentsByAddress.find(address);
    return found == userAgentsByAddress.end() ? nullptr : &found->second;
}

KGwUserAgent* KGwManager::GetUserAgent(uint16_t id) {
    KContextMutex hold(userAgentLock);
    auto found = userAgents.find(id);
    return found == userAgents.end() ? nullptr : found->second.get();
}

uint16_t KGwManager::GetProfilesCount() {
    KContextMutex hold(userAgentLock);
    uint16_t count = 0;
    for (const auto& [id, userAgent] : userAgents)
        count = static_cast<uint16_t>(count + userAgent->ProfilesCount());
    return count;
}

uint16_t KGwManager::GetCallsCount() {
    KContextMutex hold(userAgentLock);
    uint16_t count = 0;
    for (const auto& [id, userAgent] : userAgents)
        count = static_cast<uint16_t>(count + userAgent->CallsCount());
    return count;
}

KGwProfile* KGwManager::GetProfileById(uint16_t id) {
    KContextMutex hold(userAgentLock);
    for (const auto& [key, userAgent] : userAgents)
        if (KGwProfile* profile = userAgent->GetProfileById(id))
            return profile;
    return nullptr;
}

void KGwManager::SendProfilesRemove() {
    KContextMutex hold(userAgentLock);
    for (const auto& [id, userAgent] : userAgents)
        userAgent->SendProfilesRemove();
}

KGwCall* KGwManager::GetCallByUniqueCallId(uint32_t uniqueCallId) {
    // Every call lives in a user agent's table, so the registry of living
    // calls answers the same as a walk over them, in constant time.
    KContextMutex hold(userAgentLock);
    return KGwCall::Find(uniqueCallId);
}

void KGwManager::AddUserAgentWithProfile(const KGwInterfaceAddress& address,
                                         const rozozi::kstring& rtpAddress) {
    KGwUserAgent* userAgent = AddUserAgent(address);
    KGwProfile* profile = userAgent->AddProfile(rtpAddress);
    AddProfile(*profile);
}

void KGwManager::Configure() {
    KContextMutex hold(userAgentLock);
    if (!userAgents.empty()) {
        GwLog().Warning("Failed to configure gw (user agent list is not empty)");
        Configured = false;
        return;
    }
    if (SipInterfaces.empty()) {
        for (const KGwInterfaceAddress& host : HostAddresses) {
            const KGwRtpAddress* rtp = nullptr;
            if (KIPCommon::IsIPv4(host.Address))
                rtp = GetRequiredRtpAddressByFamily(false);
            else if (KIPCommon::IsIPv6(host.Address))
                rtp = GetRequiredRtpAddressByFamily(true);
            AddUserAgentWithProfile(host, rtp ? rtp->Address : host.Address);
        }
    } else {
        uint16_t position = 0;
        for (const KGwInterfaceAddress& sip : SipInterfaces) {
            const KGwRtpAddress* rtp = GetRequiredRtpAddressByPosition(position++);
            AddUserAgentWithProfile(sip, rtp ? rtp->Address : sip.Address);
        }
    }
    Configured = true;
}

void KGwManager::Reconfigure() {
    if (GetCallsCount() != 0) {
        GwLog().Notice("It is not possible to reconfigure with active call or register");
        return;
    }
    GwLog().Notice("Reconfiguring...");
    RefreshReloadSnapshot();
    Configured = false;
    SendProfilesRemove();
    RemoveUserAgents();
    HostAddresses.clear();
    SipInterfaces.clear();
    RtpAddresses.clear();
    RemoveReservedContextIds();
    if (!GetNetworkIPAddresses())
        return;
    auto values = VoIPValues();
    IgnoreContactAddress = values->IgnoreContactAddress;
    StrictUriValidation = values->StrictUriValidation;
    RenewConfigStart(0);
}

void KGwManager::StartInterfaceChange(std::unique_ptr<KGwInterfaceWatch::Source> source,
                                      rozozi::KClock* clock) {
    interfaceWatch.Start(source ? std::move(source) : KGwInterfaceWatch::NetlinkSource(), clock);
}

void KGwManager::StopInterfaceChange() {
    interfaceWatch.Stop();
}

void KGwManager::InterfaceChangeReconfigure() {
    KContextMutex hold(ManagerLock);
    GwLog().Notice("IP address table changed");
    if (Initialized) {
        RenewConfig();
        return;
    }
    if (!GetNetworkIPAddresses())
        return;
    auto values = VoIPValues();
    IgnoreContactAddress = values->IgnoreContactAddress;
    StrictUriValidation = values->StrictUriValidation;
    StartStack();
}

bool KGwManager::StartStack() {
    KGwUserApplication::Init();
    if (!StartSemaphore.Wait(kStartWaitMs)) {
        GwLog().Notice("Initialized semaphore timeout");
        Initialized = true;
        return true;
    }
    // A gateway that cannot take SIP on its addresses does not report ready:
    // the stack stops again, commands are refused as before a start, and
    // the next change of the host's addresses tries again.
    if (!Stack().ListenersOpened(kStartWaitMs)) {
        GwLog().Error("Failed to start the SIP stack (its SIP listeners could not be opened)");
        KGwUserApplication::Finalize();
        // The stack's set steps go on after the failed first one and may
        // have configured the gateway before the stop; past the stop no
        // step of this start comes any more.
        Configured = false;
        return false;
    }
    Initialized = true;
    return true;
}

int KGwManager::StunAnswer(const rozozi::kstring& address, uint16_t port, const uint8_t* data,
                           size_t length, uint16_t localPort) {
    // A SIP message starts with a letter; STUN with 0 or 1.
    if (length == 0 || data[0] > 1)
        return ksSuccess;
    if (localPort == 0)
        localPort = GetListenPort(kTransportUdp);
    KContextMutex hold(ManagerLock);
    GwLog().Trace("STUN packet from %s:%d (%d bytes) taken", address.c_str(), port, int(length));
    // Each call of a STUN-for-SIP session checks the local port, its
    // session's server port and the outstanding request itself.
    for (uint32_t id : KGwCall::StunSipCalls(0xFFFF))
        if (KGwCall* call = GetCallByUniqueCallId(id))
            call->StunMessageReceived(0xFFFF, "", localPort, address, port, STUN_SIP, data, length);
    return ksFail;
}

void KGwManager::SetAddressSource(AddressSource source) {
    addressSource = source ? std::move(source) : AddressSource(&NoAddressSource);
}

bool KGwManager::GetNetworkIPAddresses() {
    return addressSource(HostAddresses);
}

const KGwRtpAddress* KGwManager::GetRequiredRtpAddressByFamily(bool ipv6) const {
    for (const KGwRtpAddress& rtp : RtpAddresses)
        if (ipv6 ? KIPCommon::IsIPv6(rtp.Address) : KIPCommon::IsIPv4(rtp.Address))
            return &rtp;
    return nullptr;
}

const KGwRtpAddress* KGwManager::GetRequiredRtpAddressByPosition(uint16_t position) const {
    for (const KGwRtpAddress& rtp : RtpAddresses)
        if (position-- == 0)
            return &rtp;
    return nullptr;
}

void KGwManager::RemoveReservedContextIds() {
    NextContextId = 0;
    ReservedContextIds.clear();
}

namespace {

struct KTransportRow {
    uint32_t type;
    uint8_t letter;
    uint16_t defaultPort;
    uint32_t config::KVoIPValues::*listenPort;
};

constexpr KTransportRow kTransports[] = {
    {kvttUdp, kTransportUdp, 5060, &config::KVoIPValues::ListenPort},
    {kvttTcp, kTransportTcp, 5060, &config::KVoIPValues::ListenPortTcp},
    {kvttTls, kTransportTls, 5061, &config::KVoIPValues::ListenPortTls},
    {kvttWs, kTransportWs, 80, &config::KVoIPValues::ListenPortWebSocket},
    {kvttWss, kTransportWss, 443, &config::KVoIPValues::ListenPortWebSocketSecure},
};

const KTransportRow* RowOfLetter(uint8_t letter) {
    for (const KTransportRow& row : kTransports)
        if (row.letter == letter)
            return &row;
    return nullptr;
}

}  // namespace

uint8_t KGwManager::GetTransport(uint32_t transportType) {
    for (const KTransportRow& row : kTransports)
        if (row.type == transportType)
            return row.letter;
    return kTransportNone;
}

uint16_t KGwManager::GetDefaultPort(uint8_t transport) {
    const KTransportRow* row = RowOfLetter(transport);
    return row ? row->defaultPort : 0;
}

uint16_t KGwManager::GetListenPort(uint8_t transport) {
    const KTransportRow* row = RowOfLetter(transport);
    return row ? static_cast<uint16_t>((*VoIPValues()).*(row->listenPort)) : 0;
}

uint8_t KGwManager::GetMediaProfile(uint32_t audioTransportType) {
    return audioTransportType <= kvatUdpTlsRtpSavpf ? static_cast<uint8_t>(audioTransportType)
                                                    : 255;
}

}  // namespace voip
