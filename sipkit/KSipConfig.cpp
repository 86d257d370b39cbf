/*
 * Packs configuration entries and address records into bytes, unpacks them again, and answers the
 * stack-management requests that carry such blocks. A block is a six-byte header, four zero bytes
 * and a 16-bit entry count, followed by fixed-size entries with their integers low byte first.
 * Decoders compare the block size with the count before they read an entry. For a set request the
 * block is taken out of the message, judged by a check the caller supplies, and the same message
 * then travels back as the confirmation.
 */
#include "sipkit/KSipConfig.h"

#include <arpa/inet.h>

#include <cstring>

#include "sipkit/KSipCodes.h"
#include "sipkit/KSipHooks.h"

namespace sipkit {
namespace {

// Appends to a vector it only refers to, so that vector must outlive the writer.
struct KWriter {
    std::vector<uint8_t>& out;
    void U8(uint8_t v) { out.push_back(v); }
    // Shifts fix the byte order on any host: 0x1234 is stored as 34 12.
    void U16(uint16_t v) { U8(uint8_t(v)), U8(uint8_t(v >> 8)); }
    void U32(uint32_t v) { U16(uint16_t(v)), U16(uint16_t(v >> 16)); }
    void Bytes(const void* p, size_t n) {
        auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
};

// Has no end pointer, so the caller must prove the length before the first read.
struct KReader {
    const uint8_t* p;
    uint8_t U8() { return *p++; }
    uint16_t U16() { const uint16_t v = uint16_t(p[0] | p[1] << 8); p += 2; return v; }
    // The low half is read in a statement of its own because C++ leaves the evaluation order of
    // the operands of | open.
    uint32_t U32() { const uint32_t v = U16(); return v | uint32_t(U16()) << 16; }
    void Bytes(void* to, size_t n) { std::memcpy(to, p, n); p += n; }
};

}  // namespace

std::vector<uint8_t> EncodeIpConfig(const std::vector<KIpConfigEntry>& entries) {
    std::vector<uint8_t> out;
    KWriter w{out};
    w.U32(0);
    w.U16(uint16_t(entries.size()));
    for (const KIpConfigEntry& e : entries) {
        // The order and widths here are the block format; DecodeIpConfig must read the same
        // sequence.
        w.U16(e.accessId), w.U8(e.protocol), w.U8(e.listening), w.U16(e.maxConnections);
        w.U8(e.isIpv4), w.Bytes(e.ipv4, 4), w.U8(e.isIpv6), w.Bytes(e.ipv6, 16);
        w.U32(e.ipv6Scope), w.U16(e.port), w.U8(e.hasInterface), w.Bytes(e.interface, 17);
    }
    return out;
}

bool DecodeIpConfig(const uint8_t* block, size_t size, std::vector<KIpConfigEntry>& entries) {
    if (size < kIpConfigHeader)
        return false;
    KReader r{block + 4};
    const uint16_t count = r.U16();
    // Bytes beyond the counted entries are tolerated. A refusal leaves the caller's list
    // untouched, since it is replaced only after this check.
    if (size < kIpConfigHeader + size_t(count) * kIpConfigEntrySize)
        return false;
    entries.assign(count, {});
    for (KIpConfigEntry& e : entries) {
        e.accessId = r.U16(), e.protocol = r.U8(), e.listening = r.U8();
        e.maxConnections = r.U16(), e.isIpv4 = r.U8();
        r.Bytes(e.ipv4, 4);
        e.isIpv6 = r.U8();
        r.Bytes(e.ipv6, 16);
        e.ipv6Scope = r.U32(), e.port = r.U16(), e.hasInterface = r.U8();
        r.Bytes(e.interface, 17);
        // Ends the interface name within its 17 bytes whatever was received.
        e.interface[16] = 0;
    }
    return true;
}

namespace {

void Header(KWriter& w, size_t count) {
    w.U32(0);
    w.U16(uint16_t(count));
}

// The entry count after the header, when the block holds that many entries.
bool Count(const uint8_t* block, size_t size, size_t entrySize, uint16_t& count) {
    if (size < kIpConfigHeader)
        return false;
    count = uint16_t(block[4] | block[5] << 8);
    return size >= kIpConfigHeader + size_t(count) * entrySize;
}

}  // namespace

std::vector<uint8_t> EncodeSipConfig(const std::vector<KSipConfigEntry>& entries) {
    std::vector<uint8_t> out;
    KWriter w{out};
    Header(w, entries.size());
    for (const KSipConfigEntry& e : entries) {
        // The list order is the byte order of the nine 16-bit fields; DecodeSipConfig repeats it
        // with pointers so that its loop can assign them.
        for (uint16_t v : {e.index, e.udpAccess, e.tcpListenAccess, e.tcpOutAccess, e.tcpCount,
                           e.tlsNai, e.tls, e.wsNai, e.ws})
            w.U16(v);
        w.U32(e.timerH), w.U32(e.ackAfter2xx);
    }
    return out;
}

bool DecodeSipConfig(const uint8_t* block, size_t size, std::vector<KSipConfigEntry>& entries) {
    uint16_t count = 0;
    if (!Count(block, size, kSipConfigEntrySize, count))
        return false;
    KReader r{block + kIpConfigHeader};
    entries.assign(count, {});
    for (KSipConfigEntry& e : entries) {
        for (uint16_t* v : {&e.index, &e.udpAccess, &e.tcpListenAccess, &e.tcpOutAccess,
                            &e.tcpCount, &e.tlsNai, &e.tls, &e.wsNai, &e.ws})
            *v = r.U16();
        e.timerH = r.U32(), e.ackAfter2xx = r.U32();
    }
    return true;
}

std::vector<uint8_t> EncodeSscConfig(const std::vector<KSscConfigEntry>& entries) {
    std::vector<uint8_t> out;
    KWriter w{out};
    Header(w, entries.size());
    for (const KSscConfigEntry& e : entries)
        w.U16(e.index), w.U16(e.rtpPairs);
    return out;
}

bool DecodeSscConfig(const uint8_t* block, size_t size, std::vector<KSscConfigEntry>& entries) {
    uint16_t count = 0;
    // An entry is two 16-bit fields, hence 4: a count of 3 needs 6 + 12 = 18 bytes.
    if (!Count(block, size, 4, count))
        return false;
    KReader r{block + kIpConfigHeader};
    entries.assign(count, {});
    for (KSscConfigEntry& e : entries)
        e.index = r.U16(), e.rtpPairs = r.U16();
    return true;
}

std::vector<uint8_t> EncodeSecureConfig(const std::vector<KSecureConfigEntry>& entries) {
    std::vector<uint8_t> out;
    KWriter w{out};
    Header(w, entries.size());
    for (const KSecureConfigEntry& e : entries) {
        w.U16(e.nai), w.U8(e.isIpv4), w.Bytes(e.ipv4, 4), w.U8(e.isIpv6), w.Bytes(e.ipv6, 16);
        w.U32(e.ipv6Scope), w.U16(e.port), w.U16(e.securePort), w.U8(e.hasInterface);
        w.Bytes(e.interface, 17), w.U8(e.verifyMode), w.U8(e.verifyDepth);
        for (const std::string* file : {&e.caFile, &e.certFile, &e.keyFile}) {
            // Cutting to one byte less than the field leaves room for at least one zero after the
            // path; a longer path is truncated silently.
            std::string field = file->substr(0, kSecureFileSize - 1);
            field.resize(kSecureFileSize, '\0');
            w.Bytes(field.data(), field.size());
        }
    }
    return out;
}

// Runs the check for a set request only; a reset is confirmed as done without looking at its
// block. A refused block is logged and confirmed with kResultFailed and cause 3.
void ConfirmCheckedConfig(KMsgPtr request, bool (*valid)(const std::vector<uint8_t>&),
                          const char* who) {
    const bool set = request->code == SM_SET_CONFIG_RQ;
    // The block is copied out first, because SendConfirm takes the request over and replaces its
    // payload.
    const std::vector<uint8_t> block = ConfigBlock(request.get());
    const bool accepted = !set || valid(block);
    if (!accepted)
        Log(klNotice, "%s: configuration block refused (%zu bytes)", who, block.size());
    SendConfirm(std::move(request), set ? SM_SET_CONFIG_CO : SM_RESET_CONFIG_CO,
                accepted ? kResultDone : kResultFailed, accepted ? 0 : 3);
}

// Family 6 prints as IPv6, any other value as dotted IPv4 from the first four bytes.
std::string KSipAddr::Text() const {
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(family == 6 ? AF_INET6 : AF_INET, address, text, sizeof text);
    return text;
}

// The scope is not compared, and for IPv4 the address bytes after the fourth are ignored.
bool KSipAddr::operator==(const KSipAddr& other) const {
    return family == other.family && port == other.port &&
           std::memcmp(address, other.address, family == 6 ? 16 : 4) == 0;
}

// Layout: family at 0, address at 1 to 16, port at 17 and 18 low byte first, scope at 19 to 22 in
// host byte order. The caller provides kAddressRecordSize bytes.
void WriteAddressRecord(const KSipAddr& addr, uint8_t* out) {
    std::memset(out, 0, kAddressRecordSize);
    out[0] = addr.family;
    std::memcpy(out + 1, addr.address, 16);
    out[17] = uint8_t(addr.port), out[18] = uint8_t(addr.port >> 8);
    std::memcpy(out + 19, &addr.scope, 4);
}

KSipAddr ReadAddressRecord(const uint8_t* in) {
    KSipAddr addr;
    addr.family = in[0];
    std::memcpy(addr.address, in + 1, 16);
    addr.port = uint16_t(in[17] | in[18] << 8);
    std::memcpy(&addr.scope, in + 19, 4);
    return addr;
}

// Accepts literals only, with or without brackets, so "[::1]" is parsed as "::1"; a host name
// gives false. The output is reset and its port set even then.
bool ParseHostAddress(const std::string& host, uint16_t port, KSipAddr& out) {
    std::string text = host;
    if (text.size() > 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    out = KSipAddr{};
    out.port = port;
    if (inet_pton(AF_INET, text.c_str(), out.address) == 1) {
        out.family = 4;
        return true;
    }
    if (inet_pton(AF_INET6, text.c_str(), out.address) == 1) {
        out.family = 6;
        return true;
    }
    return false;
}

// Reuses the request as its own answer: sender and receiver are swapped, and the code and payload
// replaced. Ownership leaves the smart pointer at release, so the caller cannot use the request
// afterwards.
void SendConfirm(KMsgPtr request, uint8_t code, uint8_t result, uint8_t cause, uint8_t diagnostic) {
    message* msg = request.release();
    std::swap(msg->from, msg->to);
    msg->code = code;
    const uint8_t bytes[3] = {result, cause, diagnostic};
    SetPayload(msg, bytes, 3);
    o_send_message(msg);
}

// A block in a separate buffer is returned whole, while an inline one starts after its first byte:
// an inline size of 5 yields 4 bytes, and 1 or 0 yields an empty block.
std::vector<uint8_t> ConfigBlock(const message* msg) {
    if (msg->p_buffer)
        return ReadPayload(msg);
    if (msg->inline_size <= 1)
        return {};
    return {msg->inline_data + 1, msg->inline_data + msg->inline_size};
}

}  // namespace sipkit
