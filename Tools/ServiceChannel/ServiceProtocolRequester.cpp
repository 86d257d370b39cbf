/*
 * Runs the requester's end of the exchange as a table of steps indexed by the current state.
 * ProcessData picks a step; the step checks the datagram, moves the state on and returns the next
 * datagram to send. The base class's macKey, exchangeNonce and cek hold just one key set at a
 * time, so DoSendCek files a copy for each message 2 and DoSendCommand loads the copies back in
 * turn. The set that fits message 4 then stays in force for the command and its answer.
 */
#include "Tools/ServiceChannel/ServiceProtocolRequester.h"

#include <algorithm>
#include <optional>

#include "Tools/ServiceChannel/KServiceSignature.h"

using CryptoPP::SecByteBlock;

// Indexed by State, so the order must follow the enum: entry 1 handles the datagram that arrives
// in stEphemeralSent.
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

// Leaves the command and the long-term keys in place; only what belongs to one exchange goes.
void ServiceProtocolRequester::ResetImpl() {
    state = stIdle;
    candidates.clear();  // their key blocks wipe themselves
}

SecByteBlock ServiceProtocolRequester::DoHandshake(const SecByteBlock&) {
    GenerateEphemeralKeyPair();
    state = stEphemeralSent;
    Ping();
    return ephemeralPublic;
}

SecByteBlock ServiceProtocolRequester::ProcessData(const SecByteBlock& input,
                                                   const KServicePeer& from) {
    // Expiry is checked before the state is read, so the step is not chosen from a state that has
    // already lapsed.
    ExpireIfIdle();
    // A further public value while message 4 is awaited is one more candidate.
    const int step = state == stKeySent && input.size() == kPublicValueLength ? stEphemeralSent
                                                                              : state;
    // Length alone tells the two apart: a public value has 128 bytes, a sealed value message 32.
    // In stKeySent the first runs DoSendCek again, and anything else goes to DoSendCommand.
    return RunStep(step, stCount, stEphemeralSent, "Invalid state(req): %d", from,
                   [&](int current) { return kSteps[current](*this, input); });
}

uint32_t ServiceProtocolRequester::Open(const SecByteBlock& input, Message message) {
    try {
        return DecryptMsg(input, message);
    } catch (const ServiceProtocolError& e) {
        // The text goes in as an argument, not as the format, so a percent sign in it is not
        // interpreted.
        throw ServiceDatagramRefused("%s", e.what());
    }
}

SecByteBlock ServiceProtocolRequester::DoSendCek(const SecByteBlock& input) {
    try {
        CheckLength(input, kPublicValueLength, "Handshake error");
        // Checked before the agreement: with 16 candidates held, a 17th public value costs neither
        // an exponentiation nor a signature.
        if (candidates.size() >= kMaxCandidates)
            throw ServiceProtocolError("Handshake error, too many candidates (%d)\n",
                                       int(candidates.size()));
        // The same value again would make a second content key under the
        // same tag key: message 4 could then not tell them apart.
        for (const Candidate& held : candidates)
            if (held.message2 == input)
                throw ServiceProtocolError("Handshake error, message 2 again\n");
        AgreeAndDerive(ephemeralPrivate, providerStaticPublic, input, true);
    } catch (const ServiceProtocolError& e) {
        throw ServiceDatagramRefused("%s", e.what());
    }
    SetRandomCek();
    const SecByteBlock wrapped = WrapCek();
    // The signature covers both public values of the provider's side, our ephemeral one and the
    // wrapped key, so a message 3 made for one message 2 does not verify for another.
    const std::string signature = KServiceSignature::Sign(
        SignedExchange(providerStaticPublic, ephemeralPublic, input, wrapped.data()),
        signingKeyHex);
    SecByteBlock message = KeyTransport(wrapped, signature);
    // The next message 2 overwrites these members, so the copy has to be taken here.
    candidates.push_back({input, macKey, exchangeNonce, cek});
    state = stKeySent;
    Ping();
    return message;
}

// The candidate whose keys the tag of message 4 fits is the module's answer;
// the others are dropped.
SecByteBlock ServiceProtocolRequester::DoSendCommand(const SecByteBlock& input) {
    std::optional<uint32_t> confirmed;
    std::optional<ServiceDatagramRefused> refused;
    // Newest first, stopping at the first fit. With three candidates of which the middle one was
    // answered, index 2 is refused, index 1 confirms and index 0 is not tried; the members then
    // hold the keys of index 1.
    for (auto at = candidates.rbegin(); at != candidates.rend() && !confirmed; ++at) {
        macKey = at->macKey;
        exchangeNonce = at->exchangeNonce;
        cek = at->cek;
        try {
            confirmed = Open(input, msgConfirm);
        } catch (const ServiceDatagramRefused& e) {
            refused = e;
        }
    }
    // The candidates and the state are still untouched here, so a later genuine message 4 can be
    // tried against all of them.
    if (!confirmed)
        throw refused ? *refused : ServiceDatagramRefused("Message authentication failed.\n");
    candidates.clear();
    // The tag has already verified, so a different value is a real answer and ends the exchange
    // instead of being dropped as a misfit.
    if (*confirmed != kKeysConfirmed)
        throw ServiceProtocolError("Encryption key error: %d", int(*confirmed));
    // The command is used up by one exchange: GetCommand gives 0 from here on until SetCommand is
    // called again.
    const uint32_t number = command;
    command = 0;
    SecByteBlock message = EncryptMsg(number, msgCommand);
    state = stCommandSent;
    Ping();
    return message;
}

SecByteBlock ServiceProtocolRequester::DoCleanup(const SecByteBlock& input) {
    const uint32_t answer = Open(input, msgAnswer);
    if (answer != kDone)
        throw ServiceProtocolError("Command error: %d", int(answer));
    Reset();
    return SecByteBlock();
}
