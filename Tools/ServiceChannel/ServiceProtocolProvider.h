#pragma once
// The provider's side of the service channel: serves one exchange at a time
// and runs the registered handler of the command it receives.

#include <map>

#include "Tools/ServiceChannel/KServiceKeyFile.h"
#include "Tools/ServiceChannel/ServiceProtocol.h"

class ServiceProtocolProvider : public ServiceProtocol {
public:
    enum State { stIdle = 0, stKeysAgreed = 1, stCekHeld = 2, stCount = 3 };
    static const char* StateName(int state);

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

private:
    void ResetImpl() override;
    CryptoPP::SecByteBlock DoHandshake(const CryptoPP::SecByteBlock& input);
    CryptoPP::SecByteBlock DoSendOK(const CryptoPP::SecByteBlock& input);
    CryptoPP::SecByteBlock DoExecute(const CryptoPP::SecByteBlock& input);
    uint32_t Dispatch(uint32_t number) const;

    using Step = CryptoPP::SecByteBlock (*)(ServiceProtocolProvider&,
                                            const CryptoPP::SecByteBlock&);
    static const Step kSteps[stCount];

    CryptoPP::SecByteBlock staticPrivate;
    CryptoPP::SecByteBlock requesterStaticPublic;
    std::map<uint32_t, Callback> callbacks;
    int state = stIdle;
};
