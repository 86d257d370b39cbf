#include "ROzozi/KEnvelope.h"

#include <iterator>

namespace comm {

namespace {

const char* const kCommMsgNames[kcmCount] = {
    "INVALID",        "HELLO", "LOCAL_ERROR", "SYNC_RESPONSE", "REMOTE_ID",  "SYNC_FAIL",
    "REQ_BROADCASTS", "QUERY", "CONN_FAIL",   "RECONNECTED",   "KEEP_ALIVE", "HELLOV2"};

struct ServiceRow {
    KHelloMsg::KServiceId id;
    const char* name;
};
constexpr ServiceRow kServices[] = {
    {KHelloMsg::VX9, "VX9"},
    {KHelloMsg::VX9Server, "VX9 Server"},
    {KHelloMsg::MediaServer, "QMX Server"},
    {KHelloMsg::VoipMediaHandler, "VoIP Media Handler"},
};

constexpr uint8_t kSyncBit = 0x80;
constexpr uint8_t kModuleMask = 0x7F;

}  // namespace

const char* GetStringKCommMsg(unsigned int code) {
    return code < kcmCount ? kCommMsgNames[code] : "UNKNOWN";
}

std::atomic<uint16_t> KEnvelope::_PacketIdSeed{0};

uint16_t KEnvelope::NextPacketId() {
    return uint16_t(_PacketIdSeed.fetch_add(1, std::memory_order_relaxed) + 1);
}

KEnvelope::KEnvelope() : KEnvelope(0, 0, NoRoute, NoRoute) {}

KEnvelope::KEnvelope(uint8_t m, uint16_t c, uint32_t g, uint32_t i)
    : packetId(NextPacketId()), module(m), code(c), group(g), id(i) {}

KEnvelope::KEnvelope(unsigned char m, unsigned short c, unsigned int g, unsigned int i,
                     rozozi::KSerializable const& body)
    : KEnvelope(m, c, g, i) {
    SetPayload(body);
}

void KEnvelope::SetPayload(rozozi::KSerializable const& body) {
    // Building only reads the body; the serialisation contract has one
    // non-const entry for both directions.
    payload.Build(const_cast<rozozi::KSerializable&>(body));
}

void KEnvelope::GetPayload(rozozi::KSerializable& object) const {
    rozozi::KBufferSerializer::Deserialize(object, payload);
}

void KEnvelope::Serialize(rozozi::KSerializer& s) {
    uint8_t moduleByte = uint8_t((module & kModuleMask) | (sync ? kSyncBit : 0));
    if (!s.In() && sync)
        urgent = true;
    s.Field(packetId).Field(moduleByte).Field(code).Field(group).Field(id);
    s& payload;
    if (s.In()) {
        module = moduleByte & kModuleMask;
        sync = (moduleByte & kSyncBit) != 0;
        // A received envelope is a new request, also when its owner reuses
        // the object that held the previous one.
        answered = false;
    }
}

const char* KEnvelope::GetDescription() const {
    description.Format("ENV(p%d,m%d,c%d,g%d,i%d sz=%d)", packetId, module, code, int(group),
                       int(id), int(payload.GetSize()));
    return description.c_str();
}

void KHelloMsg::Serialize(rozozi::KSerializer& s) {
    s.Field(service).Field(major).Field(minor).Field(build);
}

const char* KHelloMsg::ServiceName(KServiceId service) {
    for (const auto& row : kServices)
        if (row.id == service)
            return row.name;
    return "unknown";
}

}  // namespace comm
