#pragma once
// The one object of the gateway core: the channel table, the user agents
// with their profiles and calls, the local and RTP address lists and the
// media context ids. Every gateway command (SendCommand), every gateway
// event and every SIP-stack callback reaches the gateway through it.

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "ROzozi/KSemaphore.h"
#include "ROzozi/KThreadMutex.h"
#include "ROzozi/kstring.h"
#include "gw/KGwAddress.h"
#include "gw/KGwAsynchronousCommands.h"
#include "gw/KGwCall.h"
#include "gw/KGwChannel.h"
#include "gw/KGwHostNetwork.h"
#include "gw/KGwIndex.h"
#include "gw/KGwInterfaceWatch.h"
#include "gw/KGwReloadConfig.h"
#include "gw/KGwUserAgent.h"
#include "gw/KGwUserApplication.h"
#include "voip/KGwCodes.h"

namespace comm {
class KEnvelope;
}

namespace voip {

class KGwSdpMedia;

class KGwManager : public KGwUserApplication {
public:
    // A command handler: reads its record from the envelope and returns an
    // API result code. It runs under the manager lock.
    using CommandHandler = std::function<int(comm::KEnvelope&)>;
    // Fills the host address list; false when there is no usable address.
    using AddressSource = std::function<bool(std::list<KGwInterfaceAddress>&)>;

    static KGwManager* Instance();

    KGwManager(const KGwManager&) = delete;
    KGwManager& operator=(const KGwManager&) = delete;

    static const char* CmdId2Text(unsigned code) { return GetCmdIdText(code); }
    static const char* EvtId2Text(unsigned code) { return GetEvtIdText(code); }

    // 0 after a start, 1 when the SIP stack was already started,
    // kStartFailed when the stack could not open its SIP listeners (it is
    // stopped again and the gateway stays uninitialised).
    static constexpr int kStartFailed = 2;
    int Init(uint32_t voipChannels, uint32_t interconnectionChannels);
    int Finalize();

    int SendCommand(comm::KEnvelope& envelope);
    // Puts the handler of a command code in place (null: not available).
    void SetCommandHandler(unsigned code, CommandHandler handler);
    // RINGBACK, PRE_CONNECT and CONNECT: the answers of an incoming call.
    void SetAnswerCommandHandlers();
    // MAKE_CALL: an outgoing call.
    void SetMakeCallHandler();
    // ASSOCIATE_SIP_CHANNEL, CANCEL_SIP_CALL, DISCONNECT, RESET_CHANNEL,
    // hold and re-offers, SDP_UPDATED_RESPONSE, the incoming lock, SEND_DTMF,
    // STUN_MESSAGE_RX and the transferor's ATTENDED_ and UNATTENDED_TRANSFER_CALL.
    void SetCallCommandHandlers();
    // REGISTER, REGISTER_RESPONSE, MESSAGE_SUMMARY and SEND_OPTIONS.
    void SetRegistrationHandlers();
    // SWITCH_TO_T38, SWITCH_TO_T38_RESPONSE and the fax commands.
    void SetFaxCommandHandlers();
    // SEND_SIP_DATA, INFO, MESSAGE and SEND_HEADER_EXTENSIONS: requests in
    // a call's dialog and the extra headers of its next message.
    void SetInDialogCommandHandlers();
    // RELOAD_CONFIG: renews the stack only when its settings changed.
    void SetReloadConfigHandler();
    int ReloadConfig();
    // Keeps the settings the stack is being rebuilt from.
    void RefreshReloadSnapshot();

    // Text queries after "Channel." and "Profile."; 0 when answered.
    int QueryChannel(const rozozi::kstring& query, rozozi::kstring& answer);
    int QueryProfile(const rozozi::kstring& query, rozozi::kstring& answer);

    int GetCodecParams(KGwCall& call, KGwSdpMedia& media, const std::vector<uint32_t>& codecs,
                       bool reorder);
    // Refills the call's outgoing header extensions; 5, with the map as it
    // was, when a name is no token or a value holds CR, LF or NUL.
    int GetHeaderExtensionParams(KGwCall& call, const std::vector<rozozi::kstring>& headers);

    // Channels: built once per process.
    void SetChannelCount(uint32_t voipChannels, uint32_t interconnectionChannels);
    void RemoveChannels();
    KGwChannel* GetChannel(uint32_t number);
    KGwChannel* GetChannel(const KGwCall& call);
    // Keeps the call-to-channel index of GetChannel(call); called by
    // KGwChannel::SetCall before it binds.
    void IndexChannelCall(KGwChannel& channel, KGwCall* call);

    // User agents and the call registry.
    KGwUserAgent* AddUserAgent(const KGwInterfaceAddress& address);
    uint16_t NextUserAgentId();
    void RemoveUserAgent(KGwUserAgent* userAgent);
    void RemoveUserAgents();
    KGwUserAgent* GetUserAgent(uint16_t id);
    uint16_t GetProfilesCount();
    uint16_t GetCallsCount();
    KGwProfile* GetProfileById(uint16_t id);
    void SendProfilesRemove();
    KGwCall* GetCallByUniqueCallId(uint32_t uniqueCallId);
    // The first call whose local party has that user, host and port; with
    // registerOnly a user agent whose first such call is no incoming
    // REGISTER record is passed over.
    KGwCall* GetCallByLocalAddress(const rozozi::kstring& user, const rozozi::kstring& host,
                                   uint16_t port, bool registerOnly);
    // port kNoPort: any; transport kTransportNone: any, set to the letter of
    // the matching port when a port was given.
    KGwUserAgent* GetUserAgentByLocalAddress(const rozozi::kstring& address, uint16_t port,
                                             uint8_t& transport);
    // The user agent of remote or of the local address toward it, else the
    // one of the longest prefix holding remote (the lower id on a tie).
    KGwUserAgent* GetUserAgentByRemoteAddress(const rozozi::kstring& remote, uint8_t transport);
    KGwUserAgent* GetUserAgentByAddressFamily(uint8_t family, uint8_t transport);
    KGwProfile* GetProfileByRegisterDomain(const rozozi::kstring& user,
                                           const rozozi::kstring& domain, uint16_t port,
                                           uint8_t transport, const rozozi::kstring& rinstance);
    bool GetDefaultLocalForRemoteAddress(const rozozi::kstring& remote, rozozi::kstring& local);

    void Configure();
    void Reconfigure();

    // Local addresses: where they come from (the host network from the
    // start; null: nowhere, every read fails), and the RTP address a profile
    // takes.
    void SetAddressSource(AddressSource source);
    bool GetNetworkIPAddresses();
    const KGwRtpAddress* GetRequiredRtpAddressByFamily(bool ipv6) const;
    const KGwRtpAddress* GetRequiredRtpAddressByPosition(uint16_t position) const;
    void RemoveReservedContextIds();
    // Reads the addresses from the host network from now on.
    void UseHostNetwork(KGwHostNetwork& network);
    // Appends the usable host addresses with their listen ports, and the SIP
    // interfaces and RTP addresses that match them; false with none.
    bool ReadNetworkIPAddresses(KGwHostNetwork& network, std::list<KGwInterfaceAddress>& hosts);
    bool GetUaAddresses(std::list<KGwInterfaceAddress>& out);
    KGwRtpAddress* GetRequiredRtpAddressByAddress(const rozozi::kstring& address);
    KGwRtpAddress* GetDefaultRtpAddress() { return GetRequiredRtpAddressByAddress({}); }
    // On the RTP address of the text, else on the default one.
    KGwRtpAddress* GetMediaAddress(const rozozi::kstring& address);
    uint16_t GetFreeMediaPort(const rozozi::kstring& address);
    bool SetFreeMediaPort(const rozozi::kstring& address, uint16_t port);
    void RemoveReservedMediaPort(const rozozi::kstring& address, uint16_t port);
    // 0 to 4946 in turn; kNoContextId when all are reserved.
    uint16_t GetNextContextId();
    void RemoveReservedContextId(uint16_t id) { ReservedContextIds.erase(id); }
    bool GetLocalAddress(const rozozi::kstring& address, KGwInterfaceAddress& out) const;
    // 0 IPv4, 1 IPv6, by the first text, else by the second.
    static uint8_t GetAddressFamily(const rozozi::kstring& first, const rozozi::kstring& second);

    // The interface watch; null source: the kernel's netlink socket.
    void StartInterfaceChange(std::unique_ptr<KGwInterfaceWatch::Source> source = nullptr,
                              rozozi::KClock* clock = nullptr);
    void StopInterfaceChange();
    bool InterfaceChangePollingStarted() const { return interfaceWatch.Running(); }
    // After a burst of address changes: the stack is reconfigured, or
    // started when the host had no address before.
    void InterfaceChangeReconfigure();

    static constexpr uint16_t kContextIdCount = 4947;
    static constexpr uint16_t kNoContextId = 65535;
    static constexpr size_t kMaxUaAddresses = 48;

    // Transport conversions.
    static uint8_t GetTransport(uint32_t transportType);
    static uint16_t GetDefaultPort(uint8_t transport);
    static uint16_t GetListenPort(uint8_t transport);
    static uint8_t GetMediaProfile(uint32_t audioTransportType);

    // A packet received on a SIP socket: a STUN message (first byte 0 or 1)
    // is for the STUN clients of SIP; 1 when it was taken. localPort: the
    // port of the receiving socket, 0 when unknown (the UDP ListenPort).
    int StunAnswer(const rozozi::kstring& address, uint16_t port, const uint8_t* data,
                   size_t length, uint16_t localPort = 0);

    // A gateway event of a call, to the SIP device through GwSendEvent:
    // module 1, group 0xFFFFFFFF, id = the call's channel. MEDIA_STOP goes
    // also for a call without channel (id 0xFFFFFFFF); other events need
    // one. The handler's result; 1 when nothing was sent.
    int IndEvent(KGwCall* call, uint16_t code, int32_t value, rozozi::KSerializable& body);
    // An event whose record (or none) the gateway builds from the call.
    int IndEvent(KGwCall& call, uint16_t code);
    // The call of an incoming INVITE on the user agent: the profile of the
    // To's register domain, else the first; state incoming offered, an empty
    // SDP state. Null when the user agent has no room for it.
    KGwCall* IndNewCall(KGwUserAgent& userAgent, uint16_t connId, const KGwAddress& from,
                        const KGwAddress& to, const KGwAddress& requestUri,
                        const KGwAddress& source, const std::list<KGwAddress>& vias,
                        uint8_t transport, const rozozi::kstring& rinstance);
    // A received OPTIONS: its session record (profile by the To domain, else
    // the first), state options received; null when there is no room.
    KGwCall* IndOptions(KGwUserAgent& userAgent, uint16_t connId, const KGwAddress& to,
                        const KGwAddress& source, uint8_t transport,
                        const rozozi::kstring& rinstance);
    // A received REGISTER: its session record (profile by the To domain,
    // else the first), state register received; null when there is no room.
    KGwCall* IndRegister(KGwUserAgent& userAgent, uint16_t connId, const KGwAddress& to,
                         const KGwAddress& source, uint8_t transport);
    // REGISTER (30) from the call's received REGISTER; its credential is
    // reported once.
    int IndRegisterEvent(KGwCall& call);
    // The final answer to the gateway's REGISTER or SUBSCRIBE (expires: the
    // granted expiry, 0 for anything but a 2xx): the call's and the
    // profile's state move on, and REGISTER_INFO or MESSAGE_SUMMARY_INFO
    // reports it, unless a newer command reset the call.
    void IndRegisterResult(KGwCall& call, uint16_t code, uint32_t expires);
    void IndSubscribeResult(KGwCall& call, uint16_t code, uint32_t expires);
    // OPTIONS_RESULT of the gateway's OPTIONS.
    void IndOptionsResult(KGwCall& call, uint16_t code);
    // The session is gone: the call leaves its channel and its user agent,
    // and is destroyed.
    void IndCallClosed(KGwCall& call);
    // The call's received extension headers as HEADER_EXTENSIONS, under the
    // name of the message they came with; nothing unless the application
    // asked for them (API global parameter 7) and there are some.
    void IndHeaderExtensions(KGwCall& call, const char* message);
    // Work for the asynchronous-commands thread (KGwAsynchronousCommands.h):
    // queued and returned at once; a packet is copied, at most 2000 bytes.
    void AddAsynchronousCommand(uint32_t code, uint32_t uniqueCallId, bool result);
    void AddAsynchronousGeneralCommand(uint32_t code, uint32_t uniqueCallId, bool result,
                                       int32_t channel, uint16_t value, bool flagA, bool flagB);
    void AddAsynchronousOnStunCompletedCommand(uint32_t uniqueCallId, bool result, uint16_t stunId);
    void AddAsynchronousOnStunSendMessageCommand(uint32_t uniqueCallId, uint16_t stunId,
                                                 const rozozi::kstring& address, uint16_t port,
                                                 const uint8_t* bytes, size_t length);
    void AddAsynchronousStunMessageReceivedCommand(uint32_t uniqueCallId, uint16_t selector,
                                                   const rozozi::kstring& localAddress,
                                                   uint16_t localPort,
                                                   const rozozi::kstring& remoteAddress,
                                                   uint16_t remotePort, uint32_t type,
                                                   const uint8_t* bytes, size_t length);
    KGwAsynchronousQueue& AsynchronousQueue() { return asynchronous; }

    // A call timer that came due, for a call that still exists.
    void OnCallTimer(KGwCall& call, KCallTimer kind);

    rozozi::KThreadMutex ManagerLock;
    bool Initialized = false;
    rozozi::KSemaphore StartSemaphore{1048576};
    bool Configured = false;
    uint32_t VoipChannelCount = 0;
    uint32_t InterconnectionChannelCount = 0;
    std::list<KGwInterfaceAddress> HostAddresses;
    std::list<KGwInterfaceAddress> SipInterfaces;
    std::list<KGwRtpAddress> RtpAddresses;
    std::set<uint16_t> ReservedContextIds;
    uint16_t NextContextId = 0;
    KGwReloadSnapshot ReloadSnapshot;

private:
    KGwManager();
    ~KGwManager();

    int RunHandler(comm::KEnvelope& envelope);
    // Starts the SIP stack and waits a bounded time for it to take its
    // configuration; false when its listeners did not open (stack stopped).
    bool StartStack();
    static bool IsDispatched(unsigned code);
    void AddUserAgentWithProfile(const KGwInterfaceAddress& address,
                                 const rozozi::kstring& rtpAddress);
    // The user agents on that address text, in id order; null for none.
    const std::map<uint16_t, KGwUserAgent*>* UserAgentsOfAddress(
        const rozozi::kstring& address) const;

    rozozi::KThreadMutex channelLock;
    std::map<uint32_t, std::unique_ptr<KGwChannel>> channels;
    KGwIndex<const KGwCall*, KGwChannel> channelOfCall;
    rozozi::KThreadMutex userAgentLock;
    std::map<uint16_t, std::unique_ptr<KGwUserAgent>> userAgents;
    // Address text to its user agents in id order, for the address lookups.
    std::map<rozozi::kstring, std::map<uint16_t, KGwUserAgent*>> userAgentsByAddress;
    std::array<CommandHandler, KGwCmdId::Last + 1> handlers;
    AddressSource addressSource;
    KGwHostNetwork* hostNetwork = &KGwHostNetwork::System();
    KGwInterfaceWatch interfaceWatch{[this] { InterfaceChangeReconfigure(); }};
    // Last: its thread ends before anything it reaches goes.
    KGwAsynchronousQueue asynchronous{*this};
};

}  // namespace voip
