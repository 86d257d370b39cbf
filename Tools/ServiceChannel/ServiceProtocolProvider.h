#pragma once
// The provider's side of the service channel: serves one exchange at a time
// and runs the registered handler of the command it receives.
//
// An exchange is bound to its requester only once message 3 carries both a
// valid tag and the administrator's signature. Until then every handshake
// waits in a small table, so that first messages that anyone can send (from
// a spoofed source too, the requester's own included) never keep the
// genuine requester out: message 3 is tried against each handshake of its
// sender, and a full table gives up its oldest handshake.

#include <map>
#include <string>
#include <vector>

#include "Tools/ServiceChannel/KServiceKeyFile.h"
#include "Tools/ServiceChannel/ServiceProtocol.h"

class ServiceProtocolProvider : public ServiceProtocol {
public:
    // stKeysAgreed: no exchange bound, at least one handshake waiting for
    // its message 3.
    enum State { stIdle = 0, stKeysAgreed = 1, stCekHeld = 2, stCount = 3 };
    static const char* StateName(int state);
    static constexpr size_t kMaxHandshakes = 8;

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

    void ResetImpl() override;
    void ExpireHandshakes();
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
    int state = stIdle;
};
