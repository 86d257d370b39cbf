#include "board/Arch/DaVinci/KDeviceNode.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "board/Arch/DaVinci/KRemoteDeviceNode.h"
#include "board/Common/ModuleSystem/KModuleSystem.h"

namespace board {

namespace {
std::atomic<KDeviceNode*> installed{nullptr};

long Result(long value) {
    return value < 0 ? -errno : value;
}
}  // namespace

int KDeviceNode::Open(const std::string& path, int flags) {
    return int(Result(::open(KModuleSystem::Current().Path(path).c_str(), flags)));
}

int KDeviceNode::Close(int descriptor) {
    return int(Result(::close(descriptor)));
}

long KDeviceNode::Ioctl(int descriptor, unsigned long request, void* record) {
    // A driver's result below the errno range (the combined serial audio
    // port driver's -61440 from /dev/kpol) is the call's own value.
    const long result = ::ioctl(descriptor, request, record);
    return result == -1 ? -errno : result;
}

long KDeviceNode::Read(int descriptor, void* buffer, size_t size) {
    return Result(::read(descriptor, buffer, size));
}

long KDeviceNode::Write(int descriptor, const void* buffer, size_t size) {
    return Result(::write(descriptor, buffer, size));
}

KDeviceNode& KDeviceNode::Current() {
    // The nodes are never destroyed: a device object's destructor among the
    // exit handlers, or a thread still running at exit, goes through them.
    static KDeviceNode& real = *new KDeviceNode;
    KDeviceNode* nodes = installed.load(std::memory_order_acquire);
    if (nodes)
        return *nodes;
    // A module on a development host: the board simulator's socket.
    const char* simulator = getenv("PELMO_OBXSIM_SOCKET");
    if (simulator && *simulator) {
        static KRemoteDeviceNode& remote = *new KRemoteDeviceNode(simulator);
        return remote;
    }
    return real;
}

void KDeviceNode::Install(KDeviceNode* nodes) {
    installed.store(nodes, std::memory_order_release);
}

}  // namespace board
