#pragma once
// The encrypted service channel: one exchange per command between a
// requester (the management tool) and a provider (the module's board
// application), seven UDP datagrams in all.
//
//  #  direction  bytes  content
//  1  req->prov   128   requester's ephemeral public value
//  2  prov->req   128   provider's ephemeral public value (fresh per exchange)
//  3  req->prov    96   AES-128-ECB(KEK, CEK) | Ed25519 signature of the
//                       requester | CMAC(MK, N | 3 | bytes 0-79)
//  4  prov->req    32   value 1 (keys confirmed), sealed as below
//  5  req->prov    32   command number, sealed
//  6  prov->req    32   answer: 2 done, 0xFFFFFFFF failed or not served
//  7  req->prov     0   end of the exchange, not processed
//
// Each module has a Diffie-Hellman key pair of its own (the host keeps its
// public value under the module's serial number); the requester has none,
// it signs. KEK, MK and the exchange nonce N come from HKDF-SHA256 over two
// agreements (module static x requester ephemeral | ephemeral x ephemeral,
// 256 bytes), salted with message 1 | message 2: only the module that holds
// the static key derives them. The requester signs, with the
// administrator's Ed25519 key, the module's static public value, messages 1
// and 2 and the wrapped CEK, so that no module's key can stand in for the
// administrator's. A sealed value is AES-128-ECB(CEK, value little-endian |
// PKCS #7) followed by CMAC(MK, N | message number | those 16 bytes), so a
// recorded exchange does not verify against a new one and every message is
// bound to its place in the exchange.

#include <cryptopp/secblock.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ROzozi/KBaseException.h"

class ServiceProtocol;
using ServiceProtocolError = KTemplateException<ServiceProtocol>;

// Milliseconds of a monotonic clock; the inactivity timer runs on it.
using KServiceClock = std::function<uint64_t()>;
KServiceClock SteadyServiceClock();

// The UDP source of a datagram. An exchange is bound to the peer that
// opened it.
struct KServicePeer {
    std::string address;
    uint16_t port = 0;
    bool operator==(const KServicePeer&) const = default;
    std::string ToString() const;
};

class ServiceProtocol {
public:
    static constexpr uint64_t kInactivityMs = 5000;
    static constexpr size_t kPublicValueLength = 128;
    static constexpr size_t kSealedLength = 32;
    static constexpr size_t kSignatureLength = 64;
    static constexpr size_t kKeyTransportLength = 16 + kSignatureLength + 16;
    static constexpr uint32_t kRebootCommand = 1000;
    static constexpr uint32_t kKeysConfirmed = 1;
    static constexpr uint32_t kDone = 2;
    static constexpr uint32_t kFailed = 0xFFFFFFFF;

    // Message numbers, bound into every authentication tag.
    enum Message : uint8_t { msgKeyTransport = 3, msgConfirm = 4, msgCommand = 5, msgAnswer = 6 };

    // Turns one received datagram into the one to send (empty: nothing, or
    // the closing message of the requester).
    virtual CryptoPP::SecByteBlock ProcessData(const CryptoPP::SecByteBlock& input,
                                               const KServicePeer& from) = 0;

    // Back to the first state, inactivity timer stopped, exchange keys wiped.
    void Reset();
    // Restarts the inactivity timer: without the next message within
    // kInactivityMs the role returns to its first state.
    void Ping();
    // Applies an expired inactivity timer; true when it reset the role.
    bool ExpireIfIdle();

    CryptoPP::SecByteBlock EncryptMsg(uint32_t value, Message message) const;
    uint32_t DecryptMsg(const CryptoPP::SecByteBlock& sealed, Message message) const;

protected:
    explicit ServiceProtocol(KServiceClock clock);
    ~ServiceProtocol();
    ServiceProtocol(const ServiceProtocol&) = delete;
    ServiceProtocol& operator=(const ServiceProtocol&) = delete;

    virtual void ResetImpl() = 0;

    // Runs the step of the current state after applying an expired timer and
    // checking the peer; a successful step in bindingState binds the
    // exchange to the peer of its datagram. invalidState takes the state.
    CryptoPP::SecByteBlock RunStep(const int& state, int stateCount, int bindingState,
                                   const char* invalidState, const KServicePeer& from,
                                   const std::function<CryptoPP::SecByteBlock(int)>& step);

    void GenerateEphemeralKeyPair();
    // The two agreements, then the exchange keys; raises "Handshake error,
    // could not agree.\n" on a value outside the group. staticPrivate and
    // staticPublic make the static agreement: the module's private key and
    // the requester's ephemeral value, or the requester's ephemeral private
    // key and the module's public value.
    void AgreeAndDerive(const CryptoPP::SecByteBlock& staticPrivate,
                        const CryptoPP::SecByteBlock& staticPublic,
                        const CryptoPP::SecByteBlock& peerEphemeral, bool requester);
    // What the requester signs: a label, the module's static public value,
    // messages 1 and 2 and the wrapped content-encryption key.
    static std::string SignedExchange(const CryptoPP::SecByteBlock& moduleStaticPublic,
                                      const CryptoPP::SecByteBlock& message1,
                                      const CryptoPP::SecByteBlock& message2,
                                      const CryptoPP::byte* wrappedCek);
    CryptoPP::SecByteBlock Tag(Message message, const CryptoPP::byte* body,
                               size_t length = 16) const;
    // The 16-byte body followed by its tag.
    CryptoPP::SecByteBlock Seal(Message message, const CryptoPP::byte* body) const;
    // Raises failure unless the last 16 bytes are the tag of the rest.
    void CheckTag(Message message, const CryptoPP::SecByteBlock& sealed, size_t length,
                  const char* failure) const;
    // The CEK under the KEK (16 bytes), and message 3 made of it and the
    // requester's signature.
    CryptoPP::SecByteBlock WrapCek() const;
    CryptoPP::SecByteBlock KeyTransport(const CryptoPP::SecByteBlock& wrapped,
                                        const std::string& signature) const;
    static const CryptoPP::byte* WrappedCekOf(const CryptoPP::SecByteBlock& keyTransport) {
        return keyTransport.data();
    }
    static std::string SignatureOf(const CryptoPP::SecByteBlock& keyTransport);
    // Checks the length and tag of message 3 and takes its CEK.
    void UnwrapCek(const CryptoPP::SecByteBlock& keyTransport);
    void SetRandomCek();
    void WipeExchangeKeys();
    uint64_t Now() const { return clock(); }

    // Refuses a datagram of another peer while an exchange runs.
    void CheckPeer(const KServicePeer& from, bool exchangeRunning) const;
    void BindPeer(const KServicePeer& from);

    static void CheckLength(const CryptoPP::SecByteBlock& input, size_t length, const char* what);

    CryptoPP::SecByteBlock ephemeralPrivate;
    CryptoPP::SecByteBlock ephemeralPublic;
    CryptoPP::SecByteBlock agreedValue;
    CryptoPP::SecByteBlock cek;
    CryptoPP::SecByteBlock keyEncryptionKey;
    CryptoPP::SecByteBlock macKey;
    CryptoPP::SecByteBlock exchangeNonce;

private:
    KServiceClock clock;
    std::optional<uint64_t> inactivityDeadline;
    std::optional<KServicePeer> peer;
};
