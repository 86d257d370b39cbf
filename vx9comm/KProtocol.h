#pragma once
// The client-server protocol of the VX9 API on the envelope protocol: the
// API server's hello, the modules, and the codes of the API functions. A
// command travels with its own code (0xF000 or lower); every other API
// function has a code from 0xF001 on. Codes are 16 bits on the wire: a
// 32-bit command or event code travels as its low 16 bits.

#include <cstdint>

#include "ROzozi/KEnvelope.h"

namespace vx9comm {

// The hello the API server sends and the client expects: "VX9S" 3.4.5.
constexpr comm::KHelloMsg::KServiceId ServiceId = comm::KHelloMsg::VX9Server;
constexpr uint32_t VersionMajor = 3;
constexpr uint32_t VersionMinor = 4;
constexpr uint32_t VersionBuild = 5;
inline comm::KHelloMsg Hello() {
    return comm::KHelloMsg(ServiceId, VersionMajor, VersionMinor, VersionBuild);
}

// The API server's port when the Network section names none.
constexpr unsigned int DefaultServerPort = 14123;
// The address a client connects to when VX9ServerAddress is empty.
constexpr const char* DefaultServerAddress = "127.0.0.1";

// Modules of the protocol. Module 1 is the envelope layer's control
// (comm::KEnvelope::CommModule): code 6 switches events on and off.
enum KModule : uint8_t {
    kmComm = comm::KEnvelope::CommModule,
    kmApi = 5,     // client to server, always synchronous
    kmEvents = 8,  // server to client, always asynchronous
};

// The events switch (module 1 code 6) carries group and id all ones and one
// byte: 1 on, 0 off.
constexpr uint16_t EventsSwitchCode = comm::kcmReqBroadcasts;
constexpr uint32_t EventsSwitchRoute = comm::KEnvelope::NoRoute;

// The highest code that is a command.
constexpr uint16_t LastCommandCode = 0xF000;

// Codes of module 5 other than commands, and the SS7 message code of module 8.
enum KApiCode : uint16_t {
    kacDeviceStatus = 0xF001,
    kacDeviceConfig = 0xF002,
    kacRawCommand = 0xF003,
    kacQueryInformation = 0xF004,
    kacDeviceCount = 0xF005,
    kacDeviceType = 0xF006,
    kacUndefined7 = 0xF007,
    kacUndefined8 = 0xF008,
    kacChannelStats = 0xF009,
    kacGlobalParam = 0xF00A,
    kacEventsOn = 0xF00B,
    kacSs7CustomMessage = 0xF00C,
    kacSs7ReceivedMessage = 0xF00D,
};

// "kacDeviceCount" and the like; "UNKNOWN" for any other code.
const char* GetStringKApiCode(unsigned int code);

// The low 16 bits under which a command or event code travels.
constexpr uint16_t WireCode(uint32_t code) { return uint16_t(code & 0xFFFF); }

// The failure answers of the server (module 1 code 5: group = code, payload
// = the text).
constexpr int FailInvalidMessage = 5;   // "Invalid message": a module not served
constexpr int FailNotHandled = 11;      // "Message not handled": an unknown API code
constexpr int FailGeneral = 1;          // exceptions, control messages not handled

}  // namespace vx9comm
