/*
 * Holds the key agreement, message protection, peer binding and inactivity timer on which a role
 * of the exchange is built. An ephemeral pair must exist before AgreeAndDerive, which fills the
 * key-encryption key, the MAC key and the nonce. The content key is then either drawn and wrapped,
 * or unwrapped from message 3, and from there EncryptMsg and DecryptMsg carry single numbers. All
 * of them work on the same key members, which WipeExchangeKeys empties, so the order of calls
 * matters.
 */
#include "Tools/ServiceChannel/ServiceProtocol.h"

#include <cryptopp/aes.h>
#include <cryptopp/cmac.h>
#include <cryptopp/filters.h>
#include <cryptopp/hkdf.h>
#include <cryptopp/misc.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/queue.h>
#include <cryptopp/sha.h>

#include <chrono>

#include "Tools/ServiceChannel/ServiceDiffieHellman.h"

namespace {

using CryptoPP::byte;
using CryptoPP::SecByteBlock;

constexpr size_t kBlock = CryptoPP::AES::BLOCKSIZE;
// Both ends need identical bytes here: another key label yields other derived keys, and another
// signing label a signature that does not verify.
constexpr char kKeyLabel[] = "pelmo service channel keys";
constexpr char kSignedLabel[] = "pelmo service channel requester";

// Each step draws from a pool of its own, seeded without blocking.
struct StepRandom : CryptoPP::AutoSeededRandomPool {
    StepRandom() : CryptoPP::AutoSeededRandomPool(false, 32) {}
};

}  // namespace

KServiceClock SteadyServiceClock() {
    return [] {
        using namespace std::chrono;
        return uint64_t(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    };
}

std::string KServicePeer::ToString() const {
    return address + ":" + std::to_string(port);
}

// An empty clock is replaced by the steady one, so the timer code can call it without a test.
ServiceProtocol::ServiceProtocol(KServiceClock c)
    : clock(c ? std::move(c) : SteadyServiceClock()) {}

// Reset is not called here because it ends in the virtual ResetImpl, and the derived part is
// already destroyed at this point. A role clears its own state in its own destructor.
ServiceProtocol::~ServiceProtocol() {
    inactivityDeadline.reset();
    WipeExchangeKeys();
}

// CleanNew(0) releases each buffer, which SecByteBlock wipes, and leaves the block empty. CheckTag
// relies on that emptiness to tell that no exchange keys exist.
void ServiceProtocol::WipeExchangeKeys() {
    for (SecByteBlock* key : {&cek, &agreedValue, &ephemeralPublic, &ephemeralPrivate,
                              &keyEncryptionKey, &macKey, &exchangeNonce})
        key->CleanNew(0);
}

void ServiceProtocol::Reset() {
    inactivityDeadline.reset();
    peer.reset();
    WipeExchangeKeys();
    ResetImpl();
}

void ServiceProtocol::Ping() {
    inactivityDeadline = clock() + kInactivityMs;
}

bool ServiceProtocol::ExpireIfIdle() {
    // The deadline itself counts as expired: after a Ping at 12000 the role still stands at 16999
    // and is reset at 17000.
    if (!inactivityDeadline || clock() < *inactivityDeadline)
        return false;
    Reset();
    return true;
}

void ServiceProtocol::CheckPeer(const KServicePeer& from, bool exchangeRunning) const {
    // Address and port must both match. With no peer bound yet, nobody is refused.
    if (exchangeRunning && peer && !(*peer == from))
        throw ServiceProtocolError("Datagram from %s refused: exchange with %s in progress\n",
                                   from.ToString().c_str(), peer->ToString().c_str());
}

SecByteBlock ServiceProtocol::RunStep(const int& state, int stateCount, int bindingState,
                                      const char* invalidState, const KServicePeer& from,
                                      const std::function<SecByteBlock(int)>& step) {
    ExpireIfIdle();
    // The state comes in by reference because ExpireIfIdle may just have reset it; a copy taken by
    // the caller would still name the old step. Expiry also comes before the peer check, so a dead
    // exchange does not shut out a new peer.
    const int current = state;
    if (current < 0 || current >= stateCount)
        throw ServiceProtocolError(invalidState, current);
    CheckPeer(from, current != 0);
    SecByteBlock message = step(current);
    // This tests the state the step started in, since the step may have moved it on. A step that
    // throws never gets here and binds nobody.
    if (current == bindingState)
        BindPeer(from);
    return message;
}

void ServiceProtocol::BindPeer(const KServicePeer& from) {
    peer = from;
}

void ServiceProtocol::CheckLength(const SecByteBlock& input, size_t length, const char* what) {
    if (input.size() != length)
        throw ServiceProtocolError("%s (%d != %d)\n", what, int(input.size()), int(length));
}

void ServiceProtocol::GenerateEphemeralKeyPair() {
    CryptoPP::DH& dh = GetDiffieHellman();
    StepRandom random;
    // The blocks are sized first because GenerateKeyPair writes into them as plain buffers.
    ephemeralPrivate.CleanNew(dh.PrivateKeyLength());
    ephemeralPublic.CleanNew(dh.PublicKeyLength());
    dh.GenerateKeyPair(random, ephemeralPrivate, ephemeralPublic);
}

void ServiceProtocol::AgreeAndDerive(const SecByteBlock& staticPrivate,
                                     const SecByteBlock& staticPublic,
                                     const SecByteBlock& peerEphemeral, bool requester) {
    CryptoPP::DH& dh = GetDiffieHellman();
    // Each agreement gives 128 bytes: the static one fills bytes 0-127 and the ephemeral one bytes
    // 128-255. Both sides must keep this order or they derive different keys.
    const size_t half = dh.AgreedValueLength();
    agreedValue.CleanNew(2 * half);
    // The checks stop at the first failure, so no private key is used with a value outside the
    // subgroup. On failure agreedValue can be partly filled, and wiping it is left to the caller.
    const bool valid =
        IsServiceGroupElement(peerEphemeral.data(), peerEphemeral.size()) &&
        IsServiceGroupElement(staticPublic.data(), staticPublic.size()) &&
        dh.Agree(agreedValue, staticPrivate, staticPublic, true) &&
        dh.Agree(agreedValue.data() + half, ephemeralPrivate, peerEphemeral, true);
    if (!valid)
        throw ServiceProtocolError("Handshake error, could not agree.\n");

    // Salt: message 1 then message 2, the same order on both sides.
    SecByteBlock salt(requester ? ephemeralPublic : peerEphemeral);
    // The requester's own value is message 1 and the provider's is message 2, so each role appends
    // the other one here.
    salt += requester ? peerEphemeral : ephemeralPublic;
    SecByteBlock derived(3 * kBlock);
    CryptoPP::HKDF<CryptoPP::SHA256> hkdf;
    hkdf.DeriveKey(derived, derived.size(), agreedValue, agreedValue.size(), salt, salt.size(),
                   reinterpret_cast<const byte*>(kKeyLabel), sizeof kKeyLabel - 1);
    // The 48 derived bytes are cut in three: 0-15 wrap the content key, 16-31 key the CMAC and
    // 32-47 are the nonce.
    keyEncryptionKey.Assign(derived.data(), kBlock);
    macKey.Assign(derived.data() + kBlock, kBlock);
    exchangeNonce.Assign(derived.data() + 2 * kBlock, kBlock);
}

std::string ServiceProtocol::SignedExchange(const SecByteBlock& moduleStaticPublic,
                                            const SecByteBlock& message1,
                                            const SecByteBlock& message2,
                                            const byte* wrappedCek) {
    std::string text(kSignedLabel, sizeof kSignedLabel);  // with its NUL: a fixed-size label
    // The parts need no separators because their sizes are fixed: 32 bytes of label, three values
    // of 128 and 16 of wrapped key make 432.
    for (const SecByteBlock* part : {&moduleStaticPublic, &message1, &message2})
        text.append(reinterpret_cast<const char*>(part->data()), part->size());
    text.append(reinterpret_cast<const char*>(wrappedCek), kBlock);
    return text;
}

SecByteBlock ServiceProtocol::Tag(Message message, const byte* body, size_t length) const {
    CryptoPP::CMAC<CryptoPP::AES> cmac(macKey, macKey.size());
    cmac.Update(exchangeNonce, exchangeNonce.size());
    // The number enters the tag but is not sent as a field; the receiver supplies the one it
    // expects, so an answer presented as a command fails.
    const byte number = message;
    cmac.Update(&number, 1);
    cmac.Update(body, length);
    SecByteBlock tag(cmac.DigestSize());
    cmac.Final(tag);
    return tag;
}

SecByteBlock ServiceProtocol::Seal(Message message, const byte* body) const {
    SecByteBlock sealed(body, kBlock);
    sealed += Tag(message, body);
    return sealed;
}

void ServiceProtocol::CheckTag(Message message, const SecByteBlock& sealed, size_t length,
                               const char* failure) const {
    // The exact length is checked first, which keeps the subtraction and the offsets below inside
    // the buffer.
    CheckLength(sealed, length, "Message length error");
    const size_t body = length - kBlock;
    // The empty test comes first because CMAC would reject an empty key with an exception of
    // another type. VerifyBufsEqual takes the same time wherever the bytes differ.
    if (macKey.empty() || !CryptoPP::VerifyBufsEqual(Tag(message, sealed.data(), body),
                                                     sealed.data() + body, kBlock))
        throw ServiceProtocolError("%s", failure);
}

void ServiceProtocol::SetRandomCek() {
    StepRandom random;
    cek.CleanNew(kBlock);
    random.GenerateBlock(cek, cek.size());
}

SecByteBlock ServiceProtocol::WrapCek() const {
    // ECB serves here because exactly one block, a random key, is encrypted, so there are no
    // repeated blocks to show.
    CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption aes(keyEncryptionKey, keyEncryptionKey.size());
    SecByteBlock wrapped(kBlock);
    aes.ProcessData(wrapped.data(), cek.data(), kBlock);
    return wrapped;
}

SecByteBlock ServiceProtocol::KeyTransport(const SecByteBlock& wrapped,
                                           const std::string& signature) const {
    // Sign returns an empty string for a malformed key, and this is where that surfaces.
    if (signature.size() != kSignatureLength)
        throw ServiceProtocolError("The requester's key could not sign the exchange\n");
    SecByteBlock message(wrapped);
    message += SecByteBlock(reinterpret_cast<const byte*>(signature.data()), signature.size());
    // The tag covers the 80 bytes gathered so far, wrapped key and signature, and brings the
    // message to 96.
    message += Tag(msgKeyTransport, message.data(), message.size());
    return message;
}

// Reads bytes 16-79 without a length check, so the caller must have checked the size of message 3.
std::string ServiceProtocol::SignatureOf(const SecByteBlock& keyTransport) {
    return std::string(reinterpret_cast<const char*>(keyTransport.data()) + kBlock,
                       kSignatureLength);
}

void ServiceProtocol::UnwrapCek(const SecByteBlock& keyTransport) {
    // The tag is checked before anything is decrypted, so on a mismatch cek keeps its previous
    // content.
    CheckTag(msgKeyTransport, keyTransport, kKeyTransportLength, "Encryption keys mismatch.\n");
    CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption aes(keyEncryptionKey, keyEncryptionKey.size());
    cek.CleanNew(kBlock);
    aes.ProcessData(cek.data(), keyTransport.data(), kBlock);
}

SecByteBlock ServiceProtocol::EncryptMsg(uint32_t value, Message message) const {
    // The command 1000 (0x3E8) becomes E8 03 00 00, and the filter's padding adds twelve bytes 0C
    // to fill one block.
    const byte plain[4] = {byte(value), byte(value >> 8), byte(value >> 16), byte(value >> 24)};
    CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption aes(cek, cek.size());
    CryptoPP::ByteQueue queue;
    // The filter deletes what is attached to it; the Redirector stands between so that the queue
    // on the stack is not deleted.
    CryptoPP::StringSource(
        plain, sizeof plain, true,
        new CryptoPP::StreamTransformationFilter(aes, new CryptoPP::Redirector(queue)));
    byte encrypted[kBlock];
    queue.Get(encrypted, kBlock);
    return Seal(message, encrypted);
}

uint32_t ServiceProtocol::DecryptMsg(const SecByteBlock& sealed, Message message) const {
    // Padding is looked at only after the tag has verified, so a forged message fails here
    // whatever its padding would be.
    CheckTag(message, sealed, kSealedLength, "Message authentication failed.\n");
    CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption aes(cek, cek.size());
    CryptoPP::ByteQueue queue;
    CryptoPP::StringSource(
        sealed.data(), kBlock, true,
        new CryptoPP::StreamTransformationFilter(aes, new CryptoPP::Redirector(queue)));
    // A plaintext shorter than four bytes keeps 0xFF in the missing upper bytes.
    uint32_t value = kFailed;
    byte plain[4];
    const size_t got = queue.Get(plain, sizeof plain);
    // Each byte replaces its own eight bits: E8 03 00 00 takes the value from FFFFFFFF through
    // FFFFFFE8, FFFF03E8 and FF0003E8 to 000003E8, which is 1000.
    for (size_t i = 0; i < got; ++i)
        value = (value & ~(uint32_t(0xFF) << (8 * i))) | uint32_t(plain[i]) << (8 * i);
    return value;
}
