#pragma once
// The gateway's port onto the SIP stack kit: what the gateway asks of the
// stack, sent as session-control messages through the kit's handles.
// The stack's start and stop, the configuration push (set phase: IP, TLS,
// WebSocket, SIP and session-control blocks, then the user agents and their
// profiles; a renewal resets every entity first), profile registration and
// removal, every request and answer of calls and sessions are built; call
// transfer is still refused by name (KGwRefusingSipStack) until it is.

#include <array>
#include <atomic>
#include <list>
#include <vector>

#include "ROzozi/KSemaphore.h"
#include "gw/KGwUserApplication.h"
#include "sipkit/KSipConfig.h"

namespace config {
struct KVoIPValues;
}

namespace voip {

class KGwInterfaceAddress;

class KGwSscStack : public KGwRefusingSipStack {
public:
    // Starts the timer service and the stack kit with the gateway's entry
    // points; the kit then asks for its configuration. 0.
    int Init() override;
    void Finalize() override;
    int RenewConfigStart(int id) override;
    bool ConfigRequest(message& request) override;
    void RenewConfigContinue(uint8_t code, uint8_t result) override;
    bool ListenersOpened(unsigned ms) override;
    void ReorderCodecs(KGwCall&, KGwSdpMedia& media) override {
        KGwUserApplication::ReorderCustomCodecs(media);
    }

    // Requests of calls and sessions (gw/KGwSipRequests.cpp): 0 when handed
    // to the stack (a failed send is only logged), 1 when not built.
    int SendInviteRequest(KGwCall& call, KGwCmdId::Code code, const char* uriHeaders) override;
    int SendAckRequest(KGwCall& call) override;
    int SendPrackRequest(KGwCall& call) override;
    int SendUpdateRequest(KGwCall& call) override;
    int SendInfoRequest(KGwCall& call) override;
    int SendMessageRequest(KGwCall& call) override;
    int SendOptionsRequest(KGwCall& call) override;
    int SendRegisterRequest(KGwCall& call) override;
    int SendSubscribeRequest(KGwCall& call) override;
    int SendNotifyRequest(KGwCall& call, char& state, const ssc_handle* received,
                          uint16_t status) override;
    int SendReferRequest(KGwCall& call) override;
    int SendCloseSessionRequest(KGwCall& call, uint16_t status) override;
    int SendCallFlushRequest(KGwCall& call) override;

    // Answers to received requests (gw/KGwSipResponses.cpp).
    int SendInviteResult(KGwCall& call, uint16_t status, bool contact, bool withSdp) override;
    int SendUpdateResult(KGwCall& call, uint16_t status, bool withSdp) override;
    int SendPrackResult(KGwCall& call, uint16_t status, bool withSdp) override;
    int SendRegisterResult(KGwCall& call, uint16_t status) override;
    int SendOptionsResult(KGwCall& call, uint16_t status) override;
    int SendReferResult(KGwCall& call, uint16_t status, const ssc_header* cseq) override;
    int SendNotifyResult(KGwCall& call, const ssc_handle* received) override;
    int SendInfoResult(KGwCall& call) override;
    int SendMessageResult(KGwCall& call) override;
    int SendCloseSessionResult(KGwCall& call) override;
    // The transferee's and the transfer target's steps (gw/KGwTransfer.cpp),
    // then the transferor's (gw/KGwTransferOut.cpp); the others are still
    // refused by name.
    int CallTransferProcess(KGwCall* call, uint8_t code, const ssc_handle* message,
                            comm::KEnvelope* envelope) override;

    // The report routing request for an entity's reports (12 bytes).
    static std::array<uint8_t, 12> ReportRouting(uint8_t entity);

    // One audio format of the media profiles.
    struct KAudioFormat {
        uint8_t payloadType;
        uint8_t algorithm;
        const char* name;
        uint32_t clockRate;  // 0: none given
        const char* fmtp;    // "" : none
        const char* failure;
    };
    // The formats of every audio profile: the Codecs entries in order (the
    // G.729 family once), then the interconnection format and
    // telephone-event.
    static std::vector<KAudioFormat> AudioFormats(const config::KVoIPValues& values);
    // The SIP entity's entries: address k names the accesses 130k+1 (UDP),
    // 130k+2 (TCP listener) and 130k+3 on (outgoing TCP).
    static std::vector<sipkit::KSipConfigEntry> SipEntries(
        const std::list<KGwInterfaceAddress>& addresses, const config::KVoIPValues& values);
    // The RTP port pairs of a profile: (MaxRtp - MinRtp) / 2, 5000 below 1.
    static uint16_t PortPairs(const config::KVoIPValues& values);

    // Message 31 for the profile's user agent: the profile parameters (mode
    // 1), Supported replaces, 100rel and timer, and the Allow header. The
    // kit keeps them as the defaults of the profile's messages.
    void AddProfile(KGwProfile& profile) override;
    // Message 32: the kit forgets the profile.
    void RemoveProfile(KGwProfile& profile) override;

    // The methods of the profile's Allow header (not PRACK, MESSAGE or
    // PUBLISH), as the kit's Allow header number.
    static uint32_t AllowedMethods();

private:
    struct KStep {
        const char* success;
        const char* failure;
        bool (KGwSscStack::*next)();  // none: the phase ends
    };

    // The steps: true when every request was handed to the stack.
    bool SetIPConfig();
    bool SetSslConfig();
    bool SetWsConfig();
    bool SetSipConfig();
    bool SetSscConfig();
    // The seven media profiles of every address, then the user agents and
    // their profiles; false at the first failure (nothing configured).
    bool SetAppConfig();
    bool SendMediaProfile(uint16_t ua, uint32_t number, const config::KVoIPValues& values);
    bool ResetIPConfig();
    bool ResetSslConfig();
    bool ResetWsConfig();
    bool ResetSipConfig();
    bool ResetSscConfig();
    void ContinueSet(uint8_t result);
    // The outcome of the first push's IP step, for the start that waits.
    void ListenersKnown(bool opened);
    void ContinueReset(uint8_t result);
    void ServeQueue();
    bool SendBlock(uint8_t entity, const std::vector<uint8_t>& block, const char* name,
                   const char* allocation);
    bool SendReset(uint8_t entity, uint16_t nai, const std::vector<uint8_t>& block,
                   const char* allocation);
    bool ResetByIndex(uint8_t entity, size_t count, const char* allocation);

    // The last pushed entries, which a reset removes.
    std::vector<sipkit::KIpConfigEntry> ipEntries;
    size_t sslEntries = 0;
    size_t wsEntries = 0;
    size_t sipEntries = 0;
    size_t sscEntries = 0;
    rozozi::KSemaphore listenerOutcome{1048576};
    std::atomic<bool> listenersFailed{false};
};

}  // namespace voip
