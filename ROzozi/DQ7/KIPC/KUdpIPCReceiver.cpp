/*
 * Reads one object from each UDP datagram. Receive fills the fixed buffer under the socket's mutex
 * and deserialises from it; a refused datagram is logged and reported as false.
 */
#include "ROzozi/DQ7/KIPC/KUdpIPCReceiver.h"

#include <exception>

#include "ROzozi/DQ7/Basics/KUdpReceiverSocket.h"
#include "ROzozi/KContextMutex.h"
#include "ROzozi/KLogger.h"

namespace rozozi {

KLogger& KUdpIPCReceiver::Logger() {
    static KLogger logger(klsDQ7, 2, "UDPRX", "rozozi", 17);
    return logger;
}

KUdpIPCReceiver::KUdpIPCReceiver(KUdpReceiverSocket* s) : socket(s) {
    buffer.Allocate(BufferSize);
}

bool KUdpIPCReceiver::Receive(KSerializable& object) {
    KContextMutex hold(socket->GetMutex());
    const int got = socket->Recv(buffer.GetData(), buffer.GetSize(), nullptr, nullptr);
    if (got <= 0)
        return false;
    try {
        // Bounded by the bytes received, not the buffer size, so remains of an earlier, longer
        // datagram cannot complete a short one.
        KBufferSerializer::Deserialize(object, buffer.GetData(), static_cast<size_t>(got));
    } catch (const std::exception& e) {
        Logger().Warning("Datagram of %d bytes refused on socket %08X: %s", got,
                         static_cast<unsigned int>(socket->GetHandle()), e.what());
        return false;
    }
    return true;
}

void KUdpIPCReceiver::SetAsync() {
    KReceiver::SetAsync();
    socket->SetAsync();
}

void KUdpIPCReceiver::Terminate() {
    // Done without the mutex, which a Receive waiting in Recv is holding.
    socket->Close();
}

void KUdpIPCReceiver::Serialize(void* data, unsigned int length) {
    socket->Recv(static_cast<unsigned char*>(data), length, nullptr, nullptr);
}

}  // namespace rozozi
