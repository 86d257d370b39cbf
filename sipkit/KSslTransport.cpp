/*
 * Carries the SIP entity's traffic over TLS on TCP, and packs and parses the byte layouts of the
 * transport messages that go with it. A configuration request opens the listeners and starts one
 * service thread, which polls the sockets, feeds received bytes to OpenSSL through memory BIOs and
 * sends connects, data and releases up as messages. Requests from the SIP entity arrive on the
 * caller's thread and work on the same listeners and connections, so both sides take one lock.
 * Joining the service thread must happen without that lock, because the thread takes it on each
 * pass. Peer certificate names travel as a raw pointer inside the connect messages, while the list
 * itself stays with its connection.
 */
#include "sipkit/KSslTransport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "sipkit/KSipCodes.h"
#include "sipkit/KSipSecureLinks.h"

namespace sipkit {

// The code is the index into the table: 1 gives "CONNECT_RQ" and 9 gives "DATA_UNSENT_IN". Code 0
// and codes from 10 up give "?", so the table's order has to follow the numbering of the
// primitives.
const char* TransportPrimitiveName(uint8_t code) {
    static const char* names[] = {"?",         "CONNECT_RQ", "CONNECT_IN", "CONNECT_CO", "REL_RQ",
                                  "REL_IN",    "REL_CO",     "DATA_RQ",    "DATA_IN",
                                  "DATA_UNSENT_IN"};
    return code < std::size(names) ? names[code] : "?";
}

// Fixed layout: byte 0 the kind (4, 6, or 9 when the text is no address), bytes 1 to 16 the
// address in network order, bytes 17 to 20 the scope in host order. "fe80::1%3" gives kind 6, the
// sixteen address bytes and scope 3. An IPv4 address fills only bytes 1 to 4 and leaves the rest
// of the address field zero.
void WriteOmIpAddr(const std::string& text, uint8_t* out) {
    std::memset(out, 0, kOmIpAddrSize);
    uint32_t scope = 0xFFFFFFFF;
    std::string host = text;
    // The zone after '%' has to be cut off before parsing, since inet_pton takes none. It is read
    // as a decimal number.
    if (const size_t pct = host.find('%'); pct != std::string::npos) {
        scope = uint32_t(std::strtoul(host.c_str() + pct + 1, nullptr, 10));
        host.resize(pct);
    }
    if (inet_pton(AF_INET, host.c_str(), out + 1) == 1) {
        out[0] = 4;
    } else if (inet_pton(AF_INET6, host.c_str(), out + 1) == 1) {
        out[0] = 6;
        // An IPv6 address without a zone stores 0, which ReadOmIpAddr takes as "no zone". IPv4 and
        // unparsable text keep the all-ones value, which the reader ignores for kind 4.
        if (scope == 0xFFFFFFFF)
            scope = 0;
    } else {
        out[0] = 9;
    }
    std::memcpy(out + 17, &scope, 4);
}

// Reverse of WriteOmIpAddr: kind 4 or 6 becomes text, and other kinds become an empty string. A
// nonzero IPv6 scope is put back as "%3", so the result can go through ToSockaddr again.
std::string ReadOmIpAddr(const uint8_t* in) {
    char text[INET6_ADDRSTRLEN] = {};
    uint32_t scope;
    std::memcpy(&scope, in + 17, 4);
    if (in[0] == 4)
        return inet_ntop(AF_INET, in + 1, text, sizeof text) ? text : "";
    if (in[0] != 6 || !inet_ntop(AF_INET6, in + 1, text, sizeof text))
        return "";
    return scope ? std::string(text) + "%" + std::to_string(scope) : std::string(text);
}

namespace {

// Two-byte fields in these messages are little-endian whatever the host: the bytes 0x34 0x12 read
// as 0x1234. PutU16 is the matching writer.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void PutU16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }

}  // namespace

// Layout: reference (2), result (1), local port (2), names flag (2), then a raw pointer. The
// pointer only means something inside this process, and for this transport's messages only while
// the connection that owns the list exists. A short message returns false and leaves the output
// untouched.
bool ReadConnectConfirm(const message* msg, KConnectConfirm& out) {
    if (msg->inline_size < 7 + sizeof(void*))
        return false;
    const uint8_t* p = msg->inline_data;
    out.reference = U16(p), out.result = p[2], out.localPort = U16(p + 3);
    std::memcpy(&out.names, p + 7, sizeof(void*));
    // The flag decides, not the pointer bytes: with flag 0 whatever was copied is discarded.
    if (U16(p + 5) == 0)
        out.names = nullptr;
    return true;
}

// The WebSocket form has one extra byte between the port and the names flag, which shifts the flag
// and the pointer by one. The caller must therefore pass the variant the sender used; the wrong
// one would read the pointer from the wrong offset.
bool ReadConnectIndication(const message* msg, KConnectIndication& out, bool webSocket) {
    const size_t flagAt = kOmIpAddrSize + 2 + (webSocket ? 1 : 0);
    if (msg->inline_size < flagAt + 2 + sizeof(void*))
        return false;
    const uint8_t* p = msg->inline_data;
    out.address = ReadOmIpAddr(p), out.port = U16(p + kOmIpAddrSize);
    out.secure = webSocket && p[kOmIpAddrSize + 2] == 1;
    std::memcpy(&out.names, p + flagAt + 2, sizeof(void*));
    if (U16(p + flagAt) == 0)
        out.names = nullptr;
    return true;
}

// Reference, address, port and, only when secure is 0 or more, one trailing byte. A negative value
// leaves that byte out, which is the form ReadConnectRequest expects when its secure argument is
// null.
std::vector<uint8_t> ConnectRequestPayload(uint16_t reference, const std::string& address,
                                           uint16_t port, int secure) {
    std::vector<uint8_t> out(2 + kOmIpAddrSize + 2);
    PutU16(out.data(), reference);
    WriteOmIpAddr(address, out.data() + 2);
    PutU16(out.data() + 2 + kOmIpAddrSize, port);
    if (secure >= 0)
        out.push_back(uint8_t(secure));
    return out;
}

// A non-null secure makes the trailing byte mandatory and raises the required size by one. The
// size is checked before the first output is written, so a false return leaves the arguments as
// they were.
bool ReadConnectRequest(const message* msg, uint16_t& reference, std::string& address,
                        uint16_t& port, uint8_t* secure) {
    const size_t size = 2 + kOmIpAddrSize + 2 + (secure ? 1 : 0);
    if (msg->inline_size < size)
        return false;
    const uint8_t* p = msg->inline_data;
    reference = U16(p);
    address = ReadOmIpAddr(p + 2);
    port = U16(p + 2 + kOmIpAddrSize);
    if (secure)
        *secure = p[2 + kOmIpAddrSize + 2];
    return true;
}

// Writer for the layout ReadConnectConfirm parses. Only the pointer goes into the message, so the
// list must outlive the receiver's use of it.
std::vector<uint8_t> ConnectConfirmPayload(uint16_t reference, uint8_t result, uint16_t localPort,
                                           const cert_name* names) {
    std::vector<uint8_t> p(7 + sizeof(void*));
    PutU16(p.data(), reference), p[2] = result, PutU16(p.data() + 3, localPort);
    PutU16(p.data() + 5, names ? 1 : 0);
    std::memcpy(p.data() + 7, &names, sizeof(void*));
    return p;
}

// Writer for ReadConnectIndication. A secure value of 0 or more adds the byte of the WebSocket
// form; -1 gives the plain form, in which the names flag follows the port directly.
std::vector<uint8_t> ConnectIndicationPayload(const std::string& address, uint16_t port,
                                              int secure, const cert_name* names) {
    std::vector<uint8_t> p(kOmIpAddrSize + 2);
    WriteOmIpAddr(address, p.data());
    PutU16(p.data() + kOmIpAddrSize, port);
    if (secure >= 0)
        p.push_back(uint8_t(secure));
    const uint16_t flag = names ? 1 : 0;
    p.push_back(uint8_t(flag)), p.push_back(uint8_t(flag >> 8));
    const size_t at = p.size();
    p.resize(at + sizeof(void*));
    std::memcpy(p.data() + at, &names, sizeof(void*));
    return p;
}

// The common name (the first record) counts only when the certificate
// presents no alternative name (RFC 6125 6.4.4); an IP target matches an
// iPAddress name, compared as addresses.
bool CertificateNamesDomain(const cert_name* names, const std::string& domain) {
    if (domain.empty() || !names)
        return false;
    uint8_t target[16], named[16];
    // Family stays 0 when the target is a host name, which switches the iPAddress comparison off.
    // Comparing in binary makes "::1" and "0:0:0:0:0:0:0:1" equal.
    const int family = inet_pton(AF_INET, domain.c_str(), target) == 1   ? AF_INET
                       : inet_pton(AF_INET6, domain.c_str(), target) == 1 ? AF_INET6
                                                                          : 0;
    // Starts at the second record if there is one, so the common name is skipped as soon as an
    // alternative name follows it. This relies on PeerCertificateNames putting the common name
    // first even when it is empty.
    for (const cert_name* n = names->next ? names->next : names; n; n = n->next) {
        // Host names are compared as a whole and without regard to case; no pattern is expanded,
        // so a record "*.example.com" matches only that literal text.
        if (n->kind == kCertHostName && strcasecmp(n->name, domain.c_str()) == 0)
            return true;
        if (n->kind == kCertIpAddress && family && inet_pton(family, n->name, named) == 1 &&
            std::memcmp(named, target, family == AF_INET ? 4 : 16) == 0)
            return true;
        if (n->kind != kCertUri)
            continue;
        for (const char* scheme : {"sip:", "sips:"}) {
            const size_t length = std::strlen(scheme);
            if (strncasecmp(n->name, scheme, length) == 0 &&
                strcasecmp(n->name + length, domain.c_str()) == 0)
                return true;
        }
    }
    return false;
}

// Entry: nai, is_ipv4, ipv4[4], is_ipv6, ipv6[16], scope, port, secure
// port, has_interface, interface[17], verify mode, verify depth, 3 x 512.
constexpr size_t kSecureEntrySize = 52 + 3 * kSecureFileSize;

// Block layout: a header with the entry count at offset 4, then entries of a fixed size. The
// output is cleared first, and a block too short for the header or for its stated count returns
// false with no entries.
bool DecodeSecureConfig(const uint8_t* block, size_t size, std::vector<KSecureConfigEntry>& out) {
    out.clear();
    if (size < kIpConfigHeader)
        return false;
    const size_t count = U16(block + 4);
    // The whole length is checked once against the count, so the reads in the loop need no bounds
    // checks of their own. Trailing bytes beyond the counted entries are ignored.
    if (size < kIpConfigHeader + count * kSecureEntrySize)
        return false;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = block + kIpConfigHeader + i * kSecureEntrySize;
        KSecureConfigEntry e;
        e.nai = U16(p), e.isIpv4 = p[2];
        std::memcpy(e.ipv4, p + 3, 4);
        e.isIpv6 = p[7];
        std::memcpy(e.ipv6, p + 8, 16);
        std::memcpy(&e.ipv6Scope, p + 24, 4);
        e.port = U16(p + 28), e.securePort = U16(p + 30), e.hasInterface = p[32];
        // The field is 17 bytes wide, 33 to 49, but 16 are taken; the verify mode follows at 50.
        // Configure bounds its own read of the name by 16 as well.
        std::memcpy(e.interface, p + 33, 16);
        e.verifyMode = p[50], e.verifyDepth = p[51];
        std::string* files[] = {&e.caFile, &e.certFile, &e.keyFile};
        for (int f = 0; f < 3; ++f) {
            const char* text = reinterpret_cast<const char*>(p + 52 + f * kSecureFileSize);
            // A path may fill its slot without a terminator, so the length is bounded by the slot
            // size.
            files[f]->assign(text, strnlen(text, kSecureFileSize));
        }
        out.push_back(std::move(e));
    }
    return true;
}

// Builds a linked list that the caller owns and must pass to FreeCertificateNames. The common name
// is the first record, followed by the DNS, URI and IP alternative names in certificate order.
// Null means the peer presented no certificate. The function reads names only and judges nothing;
// verification belongs to the handshake.
cert_name* PeerCertificateNames(SSL* ssl, const char* label, uint16_t nai, uint16_t ces) {
    X509* peer = SSL_get1_peer_certificate(ssl);
    if (!peer) {
        Log(klTrace, "No %s remote certificate (nai=%d, ces=%d)", label, nai, ces);
        return nullptr;
    }
    cert_name* first = nullptr;
    // Points at the link to fill next, so appending to an empty list needs no special case and the
    // certificate's order is kept.
    cert_name** tail = &first;
    const auto add = [&tail](uint8_t kind, const char* text, size_t length) {
        auto* record = new cert_name{};
        record->kind = kind;
        // Text longer than 256 bytes is cut; the record was zeroed on creation.
        std::memcpy(record->name, text, std::min<size_t>(length, 256));
        *tail = record;
        tail = &record->next;
    };
    char subject[512] = {}, issuer[512] = {}, cn[257] = {};
    X509_NAME_oneline(X509_get_subject_name(peer), subject, sizeof subject);
    X509_NAME_oneline(X509_get_issuer_name(peer), issuer, sizeof issuer);
    std::string text = std::string(label) + " remote certificate (nai=" + std::to_string(nai) +
                       ", ces=" + std::to_string(ces) + "):\n\tSubject: " + subject +
                       "\n\tIssuer: " + issuer;
    auto* alt =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(peer, NID_subject_alt_name, nullptr, nullptr));
    X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, cn, sizeof cn);
    // Added even when empty, because the first place is reserved for the common name. Leaving it
    // out would make CertificateNamesDomain skip the first alternative name instead.
    add(kCertHostName, cn, std::strlen(cn));
    for (int i = 0; alt && i < sk_GENERAL_NAME_num(alt); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(alt, i);
        std::string value;
        const char* type = nullptr;
        uint8_t kind = 0;
        if (name->type == GEN_DNS || name->type == GEN_URI) {
            const ASN1_IA5STRING* ia5 =
                name->type == GEN_DNS ? name->d.dNSName : name->d.uniformResourceIdentifier;
            value.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(ia5)),
                         size_t(ASN1_STRING_length(ia5)));
            type = name->type == GEN_DNS ? "DNS" : "URI";
            kind = name->type == GEN_DNS ? kCertHostName : kCertUri;
        } else if (name->type == GEN_IPADD) {
            const int length = ASN1_STRING_length(name->d.iPAddress);
            char address[INET6_ADDRSTRLEN] = {};
            // An iPAddress name holds raw bytes, 4 for IPv4 and 16 for IPv6. With another length
            // kind stays 0 and the name is dropped below, as are alternative names of other types.
            if ((length == 4 || length == 16) &&
                inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(name->d.iPAddress),
                          address, sizeof address))
                value = address, type = "IP Address", kind = kCertIpAddress;
        }
        if (!kind)
            continue;
        text += "\n\tSubject Alternative Name (" + std::to_string(i) + "): name=" + type +
                " value=" + value;
        add(kind, value.data(), value.size());
    }
    // Both objects are this function's own: the extension was decoded into a fresh structure, and
    // get1 took a reference on the certificate. The records hold copies, so the list survives both
    // frees.
    GENERAL_NAMES_free(alt);
    X509_free(peer);
    Log(klTrace, "%s", text.c_str());
    return first;
}

// Reads the link before deleting the record that holds it. Null is an empty list.
void FreeCertificateNames(cert_name* first) {
    while (first) {
        cert_name* next = first->next;
        delete first;
        first = next;
    }
}

namespace {

// Takes the oldest entry off this thread's OpenSSL error queue, so a second call gives the next
// error, not the same one.
std::string LastSslError() {
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return text;
}

// One configured local endpoint with its socket and two TLS contexts. It owns all three and is
// held by unique_ptr, since a copy would close the descriptor and free the contexts twice.
// Connections made from a context keep their own reference to it, so they survive the listener.
struct KListener {
    uint16_t nai = 0;
    int fd = -1;
    SSL_CTX* server = nullptr;  // accepted connections: the configured peer check
    SSL_CTX* client = nullptr;  // outgoing connections: the server is always verified
    std::string address;        // local address text, empty = any
    std::string device;
    ~KListener() {
        if (fd >= 0)
            close(fd);
        SSL_CTX_free(server);
        SSL_CTX_free(client);
    }
};

// A connection's peer names, freed with it.
struct KNameList {
    cert_name* first = nullptr;
    ~KNameList() { FreeCertificateNames(first); }
};

// State of one TCP and TLS connection, keyed by ces in the transport's map. It goes from
// tcpConnecting (outgoing only) through the handshake to connected, and ends by being erased from
// the map. Erasing runs the destructor, so pointers and references to it are dead after
// RemoveConnection.
struct KSslConnection {
    uint16_t nai = 0, ces = 0;
    // The requester's own number, returned in the confirm so it can match the answer. Incoming
    // connections keep 0xFFFF.
    uint16_t reference = 0xFFFF;
    bool outgoing = false;
    bool tcpConnecting = false;  // non-blocking connect under way
    bool connected = false;      // reported to the SIP entity
    bool released = false;       // SSL_REL_RQ shut it down: the peer's close is expected
    int fd = -1;
    uint16_t localPort = 0xFFFF;
    std::string remote;
    uint16_t remotePort = 0;
    SSL* ssl = nullptr;
    // Plain views into ssl once SSL_set_bio has run: SSL_free releases both BIOs, so they must not
    // be freed separately.
    BIO* readBio = nullptr;
    BIO* writeBio = nullptr;
    std::string unsent;  // TLS output the socket has not taken yet
    KNameList names;
    // Handle of the running handshake timer, 0 when none is. RemoveConnection stops it only when
    // it is nonzero.
    uint32_t timer = 0;
    // Tells this connection from an earlier one that had the same ces. The timer carries it back
    // on expiry.
    uint32_t serial = 0;
    ~KSslConnection() {
        SSL_free(ssl);
        // The service thread may be polling it: shutdown ends the TCP
        // connection now, where close alone would wait for the poll.
        if (fd >= 0)
            shutdown(fd, SHUT_RDWR), close(fd);
    }
};

// Turns address text with an optional numeric zone into a socket address and sets the length that
// bind and connect need. "fe80::1%2" gives AF_INET6 with scope id 2. Host names are not resolved;
// they return false.
bool ToSockaddr(const std::string& text, uint16_t port, sockaddr_storage& out, socklen_t& length) {
    std::memset(&out, 0, sizeof out);
    std::string host = text;
    uint32_t scope = 0;
    if (const size_t pct = host.find('%'); pct != std::string::npos) {
        scope = uint32_t(std::strtoul(host.c_str() + pct + 1, nullptr, 10));
        host.resize(pct);
    }
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET, v4->sin_port = htons(port), length = sizeof *v4;
        return true;
    }
    if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6, v6->sin6_port = htons(port), v6->sin6_scope_id = scope;
        length = sizeof *v6;
        return true;
    }
    return false;
}

// Address text as ToSockaddr accepts it, with the port in host order. A nonzero scope is appended,
// since a link-local address is ambiguous without its interface.
std::string PeerText(const sockaddr_storage& at, uint16_t& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (at.ss_family == AF_INET) {
        auto* v4 = reinterpret_cast<const sockaddr_in*>(&at);
        port = ntohs(v4->sin_port);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        return text;
    }
    auto* v6 = reinterpret_cast<const sockaddr_in6*>(&at);
    port = ntohs(v6->sin6_port);
    // An IPv4 peer of a dual-stack listener (RFC 4291 2.5.5.2) is an IPv4 address.
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
        return inet_ntop(AF_INET, v6->sin6_addr.s6_addr + 12, text, sizeof text);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    return v6->sin6_scope_id ? std::string(text) + "%" + std::to_string(v6->sin6_scope_id) : text;
}

}  // namespace

// Address of either end of a socket: the remote one when peer is true, otherwise the local one. On
// failure, or for a socket that is neither IPv4 nor IPv6, text and port are left unchanged.
bool SocketAddress(int fd, bool peer, std::string& text, uint16_t& port) {
    sockaddr_storage at{};
    socklen_t length = sizeof at;
    auto* where = reinterpret_cast<sockaddr*>(&at);
    if ((peer ? getpeername(fd, where, &length) : getsockname(fd, where, &length)) < 0 ||
        (at.ss_family != AF_INET && at.ss_family != AF_INET6))
        return false;
    text = PeerText(at, port);
    return true;
}

// Fills each callback that was left empty with the stack's own function, so the transport can call
// all three without testing them. A caller may replace only some of them.
KSslStackCalls WithStackDefaults(KSslStackCalls calls, uint8_t entity) {
    if (!calls.send)
        calls.send = o_send_message;
    // The stack's StartTimer also needs the owning entity, so the wrapper binds it here. Expiry
    // then comes back to that entity through Receive.
    if (!calls.startTimer)
        calls.startTimer = [entity](uint32_t ms, uint16_t ces, uint32_t ref) {
            return StartTimer(entity, ms, ces, ref);
        };
    if (!calls.stopTimer)
        calls.stopTimer = StopTimer;
    return calls;
}

// Hands data that could not be sent back to the SIP entity, under the nai and ces of the request.
// The request stays with the caller. Returns null when the message cannot be built, which Send
// tolerates.
message* UnsentData(uint8_t entity, const message* request) {
    message* out = NewMessage(entity, kEntitySip, SSL_DATA_UNSENT_IN, request->nai, request->ces);
    // The payload sits either in an attached buffer or inline in the message, and the buffer takes
    // precedence. DataRequest makes the same choice.
    const uint8_t* data = request->p_buffer ? request->p_buffer->data() : request->inline_data;
    const size_t size = request->p_buffer ? request->p_buffer->data_size : request->inline_size;
    if (out && !SetPayload(out, data, size)) {
        free_msg(out);
        return nullptr;
    }
    return out;
}

// Common handling of the management requests, with the differences passed in as callbacks: config
// gets the decoded entries, reset the nai, send the confirm. The label only marks the log lines.
void ServeSmRequest(KMsgPtr msg, const char* label,
                    const std::function<bool(const std::vector<KSecureConfigEntry>&)>& config,
                    const std::function<void(uint16_t nai)>& reset,
                    const std::function<int(message*)>& send) {
    // The request turned round into its confirm: result, cause 0, diagnostic 0.
    const auto confirm = [&send](KMsgPtr request, uint8_t code, uint8_t result) {
        // The request itself becomes the answer, so nai and the other addressing fields carry
        // over. Ownership leaves the smart pointer here and goes to send, so the message must not
        // be touched afterwards.
        message* out = request.release();
        std::swap(out->from, out->to);
        out->code = code;
        const uint8_t bytes[3] = {result, 0, 0};
        SetPayload(out, bytes, 3);
        send(out);
    };
    switch (msg->code) {
    case SM_SET_CONFIG_RQ: {
        Log(klTrace, "%s SM_SET_CONFIG_RQ", label);
        const std::vector<uint8_t> block = ConfigBlock(msg.get());
        std::vector<KSecureConfigEntry> entries;
        bool ok = DecodeSecureConfig(block.data(), block.size(), entries);
        if (!ok)
            Log(klNotice, "Failed to reassemble %s config buffer", label);
        // The short circuit keeps config from running on a block that did not decode, so a
        // malformed request leaves the running configuration in place.
        ok = ok && config(entries);
        return confirm(std::move(msg), SM_SET_CONFIG_CO, ok ? kResultDone : kResultFailed);
    }
    case SM_RESET_CONFIG_RQ:
        Log(klTrace, "%s SM_RESET_CONFIG_RQ", label);
        reset(msg->nai);
        return confirm(std::move(msg), SM_RESET_CONFIG_CO, kResultDone);
    case SM_INIT_RQ:
        Log(klTrace, "%s SM_INIT_RQ", label);
        // Init and stop are only acknowledged; the service thread and the listeners do not change.
        // Starting happens in the config callback.
        return confirm(std::move(msg), SM_INIT_CO, 0);
    case SM_STOP_RQ:
        Log(klTrace, "%s SM_STOP_RQ", label);
        return confirm(std::move(msg), SM_STOP_CO, 0);
    default:
        Log(klNotice, "%s unhandled code from SM (%d)", label, msg->code);
    }
}

namespace {

// The entity behind CreateSslTransport. Receive and the methods it reaches run on the caller's
// thread, Pass and what it reaches on the service thread. Shared methods such as Flush, Send and
// RemoveConnection expect the lock to be held already.
class KSslTransport : public KSipEntity {
public:
    KSslTransport(KSslStackCalls calls, uint16_t maxConnections)
        : calls(WithStackDefaults(std::move(calls), kEntitySsl)), maxConnections(maxConnections) {
        // Non-blocking, so neither Wake nor the read in Pass can stall its thread.
        wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    ~KSslTransport() override {
        // The thread goes first because it uses the connections, the listeners and the wake
        // descriptor. Clearing the map closes the sockets without sending SSL_REL_IN.
        StopService();
        connections.clear();
        listeners.clear();
        close(wake);
    }

    void Receive(KMsgPtr msg) override {
        // Tested before the sender, so an expiry is recognised by its code whatever its from field
        // holds.
        if (msg->code == kTimerExpiry)
            return HandshakeExpired(msg.get());
        if (msg->from == kEntitySm)
            return FromSm(std::move(msg));
        if (msg->from == kEntitySip)
            return FromSip(msg.get());
        Log(klNotice, "Invalid received SSL message (from=%d, code=%d)", msg->from, msg->code);
    }
    // Ends the thread but keeps listeners and connections. From then on FromSip sees running as
    // false and refuses connects.
    void Stop() override { StopService(); }

private:
    void FromSm(KMsgPtr msg) {
        ServeSmRequest(
            std::move(msg), "SSL", [this](const auto& entries) { return Config(entries); },
            [this](uint16_t nai) { Reset(nai); }, calls.send);
    }

    // Replaces the whole set of listeners, all or nothing: if one entry fails, those already
    // opened are closed and the service stays stopped. Connections that already exist are kept and
    // are polled again once the thread restarts.
    bool Config(const std::vector<KSecureConfigEntry>& entries) {
        Log(klNotice, "Configuring SSL");
        // Must come before the lock is taken. The thread needs the lock to finish its pass, so
        // joining it while holding the lock could wait forever.
        StopService();
        SetSecureAccess('L', 0xFFFF, nullptr);
        std::lock_guard<std::recursive_mutex> hold(lock);
        // The old sockets have to be closed before the new ones bind, or an entry that keeps its
        // address and port would find it still in use.
        listeners.clear();
        for (const KSecureConfigEntry& e : entries) {
            auto listener = std::make_unique<KListener>();
            if (!Configure(e, *listener)) {
                listeners.clear();
                return false;
            }
            listeners.push_back(std::move(listener));
        }
        StartService();
        Log(klNotice, "SSL configured successfully");
        return true;
    }

    // The caller owns the context; Configure stores it in the listener at once, whose destructor
    // frees it even when a later step fails.
    static SSL_CTX* NewContext(uint16_t nai) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_method());
        if (!ctx) {
            Log(klError, "Failed to create SSL context (nai=%d)", nai);
            return nullptr;
        }
        // TLS 1.2 is the floor: SSL 3.0, TLS 1.0 and 1.1 are broken or deprecated (RFC 8996).
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        return ctx;
    }

    // Whether the opened key file is a regular file of this user (or root)
    // that nobody else may read: one that others may read is no secret.
    static bool KeyFileIsPrivate(int fd, const KSecureConfigEntry& e) {
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        if (st.st_uid != geteuid() && st.st_uid != 0) {
            Log(klError,
                "Refused SSL private key file: owned by uid %u, neither this user nor root "
                "(nai=%d, file=%s)",
                unsigned(st.st_uid), e.nai, e.keyFile.c_str());
            return false;
        }
        // A single permission bit for group or others is enough to refuse, not just read: 0600
        // passes, while 0640 leaves 0040 after the mask and fails.
        if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
            Log(klError,
                "Refused SSL private key file: group or others may read it, mode %04o (nai=%d, "
                "file=%s)",
                unsigned(st.st_mode & 07777), e.nai, e.keyFile.c_str());
            return false;
        }
        return true;
    }

    // The key is read through the descriptor that was checked.
    static bool LoadPrivateKey(SSL_CTX* ctx, const KSecureConfigEntry& e) {
        const int fd = open(e.keyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        EVP_PKEY* key = nullptr;
        if (fd >= 0 && KeyFileIsPrivate(fd, e)) {
            // BIO_NOCLOSE leaves the descriptor to this function, which closes it once below on
            // both paths.
            BIO* bio = BIO_new_fd(fd, BIO_NOCLOSE);
            if (bio)
                key = PEM_read_bio_PrivateKey(bio, nullptr, SSL_CTX_get_default_passwd_cb(ctx),
                                              SSL_CTX_get_default_passwd_cb_userdata(ctx));
            BIO_free(bio);
        }
        if (fd >= 0)
            close(fd);
        // The context takes its own reference on the key, so the local one is released whether or
        // not the key was accepted.
        const bool used = key && SSL_CTX_use_PrivateKey(ctx, key) == 1;
        EVP_PKEY_free(key);
        if (!used)
            Log(klError, "Failed to load SSL private key file (nai=%d, file=%s)", e.nai,
                e.keyFile.c_str());
        return used;
    }

    // Loads certificate, key and CA file in that order; the key is checked against the
    // certificate, which must therefore be there first. A CA file is required of every entry, also
    // where the listener asks for no client certificate, because the client context verifies
    // servers with it.
    static bool LoadFiles(SSL_CTX* ctx, const KSecureConfigEntry& e) {
        if (SSL_CTX_use_certificate_file(ctx, e.certFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            Log(klError, "Failed to load SSL certificate file (nai=%d, file=%s)", e.nai,
                e.certFile.c_str());
            return false;
        }
        if (!LoadPrivateKey(ctx, e))
            return false;
        if (SSL_CTX_check_private_key(ctx) != 1) {
            Log(klError, "Failed to check SSL private key file (nai=%d, file=%s)", e.nai,
                e.keyFile.c_str());
            return false;
        }
        if (e.caFile.empty() ||
            SSL_CTX_load_verify_locations(ctx, e.caFile.c_str(), nullptr) != 1) {
            Log(klError, "Failed to load SSL CA file (nai=%d, file=%s)", e.nai, e.caFile.c_str());
            return false;
        }
        // Depth 0 means "not configured" and leaves OpenSSL's default in force.
        if (e.verifyDepth)
            SSL_CTX_set_verify_depth(ctx, e.verifyDepth);
        return true;
    }

    // Fills the listener from one entry, then opens its socket. IPv4 wins when both flags are set,
    // and with neither the address stays empty, which Listen takes as any IPv4 address. On false
    // the half-filled listener cleans up after itself when the caller drops it.
    bool Configure(const KSecureConfigEntry& e, KListener& l) {
        l.nai = e.nai;
        if (e.isIpv4) {
            char text[INET_ADDRSTRLEN] = {};
            l.address = inet_ntop(AF_INET, e.ipv4, text, sizeof text);
        } else if (e.isIpv6) {
            char text[INET6_ADDRSTRLEN] = {};
            l.address = std::string(inet_ntop(AF_INET6, e.ipv6, text, sizeof text)) + "%" +
                        std::to_string(e.ipv6Scope);
        }
        if (e.hasInterface)
            l.device.assign(e.interface, strnlen(e.interface, 16));
        l.server = NewContext(e.nai);
        if (!l.server || !LoadFiles(l.server, e))
            return false;
        // Mode 2 demands a client certificate and ends the handshake without one. In the other
        // modes none is requested, so the connect indication then carries no names.
        SSL_CTX_set_verify(l.server,
                           e.verifyMode == 2 ? SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT
                                             : SSL_VERIFY_NONE,
                           nullptr);
        l.client = NewContext(e.nai);
        if (!l.client || !LoadFiles(l.client, e))
            return false;
        // The handshake fails if the server's chain does not verify against the CA file. This
        // checks the chain, not the name: the names go up in the confirm, for comparison with the
        // wanted domain.
        SSL_CTX_set_verify(l.client, SSL_VERIFY_PEER, nullptr);
        return Listen(e, l);
    }

    // Sockets for listening and for connecting. Non-blocking mode is needed because accept, recv
    // and send run under the lock. SO_REUSEADDR lets a listener bind again while old connections
    // on its port are still in TIME_WAIT.
    static int OpenSocket(int family, const std::string& device) {
        const int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (!device.empty() &&
            setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(), socklen_t(device.size())) < 0)
            Log(klNotice, "SSL: cannot bind to device %s: %s", device.c_str(), strerror(errno));
        return fd;
    }

    bool Listen(const KSecureConfigEntry& e, KListener& l) {
        sockaddr_storage at{};
        socklen_t length = 0;
        if (!ToSockaddr(l.address.empty() ? "0.0.0.0" : l.address, e.port, at, length)) {
            Log(klError, "Failed to config SSL in %s [%s]", "Config", "bad address");
            return false;
        }
        l.fd = OpenSocket(at.ss_family, l.device);
        if (l.fd < 0 || bind(l.fd, reinterpret_cast<sockaddr*>(&at), length) < 0 ||
            listen(l.fd, 10) < 0) {
            Log(klError, "Failed to config SSL in %s [%s]", "Config", strerror(errno));
            return false;
        }
        uint16_t port = 0;
        length = sizeof at;
        // Read back from the socket because the kernel picks the port when the configured one is
        // 0. The registered address and the log line then show the port really in use.
        getsockname(l.fd, reinterpret_cast<sockaddr*>(&at), &length);
        const std::string bound = PeerText(at, port);
        KSipAddr local;
        if (ParseHostAddress(bound, port, local))
            SetSecureAccess('L', l.nai, &local);
        Log(klNotice, "Listening on [%s]:%d", l.address.c_str(), port);
        return true;
    }

    // Closes the listeners of one nai and leaves its connections alone. The inner block releases
    // the lock before StopService, which joins a thread that may be waiting for it.
    void Reset(uint16_t nai) {
        Log(klNotice, "Resetting SSL (nai=%d)", nai);
        SetSecureAccess('L', nai, nullptr);
        bool empty;
        {
            std::lock_guard<std::recursive_mutex> hold(lock);
            std::erase_if(listeners, [nai](const auto& l) { return l->nai == nai; });
            empty = listeners.empty();
        }
        // The service thread may be polling a descriptor that was just closed, so it is made to
        // rebuild its set.
        Wake();
        if (empty)
            StopService();
    }

    // Requests of the SIP entity.
    void FromSip(message* msg) {
        std::lock_guard<std::recursive_mutex> hold(lock);
        if (!running) {
            Log(klNotice, "Command received, but SSL is not initialized (code=%d, nai=%d, ces=%d)",
                msg->code, msg->nai, msg->ces);
            // A connect request always gets a confirm, so the requester is not left waiting for
            // one. There is no connection yet, so the reference is what identifies the answer.
            if (msg->code == SSL_CONNECT_RQ)
                ConnectConfirm(msg->nai, kNoConnection, Reference(msg), kResultFailed, 0xFFFF, nullptr);
            return;
        }
        KSslConnection* c = msg->ces == kNoConnection ? nullptr : Find(msg->ces);
        if (msg->code == SSL_CONNECT_RQ)
            return c ? Log(klNotice, "SSL connection already exists (nai=%d, ces=%d)", msg->nai,
                           msg->ces)
                     : ConnectRequest(msg);
        if (!c) {
            Log(klNotice, "Invalid SSL message (code=%d, nai=%d, ces=%d)", msg->code, msg->nai,
                msg->ces);
            // The connection may have ended while this data was on its way. The data goes back as
            // unsent, so the SIP entity can tell it was not delivered.
            if (msg->code == SSL_DATA_RQ)
                Send(UnsentData(kEntitySsl, msg));
            return;
        }
        if (msg->code == SSL_REL_RQ) {
            Log(klTrace, "SSL_REL_RQ (nai=%d, ces=%d)", c->nai, c->ces);
            ReleaseRequest(*c);
            // Confirmed at once, whatever SSL_shutdown returned. The connection stays in the map
            // until Disconnected removes it.
            Send(NewMessage(kEntitySsl, kEntitySip, SSL_REL_CO, c->nai, c->ces));
        } else if (msg->code == SSL_DATA_RQ) {
            Log(klTrace, "SSL_DATA_RQ (nai=%d, ces=%d)", c->nai, c->ces);
            DataRequest(*c, msg);
        }
    }

    // The first two bytes of a connect request, or 0xFFFF when the message is too short to hold
    // them, so that even a malformed request can be answered.
    static uint16_t Reference(const message* msg) {
        return msg->inline_size >= 2 ? U16(msg->inline_data) : 0xFFFF;
    }

    // Starts an outgoing connection; success is reported later, by Connected. Failures before a
    // connection exists are confirmed with kNoConnection, later ones with the ces that was
    // assigned.
    void ConnectRequest(message* msg) {
        const uint16_t reference = Reference(msg);
        KListener* l = Listener(msg->nai);
        if (!l) {
            Log(klNotice, "Failed to get SSL server socket (nai=%d)", msg->nai);
            return ConnectConfirm(msg->nai, kNoConnection, reference, kResultFailed, 0xFFFF, nullptr);
        }
        KSslConnection* c = msg->inline_size >= 2 + kOmIpAddrSize + 2 ? AddConnection(msg->nai)
                                                                      : nullptr;
        if (!c)
            return ConnectConfirm(msg->nai, kNoConnection, reference, kResultFailed, 0xFFFF, nullptr);
        Log(klTrace, "SSL_CONNECT_RQ (nai=%d, ces=%d)", c->nai, c->ces);
        c->outgoing = true, c->reference = reference;
        c->remote = ReadOmIpAddr(msg->inline_data + 2);
        c->remotePort = U16(msg->inline_data + 2 + kOmIpAddrSize);
        if (!StartConnect(*c, *l)) {
            // The confirm comes first because it reads fields of c, which RemoveConnection
            // destroys.
            ConnectConfirm(c->nai, c->ces, c->reference, kResultFailed, c->localPort, nullptr);
            return RemoveConnection(c->ces);
        }
        // The set being polled was built before this socket existed; without the wake-up its
        // connect would go unnoticed until something else happened.
        Wake();
    }

    bool StartConnect(KSslConnection& c, KListener& l) {
        sockaddr_storage to{}, from{};
        socklen_t toLength = 0, fromLength = 0;
        if (!ToSockaddr(c.remote, c.remotePort, to, toLength)) {
            Log(klNotice, "SSL ConnectRequestThread error (nai=%d, ces=%d): %s", c.nai, c.ces,
                "bad remote address");
            return false;
        }
        c.fd = OpenSocket(to.ss_family, l.device);
        // Port 0 binds only the address, so the peer sees the configured local address while the
        // kernel chooses the port. A listener of the other address family cannot lend its address,
        // and the kernel then chooses that too.
        const bool local = !l.address.empty() && ToSockaddr(l.address, 0, from, fromLength) &&
                           from.ss_family == to.ss_family;
        if (c.fd < 0 || (local && bind(c.fd, reinterpret_cast<sockaddr*>(&from), fromLength) < 0) ||
            (connect(c.fd, reinterpret_cast<sockaddr*>(&to), toLength) < 0 &&
             errno != EINPROGRESS)) {
            Log(klNotice, "SSL ConnectRequestThread error (nai=%d, ces=%d): %s", c.nai, c.ces,
                strerror(errno));
            return false;
        }
        fromLength = sizeof from;
        if (getsockname(c.fd, reinterpret_cast<sockaddr*>(&from), &fromLength) == 0)
            PeerText(from, c.localPort);
        // Set even if connect succeeded at once. Pass then waits for the socket to become
        // writable, and Service handles both cases in one place.
        c.tcpConnecting = true;
        c.ssl = SSL_new(l.client);  // holds its own reference on the context
        return c.ssl != nullptr && StartSsl(c);
    }

    // Shared by both directions: attaches two memory BIOs and starts the handshake timer. TLS thus
    // never touches the socket itself: Service puts received bytes into readBio, and Flush carries
    // writeBio to the socket.
    bool StartSsl(KSslConnection& c) {
        if (!c.ssl) {
            Log(klNotice, "Failed to create SSL connection (nai=%d, ces=%d)", c.nai, c.ces);
            return false;
        }
        c.readBio = BIO_new(BIO_s_mem());
        c.writeBio = BIO_new(BIO_s_mem());
        if (!c.readBio || !c.writeBio) {
            Log(klNotice, "Failed to create read bio (nai=%d, ces=%d)", c.nai, c.ces);
            // Until SSL_set_bio the BIOs still belong to this function. BIO_free accepts null, so
            // it does not matter which of the two failed.
            BIO_free(c.readBio), BIO_free(c.writeBio);
            c.readBio = c.writeBio = nullptr;
            return false;
        }
        // An empty BIO has to read as "try again later", not as end of file. CheckError then sees
        // SSL_ERROR_WANT_READ and keeps the connection while it waits for more bytes.
        BIO_set_mem_eof_return(c.readBio, -1);
        BIO_set_mem_eof_return(c.writeBio, -1);
        SSL_set_bio(c.ssl, c.readBio, c.writeBio);
        if (c.outgoing)
            SSL_set_connect_state(c.ssl);
        else
            SSL_set_accept_state(c.ssl);
        c.serial = ++serials;
        // Started before the handshake, so for an outgoing connection the limit covers the TCP
        // connect as well.
        c.timer = calls.startTimer(kSslHandshakeMs, c.ces, c.serial);
        return true;
    }

    // Encrypts one message and pushes out what the socket takes. Data over kSslMaxData, or sent
    // before the handshake is done, is logged and dropped.
    void DataRequest(KSslConnection& c, const message* msg) {
        const uint8_t* data = msg->p_buffer ? msg->p_buffer->data() : msg->inline_data;
        const size_t size = msg->p_buffer ? msg->p_buffer->data_size : msg->inline_size;
        if (size > kSslMaxData) {
            Log(klNotice, "Failed to send SSL data: message too big (nai=%d, ces=%d)", c.nai, c.ces);
            return;
        }
        const int ret = c.connected ? SSL_write(c.ssl, data, int(size)) : -1;
        if (ret <= 0) {
            Log(klNotice, "Failed to write in SSL connection (nai=%d, ces=%d, ret=%d, err=%d)", c.nai,
                c.ces, ret, c.connected ? SSL_get_error(c.ssl, ret) : SSL_ERROR_WANT_READ);
            return;
        }
        Flush(c);
    }

    void ReleaseRequest(KSslConnection& c) {
        // A result of 0 is success too: the own close_notify is written and the peer's is still to
        // come. Only negative values, and the -1 used for a connection not yet up, count as
        // failure.
        const int ret = c.ssl && c.connected ? SSL_shutdown(c.ssl) : -1;
        if (ret < 0) {
            Log(klNotice, "Failed to shutdown SSL connection (nai=%d, ces=%d, ret=%d, err=%d)", c.nai,
                c.ces, ret, c.ssl && c.connected ? SSL_get_error(c.ssl, ret) : 0);
            return;
        }
        // From here the peer's close is the expected end, so Disconnected sends no SSL_REL_IN.
        c.released = true;
        Flush(c);
    }

    // Moves what TLS wrote into the socket; a tail the socket does not take
    // now waits for the next flush.
    static bool Flush(KSslConnection& c) {
        char chunk[4096];
        // The BIO is emptied first even when nothing can be sent yet, so unsent holds the TLS
        // records in the order they were written.
        for (int n; c.writeBio && (n = BIO_read(c.writeBio, chunk, sizeof chunk)) > 0;)
            c.unsent.append(chunk, size_t(n));
        // Before the TCP connect completes the output is only collected. Service flushes it once
        // the socket is up.
        if (c.tcpConnecting)
            return true;
        while (!c.unsent.empty()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE,
            // which would end the process by default.
            const ssize_t sent = send(c.fd, c.unsent.data(), c.unsent.size(), MSG_NOSIGNAL);
            // A full socket buffer or an interrupt is no failure: the tail stays in unsent and
            // Pass asks for POLLOUT. Other errors return false, meaning the socket is dead.
            if (sent < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            // send may take only a part: with 5000 bytes queued and 3000 accepted, the last 2000
            // stay and the loop tries again.
            c.unsent.erase(0, size_t(sent));
        }
        return true;
    }

    // Connections.
    KSslConnection* Find(uint16_t ces) {
        auto it = connections.find(ces);
        return it == connections.end() ? nullptr : it->second.get();
    }
    KListener* Listener(uint16_t nai) {
        for (auto& l : listeners)
            if (l->nai == nai)
                return l.get();
        return nullptr;
    }
    // Assigns the lowest free ces, so numbers are reused: with 0, 1 and 3 taken the next is 2. The
    // search ends because a ces is below maxConnections, which cannot fill all 65536 values. At
    // the limit it returns null and adds nothing.
    KSslConnection* AddConnection(uint16_t nai) {
        uint16_t ces = 0;
        while (connections.count(ces))
            ++ces;
        if (ces >= maxConnections) {
            Log(klNotice, "Failed to create SSL connection (nai=%d, ces=%d, max=%d)", nai, ces,
                maxConnections);
            return nullptr;
        }
        auto c = std::make_unique<KSslConnection>();
        c->nai = nai, c->ces = ces;
        return (connections[ces] = std::move(c)).get();
    }
    // Destroys the connection, which closes its socket and frees its TLS state and names. The
    // caller's reference is dead on return, so callers return straight after it. The wake-up makes
    // the service thread drop the closed descriptor.
    void RemoveConnection(uint16_t ces) {
        if (KSslConnection* c = Find(ces); c && c->timer)
            calls.stopTimer(c->timer);
        connections.erase(ces);
        Wake();
    }

    // The end of a connection: the SIP entity hears of it unless it asked.
    void Disconnected(KSslConnection& c) {
        if (!c.released)
            Send(NewMessage(kEntitySsl, kEntitySip, SSL_REL_IN, c.nai, c.ces));
        Log(klTrace, "%s SSL connection disconnected (nai=%d, ces=%d)",
            c.outgoing ? "Active" : "Passive", c.nai, c.ces);
        RemoveConnection(c.ces);
    }

    void HandshakeExpired(const message* msg) {
        uint32_t id = 0, serial = 0;
        if (!ReadTimer(msg, &id, &serial))
            return;
        std::lock_guard<std::recursive_mutex> hold(lock);
        KSslConnection* c = Find(msg->ces);
        // The ces may have been given to a new connection since the timer started. If ces 2 was
        // freed with serial 7 and reused with serial 8, a late expiry carrying 7 must not end the
        // new one.
        if (!c || c->serial != serial) {
            Log(klNotice, "SSL TimerCallback - Invalid ces (timer=%d, ces=%d)", 1, msg->ces);
            return;
        }
        Log(klTrace, "SSL TimerCallback (timer=%d, nai=%d, ces=%d)", 1, c->nai, c->ces);
        // The timer has already fired, so RemoveConnection must not try to stop it.
        c->timer = 0;
        if (c->connected)
            return;
        // An outgoing connection still owes the answer to its connect request, so the failed
        // confirm goes out ahead of the release.
        if (c->outgoing)
            ConnectConfirm(c->nai, c->ces, c->reference, kResultFailed, c->localPort, nullptr);
        Disconnected(*c);
    }

    // The names are lent, not given: the message carries the pointer and the connection keeps the
    // list. Failures pass null.
    void ConnectConfirm(uint16_t nai, uint16_t ces, uint16_t reference, uint8_t result,
                     uint16_t localPort, const cert_name* names) {
        message* out = NewMessage(kEntitySsl, kEntitySip, SSL_CONNECT_CO, nai, ces);
        if (!out)
            return;
        SetPayload(out, ConnectConfirmPayload(reference, result, localPort, names));
        Send(out);
    }
    // Accepts null, so the result of NewMessage or UnsentData can be passed straight in. The
    // message belongs to the send callback afterwards.
    void Send(message* msg) {
        if (msg) {
            msg->sapi = 255;
            calls.send(msg);
        }
    }

    // Handshake done: the peer's names, then the report.
    void Connected(KSslConnection& c) {
        if (c.timer)
            calls.stopTimer(c.timer), c.timer = 0;
        c.connected = true;
        Log(klTrace, "%s SSL connection connected (nai=%d, ces=%d)",
            c.outgoing ? "Active" : "Passive", c.nai, c.ces);
        // Stored in the connection, which frees the list at its end; the message below only points
        // to it. An incoming peer that was not asked for a certificate gives null.
        c.names.first = PeerCertificateNames(c.ssl, "SSL", c.nai, c.ces);
        if (c.outgoing)
            return ConnectConfirm(c.nai, c.ces, c.reference, kResultDone, c.localPort, c.names.first);
        message* out = NewMessage(kEntitySsl, kEntitySip, SSL_CONNECT_IN, c.nai, c.ces);
        if (!out)
            return;
        SetPayload(out, ConnectIndicationPayload(c.remote, c.remotePort, -1, c.names.first));
        Send(out);
    }

    // The service thread: waits on every socket and the wake-up, then
    // moves bytes for whatever is ready.
    void StartService() {
        // Set before the thread exists, or its loop could see false and end at once.
        running = true;
        service = std::thread([this] {
            if (Hooks().threadInit)
                Hooks().threadInit();
            while (running)
                Pass();
            Log(klNotice, "SSL ExecuteThread exited cleanly");
        });
    }
    // Does nothing when no thread runs, so it can be called repeatedly. The caller must not hold
    // the lock, and the flag must be cleared before the wake-up, since the thread tests it after
    // returning from poll.
    void StopService() {
        if (!service.joinable())
            return;
        running = false;
        Wake();
        service.join();
    }
    // Adds to the eventfd counter, which ends a poll under way or makes the next one return at
    // once. Several wake-ups before the thread looks collapse into one read. It needs no lock.
    void Wake() {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wake, &one, sizeof one);
    }

    void Pass() {
        // Entry 0 is the wake-up descriptor. who runs parallel to fds and tells for each index
        // what the descriptor belonged to when the set was built.
        std::vector<pollfd> fds{{wake, POLLIN, 0}};
        std::vector<std::pair<bool, uint16_t>> who{{false, 0}};  // listener? index : ces
        {
            std::lock_guard<std::recursive_mutex> hold(lock);
            for (size_t i = 0; i < listeners.size(); ++i)
                fds.push_back({listeners[i]->fd, POLLIN, 0}), who.push_back({true, uint16_t(i)});
            for (auto& [ces, c] : connections) {
                if (c->fd < 0)
                    continue;
                // POLLOUT is asked for only when something waits for it. An idle socket is nearly
                // always writable, so asking constantly would make poll return at once and the
                // thread spin.
                const short out = c->tcpConnecting || !c->unsent.empty() ? POLLOUT : 0;
                fds.push_back({c->fd, short(POLLIN | out), 0}), who.push_back({false, ces});
            }
        }
        // Runs without the lock, so requests can be handled while the thread sleeps. The timeout
        // is unlimited; changes to the set depend on Wake to be seen.
        if (poll(fds.data(), fds.size(), -1) <= 0)
            return;
        if (fds[0].revents) {
            uint64_t count;
            // Resets the counter, as otherwise each later poll would return immediately.
            [[maybe_unused]] ssize_t n = read(wake, &count, sizeof count);
        }
        std::lock_guard<std::recursive_mutex> hold(lock);
        for (size_t i = 1; i < fds.size() && running; ++i) {
            if (!fds[i].revents)
                continue;
            if (who[i].first) {
                // The lists may have changed while the lock was free, or through an earlier turn
                // of this loop. Index and descriptor must both still agree before the event is
                // used; the connection branch checks ces and descriptor the same way.
                if (who[i].second < listeners.size() && listeners[who[i].second]->fd == fds[i].fd)
                    Accept(*listeners[who[i].second]);
            } else if (KSslConnection* c = Find(who[i].second); c && c->fd == fds[i].fd) {
                Service(*c);
            }
        }
    }

    // Takes one connection per pass; if more are waiting, the next poll reports the listener
    // again. SSL_CONNECT_IN follows only after the handshake, in Connected.
    void Accept(KListener& l) {
        sockaddr_storage at{};
        socklen_t length = sizeof at;
        const int fd = accept4(l.fd, reinterpret_cast<sockaddr*>(&at), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        KSslConnection* c = AddConnection(l.nai);
        if (!c) {
            // Not owned by a connection object yet, so it has to be closed by hand. After the
            // assignment to c->fd the destructor does it.
            close(fd);
            return;
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        c->fd = fd;
        c->remote = PeerText(at, c->remotePort);
        c->ssl = SSL_new(l.server);
        if (!StartSsl(*c))
            RemoveConnection(c->ces);  // never reported: the SIP entity did not see it
    }

    // One connection's turn: finish its TCP connect, feed TLS what arrived,
    // report the handshake, deliver every decrypted byte, flush.
    void Service(KSslConnection& c) {
        if (c.tcpConnecting) {
            int error = 0;
            socklen_t length = sizeof error;
            // Readiness alone does not tell whether the connect worked; SO_ERROR holds its result,
            // 0 for success.
            getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error) {
                Log(klNotice, "SSL ConnectRequestThread error (nai=%d, ces=%d): %s", c.nai, c.ces,
                    strerror(error));
                ConnectConfirm(c.nai, c.ces, c.reference, kResultFailed, c.localPort, nullptr);
                return RemoveConnection(c.ces);
            }
            c.tcpConnecting = false;
            // Puts the first handshake message into the write BIO. The result is not needed here,
            // because Progress repeats the call and judges it.
            SSL_do_handshake(c.ssl);
        }
        bool closed = false;
        // Reads until the socket is empty and copies each piece into the BIO, which frees the work
        // buffer for SSL_read later.
        for (;;) {
            const ssize_t n = recv(c.fd, work, sizeof work, 0);
            if (n > 0) {
                BIO_write(c.readBio, work, int(n));
                continue;
            }
            // Only noted here: bytes that arrived together with the close are still decrypted and
            // delivered before the connection is ended.
            closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
            break;
        }
        // On false the connection has already been destroyed, so c must not be touched again.
        if (!Progress(c))
            return;
        if (!Flush(c) || closed)
            Disconnected(c);
    }

    // False when the connection has ended.
    bool Progress(KSslConnection& c) {
        if (!c.connected) {
            const int ret = SSL_do_handshake(c.ssl);
            // An unfinished handshake usually wants more input. What it wrote is sent first, since
            // the peer may be waiting for it; CheckError then decides between waiting and ending.
            if (ret != 1)
                return Flush(c), CheckError(c, ret);
            Flush(c);
            Connected(c);
        }
        // Must go on until OpenSSL has nothing left. The bytes are already out of the socket, so
        // poll would not report them again and a rest would sit until the peer sent more.
        for (;;) {
            const int ret = SSL_read(c.ssl, work, int(kSslMaxData));
            if (ret <= 0)
                return CheckError(c, ret);
            DataReceived(c, size_t(ret));
        }
    }

    // Sorts a failed TLS call: true means wait for more input or room, false means the connection
    // has ended and c is gone. A clean close by the peer ends it without a log line.
    bool CheckError(KSslConnection& c, int ret) {
        const int err = SSL_get_error(c.ssl, ret);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE)
            return true;
        // Peeked, not taken, so LastSslError can still print the entry.
        const unsigned long queued = ERR_peek_error();
        if (err != SSL_ERROR_ZERO_RETURN && !(err == SSL_ERROR_SYSCALL && queued == 0))
            Log(klNotice, "Failed to read SSL message (nai=%d, ces=%d, ret=%d, err=%d) [%s]", c.nai,
                c.ces, ret, err, LastSslError().c_str());
        // The error queue belongs to the thread, not the connection. A leftover entry could make
        // SSL_get_error misjudge the next connection served.
        ERR_clear_error();
        Flush(c);  // the alert that tells the peer why
        Disconnected(c);
        return false;
    }

    // Passes decrypted bytes from the work buffer up in a buffer attached to the message. Both go
    // to the SIP entity with Send; if no buffer is to be had, the message is freed here.
    void DataReceived(KSslConnection& c, size_t size) {
        message* out = NewMessage(kEntitySsl, kEntitySip, SSL_DATA_IN, c.nai, c.ces);
        if (!out)
            return;
        buffer* b = alloc_buffer();
        if (!b) {
            free_msg(out);
            return;
        }
        std::memcpy(b->data(), work, size);
        b->data_size = uint16_t(size);
        out->p_buffer = b, out->data_length = uint32_t(size);
        Send(out);
    }

    KSslStackCalls calls;
    const uint16_t maxConnections;
    std::recursive_mutex lock;  // listeners, connections, the work buffer
    std::vector<std::unique_ptr<KListener>> listeners;
    std::map<uint16_t, std::unique_ptr<KSslConnection>> connections;
    // Atomic because the service loop tests it without holding the lock.
    std::atomic<bool> running{false};
    std::thread service;
    int wake = -1;
    // Last serial given out. It is raised before use, so the first connection gets 1.
    uint32_t serials = 0;
    // Used in turn by recv and SSL_read on the service thread, so its contents must be consumed
    // before the next read.
    uint8_t work[kSslMaxData];  // one receive step or one delivered read
};

}  // namespace

// The new transport neither listens nor runs a thread until an SM_SET_CONFIG_RQ configures it;
// connect requests before that are confirmed as failed.
std::unique_ptr<KSipEntity> CreateSslTransport(KSslStackCalls calls, uint16_t maxConnections) {
    return std::make_unique<KSslTransport>(std::move(calls), maxConnections);
}

}  // namespace sipkit
