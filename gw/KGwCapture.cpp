#include "gw/KGwCapture.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ROzozi/KContextMutex.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipConfig.h"
#include "sipkit/KSipMessage.h"
#include "sipkit/KSipTransport.h"

namespace {

constexpr uint8_t kTlsOut = 7, kTlsIn = 8;

struct KCaptureRow {
    uint8_t code;
    const char* prefix;
    bool udp;
};
constexpr KCaptureRow kSocketRows[] = {
    {sipkit::IP_UDP_DATA_RQ, "UDP out >> ", true},
    {sipkit::IP_UDP_DATA_IN, "UDP in << ", true},
    {sipkit::IP_TCP_DATA_RQ, "TCP out >> ", false},
    {sipkit::IP_TCP_DATA_IN, "TCP in << ", false},
};

bool IsTransport(uint8_t entity) {
    return entity == sipkit::kEntityIp || entity == sipkit::kEntityIpUdp;
}

// "a.b.c.d : port" or "[xxxx:...:xxxx] : port" of the kit's address record.
std::string AddressText(const sipkit::KSipAddr& addr) {
    char text[80];
    if (addr.family == 6) {
        std::string groups;
        for (int n = 0; n < 8; ++n) {
            char group[8];
            snprintf(group, sizeof group, "%s%04x", n ? ":" : "",
                     addr.address[2 * n] << 8 | addr.address[2 * n + 1]);
            groups += group;
        }
        snprintf(text, sizeof text, "[%s] : %d", groups.c_str(), addr.port);
    } else {
        snprintf(text, sizeof text, "%d.%d.%d.%d : %d", addr.address[0], addr.address[1],
                 addr.address[2], addr.address[3], addr.port);
    }
    return text;
}

size_t SkipLineEnds(const std::vector<uint8_t>& data, size_t at) {
    while (at < data.size() && (data[at] == '\r' || data[at] == '\n'))
        ++at;
    return at;
}

void LogEntry(const char* prefix, const std::string& address, const std::string& text) {
    const std::string entry = prefix + address + "\n" + voip::MaskSecrets(text) + "\n";
    KGwUserApplicationLogMessage(4, 1, entry.c_str());
}

// UDP and TCP data: the whole payload is one SIP message (the kit's chains
// never split a datagram's meaning), after the address record for UDP.
int CaptureSocket(const KCaptureRow& row, const message& msg) {
    const std::vector<uint8_t> data = sipkit::ReadPayload(&msg);
    std::string address;
    size_t at = 0;
    uint16_t port = 0;
    if (row.udp) {
        if (data.size() < sipkit::kAddressRecordSize)
            return 0;
        const sipkit::KSipAddr addr = sipkit::ReadAddressRecord(data.data());
        address = AddressText(addr);
        port = addr.port;
        at = sipkit::kAddressRecordSize;
    }
    at = SkipLineEnds(data, at);
    if (at == data.size())
        return 0;  // a keep-alive: neither logged nor offered to STUN
    const std::string host = row.udp ? sipkit::ReadAddressRecord(data.data()).Text() : "";
    // A user agent's SIP sockets may each have a port of their own: the
    // STUN answer belongs to the calls of the socket it reached.
    uint16_t localPort = 0;
    sipkit::KLocalAccess access;
    if (row.code == sipkit::IP_UDP_DATA_IN && sipkit::FindAccessById(msg.nai, access))
        localPort = access.addr.port;
    if (KGwRawMessageCallback(host.c_str(), port, data.data() + at, data.size() - at, localPort) == 1)
        return 1;
    LogEntry(row.prefix, address, std::string(data.begin() + long(at), data.end()));
    return 0;
}

// TLS and WebSocket data: logged, never taken for STUN.
void CaptureSecure(const char* prefix, const message& msg) {
    const std::vector<uint8_t> data = sipkit::ReadPayload(&msg);
    const size_t at = SkipLineEnds(data, 0);
    if (at < data.size())
        LogEntry(prefix, "", std::string(data.begin() + long(at), data.end()));
}

}  // namespace

int demo_msg_capture(char kind, message* msg) { return demo_sock_msg_capture(kind, msg); }

int demo_sock_msg_capture(char kind, message* msg) {
    if ((kind != 'I' && kind != 'R') || !msg)
        return 0;
    const bool toSip = msg->to == sipkit::kEntitySip, fromSip = msg->from == sipkit::kEntitySip;
    if ((IsTransport(msg->from) && toSip) || (fromSip && IsTransport(msg->to))) {
        for (const KCaptureRow& row : kSocketRows)
            if (row.code == msg->code)
                return CaptureSocket(row, *msg);
        return 0;
    }
    for (uint8_t entity : {sipkit::kEntitySsl, sipkit::kEntityWebSocket}) {
        if (!((msg->from == entity && toSip) || (fromSip && msg->to == entity)))
            continue;
        const bool tls = entity == sipkit::kEntitySsl;
        if (msg->code == kTlsOut)
            CaptureSecure(tls ? "TLS out >> " : "WS out >> ", *msg);
        else if (msg->code == kTlsIn)
            CaptureSecure(tls ? "TLS in << " : "WS in << ", *msg);
    }
    return 0;
}

int KGwRawMessageCallback(const char* address, uint16_t port, const uint8_t* data, size_t length,
                          uint16_t localPort) {
    return voip::KGwManager::Instance()->StunAnswer(address ? address : "", port, data, length,
                                                    localPort);
}

void KGwUserApplicationLogMessage(int level, int binary, const char* text) {
    const rozozi::kstring entry = text ? text : "";
    if (binary)
        voip::GwLogMessage().LogBinary(static_cast<KLogLevel>(level), entry);
    else
        voip::GwLogMessage().Log(static_cast<KLogLevel>(level), entry);
}

namespace voip {

namespace {

// Replaces the value after `key`: a quoted one up to its closing quote, a
// plain one up to the first of `ends` (or the line's end).
void MaskAfter(std::string& line, const char* key, const char* ends) {
    for (size_t at = 0; (at = line.find(key, at)) != std::string::npos;) {
        at += strlen(key);
        const bool quoted = at < line.size() && line[at] == '"';
        if (quoted)
            ++at;
        const size_t end = quoted ? line.find('"', at) : line.find_first_of(ends, at);
        line.replace(at, (end == std::string::npos ? line.size() : end) - at, "***");
        at += 3;
    }
}

bool StartsWith(const std::string& line, const char* name) {
    return strncasecmp(line.c_str(), name, strlen(name)) == 0;
}

}  // namespace

rozozi::kstring MaskSecrets(const rozozi::kstring& text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, end - at);
        MaskAfter(line, "inline:", "|; \r\n");
        if (StartsWith(line, "Authorization:") || StartsWith(line, "Proxy-Authorization:")) {
            MaskAfter(line, "response=", ", \r\n");
        }
        out += line;
        at = end;
    }
    return out;
}

rozozi::kstring MaskUriPassword(const rozozi::kstring& address) {
    std::string text = address;
    size_t start = text.find_first_not_of("<\" ");
    if (start == std::string::npos)
        return address;
    for (const char* scheme : {"sip:", "sips:", "tel:"})
        if (StartsWith(text.substr(start), scheme)) {
            start += strlen(scheme);
            break;
        }
    const size_t at = text.find('@', start);
    const size_t colon = text.find(':', start);
    if (at == std::string::npos || colon == std::string::npos || colon > at)
        return address;
    text.replace(colon + 1, at - colon - 1, "***");
    return text;
}

}  // namespace voip
