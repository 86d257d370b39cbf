#include "Tools/ServiceChannel/ServiceProtocolRequester.h"

#include <algorithm>

#include "Tools/ServiceChannel/KServiceSignature.h"

using CryptoPP::SecByteBlock;

const ServiceProtocolRequester::Step ServiceProtocolRequester::kSteps[stCount] = {
    [](ServiceProtocolRequester& r, const SecByteBlock& in) { return r.DoHandshake(in); },
    [](ServiceProtocolRequester& r, const SecByteBlock& in) { return r.DoSendCek(in); },
    [](ServiceProtocolRequester& r, const SecByteBlock& in) { return r.DoSendCommand(in); },
    [](ServiceProtocolRequester& r, const SecByteBlock& in) { return r.DoCleanup(in); },
};

const char* ServiceProtocolRequester::StateName(int s) {
    static const char* const names[stCount] = {"idle", "ephemeral sent", "key sent",
                                               "command sent"};
    return s >= 0 && s < stCount ? names[s] : "invalid";
}

ServiceProtocolRequester::ServiceProtocolRequester(const KServiceKeyFiles& keys,
                                                   KServiceClock clock)
    : ServiceProtocol(std::move(clock)),
      signingKeyHex(KServiceSignature::ReadKey(keys.ownPrivateKey)),
      providerStaticPublic(KServiceKeyFile::ReadPublicKey(keys.peerPublicKey)) {}

ServiceProtocolRequester::~ServiceProtocolRequester() {
    std::fill(signingKeyHex.begin(), signingKeyHex.end(), '\0');
    providerStaticPublic.CleanNew(0);
}

int ServiceProtocolRequester::GetState() {
    ExpireIfIdle();
    return state;
}

void ServiceProtocolRequester::ResetImpl() {
    state = stIdle;
}

SecByteBlock ServiceProtocolRequester::ProcessData(const SecByteBlock& input,
                                                   const KServicePeer& from) {
    return RunStep(state, stCount, stEphemeralSent, "Invalid state(req): %d", from,
                   [&](int current) { return kSteps[current](*this, input); });
}

SecByteBlock ServiceProtocolRequester::DoHandshake(const SecByteBlock&) {
    GenerateEphemeralKeyPair();
    state = stEphemeralSent;
    Ping();
    return ephemeralPublic;
}

SecByteBlock ServiceProtocolRequester::DoSendCek(const SecByteBlock& input) {
    CheckLength(input, kPublicValueLength, "Handshake error");
    AgreeAndDerive(ephemeralPrivate, providerStaticPublic, input, true);
    SetRandomCek();
    const SecByteBlock wrapped = WrapCek();
    const std::string signature = KServiceSignature::Sign(
        SignedExchange(providerStaticPublic, ephemeralPublic, input, wrapped.data()),
        signingKeyHex);
    SecByteBlock message = KeyTransport(wrapped, signature);
    state = stKeySent;
    Ping();
    return message;
}

SecByteBlock ServiceProtocolRequester::DoSendCommand(const SecByteBlock& input) {
    const uint32_t confirmed = DecryptMsg(input, msgConfirm);
    if (confirmed != kKeysConfirmed)
        throw ServiceProtocolError("Encryption key error: %d", int(confirmed));
    const uint32_t number = command;
    command = 0;
    SecByteBlock message = EncryptMsg(number, msgCommand);
    state = stCommandSent;
    Ping();
    return message;
}

SecByteBlock ServiceProtocolRequester::DoCleanup(const SecByteBlock& input) {
    const uint32_t answer = DecryptMsg(input, msgAnswer);
    if (answer != kDone)
        throw ServiceProtocolError("Command error: %d", int(answer));
    Reset();
    return SecByteBlock();
}
