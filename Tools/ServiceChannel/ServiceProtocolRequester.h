#pragma once
// The requester's side of one service exchange: opens the agreement, sends
// the content-encryption key and the command, and checks the answer.

#include <string>

#include "Tools/ServiceChannel/KServiceKeyFile.h"
#include "Tools/ServiceChannel/ServiceProtocol.h"

class ServiceProtocolRequester : public ServiceProtocol {
public:
    enum State { stIdle = 0, stEphemeralSent = 1, stKeySent = 2, stCommandSent = 3, stCount = 4 };
    static const char* StateName(int state);

    explicit ServiceProtocolRequester(const KServiceKeyFiles& keys, KServiceClock clock = {});
    ~ServiceProtocolRequester();

    // Start with an empty input: the result is message 1. Every answer of
    // the provider then yields the next message; the empty result after
    // message 6 is sent as the closing message.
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

    using Step = CryptoPP::SecByteBlock (*)(ServiceProtocolRequester&,
                                            const CryptoPP::SecByteBlock&);
    static const Step kSteps[stCount];

    std::string signingKeyHex;  // the administrator's Ed25519 key
    CryptoPP::SecByteBlock providerStaticPublic;
    uint32_t command = 0;
    int state = stIdle;
};
