#pragma once
// The message unit of every comm channel: a routing header (module, code,
// group, id), a packet id and a payload of serialised bytes. Module 1 carries
// the envelope protocol's own control messages; every other module belongs to
// the layer that uses it.

#include <atomic>
#include <cstdint>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/kstring.h"

namespace comm {

// The codes of module 1, the envelope protocol's control messages.
enum KCommMsg : uint16_t {
    kcmInvalid = 0,
    kcmHello = 1,
    kcmLocalError = 2,
    kcmSyncResponse = 3,
    kcmRemoteId = 4,
    kcmSyncFail = 5,
    kcmReqBroadcasts = 6,
    kcmQuery = 7,
    kcmConnFail = 8,
    kcmReconnected = 9,
    kcmKeepAlive = 10,
    kcmHelloV2 = 11,
    kcmCount = 12
};

// The name of a module-1 code as trace lines show it, "UNKNOWN" outside them.
const char* GetStringKCommMsg(unsigned int code);

class KEnvelope : public rozozi::KSerializable {
public:
    static constexpr uint8_t CommModule = 1;
    static constexpr uint32_t NoRoute = 0xFFFFFFFF;
    static constexpr unsigned int HeaderSize = 17;

    // The packet ids of the process; the first envelope gets 1.
    static std::atomic<uint16_t> _PacketIdSeed;

    // To receive into: module 0, code 0, group and id all ones.
    KEnvelope();
    KEnvelope(uint8_t module, uint16_t code, uint32_t group, uint32_t id);
    // The payload is the wire form of the body.
    KEnvelope(unsigned char module, unsigned short code, unsigned int group, unsigned int id,
              rozozi::KSerializable const& body);
    KEnvelope(const KEnvelope& other) = default;
    KEnvelope& operator=(const KEnvelope& other) = default;
    ~KEnvelope() override = default;

    void Serialize(rozozi::KSerializer& s) override;

    // "ENV(p%d,m%d,c%d,g%d,i%d sz=%d)"; valid until the next call.
    const char* GetDescription() const;

    // The payload read into the object (it must take all its bytes).
    void GetPayload(rozozi::KSerializable& object) const;
    void SetPayload(rozozi::KSerializable const& body);

    uint16_t packetId;
    uint8_t module;
    uint16_t code;
    uint32_t group;
    uint32_t id;
    rozozi::KBufferHolder payload;
    bool answered = false;
    bool sync = false;

    bool Is(uint8_t m, uint16_t c) const { return module == m && code == c; }
    bool IsComm(uint16_t c) const { return Is(CommModule, c); }

private:
    static uint16_t NextPacketId();
    mutable rozozi::kstring description;
};

// The stored answer of a channel's outstanding synchronous request.
class KResultMsg : public KEnvelope {
public:
    KResultMsg() = default;
    explicit KResultMsg(const KEnvelope& envelope) : KEnvelope(envelope), received(true) {}
    bool received = false;
};

// The first message of a connection, sent by the server: who it is and its
// version.
// A service id: four letters, the first in the most significant byte.
constexpr uint32_t ServiceId(const char (&letters)[5]) {
    return uint32_t(uint8_t(letters[0])) << 24 | uint32_t(uint8_t(letters[1])) << 16 |
           uint32_t(uint8_t(letters[2])) << 8 | uint32_t(uint8_t(letters[3]));
}

class KHelloMsg : public rozozi::KSerializable {
public:
    using KServiceId = uint32_t;
    static constexpr KServiceId VX9 = ServiceId("VX9 ");
    static constexpr KServiceId VX9Server = ServiceId("VX9S");
    static constexpr KServiceId MediaServer = ServiceId("MEDS");
    static constexpr KServiceId VoipMediaHandler = ServiceId("VOMD");

    KHelloMsg() = default;
    KHelloMsg(KServiceId s, uint32_t ma, uint32_t mi, uint32_t b)
        : service(s), major(ma), minor(mi), build(b) {}
    void Serialize(rozozi::KSerializer& s) override;

    // The name a client's connection line gives the service.
    static const char* ServiceName(KServiceId service);

    KServiceId service = 0;
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
};

}  // namespace comm
