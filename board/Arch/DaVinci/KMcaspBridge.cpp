#include "board/Arch/DaVinci/KMcaspBridge.h"

#include <fcntl.h>

#include <cstring>

#include "ROzozi/KLogBuilder.h"
#include "board/Arch/DaVinci/KDeviceNode.h"
#include "board/Arch/DaVinci/KernelModules.h"
#include "board/Core/HardwareInit.h"

namespace {
constexpr const char* kControlNode = "/dev/kmcasp0";
constexpr const char* kModule = "pelmo_am17_mcaspol.ko";
constexpr int kMajor = 245;
// The FPGA answers two byte times after the bytes it is sent.
constexpr uint32_t kReplyDelay = 2;

rozozi::kstring ErrorText(long result) {
    return strerror(int(-result));
}
}  // namespace

int KMcaspBridge::bridge = KMcaspBridge::NotOpened;

void McaspDeviceOpen() {
    if (KMcaspBridge::bridge >= 0)
        return;
    board::LoadKernelModule(kModule, "kmcasp", kMajor, 2);
    const int descriptor = board::KDeviceNode::Current().Open(kControlNode, O_RDWR);
    if (descriptor < 0) {
        KMcaspBridge::bridge = KMcaspBridge::OpenFailed;
        RebootOnFatalError("unable to open /dev/kmcasp0: " + ErrorText(descriptor));
        return;
    }
    KMcaspBridge::bridge = descriptor;
}

int* McaspDeviceHandle() {
    if (KMcaspBridge::bridge < 0 && KMcaspBridge::bridge != KMcaspBridge::OpenFailed)
        McaspDeviceOpen();
    return &KMcaspBridge::bridge;
}

void KMcaspBridge::Close() {
    if (bridge < 0)
        return;
    board::KDeviceNode::Current().Close(bridge);
    bridge = Closed;
    board::RunModuleCommand("rm /dev/kmcasp0 2>&-");
    board::RunModuleCommand("rm /dev/kmcasp1 2>&-");
    // The driver that McaspDeviceOpen loaded goes, so the next open loads a
    // fresh one.
    board::UnloadKernelModule(kModule);
}

int KMcaspBridge::BurstTransfer(int descriptor, uint32_t length, const uint8_t* send,
                                uint8_t* reply) {
    board::KMcaspBurstRecord burst{length, send, reply, kReplyDelay, 0};
    const long result = board::KDeviceNode::Current().Ioctl(descriptor, KMCASP_BURST_RW, &burst);
    if (result < 0) {
        DeviceLog(HardwareInit::error, "KMCASP_BURST_RW error: " + ErrorText(result));
        return 0;
    }
    return 1;
}

int KMcaspBridge::BurstVectorTransfer(int descriptor, board::KMcaspVectorRecord* vectors,
                                      uint32_t count) {
    board::KMcaspBurstVectorRecord burst{vectors, count, kReplyDelay, 0};
    const long result =
        board::KDeviceNode::Current().Ioctl(descriptor, KMCASP_BURST_VECTOR_RW, &burst);
    if (result < 0) {
        DeviceLogFormat(HardwareInit::error, "KMCASP_BURST_VECTOR_RW error: %ld", -result);
        return 0;
    }
    return 1;
}

int KMcaspBridge::GpioTransfer(int descriptor, uint32_t length, const uint8_t* bytes) {
    board::KMcaspGpioRecord write{length, bytes, 0};
    const long result = board::KDeviceNode::Current().Ioctl(descriptor, KMCASP_GPIO_RW, &write);
    if (result < 0) {
        DeviceLog(HardwareInit::error, "KMCASP_GPIO_RW error: " + ErrorText(result));
        return 0;
    }
    return 1;
}

namespace FpgaBridge {

const KLogChannel error{&Monitor::FpgaLogger, klError};
const KLogChannel warn{&Monitor::FpgaLogger, klWarning};
const KLogChannel info{&Monitor::FpgaLogger, klInfo};
const KLogChannel trace{&Monitor::FpgaLogger, klTrace};

namespace {
bool Tracing() {
    return trace.logger->IsActive(trace.level);
}

void AppendHex(rozozi::kstring& line, const uint8_t* bytes, uint32_t length) {
    static const char digits[] = "0123456789ABCDEF";
    for (uint32_t i = 0; i < length; ++i) {
        line += digits[bytes[i] >> 4];
        line += digits[bytes[i] & 0xF];
    }
}

// The send (or reply) buffers of every vector that has one, in order; no
// line when none has.
void TraceVectors(const char* prefix, const board::KMcaspVectorRecord* vectors, uint32_t count,
                  bool replies) {
    rozozi::kstring line = prefix;
    bool any = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* bytes = replies ? vectors[i].replyData : vectors[i].sendData;
        if (!bytes)
            continue;
        AppendHex(line, bytes, vectors[i].length);
        any = true;
    }
    if (any)
        DeviceLog(trace, line);
}
}  // namespace

uint32_t Transfer(uint32_t length, const uint8_t* send, uint8_t* reply, bool traced) {
    const bool tracing = traced && Tracing();
    if (tracing) {
        rozozi::kstring line = "Tx> ";
        AppendHex(line, send, length);
        DeviceLog(trace, line);
    }
    if (!KMcaspBridge::BurstTransfer(*McaspDeviceHandle(), length, send, reply)) {
        DeviceLog(error, "<transfer error>");
        return TransferDataError;
    }
    if (tracing && reply) {
        rozozi::kstring line = "Rx< ";
        AppendHex(line, reply, length);
        DeviceLog(trace, line);
    }
    return Success;
}

uint32_t TransferVector(board::KMcaspVectorRecord* vectors, uint32_t count, bool traced) {
    const bool tracing = traced && Tracing();
    if (tracing)
        TraceVectors("Tx> ", vectors, count, false);
    if (!KMcaspBridge::BurstVectorTransfer(*McaspDeviceHandle(), vectors, count)) {
        DeviceLog(error, "<transfer error>");
        return TransferDataError;
    }
    if (tracing)
        TraceVectors("Rx< ", vectors, count, true);
    return Success;
}

}  // namespace FpgaBridge
