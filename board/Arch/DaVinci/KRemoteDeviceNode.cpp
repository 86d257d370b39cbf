#include "board/Arch/DaVinci/KRemoteDeviceNode.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "board/Arch/DaVinci/KDeviceMarshal.h"
#include "board/Arch/DaVinci/KDeviceRecords.h"
#include "board/Core/HardwareInit.h"

namespace board {

namespace {
// Large enough for the longest request the bridges make (the DSP loader's
// spidev writes).
constexpr size_t kDatagramBytes = 256 * 1024;
}  // namespace

std::string KRemoteDeviceNode::SocketPath() {
    const char* path = getenv("PELMO_OBXSIM_SOCKET");
    return path && *path ? path : kDefaultSocket;
}

KRemoteDeviceNode::KRemoteDeviceNode(std::string socketPath) : socketPath(std::move(socketPath)) {}

KRemoteDeviceNode::~KRemoteDeviceNode() {
    if (socket >= 0)
        close(socket);
}

bool KRemoteDeviceNode::Exchange(const std::string& request, std::string& reply) {
    std::lock_guard<std::mutex> hold(lock);
    if (socket < 0) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (socketPath.size() >= sizeof address.sun_path)
            return false;
        strcpy(address.sun_path, socketPath.c_str());
        socket = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (socket < 0)
            return false;
        if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            DeviceLogFormat(HardwareInit::error, "device node: unable to reach obxsim at %s: %s",
                            socketPath.c_str(), strerror(errno));
            close(socket);
            socket = -1;
            return false;
        }
    }
    if (send(socket, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
        close(socket);
        socket = -1;
        return false;
    }
    reply.resize(kDatagramBytes);
    ssize_t got;
    do
        got = recv(socket, reply.data(), reply.size(), 0);
    while (got < 0 && errno == EINTR);
    if (got <= 0) {
        close(socket);
        socket = -1;
        return false;
    }
    reply.resize(size_t(got));
    return true;
}

long KRemoteDeviceNode::Call(const KDeviceMessage& request, KDeviceMessage& reply) {
    std::string answer;
    if (!Exchange(request.EncodeRequest(), answer) || !reply.DecodeReply(answer))
        return -EPIPE;
    return long(reply.result);
}

int KRemoteDeviceNode::Open(const std::string& path, int flags) {
    KDeviceMessage request, reply;
    request.operation = uint32_t(KDeviceOperation::Open);
    request.value = uint32_t(flags);
    request.blobs.emplace_back(path);
    return int(Call(request, reply));
}

int KRemoteDeviceNode::Close(int descriptor) {
    {
        std::lock_guard<std::mutex> hold(streamsLock);
        pushBytes.erase(descriptor);
    }
    KDeviceMessage request, reply;
    request.operation = uint32_t(KDeviceOperation::Close);
    request.descriptor = descriptor;
    return int(Call(request, reply));
}

long KRemoteDeviceNode::Ioctl(int descriptor, unsigned long request, void* record) {
    KDeviceMessage message, reply;
    message.operation = uint32_t(KDeviceOperation::Ioctl);
    message.descriptor = descriptor;
    message.request = uint32_t(request);
    if (request == KPOL_PUSH_PACKET) {
        std::lock_guard<std::mutex> hold(streamsLock);
        const auto stream = pushBytes.find(descriptor);
        KDeviceMarshal::PackPush(record, stream == pushBytes.end() ? 0 : stream->second, message);
    } else if (!KDeviceMarshal::Pack(request, record, message)) {
        DeviceLogFormat(HardwareInit::error, "device node: request %#lx has no marshalling row",
                        request);
        return -ENOTTY;
    }
    const long result = Call(message, reply);
    if (result != -EPIPE)
        KDeviceMarshal::Unpack(request, record, reply);
    if (request == KPOL_CONFIGURE && result == 0) {
        std::lock_guard<std::mutex> hold(streamsLock);
        pushBytes[descriptor] = KDeviceMarshal::PushBytes(*static_cast<KPolHeaderRecord*>(record));
    }
    return result;
}

long KRemoteDeviceNode::Read(int descriptor, void* buffer, size_t size) {
    KDeviceMessage request, reply;
    request.operation = uint32_t(KDeviceOperation::Read);
    request.descriptor = descriptor;
    request.value = uint32_t(std::min<size_t>(size, kDeviceReadBytes));
    const long result = Call(request, reply);
    if (result > 0 && !reply.blobs.empty() && reply.blobs[0])
        memcpy(buffer, reply.blobs[0]->data(), std::min(size, reply.blobs[0]->size()));
    return result;
}

long KRemoteDeviceNode::Write(int descriptor, const void* buffer, size_t size) {
    KDeviceMessage request, reply;
    request.operation = uint32_t(KDeviceOperation::Write);
    request.descriptor = descriptor;
    request.blobs.emplace_back(std::string(static_cast<const char*>(buffer), size));
    return Call(request, reply);
}

}  // namespace board
