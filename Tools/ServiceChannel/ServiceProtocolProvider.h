#pragma once
// The provider's side of the service channel: serves one exchange at a time
// and runs the registered handler of the command it receives.
//
// An exchange is bound to its requester only once message 3 carries both a
// valid tag and the administrator's signature. Until then every handshake
// waits in a small table, so that first messages that anyone can send (from
// a spoofed source too, the requester's own included) never keep the
// genuine requester out: message 3 is tried against each handshake of its
// sender, and a full table gives up the oldest handshake of the address
// that holds the most.
//
// A first message costs the module two exponentiations, and anyone can send
// them: each source address has a budget of first messages (kSourceBurst at
// once, one more each kSourceRefillMs), and one beyond it is refused before
// any arithmetic. A flood from one address then costs little and keeps no
// other address out.

#include <map>
#include <string>
#include <vector>

#include "Tools/ServiceChannel/KServiceKeyFile.h"
#include "Tools/ServiceChannel/ServiceProtocol.h"

class ServiceProtocolProvider final : public ServiceProtocol {
public:
    // stKeysAgreed: no exchange bound, at least one handshake waiting for
    // its message 3.
    enum State { stIdle = 0, stKeysAgreed = 1, stCekHeld = 2, stCount = 3 };
    static const char* StateName(int state);
    static constexpr size_t kMaxHandshakes = 8;
    static constexpr uint32_t kSourceBurst = 8;
    static constexpr uint64_t kSourceRefillMs = 500;
    // Addresses whose budget is followed; the least recently heard goes.
    static constexpr size_t kMaxSources = 64;

    using Callback = void (*)(unsigned);

    explicit ServiceProtocolProvider(const KServiceKeyFiles& keys, KServiceClock clock = {});
    ~ServiceProtocolProvider();

    // Builds and validates the group before the first datagram arrives.
    void Initialize();
    // A fresh ephemeral key pair; every handshake takes a new one.
    void GenerateEphemeralKey();
    // Returns the callback registered for the number before, or null.
    Callback RegisterCallback(unsigned number, Callback callback);

    CryptoPP::SecByteBlock ProcessData(const CryptoPP::SecByteBlock& input,
                                       const KServicePeer& from) override;
    int GetState();
    // Handshakes waiting for their message 3.
    size_t WaitingHandshakes();

private:
    // One handshake of a peer whose message 3 has not verified yet.
    struct Handshake {
        KServicePeer peer;
        uint64_t deadline = 0;
        CryptoPP::SecByteBlock message1, message2, keyEncryptionKey, macKey, exchangeNonce;
    };

    // First messages an address may still send now.
    struct Budget {
        uint32_t left = kSourceBurst;
        uint64_t refilled = 0;  // when the last one was given back
        uint64_t heard = 0;
    };

    void ResetImpl() override;
    void ExpireHandshakes();
    // Takes one first message from the address's budget; raises when none
    // is left.
    void ChargeFirstMessage(const KServicePeer& from);
    void DropOldestHandshake();
    bool Waiting(const KServicePeer& from) const;
    CryptoPP::SecByteBlock DoHandshake(const CryptoPP::SecByteBlock& input,
                                       const KServicePeer& from);
    CryptoPP::SecByteBlock DoSendOK(const CryptoPP::SecByteBlock& input, const KServicePeer& from);
    // Takes the CEK of message 3 when it verifies against the handshake.
    bool TryKeyTransport(const CryptoPP::SecByteBlock& input, const Handshake& handshake);
    CryptoPP::SecByteBlock DoExecute(const CryptoPP::SecByteBlock& input);
    void VerifyRequester(const CryptoPP::SecByteBlock& input, const Handshake& handshake) const;
    uint32_t Dispatch(uint32_t number) const;

    CryptoPP::SecByteBlock staticPrivate;
    CryptoPP::SecByteBlock staticPublic;
    std::string requesterVerifyingKeyHex;
    std::map<uint32_t, Callback> callbacks;
    std::vector<Handshake> handshakes;
    std::map<std::string, Budget> budgets;
    int state = stIdle;
};
