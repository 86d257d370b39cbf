/*
 * Answers the module's side of the exchange. Several handshakes can wait at once, each with its
 * own copy of the derived keys and its own deadline, while the key members of the base class are
 * only borrowed until message 3 proves its sender. DoHandshake stores a handshake, DoSendOK finds
 * the one that fits, binds the peer and starts the base timer, and DoExecute runs the command and
 * resets everything. ProcessData chooses between them and must apply expiry first.
 */
#include "Tools/ServiceChannel/ServiceProtocolProvider.h"

#include <cryptopp/osrng.h>

#include <algorithm>

#include "Tools/ServiceChannel/KServiceSignature.h"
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

SecByteBlock PublicValueOf(const SecByteBlock& privateKey) {
    CryptoPP::DH& dh = GetDiffieHellman();
    // The interface asks for a generator, but the public value follows from the private key alone.
    CryptoPP::AutoSeededRandomPool unused(false, 32);
    SecByteBlock publicValue(dh.PublicKeyLength());
    dh.GeneratePublicKey(unused, privateKey, publicValue);
    return publicValue;
}
}  // namespace

const char* ServiceProtocolProvider::StateName(int s) {
    static const char* const names[stCount] = {"idle", "keys agreed", "content key held"};
    return s >= 0 && s < stCount ? names[s] : "invalid";
}

// Members are initialised in the order of their declaration, so staticPrivate has to be declared
// before staticPublic, which is computed from it.
ServiceProtocolProvider::ServiceProtocolProvider(const KServiceKeyFiles& keys, KServiceClock clock)
    : ServiceProtocol(std::move(clock)),
      staticPrivate(KServiceKeyFile::ReadPrivateKey(keys.ownPrivateKey)),
      staticPublic(PublicValueOf(staticPrivate)),
      requesterVerifyingKeyHex(KServiceSignature::ReadKey(keys.peerPublicKey)) {}

ServiceProtocolProvider::~ServiceProtocolProvider() {
    staticPrivate.CleanNew(0);
    ResetImpl();
}

void ServiceProtocolProvider::Initialize() {
    // Builds and validates the shared group if nothing has used it yet; later calls find it ready.
    GetDiffieHellman();
}

void ServiceProtocolProvider::GenerateEphemeralKey() {
    GenerateEphemeralKeyPair();
}

ServiceProtocolProvider::Callback ServiceProtocolProvider::RegisterCallback(unsigned number,
                                                                            Callback callback) {
    // A number registered for the first time gets an empty slot, so the caller receives an empty
    // callback. Dispatch answers failed for an empty one, so passing one withdraws a command.
    Callback& slot = callbacks[number];
    Callback before = slot;
    slot = callback;
    return before;
}

int ServiceProtocolProvider::GetState() {
    ExpireIfIdle();
    ExpireHandshakes();
    if (state == stCekHeld)
        return stCekHeld;
    // This value is worked out and not stored: state itself is only ever set to stIdle or
    // stCekHeld.
    return handshakes.empty() ? stIdle : stKeysAgreed;
}

size_t ServiceProtocolProvider::WaitingHandshakes() {
    ExpireHandshakes();
    return handshakes.size();
}

// The base Reset ends here, so a finished command or an expired exchange also drops the handshakes
// of other peers, which must start again with message 1.
void ServiceProtocolProvider::ResetImpl() {
    state = stIdle;
    handshakes.clear();  // their key blocks wipe themselves
}

void ServiceProtocolProvider::ExpireHandshakes() {
    const uint64_t now = Now();
    std::erase_if(handshakes, [now](const Handshake& h) { return now >= h.deadline; });
}

bool ServiceProtocolProvider::Waiting(const KServicePeer& from) const {
    return std::any_of(handshakes.begin(), handshakes.end(),
                       [&from](const Handshake& h) { return h.peer == from; });
}

// The state tells what the bytes are: the command of the bound exchange, or
// else message 3 of a waiting handshake of the sender; a public value's
// length opens a new handshake.
SecByteBlock ServiceProtocolProvider::ProcessData(const SecByteBlock& input,
                                                  const KServicePeer& from) {
    // Expiry runs before the state is read, so the first datagram after a timeout is judged as one
    // for an idle module.
    ExpireIfIdle();
    ExpireHandshakes();
    if (state == stCekHeld) {
        CheckPeer(from, true);
        return DoExecute(input);
    }
    // A sender without a waiting handshake goes to DoHandshake whatever it sent. The empty message
    // 7 ends up there after the reset and is refused by the length check.
    if (!Waiting(from) || input.size() == kPublicValueLength)
        return DoHandshake(input, from);
    return DoSendOK(input, from);
}

SecByteBlock ServiceProtocolProvider::DoHandshake(const SecByteBlock& input,
                                                  const KServicePeer& from) {
    CheckLength(input, kPublicValueLength, "Handshake error");
    // The charge follows the length check, so message 7 costs its sender nothing, and precedes key
    // generation, so a refused address causes no costly arithmetic.
    ChargeFirstMessage(from);
    GenerateEphemeralKey();
    try {
        // The requester has no static key, so its one ephemeral value serves in both agreements.
        AgreeAndDerive(staticPrivate, input, input, false);
    } catch (...) {
        WipeExchangeKeys();
        throw;
    }
    // Room is made only after the agreement has succeeded, so an invalid public value displaces
    // nobody.
    if (handshakes.size() >= kMaxHandshakes)
        DropOldestHandshake();
    handshakes.push_back({from, Now() + kInactivityMs, input, ephemeralPublic, keyEncryptionKey,
                          macKey, exchangeNonce});
    // The answer is copied first because ephemeralPublic is among the blocks wiped next.
    SecByteBlock answer = ephemeralPublic;
    WipeExchangeKeys();
    return answer;
}

// Keeps an allowance of first messages for each address, whatever the port. It starts at
// kSourceBurst and regains one every kSourceRefillMs up to that limit; when the table is full, the
// address heard longest ago makes room.
void ServiceProtocolProvider::ChargeFirstMessage(const KServicePeer& from) {
    const uint64_t now = Now();
    auto found = budgets.find(from.address);
    if (found == budgets.end()) {
        if (budgets.size() >= kMaxSources)
            budgets.erase(std::min_element(budgets.begin(), budgets.end(),
                                           [](const auto& a, const auto& b) {
                                               return a.second.heard < b.second.heard;
                                           }));
        found = budgets.emplace(from.address, Budget{kSourceBurst, now, now}).first;
    }
    Budget& budget = found->second;
    budget.heard = now;
    // The comparison with refilled keeps the unsigned subtraction below from wrapping if the clock
    // goes back.
    if (budget.left < kSourceBurst && now >= budget.refilled) {
        const uint64_t back = (now - budget.refilled) / kSourceRefillMs;
        if (budget.left + back >= kSourceBurst) {
            budget.left = kSourceBurst;
            budget.refilled = now;
        } else {
            budget.left += uint32_t(back);
            // Only whole intervals are credited: after two and a half, two messages return and
            // refilled moves by two, so the remaining half still counts next time.
            budget.refilled += back * kSourceRefillMs;
        }
    }
    if (budget.left == 0)
        throw ServiceProtocolError("Handshake refused: too many first messages from %s\n",
                                   from.address.c_str());
    // The comparison sees the value before the decrement. Taking the first message from a full
    // allowance starts the refill time now, since time spent full earns nothing.
    if (budget.left-- == kSourceBurst)
        budget.refilled = now;
}

// The address holding the most handshakes gives up its oldest (the oldest
// of all among equals): a flood from one address displaces its own.
void ServiceProtocolProvider::DropOldestHandshake() {
    std::map<std::string, size_t> held;
    for (const Handshake& h : handshakes)
        ++held[h.peer.address];
    handshakes.erase(std::min_element(
        handshakes.begin(), handshakes.end(), [&held](const Handshake& a, const Handshake& b) {
            const size_t heldA = held[a.peer.address], heldB = held[b.peer.address];
            // The larger holder sorts first, so min_element finds it: if one address holds three
            // handshakes and another one, the oldest of the three goes. The list must not be
            // empty.
            return heldA != heldB ? heldA > heldB : a.deadline < b.deadline;
        }));
}

void ServiceProtocolProvider::VerifyRequester(const SecByteBlock& input,
                                              const Handshake& handshake) const {
    // The text is rebuilt from this module's own public value and the stored messages; only the
    // wrapped key and the signature come from the input, whose length DoSendOK has checked.
    const std::string exchange = SignedExchange(staticPublic, handshake.message1,
                                                handshake.message2, WrappedCekOf(input));
    if (!KServiceSignature::Verify(exchange, SignatureOf(input), requesterVerifyingKeyHex))
        throw ServiceProtocolError("Requester signature mismatch.\n");
}

bool ServiceProtocolProvider::TryKeyTransport(const SecByteBlock& input,
                                              const Handshake& handshake) {
    // UnwrapCek works on the base members, so the candidate's keys are loaded there. On success
    // they stay, with the content key, for the messages that follow; on a mismatch they are wiped
    // before the next candidate.
    keyEncryptionKey = handshake.keyEncryptionKey;
    macKey = handshake.macKey;
    exchangeNonce = handshake.exchangeNonce;
    try {
        UnwrapCek(input);
        return true;
    } catch (const ServiceProtocolError&) {
        WipeExchangeKeys();
        return false;
    }
}

// The exchange is bound to the peer only here, once the tag shows that the
// peer agreed with this module's key and the signature shows the
// administrator. The newest handshake of the sender is tried first.
SecByteBlock ServiceProtocolProvider::DoSendOK(const SecByteBlock& input,
                                               const KServicePeer& from) {
    CheckLength(input, kKeyTransportLength, "Message length error");
    auto verified = handshakes.rbegin();
    // The peer is compared first, so no cryptography is spent on handshakes of other senders.
    while (verified != handshakes.rend() &&
           !(verified->peer == from && TryKeyTransport(input, *verified)))
        ++verified;
    if (verified == handshakes.rend())
        throw ServiceProtocolError("Encryption keys mismatch.\n");
    try {
        VerifyRequester(input, *verified);
    } catch (...) {
        // The tag matched, so the keys and the content key are loaded and must go. The handshake
        // itself stays in the list until its deadline.
        WipeExchangeKeys();
        throw;
    }
    // A reverse iterator's base is one element further on: for the middle one of three, base() is
    // the last, and next().base() is the middle one that must go. After this line verified is no
    // longer valid.
    handshakes.erase(std::next(verified).base());
    BindPeer(from);
    SecByteBlock message = EncryptMsg(kKeysConfirmed, msgConfirm);
    state = stCekHeld;
    Ping();
    return message;
}

uint32_t ServiceProtocolProvider::Dispatch(uint32_t number) const {
    // The list of served commands is asked first, so registering a callback does not by itself
    // open a number.
    if (!IsServed(number))
        return kFailed;
    const auto found = callbacks.find(number);
    if (found == callbacks.end() || !found->second)
        return kFailed;
    try {
        // The callback runs before the answer is built, and whatever it throws becomes a failed
        // answer so that the requester still hears back.
        found->second(number);
    } catch (...) {
        return kFailed;
    }
    return kDone;
}

SecByteBlock ServiceProtocolProvider::DoExecute(const SecByteBlock& input) {
    // If the tag does not verify, this throws with the state unchanged, and the bound peer can
    // send its command again until the timer runs out.
    const uint32_t number = DecryptMsg(input, msgCommand);
    const uint32_t answer = Dispatch(number);
    // The answer must be sealed before Reset, which wipes the keys it needs.
    SecByteBlock message = EncryptMsg(answer, msgAnswer);
    Reset();
    return message;
}
