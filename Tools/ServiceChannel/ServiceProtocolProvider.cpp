#include "Tools/ServiceChannel/ServiceProtocolProvider.h"

#include <cstdio>

#include "Tools/ServiceChannel/ServiceDiffieHellman.h"

using CryptoPP::SecByteBlock;

namespace {
// The commands that the channel serves; any other number is answered failed.
constexpr uint32_t kServedCommands[] = {ServiceProtocol::kRebootCommand};

bool IsServed(uint32_t number) {
    for (uint32_t served : kServedCommands)
        if (served == number)
            return true;
    return false;
}
}  // namespace

const ServiceProtocolProvider::Step ServiceProtocolProvider::kSteps[stCount] = {
    [](ServiceProtocolProvider& r, const SecByteBlock& in) { return r.DoHandshake(in); },
    [](ServiceProtocolProvider& r, const SecByteBlock& in) { return r.DoSendOK(in); },
    [](ServiceProtocolProvider& r, const SecByteBlock& in) { return r.DoExecute(in); },
};

const char* ServiceProtocolProvider::StateName(int s) {
    static const char* const names[stCount] = {"idle", "keys agreed", "content key held"};
    return s >= 0 && s < stCount ? names[s] : "invalid";
}

ServiceProtocolProvider::ServiceProtocolProvider(const KServiceKeyFiles& keys, KServiceClock clock)
    : ServiceProtocol(std::move(clock)),
      staticPrivate(KServiceKeyFile::ReadPrivateKey(keys.ownPrivateKey)),
      requesterStaticPublic(KServiceKeyFile::ReadPublicKey(keys.peerPublicKey)) {}

ServiceProtocolProvider::~ServiceProtocolProvider() {
    staticPrivate.CleanNew(0);
    requesterStaticPublic.CleanNew(0);
}

void ServiceProtocolProvider::Initialize() {
    GetDiffieHellman();
}

void ServiceProtocolProvider::GenerateEphemeralKey() {
    GenerateEphemeralKeyPair();
}

ServiceProtocolProvider::Callback ServiceProtocolProvider::RegisterCallback(unsigned number,
                                                                            Callback callback) {
    Callback& slot = callbacks[number];
    Callback before = slot;
    slot = callback;
    return before;
}

int ServiceProtocolProvider::GetState() {
    ExpireIfIdle();
    return state;
}

void ServiceProtocolProvider::ResetImpl() {
    state = stIdle;
}

SecByteBlock ServiceProtocolProvider::ProcessData(const SecByteBlock& input,
                                                  const KServicePeer& from) {
    return RunStep(state, stCount, stIdle, "Invalid state(prov): %d", from,
                   [&](int current) { return kSteps[current](*this, input); });
}

SecByteBlock ServiceProtocolProvider::DoHandshake(const SecByteBlock& input) {
    CheckLength(input, kPublicValueLength, "Handshake error");
    GenerateEphemeralKey();
    AgreeAndDerive(staticPrivate, requesterStaticPublic, input, false);
    state = stKeysAgreed;
    Ping();
    return ephemeralPublic;
}

SecByteBlock ServiceProtocolProvider::DoSendOK(const SecByteBlock& input) {
    UnwrapCek(input);
    SecByteBlock message = EncryptMsg(kKeysConfirmed, msgConfirm);
    state = stCekHeld;
    Ping();
    return message;
}

uint32_t ServiceProtocolProvider::Dispatch(uint32_t number) const {
    if (!IsServed(number))
        return kFailed;
    const auto found = callbacks.find(number);
    if (found == callbacks.end() || !found->second)
        return kFailed;
    try {
        found->second(number);
    } catch (...) {
        return kFailed;
    }
    return kDone;
}

SecByteBlock ServiceProtocolProvider::DoExecute(const SecByteBlock& input) {
    const uint32_t number = DecryptMsg(input, msgCommand);
    const uint32_t answer = Dispatch(number);
    fprintf(stderr, "DoExecute: msg=%d resp=%d\n", int(number), int(answer));
    SecByteBlock message = EncryptMsg(answer, msgAnswer);
    Reset();
    return message;
}
