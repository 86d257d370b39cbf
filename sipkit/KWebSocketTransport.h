#pragma once
// The WebSocket transport entity (138): SIP over WebSocket (RFC 7118), plain
// (ws) and secure (wss), subprotocol "sip", request path "/ws", on
// libwebsockets 4.1. It speaks the TLS entity's primitives (KSslTransport.h)
// with the WS_ names; the connect request ends with the secure byte and the
// connect indication has it behind the remote port.
//
// One library context holds, per configured address (nai), a plain listener
// vhost (port), a secure listener vhost (secure port) and a client vhost for
// wss. One service thread blocks in lws_service and is the only caller of the
// library; the stack's requests are queued and wake it with
// lws_cancel_service. A message that arrives in fragments is handed on whole.

#include <memory>

#include "sipkit/KSslTransport.h"

namespace sipkit {

enum KWebSocketPrimitive : uint8_t {
    WS_CONNECT_RQ = 1, WS_CONNECT_IN = 2, WS_CONNECT_CO = 3, WS_REL_RQ = 4,
    WS_REL_IN = 5, WS_REL_CO = 6, WS_DATA_RQ = 7, WS_DATA_IN = 8, WS_DATA_UNSENT_IN = 9,
};

constexpr size_t kWsMaxData = 20000;
// The sapi of a WS_DATA_RQ whose message goes on in the next one: its data
// leaves as a fragment (RFC 6455 5.4), the next request's as the following.
constexpr uint8_t kWsMessageContinues = 1;
constexpr uint16_t kWsMaxConnections = 2000;
// Keep-alive: an idle connection is pinged with CR LF (RFC 5626 4.4.1).
constexpr uint32_t kWsKeepAliveMs = 900000;
// A received message above this size closes the connection.
constexpr size_t kWsMaxMessage = 65535;

std::unique_ptr<KSipEntity> CreateWebSocketTransport(KSslStackCalls calls = {},
                                                     uint16_t maxConnections = kWsMaxConnections);

}  // namespace sipkit
