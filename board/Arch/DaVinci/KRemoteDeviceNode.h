#pragma once
// The device nodes of a module running on a development host: every
// request goes as one datagram over the module's Unix socket to the board
// simulator (obxsim), which runs it on its simulated drivers and answers
// with the raw result (KDeviceMarshal). A request without a marshalling row
// is refused with -ENOTTY and logged; a lost simulator gives -EPIPE.
// A packet push carries as many payload bytes as the packet engine's
// stream on that descriptor takes (kept from its last accepted
// configuration, none before one).

#include <map>
#include <mutex>
#include <string>

#include "board/Arch/DaVinci/KDeviceNode.h"

namespace board {

struct KDeviceMessage;

class KRemoteDeviceNode : public KDeviceNode {
public:
    // The socket named by PELMO_OBXSIM_SOCKET, else this default.
    static constexpr const char* kDefaultSocket = "/var/run/obxsim.sock";
    static std::string SocketPath();

    explicit KRemoteDeviceNode(std::string socketPath = SocketPath());
    ~KRemoteDeviceNode() override;
    KRemoteDeviceNode(const KRemoteDeviceNode&) = delete;
    KRemoteDeviceNode& operator=(const KRemoteDeviceNode&) = delete;

    int Open(const std::string& path, int flags) override;
    int Close(int descriptor) override;
    long Ioctl(int descriptor, unsigned long request, void* record) override;
    long Read(int descriptor, void* buffer, size_t size) override;
    long Write(int descriptor, const void* buffer, size_t size) override;

private:
    // Sends the request and takes its reply; false when the simulator is
    // not reachable or answered nonsense.
    bool Exchange(const std::string& request, std::string& reply);

    // The request's result, -EPIPE when no reply came.
    long Call(const KDeviceMessage& request, KDeviceMessage& reply);

    std::string socketPath;
    std::mutex lock;  // one request at a time on the socket
    int socket = -1;
    std::mutex streamsLock;
    std::map<int, size_t> pushBytes;  // per packet-engine descriptor
};

}  // namespace board
