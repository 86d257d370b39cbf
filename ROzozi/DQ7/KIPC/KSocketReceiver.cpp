#include "ROzozi/DQ7/KIPC/KSocketReceiver.h"

#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/DQ7/Basics/KTcpSocket.h"
#include "ROzozi/DQ7/KIPC/KFrame.h"
#include "ROzozi/KContextMutex.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/KThreadMutex.h"

namespace rozozi {

namespace {

KLogger& ReceiverLogger() {
    static KLogger logger(klsDQ7, 2, "SOCKRX", "rozozi", 17);
    return logger;
}

}  // namespace

KSocketReceiver::KSocketReceiver(KTcpSocket* s) : socket(s) {}

bool KSocketReceiver::Receive(KSerializable& object) {
    if (!socket->WaitForData(async ? 0 : KTcpSocket::Infinite) || terminated)
        return false;
    KContextMutex hold(socket->GetReadMutex());
    uint8_t word[KFrame::LengthSize];
    ReadAll(word, sizeof word);
    ReadBody(object, KFrame::GetLength(word));
    return true;
}

void KSocketReceiver::ReadAll(void* data, uint32_t length) {
    // A blocking socket delivers everything in one Read; an async one may
    // deliver pieces.
    auto* rest = static_cast<uint8_t*>(data);
    while (length > 0) {
        const int got = socket->Read(rest, length);
        if (got <= 0) {
            if (!socket->WaitForData(KTcpSocket::Infinite))
                KSOCKET_THROW_TEXT("Frame incomplete", socket->GetHandle());
            continue;
        }
        rest += got;
        length -= static_cast<uint32_t>(got);
    }
}

void KSocketReceiver::ReadBody(KSerializable& object, uint32_t length) {
    if (length > MaxFrameSize)
        Refuse("longer than any message", length);
    frame.resize(length);
    ReadAll(frame.data(), length);
    KBufferDeserializer reader(frame.data(), frame.size());
    try {
        object.Serialize(reader);
    } catch (const std::exception& e) {
        Refuse(e.what(), length);
    }
    if (reader.Remaining() != 0)
        Refuse("longer than its message", length);
}

void KSocketReceiver::Refuse(const char* reason, uint32_t length) {
    const int descriptor = socket->GetHandle();
    ReceiverLogger().Warning("Frame of %u bytes refused on socket %08X: %s; closing the connection",
                             length, static_cast<unsigned int>(descriptor), reason);
    socket->Shutdown();
    KSOCKET_THROW_TEXT(fstring("Frame of %u bytes refused: %s", length, reason), descriptor);
}

void KSocketReceiver::Terminate() {
    terminated = true;
    socket->SignalFinalization();
}

}  // namespace rozozi
