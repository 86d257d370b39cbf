#pragma once
// The encrypted service channel: one exchange per command between a
// requester (the management tool) and a provider (the module's board
// application), seven UDP datagrams in all.
//
//  #  direction  bytes  content
//  1  req->prov   128   requester's ephemeral public value
//  2  prov->req   128   provider's ephemeral public value (fresh per exchange)
//  3  req->prov    32   AES-128-ECB(KEK, CEK) | CMAC(MK, N | 3 | bytes 0-15)
//  4  prov->req    32   value 1 (keys confirmed), sealed as below
//  5  req->prov    32   command number, sealed
//  6  prov->req    32   answer: 2 done, 0xFFFFFFFF failed or not served
//  7  req->prov     0   end of the exchange, not processed
//
// A sealed value is AES-128-ECB(CEK, value little-endian | PKCS #7) followed
// by CMAC(MK, N | message number | those 16 bytes). KEK, MK and the exchange
// nonce N come from HKDF-SHA256 over both agreements of the unified model
// (static | ephemeral, 256 bytes), salted with message 1 | message 2, so a
// recorded exchange does not verify against a new one, and every message is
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
    // Both agreements of the unified model, then the exchange keys; raises
    // "Handshake error, could not agree.\n" on a value outside the group.
    void AgreeAndDerive(const CryptoPP::SecByteBlock& ownStaticPrivate,
                        const CryptoPP::SecByteBlock& peerStaticPublic,
                        const CryptoPP::SecByteBlock& peerEphemeral, bool requester);
    CryptoPP::SecByteBlock Tag(Message message, const CryptoPP::byte* body) const;
    // The 16-byte body followed by its tag.
    CryptoPP::SecByteBlock Seal(Message message, const CryptoPP::byte* body) const;
    // Raises failure unless the last 16 bytes are the tag of the first 16.
    void CheckTag(Message message, const CryptoPP::SecByteBlock& sealed, const char* failure) const;
    CryptoPP::SecByteBlock WrapCek() const;
    void UnwrapCek(const CryptoPP::SecByteBlock& sealed);
    void SetRandomCek();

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
    void WipeExchangeKeys();

    KServiceClock clock;
    std::optional<uint64_t> inactivityDeadline;
    std::optional<KServicePeer> peer;
};
