#pragma once
// The requester's side of one service exchange: opens the agreement, sends
// the content-encryption key and the command, and checks the answer.

#include <string>
#include <vector>

#include "Tools/ServiceChannel/KServiceKeyFile.h"
#include "Tools/ServiceChannel/ServiceProtocol.h"

// A datagram that is not the next message of the requester's exchange: its
// length, its tag or its public value does not fit. Anyone who can send from
// the module's address can send such datagrams, so the requester drops them
// and waits on; every other failure ends the exchange.
struct ServiceDatagramMismatch;
using ServiceDatagramRefused = KTemplateException<ServiceDatagramMismatch>;

// Message 2 carries no tag: any public value from the module's address may
// be it. Each one gets its own message 3 and waits as a candidate, until the
// tag of message 4 shows which one the module answered.
class ServiceProtocolRequester final : public ServiceProtocol {
public:
    static constexpr size_t kMaxCandidates = 16;

    enum State { stIdle = 0, stEphemeralSent = 1, stKeySent = 2, stCommandSent = 3, stCount = 4 };
    static const char* StateName(int state);

    explicit ServiceProtocolRequester(const KServiceKeyFiles& keys, KServiceClock clock = {});
    ~ServiceProtocolRequester();

    // Start with an empty input: the result is message 1. Every answer of
    // the provider then yields the next message; the empty result after
    // message 6 is sent as the closing message. A datagram that does not fit
    // the exchange raises ServiceDatagramRefused and changes nothing.
    CryptoPP::SecByteBlock ProcessData(const CryptoPP::SecByteBlock& input,
                                       const KServicePeer& from) override;

    void SetCommand(uint32_t number) { command = number; }
    uint32_t GetCommand() const { return command; }
    int GetState();

private:
    void ResetImpl() override;
    CryptoPP::SecByteBlock DoHandshake(const CryptoPP::SecByteBlock& input);
    CryptoPP::SecByteBlock DoSendCek(const CryptoPP::SecByteBlock& input);
    CryptoPP::SecByteBlock DoSendCommand(const CryptoPP::SecByteBlock& input);
    CryptoPP::SecByteBlock DoCleanup(const CryptoPP::SecByteBlock& input);
    // The value of a sealed message under the keys in force; refused when
    // its length or tag does not fit.
    uint32_t Open(const CryptoPP::SecByteBlock& input, Message message);

    // The keys that one candidate message 2 gave.
    struct Candidate {
        CryptoPP::SecByteBlock message2, macKey, exchangeNonce, cek;
    };

    using Step = CryptoPP::SecByteBlock (*)(ServiceProtocolRequester&,
                                            const CryptoPP::SecByteBlock&);
    static const Step kSteps[stCount];

    std::string signingKeyHex;  // the administrator's Ed25519 key
    CryptoPP::SecByteBlock providerStaticPublic;
    std::vector<Candidate> candidates;
    uint32_t command = 0;
    int state = stIdle;
};
