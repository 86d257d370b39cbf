/*
 * Carries SIP over WebSocket, plain and TLS, for the SIP entity on top of libwebsockets. Requests
 * arrive as messages in Receive, are turned into queued items or pending connects under one lock,
 * and wake a service thread that makes the actual connect and write calls. Library events come
 * back through a static callback that finds the connection from a tag on the library handle and
 * reports connects, data and releases to the SIP entity. Configuring or resetting an address stops
 * the service thread, destroys the library context with its connections and builds a new one. The
 * service thread must be joined before the lock is taken, because its callbacks take the same
 * lock.
 */
#include "sipkit/KWebSocketTransport.h"

#include <arpa/inet.h>
#include <libwebsockets.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "sipkit/KSipCodes.h"
#include "sipkit/KSipSecureLinks.h"

namespace sipkit {
namespace {

// A plain vhost both listens and carries outgoing connections. TLS uses two vhosts per address,
// since the server and client sides take their certificates and options from different fields; the
// client one does not listen.
enum KWsVhostKind : uint8_t { kWsPlain = 0, kWsSecureServer = 1, kWsSecureClient = 2 };

// One library vhost of a configured address.
struct KWsVhost {
    uint16_t nai = 0;
    KWsVhostKind kind = kWsPlain;
    lws_vhost* vhost = nullptr;
    std::string name;
    std::string address;  // local address text, empty = any
    std::string device;
};

// Close and ping go through the same queue as data, so a close takes effect after the data queued
// before it.
enum KWsItemKind : uint8_t { kItemData = 0, kItemClose = 1, kItemPing = 2 };
struct KWsItem {
    KWsItemKind kind;
    std::string data;
    bool continues = false;  // a fragment: the message goes on in the next data item
};

// State of one connection, incoming or outgoing, from AddConnection to RemoveConnection. An
// outgoing one moves from opening, to waiting for the library's result, to connected; an accepted
// one is marked connected as soon as it is set up. Items queued before the connection is up wait
// in queue until ClientEstablished.
struct KWsConnection {
    uint16_t nai = 0, ces = 0;
    uint16_t reference = 0xFFFF;  // 0xFFFF: accepted
    bool secure = false;
    bool opening = false;    // outgoing, waiting for the service thread to connect
    bool connected = false;  // reported to the SIP entity
    uint32_t serial = 0;     // tells this connection from a later one of the same ces
    lws* wsi = nullptr;
    const KWsVhost* vhost = nullptr;  // outgoing: the vhost it leaves from
    std::string remote;
    uint16_t remotePort = 0;
    cert_name* names = nullptr;
    std::deque<KWsItem> queue;
    std::string received;  // fragments of the message under way
    bool sending = false;  // a message left in fragments is under way
    uint32_t timer = 0;
    // The connection owns its certificate names, so a copied object would free them twice; the map
    // holds it by unique_ptr.
    ~KWsConnection() { FreeCertificateNames(names); }
};

// The connection a library handle belongs to: its ces and serial ride in
// the handle's opaque data.
void* Tag(const KWsConnection& c) { return reinterpret_cast<void*>(uintptr_t(c.serial) << 16 | c.ces); }

// Two threads meet here: the one that delivers messages to Receive and the library's service
// thread. Connections and vhosts are touched under lock, and the calls that open or write a
// connection are left to the service thread.
class KWebSocketTransport : public KSipEntity {
public:
    KWebSocketTransport(KSslStackCalls calls, uint16_t maxConnections)
        : calls(WithStackDefaults(std::move(calls), kEntityWebSocket)), maxConnections(maxConnections) {
        // The second element of protocols stays zeroed, which is how the library recognises the
        // end of the list.
        protocols[0].name = "sip";
        protocols[0].callback = &KWebSocketTransport::Callback;
        // The library writes the frame header in front of the payload, so LWS_PRE bytes of
        // headroom come before the data. FromSip refuses data above kWsMaxData, which keeps the
        // copy in WriteNext inside this buffer.
        sendBuffer.resize(LWS_PRE + kWsMaxData);
    }
    ~KWebSocketTransport() override {
        // A std::thread that is still joinable when destroyed ends the program, so the service
        // thread has to be joined here even if nobody called Stop. Repeating Stop does no harm.
        Stop();
        connections.clear();
    }

    void Receive(KMsgPtr msg) override {
        // Tested before the sender, so an expiry is handled whichever entity it names in from.
        if (msg->code == kTimerExpiry)
            return KeepAliveExpired(msg.get());
        if (msg->from == kEntitySm)
            return ServeSmRequest(
                std::move(msg), "WebSocket", [this](const auto& entries) { return Config(entries); },
                [this](uint16_t nai) { Reset(nai); }, calls.send);
        if (msg->from == kEntitySip)
            return FromSip(msg.get());
        Log(klNotice, "Invalid received WebSocket message (from=%d, code=%d)", msg->from, msg->code);
    }
    void Stop() override {
        StopService();
        std::lock_guard<std::recursive_mutex> hold(lock);
        // Set before the context is destroyed: the releases reported while connections close are
        // then freed in Send instead of being sent.
        stopping = true;
        DestroyContext();
        running = false;
    }

private:
    // --- configuration ------------------------------------------------------
    bool Config(const std::vector<KSecureConfigEntry>& entries) {
        Log(klNotice, "Configuring WebSocket");
        // Must come before the lock: the service thread may be waiting for the lock in Callback,
        // and joining it while holding the lock would never return.
        StopService();
        std::lock_guard<std::recursive_mutex> hold(lock);
        running = false;
        DestroyContext();
        configured.clear();
        bool plain = false, secure = false;
        if (!Build(entries, plain, secure)) {
            DestroyContext();
            return false;
        }
        // Stored only after a complete build, so Reset rebuilds from entries that have worked
        // before.
        configured = entries;
        StartService();
        Log(klNotice, "WebSocket configured successfully (ws=%d, wss=%d)", plain ? 1 : 0,
            secure ? 1 : 0);
        return true;
    }

    // The library context keeps every address: one is removed by building
    // the context again from the others (a vhost the library destroys alone
    // keeps its listener until its service happens to wake), which ends the
    // other addresses' connections too.
    void Reset(uint16_t nai) {
        Log(klNotice, "Resetting WebSocket (nai=%d)", nai);
        StopService();
        std::lock_guard<std::recursive_mutex> hold(lock);
        DestroyContext();
        // With addresses 1, 2 and 3 configured, resetting 2 rebuilds 1 and 3. Resetting the last
        // one leaves the transport not running.
        std::erase_if(configured, [nai](const KSecureConfigEntry& e) { return e.nai == nai; });
        bool plain = false, secure = false;
        if (configured.empty() || !Build(configured, plain, secure)) {
            DestroyContext();
            configured.clear();
            running = false;
            return;
        }
        StartService();
    }

    // Creates the context and the vhosts of all entries, setting plain and secure when such a
    // vhost was made. It can fail halfway with some vhosts already listening, so callers must call
    // DestroyContext when it returns false.
    bool Build(const std::vector<KSecureConfigEntry>& entries, bool& plain, bool& secure) {
        lws_set_log_level(0, nullptr);  // the library's own logging stays off
        lws_context_creation_info info{};
        info.options = LWS_SERVER_OPTION_EXPLICIT_VHOSTS | LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT |
                       LWS_SERVER_OPTION_DISABLE_OS_CA_CERTS;
        // Without an IPv6 address the listeners are IPv4 sockets on their
        // address, not dual-stack ones.
        if (std::none_of(entries.begin(), entries.end(), [](const KSecureConfigEntry& e) { return e.isIpv6 != 0; }))
            info.options |= LWS_SERVER_OPTION_DISABLE_IPV6;
        // The context itself opens no port; listening is left to the vhosts added below.
        info.port = CONTEXT_PORT_NO_LISTEN;
        // Callback gets back to this object through the context's user pointer.
        info.user = this;
        info.gid = info.uid = -1;
        context = lws_create_context(&info);
        if (!context) {
            Log(klError, "Failed to config WebSocket in %s [%s]", "Config", "no library context");
            return false;
        }
        for (const KSecureConfigEntry& e : entries) {
            std::string address;
            // IPv4 wins if both flags are set. With neither, the address stays empty and the vhost
            // falls back to the interface name, or to any address.
            if (e.isIpv4) {
                char text[INET_ADDRSTRLEN] = {};
                address = inet_ntop(AF_INET, e.ipv4, text, sizeof text);
            } else if (e.isIpv6) {
                char text[INET6_ADDRSTRLEN] = {};
                // The numeric scope is appended as in fe80::1%2, which a link-local address needs
                // to be bound to the right interface.
                address = std::string(inet_ntop(AF_INET6, e.ipv6, text, sizeof text)) + "%" +
                          std::to_string(e.ipv6Scope);
            }
            // The interface name is read up to 16 bytes, so a name filling the whole field needs
            // no terminating zero.
            const std::string device = e.hasInterface ? std::string(e.interface, strnlen(e.interface, 16)) : "";
            // A zero port means no plain vhost for this address, and a zero secure port below
            // means no TLS ones.
            if (e.port) {
                if (!AddVhost(e, kWsPlain, address, device)) {
                    Log(klError, "Failed to create WebSocket context (nai=%d)", e.nai);
                    return false;
                }
                plain = true;
            }
            if (!e.securePort)
                continue;
            if (!AddVhost(e, kWsSecureServer, address, device)) {
                Log(klError, "Failed to create WebSocket secure server context (nai=%d)", e.nai);
                return false;
            }
            if (!AddVhost(e, kWsSecureClient, address, device)) {
                Log(klError, "Failed to create WebSocket secure client context (nai=%d)", e.nai);
                return false;
            }
            secure = true;
        }
        return true;
    }

    // Creates one vhost and keeps its description. The library is given a raw pointer to that
    // description, so it lives on the heap and must outlast the context.
    bool AddVhost(const KSecureConfigEntry& e, KWsVhostKind kind, const std::string& address,
                  const std::string& device) {
        auto v = std::make_unique<KWsVhost>();
        v->nai = e.nai, v->kind = kind, v->address = address, v->device = device;
        // The kind makes the name unique within an address: the secure client vhost of nai 3 is
        // called nai3-2.
        v->name = "nai" + std::to_string(e.nai) + "-" + std::to_string(kind);
        lws_context_creation_info info{};
        info.port = kind == kWsPlain ? e.port : kind == kWsSecureServer ? e.securePort
                                                                         : CONTEXT_PORT_NO_LISTEN;
        // A configured address takes precedence over the interface name; a null pointer binds to
        // any address.
        info.iface = !v->address.empty() ? v->address.c_str() : !device.empty() ? v->device.c_str() : nullptr;
        info.protocols = protocols;
        info.vhost_name = v->name.c_str();
        // Established reads this pointer to learn the nai of an accepted connection and whether it
        // is secure.
        info.user = v.get();
        if (kind != kWsPlain) {
            // TLS 1.2 at least (RFC 8996), as on the TLS transport.
            const long old = SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1;
            info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
            if (kind == kWsSecureServer) {
                info.ssl_cert_filepath = e.certFile.c_str();
                info.ssl_private_key_filepath = e.keyFile.c_str();
                info.ssl_ca_filepath = e.caFile.empty() ? nullptr : e.caFile.c_str();
                info.ssl_options_set = old;
                // With verify mode 2 a client that presents no valid certificate fails the
                // handshake.
                if (e.verifyMode == 2)
                    info.options |= LWS_SERVER_OPTION_REQUIRE_VALID_OPENSSL_CLIENT_CERT;
            } else {
                // Servers are always verified against the CA file; the
                // entity's own certificate answers a server that asks.
                info.client_ssl_ca_filepath = e.caFile.empty() ? nullptr : e.caFile.c_str();
                info.client_ssl_cert_filepath = e.certFile.c_str();
                info.client_ssl_private_key_filepath = e.keyFile.c_str();
                info.ssl_client_options_set = old;
            }
        }
        v->vhost = lws_create_vhost(context, &info);
        if (!v->vhost)
            return false;
        if (kind != kWsSecureClient) {
            // The port is asked of the library, so the log and the access entry hold the one
            // actually in use.
            const int port = lws_get_vhost_listen_port(v->vhost);
            Log(klNotice, "WebSocket listening on [%s]:%d (secure=%d)", v->address.c_str(), port,
                kind == kWsSecureServer ? 1 : 0);
            KSipAddr local;
            // The scope is cut off before parsing, so fe80::1%2 is parsed as fe80::1. An empty
            // address is registered as 0.0.0.0.
            if (ParseHostAddress(v->address.empty() ? "0.0.0.0" : v->address.substr(0, v->address.find('%')),
                                 uint16_t(port), local))
                SetSecureAccess(kind == kWsPlain ? 'W' : 'V', e.nai, &local);
        }
        vhosts.push_back(std::move(v));
        return true;
    }

    // Destroying the context closes its connections, each reported through
    // the callback; outgoing ones never opened are failed here.
    void DestroyContext() {
        SetSecureAccess('W', 0xFFFF, nullptr);
        SetSecureAccess('V', 0xFFFF, nullptr);
        if (context)
            lws_context_destroy(context);
        context = nullptr;
        // Cleared after the context, since the library's vhosts point into these objects until
        // they are destroyed.
        vhosts.clear();
        // Ended erases from the map, so the numbers are collected first and each is looked up
        // again.
        std::vector<uint16_t> left;
        for (auto& [ces, c] : connections)
            left.push_back(ces);
        for (uint16_t ces : left)
            if (KWsConnection* c = Find(ces))
                Ended(*c);
    }

    // --- the service thread ---------------------------------------------------
    void StartService() {
        running = true;
        quit = false;
        service = std::thread([this] {
            if (Hooks().threadInit)
                Hooks().threadInit();
            // The library sleeps in this call until there is socket activity or lws_cancel_service
            // wakes it, so quit is tested after each return.
            while (!quit)
                lws_service(context, 0);
            Log(klNotice, "WebSocket ExecuteThread exited cleanly");
        });
    }
    // Must be called without the lock. It does nothing when no thread is running, so it can be
    // repeated.
    void StopService() {
        if (!service.joinable())
            return;
        // Set before the wake-up; the other way round, the thread could wake, see quit still false
        // and go back to sleep.
        quit = true;
        lws_cancel_service(context);
        service.join();
    }
    // lws_cancel_service is the library call meant for use from other threads. It makes the
    // service thread receive LWS_CALLBACK_EVENT_WAIT_CANCELLED, which leads to ServeQueued.
    void Wake() {
        if (context && service.joinable())
            lws_cancel_service(context);
    }

    // --- requests of the SIP entity -----------------------------------------
    void FromSip(message* msg) {
        std::lock_guard<std::recursive_mutex> hold(lock);
        if (!running) {
            Log(klNotice,
                "Command received, but WebSocket is not initialized (code=%d, nai=%d, ces=%d)",
                msg->code, msg->nai, msg->ces);
            // A connect request still gets its answer, with the caller's reference, so that the
            // SIP entity does not wait for a confirm.
            if (msg->code == WS_CONNECT_RQ)
                ConnectConfirm(msg->nai, kNoConnection, Reference(msg), kResultFailed, nullptr);
            return;
        }
        KWsConnection* c = msg->ces == kNoConnection ? nullptr : Find(msg->ces);
        if (msg->code == WS_CONNECT_RQ) {
            if (c)
                return Log(klNotice, "WebSocket connection already exists (nai=%d, ces=%d)",
                           msg->nai, msg->ces);
            return ConnectRequest(msg);
        }
        if (!c) {
            Log(klNotice, "Invalid WebSocket message (code=%d, nai=%d, ces=%d)", msg->code,
                msg->nai, msg->ces);
            // Data for a connection that is gone is handed back to the SIP entity as unsent
            // instead of being dropped.
            if (msg->code == WS_DATA_RQ)
                Send(UnsentData(kEntityWebSocket, msg));
            return;
        }
        if (msg->code == WS_REL_RQ) {
            Log(klTrace, "WS_REL_RQ (nai=%d, ces=%d)", c->nai, c->ces);
            // The close waits behind data already queued, while the release is confirmed at once,
            // before the socket has closed.
            Queue(*c, kItemClose, {});
            Send(NewMessage(kEntityWebSocket, kEntitySip, WS_REL_CO, c->nai, c->ces));
        } else if (msg->code == WS_DATA_RQ) {
            Log(klTrace, "WS_DATA_RQ (nai=%d, ces=%d)", c->nai, c->ces);
            // The payload lies in the attached buffer if there is one, otherwise inline in the
            // message.
            const uint8_t* data = msg->p_buffer ? msg->p_buffer->data() : msg->inline_data;
            const size_t size = msg->p_buffer ? msg->p_buffer->data_size : msg->inline_size;
            if (size > kWsMaxData)
                return Log(klNotice, "Failed to send WebSocket data: message too big (nai=%d, ces=%d)",
                           c->nai, c->ces);
            Queue(*c, kItemData, std::string(reinterpret_cast<const char*>(data), size),
                  msg->sapi == kWsMessageContinues);
        }
    }

    // The first two inline bytes, low byte first: 0x34 0x12 gives 0x1234. A shorter message gives
    // 0xFFFF.
    static uint16_t Reference(const message* msg) {
        return msg->inline_size >= 2 ? uint16_t(msg->inline_data[0] | msg->inline_data[1] << 8) : 0xFFFF;
    }

    // Checks the request and records the connection, but does not connect: the service thread does
    // that in Open. A failure found here is confirmed at once without a connection number; later
    // results come from ClientEstablished or Ended.
    void ConnectRequest(const message* msg) {
        uint16_t reference = Reference(msg), port = 0;
        std::string address;
        uint8_t secure = 0;
        if (!ReadConnectRequest(msg, reference, address, port, &secure)) {
            Log(klNotice, "Invalid WebSocket connect request (nai=%d, size=%d)", msg->nai, msg->inline_size);
            return ConnectConfirm(msg->nai, kNoConnection, reference, kResultFailed, nullptr);
        }
        const KWsVhost* vhost = FindVhost(msg->nai, secure ? kWsSecureClient : kWsPlain);
        if (!vhost) {
            Log(klNotice, "Failed to get WebSocket context (nai=%d)", msg->nai);
            return ConnectConfirm(msg->nai, kNoConnection, reference, kResultFailed, nullptr);
        }
        KWsConnection* c = AddConnection(msg->nai, secure == 1);
        if (!c)
            return ConnectConfirm(msg->nai, kNoConnection, reference, kResultFailed, nullptr);
        Log(klTrace, "WS_CONNECT_RQ (nai=%d, ces=%d, secure=%d)", c->nai, c->ces, secure);
        // The caller's reference is kept because the confirm is sent later and has to carry it
        // back.
        c->reference = reference, c->remote = address, c->remotePort = port;
        c->vhost = vhost, c->opening = true;
        Wake();
    }

    // Items wait in order; the service thread writes one per writeable turn.
    void Queue(KWsConnection& c, KWsItemKind kind, std::string data, bool continues = false) {
        c.queue.push_back({kind, std::move(data), continues});
        Wake();
    }

    // --- the library's callback (service thread) -------------------------------
    static int Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
        lws_context* ctx = lws_get_context(wsi);
        auto* self = ctx ? static_cast<KWebSocketTransport*>(lws_context_user(ctx)) : nullptr;
        if (!self)
            return lws_callback_http_dummy(wsi, reason, user, in, len);
        std::lock_guard<std::recursive_mutex> hold(self->lock);
        return self->Handle(wsi, reason, user, in, len);
    }

    // The first switch takes events that have no connection yet or concern the whole context; the
    // second needs the connection behind the handle. A non-zero result makes the library close or
    // refuse the connection.
    int Handle(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
        switch (reason) {
        case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
            return UpgradeRefused(wsi);
        case LWS_CALLBACK_ESTABLISHED:
            return Established(wsi);
        case LWS_CALLBACK_EVENT_WAIT_CANCELLED:
            ServeQueued();
            return 0;
        default:
            break;
        }
        KWsConnection* c = ByHandle(wsi);
        switch (reason) {
        case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
            if (!c)
                return 0;
            Log(klTrace, "WebSocket client connection error callback (wsi=%p, nai=%d, ces=%d): %s",
                static_cast<void*>(wsi), c->nai, c->ces, in ? static_cast<const char*>(in) : "");
            Ended(*c);
            return 0;
        case LWS_CALLBACK_CLIENT_ESTABLISHED:
            if (c)
                ClientEstablished(*c, wsi);
            return 0;
        case LWS_CALLBACK_CLOSED:
        case LWS_CALLBACK_CLIENT_CLOSED:
        case LWS_CALLBACK_WSI_DESTROY:
            // A closing handle can raise more than one of these events. The first one removes the
            // connection and its tag, so the next finds nothing and the end is reported once.
            if (c) {
                Log(klTrace, "WebSocket closed callback (wsi=%p, nai=%d, ces=%d)",
                    static_cast<void*>(wsi), c->nai, c->ces);
                Ended(*c);
            }
            return 0;
        case LWS_CALLBACK_RECEIVE:
        case LWS_CALLBACK_CLIENT_RECEIVE:
            return c ? Received(*c, wsi, static_cast<const char*>(in), len) : 0;
        case LWS_CALLBACK_RECEIVE_PONG:
        case LWS_CALLBACK_CLIENT_RECEIVE_PONG:
            // A pong's payload reaches the SIP entity as data.
            if (c) {
                // A pong counts as a sign of life like received data. Since pings carry CR LF,
                // their answer arrives at the SIP entity as those two bytes.
                StartKeepAlive(*c);
                if (len)
                    DataReceived(*c, static_cast<const char*>(in), len);
            }
            return 0;
        case LWS_CALLBACK_SERVER_WRITEABLE:
        case LWS_CALLBACK_CLIENT_WRITEABLE:
            return c ? WriteNext(*c) : 0;
        default:
            return lws_callback_http_dummy(wsi, reason, user, in, len);
        }
    }

    // Returns null for an untagged handle or one whose connection is gone. If ces 5 was reused
    // with serial 8, an old handle tagged 0x70005 finds ces 5 but not serial 7, so a late event
    // cannot hit the new connection.
    KWsConnection* ByHandle(lws* wsi) {
        const auto tag = reinterpret_cast<uintptr_t>(lws_get_opaque_user_data(wsi));
        KWsConnection* c = tag ? Find(uint16_t(tag)) : nullptr;
        return c && c->serial == uint32_t(tag >> 16) ? c : nullptr;
    }

    // RFC 7118 5: SIP over WebSocket is asked for on the SIP path with the
    // "sip" subprotocol; anything else is refused before the upgrade.
    static int UpgradeRefused(lws* wsi) {
        // Zeroed first, so a header that is missing reads as an empty string and the upgrade is
        // refused.
        char path[128] = {}, protocol[128] = {};
        lws_hdr_copy(wsi, path, sizeof path, WSI_TOKEN_GET_URI);
        lws_hdr_copy(wsi, protocol, sizeof protocol, WSI_TOKEN_PROTOCOL);
        if (std::strcmp(path, "/ws") == 0 && protocol[0])
            return 0;
        Log(klNotice, "WebSocket upgrade refused (path=%s, protocol=%s)", path, protocol);
        return 1;
    }

    // Sets up an accepted connection and reports it. Failures before AddConnection close the
    // socket without a report, as the SIP entity has not heard of it yet.
    int Established(lws* wsi) {
        std::string remote;
        uint16_t port = 0;
        if (!SocketAddress(lws_get_socket_fd(wsi), true, remote, port)) {
            Log(klNotice, "Failed to get remote address in WebSocket established callback (wsi=%p)",
                static_cast<void*>(wsi));
            return -1;
        }
        const auto* vhost = static_cast<const KWsVhost*>(lws_vhost_user(lws_get_vhost(wsi)));
        if (!vhost) {
            Log(klNotice, "Failed to get WebSocket context in WebSocket established callback (wsi=%p)",
                static_cast<void*>(wsi));
            return -1;
        }
        KWsConnection* c = AddConnection(vhost->nai, vhost->kind != kWsPlain);
        if (!c)
            return -1;  // over the limit: closed, never reported
        c->remote = remote, c->remotePort = port, c->wsi = wsi, c->connected = true;
        // From here on, events on this handle lead to the connection; without the tag its data and
        // its close would be ignored.
        lws_set_opaque_user_data(wsi, Tag(*c));
        Log(klTrace, "WebSocket established callback (wsi=%p, nai=%d, ces=%d)",
            static_cast<void*>(wsi), c->nai, c->ces);
        // Read before the indication is built, because the indication carries the names.
        if (c->secure)
            c->names = PeerCertificateNames(static_cast<SSL*>(lws_get_ssl(wsi)), "WebSocket secure",
                                            c->nai, c->ces);
        if (message* out = NewMessage(kEntityWebSocket, kEntitySip, WS_CONNECT_IN, c->nai, c->ces)) {
            SetPayload(out, ConnectIndicationPayload(c->remote, c->remotePort, c->secure ? 1 : 0, c->names));
            Send(out);
        }
        StartKeepAlive(*c);
        return 0;
    }

    void ClientEstablished(KWsConnection& c, lws* wsi) {
        Log(klTrace, "WebSocket client established callback (wsi=%p, nai=%d, ces=%d)",
            static_cast<void*>(wsi), c.nai, c.ces);
        c.wsi = wsi;
        if (c.secure)
            c.names = PeerCertificateNames(static_cast<SSL*>(lws_get_ssl(wsi)), "WebSocket secure",
                                           c.nai, c.ces);
        c.connected = true;
        std::string local;
        uint16_t port = 0xFFFF;
        if (!SocketAddress(lws_get_socket_fd(wsi), false, local, port)) {
            Log(klNotice, "Failed to get local address in WebSocket connect result (nai=%d, ces=%d)",
                c.nai, c.ces);
            // Set again so that the confirm says 0xFFFF for an unknown port, whatever the failed
            // call left in the variable.
            port = 0xFFFF;
        }
        ConnectConfirm(c.nai, c.ces, c.reference, kResultDone, c.names, port);
        StartKeepAlive(c);
        // ServeQueued skips connections that are not up yet, so items queued while connecting need
        // their first writeable request here.
        if (!c.queue.empty())
            lws_callback_on_writable(wsi);
    }

    // The end of a connection: an outgoing one that never came up is a
    // failed connect, any other a release.
    void Ended(KWsConnection& c) {
        if (c.connected || c.reference == 0xFFFF)
            Send(NewMessage(kEntityWebSocket, kEntitySip, WS_REL_IN, c.nai, c.ces));
        else
            ConnectConfirm(c.nai, c.ces, c.reference, kResultFailed, nullptr);
        RemoveConnection(c.ces);
    }

    // Collects the pieces of a message and passes it on whole: pieces of 100, 100 and 50 bytes
    // become a single WS_DATA_IN of 250. An empty message is not passed on.
    int Received(KWsConnection& c, lws* wsi, const char* data, size_t size) {
        StartKeepAlive(c);
        // Checked before appending, so a peer that never finishes its message cannot grow the
        // buffer past kWsMaxMessage. The connection is closed, and its close callback reports the
        // release.
        if (c.received.size() + size > kWsMaxMessage) {
            Log(klNotice, "WebSocket message too big (nai=%d, ces=%d, size=%zu)", c.nai, c.ces,
                c.received.size() + size);
            return -1;
        }
        c.received.append(data, size);
        // Both tests are needed: the library may deliver one frame in several pieces, and a
        // message may span several frames.
        if (!lws_is_final_fragment(wsi) || lws_remaining_packet_payload(wsi) != 0)
            return 0;
        std::string whole;
        whole.swap(c.received);
        if (!whole.empty())
            DataReceived(c, whole.data(), whole.size());
        return 0;
    }

    void DataReceived(const KWsConnection& c, const char* data, size_t size) {
        message* out = NewMessage(kEntityWebSocket, kEntitySip, WS_DATA_IN, c.nai, c.ces);
        if (!out)
            return;
        out->p_buffer = om_segment_into_buffers(reinterpret_cast<const uint8_t*>(data), uint32_t(size));
        out->data_length = uint32_t(size);
        Send(out);
    }

    // What the stack thread queued: outgoing connections to open, items to write.
    void ServeQueued() {
        // Open can end a connection and erase it from the map, so nothing is opened while
        // iterating; the numbers are collected first and looked up again.
        std::vector<uint16_t> open, write;
        for (auto& [ces, c] : connections)
            (c->opening ? open : write).push_back(ces);
        for (uint16_t ces : open)
            if (KWsConnection* c = Find(ces); c && c->opening)
                Open(*c);
        for (uint16_t ces : write)
            if (KWsConnection* c = Find(ces); c && c->wsi && c->connected && !c->queue.empty())
                lws_callback_on_writable(c->wsi);
    }

    // Starts the connect on the service thread. A non-null handle only means that it is under way;
    // the outcome arrives as a callback.
    void Open(KWsConnection& c) {
        // Cleared first, so that another wake-up does not open the same connection twice.
        c.opening = false;
        // The Host header names the address without its scope (RFC 6874 3).
        std::string host = c.remote.substr(0, c.remote.find('%'));
        // An IPv6 address gets brackets in the Host header: fe80::1%2 becomes [fe80::1].
        if (host.find(':') != std::string::npos)
            host = "[" + host + "]";
        lws_client_connect_info info{};
        info.context = context;
        info.vhost = c.vhost->vhost;
        info.address = c.remote.c_str();
        info.port = c.remotePort;
        // The host name is the SIP entity's check, on the certificate names.
        info.ssl_connection = c.secure ? LCCSCF_USE_SSL | LCCSCF_SKIP_SERVER_CERT_HOSTNAME_CHECK : 0;
        info.path = "/ws";
        info.host = host.c_str();
        info.origin = "origin";
        info.protocol = "sip";
        info.local_protocol_name = "sip";
        info.ietf_version_or_minus_one = -1;
        info.iface = c.vhost->address.empty() ? nullptr : c.vhost->address.c_str();
        // The tag goes in with the request, so an error reported during the connect call already
        // finds its connection.
        info.opaque_user_data = Tag(c);
        // The connect call may report failure through Callback and destroy c before it returns.
        // The copies let the code below check whether the connection still exists without touching
        // c.
        const uint16_t ces = c.ces;
        const uint32_t serial = c.serial;
        if (lws_client_connect_via_info(&info))
            return;
        KWsConnection* still = Find(ces);
        if (!still || still->serial != serial)
            return;  // the library reported the failure already
        Log(klNotice, "Failed to connect client WebSocket (nai=%d, ces=%d)", still->nai, still->ces);
        Ended(*still);
    }

    // Writes a single item and asks for another writeable turn if more are waiting, as the library
    // expects one write per turn. The item leaves the queue before the write, so a failed write is
    // not repeated.
    int WriteNext(KWsConnection& c) {
        if (c.queue.empty())
            return 0;
        KWsItem item = std::move(c.queue.front());
        c.queue.pop_front();
        unsigned char* at = sendBuffer.data() + LWS_PRE;
        if (item.kind == kItemClose) {
            // Only sets the status code of the close frame; returning -1 is what makes the library
            // close.
            lws_close_reason(c.wsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
            return -1;
        }
        if (item.kind == kItemData) {
            std::memcpy(at, item.data.data(), item.data.size());
            // Of a message queued as three fragments, the first goes out as text without FIN, the
            // second as a continuation without FIN and the third as a continuation with FIN.
            int kind = c.sending ? LWS_WRITE_CONTINUATION : LWS_WRITE_TEXT;
            if (item.continues)
                kind |= LWS_WRITE_NO_FIN;
            // Updated after kind is chosen, since kind depends on whether the previous item left a
            // message open. Pings leave it alone, as control frames may come between fragments.
            c.sending = item.continues;
            const int ret = lws_write(c.wsi, at, item.data.size(), lws_write_protocol(kind));
            if (ret < int(item.data.size()))
                Log(klNotice, "Failed to write in WebSocket connection (nai=%d, ces=%d, size=%zu, ret=%d)",
                    c.nai, c.ces, item.data.size(), ret);
            if (ret < 0)
                return -1;
        } else {
            at[0] = '\r', at[1] = '\n';
            const int ret = lws_write(c.wsi, at, 2, LWS_WRITE_PING);
            if (ret < 0)
                Log(klNotice, "Failed to ping WebSocket connection (nai=%d, ces=%d, ret=%d)", c.nai,
                    c.ces, ret);
            // The timer restarts with the ping rather than with its answer, so a quiet connection
            // is pinged again after the next interval.
            StartKeepAlive(c);
        }
        if (!c.queue.empty())
            lws_callback_on_writable(c.wsi);
        return 0;
    }

    // --- keep-alive -------------------------------------------------------------
    void StartKeepAlive(KWsConnection& c) {
        if (c.timer)
            calls.stopTimer(c.timer);
        c.timer = calls.startTimer(kWsKeepAliveMs, c.ces, c.serial);
    }

    void KeepAliveExpired(const message* msg) {
        uint32_t id = 0, serial = 0;
        if (!ReadTimer(msg, &id, &serial))
            return;
        std::lock_guard<std::recursive_mutex> hold(lock);
        KWsConnection* c = Find(msg->ces);
        // An expiry may already be on its way when the timer is restarted or the connection ends.
        // The timer id rules out the first case and the serial a later connection with the same
        // ces.
        if (!c || c->serial != serial || c->timer != id) {
            Log(klNotice, "WebSocket TimerCallback - Invalid connection (timer=%u, ces=%d)", id, msg->ces);
            return;
        }
        Log(klTrace, "WebSocket TimerCallback (timer=%u, nai=%d, ces=%d)", id, c->nai, c->ces);
        // The timer has run out, so it is forgotten here; otherwise StartKeepAlive would stop an
        // id that is no longer running.
        c->timer = 0;
        Queue(*c, kItemPing, {});
    }

    // --- connections -------------------------------------------------------------
    KWsConnection* Find(uint16_t ces) {
        auto it = connections.find(ces);
        return it == connections.end() ? nullptr : it->second.get();
    }
    const KWsVhost* FindVhost(uint16_t nai, KWsVhostKind kind) const {
        for (const auto& v : vhosts)
            if (v->nai == nai && v->kind == kind)
                return v.get();
        return nullptr;
    }
    // Takes the lowest free number: with 0, 1 and 3 in use the new connection is 2. Numbers run
    // from 0 to maxConnections - 1, with incoming and outgoing connections sharing the limit; null
    // means it is reached.
    KWsConnection* AddConnection(uint16_t nai, bool secure) {
        uint16_t ces = 0;
        while (connections.count(ces))
            ++ces;
        if (ces >= maxConnections) {
            Log(klNotice, "Failed to create WebSocket connection (nai=%d, ces=%d, max=%d)", nai, ces,
                maxConnections);
            return nullptr;
        }
        auto c = std::make_unique<KWsConnection>();
        c->nai = nai, c->ces = ces, c->secure = secure, c->serial = ++serials;
        return (connections[ces] = std::move(c)).get();
    }
    // The timer is stopped and the handle untagged before the object goes, so later events on the
    // handle find no connection. An unknown number is ignored.
    void RemoveConnection(uint16_t ces) {
        if (KWsConnection* c = Find(ces)) {
            if (c->timer)
                calls.stopTimer(c->timer);
            if (c->wsi)
                lws_set_opaque_user_data(c->wsi, nullptr);
        }
        connections.erase(ces);
    }

    void ConnectConfirm(uint16_t nai, uint16_t ces, uint16_t reference, uint8_t result,
                        const cert_name* names, uint16_t localPort = 0xFFFF) {
        message* out = NewMessage(kEntityWebSocket, kEntitySip, WS_CONNECT_CO, nai, ces);
        if (!out)
            return;
        SetPayload(out, ConnectConfirmPayload(reference, result, localPort, names));
        Send(out);
    }
    // Takes over the message, to pass it on or free it. Null is accepted, so results of NewMessage
    // can be handed in unchecked.
    void Send(message* msg) {
        if (!msg)
            return;
        if (stopping) {
            free_msg(msg);  // the stack is going down: nobody reads it
            return;
        }
        msg->sapi = 255;
        calls.send(msg);
    }

    KSslStackCalls calls;
    const uint16_t maxConnections;
    // Not held while joining the service thread.
    std::recursive_mutex lock;  // connections, vhosts, the send buffer
    lws_protocols protocols[2] = {};
    lws_context* context = nullptr;
    // Held by pointer, so the addresses given to the library and to connections stay valid as the
    // vector grows.
    std::vector<std::unique_ptr<KWsVhost>> vhosts;
    // The entries now in force, kept so that Reset can rebuild the remaining addresses.
    std::vector<KSecureConfigEntry> configured;
    std::map<uint16_t, std::unique_ptr<KWsConnection>> connections;
    std::atomic<bool> running{false};
    // Atomic because StopService sets it without the lock while the service thread reads it.
    std::atomic<bool> quit{false};
    // Set in Stop and not cleared again, so after Stop the transport sends nothing more.
    bool stopping = false;
    std::thread service;
    uint32_t serials = 0;
    // One buffer serves all connections, since writes happen one at a time under the lock.
    std::vector<unsigned char> sendBuffer;
};

}  // namespace

// The transport starts idle: it has no context or service thread until a configuration request
// arrives.
std::unique_ptr<KSipEntity> CreateWebSocketTransport(KSslStackCalls calls, uint16_t maxConnections) {
    return std::make_unique<KWebSocketTransport>(std::move(calls), maxConnections);
}

}  // namespace sipkit
