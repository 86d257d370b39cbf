#pragma once
// The device-node requests as datagrams of the module's Unix socket to the
// board simulator (obxsim): each ioctl's record travels with the buffers
// its pointers name, by a table of rows per request (record size, and per
// pointer its field, the field that counts its bytes, the direction), and
// the raw result comes back with the record and the buffers the driver
// wrote. A vector burst travels as its record, its vector array, and each
// vector's send bytes and reply buffer. No host address crosses the socket: pointer fields travel as 0
// and each side puts its own buffers in. A packet push (KPOL_PUSH_PACKET),
// whose argument is the caller's payload itself, travels as that payload:
// how many bytes it is, the stream's last accepted configuration tells.
//
// Datagram of a request: u32 operation, i32 descriptor, u32 ioctl request,
// u32 value (open flags, read size), u32 blob count, then each blob as u32
// length (0xFFFFFFFF: a null pointer, no bytes) and its bytes; all fields
// little-endian. Datagram of a reply: i64 result, u32 blob count, blobs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace board {

class KDeviceNode;

// The most one read asks for (a read reply fits one datagram).
inline constexpr uint32_t kDeviceReadBytes = 128 * 1024;
// The most one packet push carries: a packet set never passes the 4096
// bytes that pushes fill.
inline constexpr size_t kPacketPushBytes = 4096;

struct KPolHeaderRecord;

enum class KDeviceOperation : uint32_t { Open = 1, Close = 2, Ioctl = 3, Read = 4, Write = 5 };

// One message: its fields and blobs (nullopt: a null pointer).
struct KDeviceMessage {
    uint32_t operation = 0;
    int32_t descriptor = -1;
    uint32_t request = 0;
    uint32_t value = 0;
    int64_t result = 0;
    std::vector<std::optional<std::string>> blobs;

    std::string EncodeRequest() const;
    std::string EncodeReply() const;
    // False on a datagram that does not parse to its end.
    bool DecodeRequest(const std::string& datagram);
    bool DecodeReply(const std::string& datagram);
};

class KDeviceMarshal {
public:
    // The request's blobs from the caller's record: false when no row knows
    // the request.
    static bool Pack(unsigned long request, const void* record, KDeviceMessage& message);
    // The reply's record and written buffers back into the caller's record
    // and buffers (the caller's pointers kept).
    static void Unpack(unsigned long request, void* record, const KDeviceMessage& reply);
    // The simulator's side: runs the request on its nodes with buffers of
    // its own, the reply's result and blobs filled in. A request whose
    // buffers do not match the lengths its record gives is refused with
    // -EINVAL, an unknown one with -ENOTTY.
    static void Serve(KDeviceNode& nodes, const KDeviceMessage& request, KDeviceMessage& reply);
    // The bytes each push takes from its argument once the packet engine
    // took this configuration: the packet less its header, at most
    // kPacketPushBytes (a push the driver takes whole never needs more).
    static size_t PushBytes(const KPolHeaderRecord& header);
    // A push's request: the payload's bytes (a null payload travels as a
    // null blob).
    static void PackPush(const void* payload, size_t bytes, KDeviceMessage& message);
};

}  // namespace board
