#pragma once
// A far end of the kit written by hand over one transport: its UDP socket,
// or the connection it opens to the kit's TCP, TLS or WebSocket listener
// (RFC 7118: the "sip" subprotocol on /ws, masked text frames). A stream
// far end can also lose its connection without a word: no TLS
// close_notify, no WebSocket close frame. Over TLS or a WebSocket it can be
// the server the kit connects to.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "KRawSipPeer.h"
#include "KTransportTestKit.h"

namespace sipkit::test {

// One transport the far end speaks: its listener letter at the kit, its
// Via name and its URI parameter.
struct KTransportRow {
    const char* name;
    char letter;  // 'U', 'T', 'L', 'W'
    const char* via;
    const char* uriTransport;  // "" for UDP
    bool Stream() const { return letter != 'U'; }
};

inline void PrintTo(const KTransportRow& row, std::ostream* out) {
    *out << row.via;
}

inline constexpr KTransportRow kOverUdp{"Udp", 'U', "UDP", ""};
inline constexpr KTransportRow kOverTcp{"Tcp", 'T', "TCP", "tcp"};
inline constexpr KTransportRow kOverTls{"Tls", 'L', "TLS", "tls"};
inline constexpr KTransportRow kOverWs{"Ws", 'W', "WS", "ws"};

class KSipFarEnd {
public:
    // Over UDP the far end is `udp`; a stream one opens its connection with Open().
    KSipFarEnd(const KTransportRow& row, KRawPeer& udp) : row(row), udp(udp) {}
    ~KSipFarEnd() { Lose(), StopServing(); }
    KSipFarEnd(const KSipFarEnd&) = delete;
    KSipFarEnd& operator=(const KSipFarEnd&) = delete;

    // Connected (and through the TLS handshake or the WebSocket upgrade) to
    // the kit's listener at `kitPort`.
    bool Open(uint16_t kitPort) {
        kit = kitPort;
        if (!row.Stream())
            return true;
        fd = TcpConnect(kitPort);
        if (fd < 0)
            return false;
        sockaddr_in local{};
        socklen_t length = sizeof local;
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        streamPort = ntohs(local.sin_port);
        if (row.letter == 'L') {
            context = SSL_CTX_new(TLS_client_method());
            tls = SSL_new(context);
            SSL_set_fd(tls, fd);
            return SSL_connect(tls) == 1;
        }
        if (row.letter == 'W')
            return Upgrade();
        return true;
    }
    // The far end as a TLS or WebSocket server instead: its listener on
    // 127.0.0.1, whose port Port() then gives, and the kit's connection to
    // it, taken through the TLS handshake (with the certificate that names
    // the address) or the WebSocket upgrade.
    bool Serve() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET, at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        if (bind(listener, reinterpret_cast<sockaddr*>(&at), length) != 0 || listen(listener, 4) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) != 0)
            return false;
        streamPort = ntohs(at.sin_port);
        return true;
    }
    bool Take() {
        pollfd ready{listener, POLLIN, 0};
        if (poll(&ready, 1, 5000) != 1 || (fd = accept(listener, nullptr, nullptr)) < 0)
            return false;
        timeval bound{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        server = true;
        if (row.letter == 'W')
            return Switch();
        context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(context, Certificates().Path("local.pem").c_str());
        SSL_CTX_use_PrivateKey_file(context, Certificates().Path("local.key").c_str(), SSL_FILETYPE_PEM);
        tls = SSL_new(context);
        SSL_set_fd(tls, fd);
        return SSL_accept(tls) == 1;
    }
    // The server is gone: a new connection to it is refused.
    void StopServing() {
        if (listener >= 0)
            close(listener), listener = -1;
    }

    // The far end's own port: its UDP socket's, its connection's or its listener's.
    uint16_t Port() const { return row.Stream() ? streamPort : udp.port; }

    void Send(const std::string& text) {
        if (!row.Stream())
            return udp.SendTo(kit, text);
        Write(row.letter == 'W' ? Frame(0x1, text) : text);
    }

    // The next SIP message of the kit, "" when none came within `ms` or the
    // connection is gone.
    std::string Next(int ms = 5000) {
        if (!row.Stream())
            return udp.Next(ms);
        for (;;) {
            std::string message;
            if (row.letter == 'W' ? TakeWebSocketMessage(message) : TakeStreamMessage(message))
                return message;
            if (!Read(ms))
                return "";
        }
    }

    // The connection closes with no goodbye of its protocol.
    void Lose() {
        if (tls)
            SSL_free(tls), tls = nullptr;
        if (context)
            SSL_CTX_free(context), context = nullptr;
        if (fd >= 0)
            close(fd), fd = -1;
        input.clear();
    }

private:
    bool Upgrade() {
        Write("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(kit) +
              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
              "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: "
              "sip\r\n\r\n");
        while (input.find("\r\n\r\n") == std::string::npos)
            if (!Read(5000))
                return false;
        const size_t end = input.find("\r\n\r\n") + 4;
        // RFC 7118 4.1: the server takes the "sip" subprotocol.
        const bool switched = input.rfind("HTTP/1.1 101 ", 0) == 0 &&
                              HeaderOf(input.substr(0, end), "Sec-WebSocket-Protocol") == "sip";
        input.erase(0, end);
        return switched;
    }

    // RFC 6455 4.2.2: the server's answer to the kit's upgrade, its key
    // proven, the "sip" subprotocol taken (RFC 7118).
    bool Switch() {
        while (input.find("\r\n\r\n") == std::string::npos)
            if (!Read(5000))
                return false;
        const size_t end = input.find("\r\n\r\n") + 4;
        const std::string key =
            HeaderOf(input.substr(0, end), "Sec-WebSocket-Key") + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        input.erase(0, end);
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
        unsigned char accept[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
        EVP_EncodeBlock(accept, digest, SHA_DIGEST_LENGTH);
        Write(std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
                          "Upgrade\r\nSec-WebSocket-Accept: ") +
              reinterpret_cast<const char*>(accept) + "\r\nSec-WebSocket-Protocol: sip\r\n\r\n");
        return true;
    }

    void Write(const std::string& bytes) {
        if (tls)
            SSL_write(tls, bytes.data(), int(bytes.size()));
        else if (fd >= 0)
            (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // More bytes of the connection; false on its end or after `ms` without any.
    bool Read(int ms) {
        if (fd < 0)
            return false;
        pollfd ready{fd, POLLIN, 0};
        if (!(tls && SSL_pending(tls)) && poll(&ready, 1, ms) != 1)
            return false;
        char chunk[16384];
        const long n = tls ? SSL_read(tls, chunk, sizeof chunk) : recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        input.append(chunk, size_t(n));
        return true;
    }

    // RFC 3261 18.3: a message on a stream ends after its Content-Length.
    bool TakeStreamMessage(std::string& message) {
        const size_t head = input.find("\r\n\r\n");
        if (head == std::string::npos)
            return false;
        const std::string length = HeaderOf(input.substr(0, head + 2), "Content-Length");
        const size_t end = head + 4 + (length.empty() ? 0 : std::stoul(length));
        if (input.size() < end)
            return false;
        message = input.substr(0, end);
        input.erase(0, end);
        return true;
    }

    // RFC 6455 5.2: one message of the kit's frames (a ping answered on the way).
    bool TakeWebSocketMessage(std::string& message) {
        size_t at = 0;
        std::string data;
        for (;;) {
            if (input.size() < at + 2)
                return false;
            const uint8_t first = uint8_t(input[at]), second = uint8_t(input[at + 1]);
            size_t length = second & 0x7F, header = 2;
            if (length >= 126) {
                const size_t bytes = length == 126 ? 2 : 8;
                if (input.size() < at + 2 + bytes)
                    return false;
                length = 0;
                for (size_t i = 0; i < bytes; ++i)
                    length = length << 8 | uint8_t(input[at + 2 + i]);
                header += bytes;
            }
            const size_t mask = second & 0x80 ? 4 : 0;
            if (input.size() < at + header + mask + length)
                return false;
            std::string payload = input.substr(at + header + mask, length);
            for (size_t i = 0; mask && i < payload.size(); ++i)
                payload[i] = char(payload[i] ^ input[at + header + i % 4]);
            const size_t size = header + mask + length;
            const uint8_t opcode = first & 0x0F;
            if (opcode & 0x8) {  // a control frame, amid a message's frames or not
                if (opcode == 0x8) {
                    input.clear();
                    return false;
                }
                if (opcode == 0x9)
                    Write(Frame(0xA, payload));
                input.erase(at, size);
                continue;
            }
            at += size;
            data += payload;
            if (first & 0x80) {
                input.erase(0, at);
                message = data;
                return true;
            }
        }
    }

    // RFC 6455 5.3: a client's frames are masked, a server's are not.
    std::string Frame(uint8_t opcode, const std::string& payload) const {
        std::string frame(1, char(0x80 | opcode));
        const char masked = server ? 0 : char(0x80);
        if (payload.size() < 126) {
            frame += char(masked | payload.size());
        } else {
            frame += char(masked | 126);
            frame += char(payload.size() >> 8), frame += char(payload.size() & 0xFF);
        }
        if (server)
            return frame + payload;
        const char mask[4] = {0x1F, 0x2E, 0x3D, 0x4C};
        frame.append(mask, 4);
        for (size_t i = 0; i < payload.size(); ++i)
            frame += char(payload[i] ^ mask[i % 4]);
        return frame;
    }

    const KTransportRow row;
    KRawPeer& udp;
    uint16_t kit = 0;
    int fd = -1;
    int listener = -1;
    bool server = false;  // Take() took the kit's connection
    uint16_t streamPort = 0;
    SSL_CTX* context = nullptr;
    SSL* tls = nullptr;
    std::string input;
};

}  // namespace sipkit::test
