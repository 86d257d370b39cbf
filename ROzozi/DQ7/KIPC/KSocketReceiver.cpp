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

KSocketReceiver::KSocketReceiver(KTcpSocket* s, unsigned int deadlineMs)
    : socket(s), frameDeadlineMs(deadlineMs) {}

bool KSocketReceiver::Receive(KSerializable& object) {
    if (!socket->WaitForData(async ? 0 : KTcpSocket::Infinite) || terminated)
        return false;
    KContextMutex hold(socket->GetReadMutex());
    const Deadline deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(frameDeadlineMs.load());
    uint8_t word[KFrame::LengthSize];
    ReadAll(word, sizeof word, deadline);
    ReadBody(object, KFrame::GetLength(word), deadline);
    return true;
}

void KSocketReceiver::ReadAll(void* data, uint32_t length, Deadline deadline) {
    // Every read waits at most until the frame's deadline; the socket's own
    // time-out is put back afterwards.
    struct KRestore {
        KTcpSocket* socket;
        unsigned int timeout;
        ~KRestore() { socket->SetReadTimeout(timeout); }
    } restore{socket, socket->GetReadTimeout()};
    auto* rest = static_cast<uint8_t*>(data);
    while (length > 0) {
        const unsigned int left = KTcpSocket::MillisecondsUntil(deadline);
        if (left == 0)
            Stalled(length);
        socket->SetReadTimeout(left);
        int got;
        try {
            got = socket->Read(rest, length);
        } catch (const KSocketTimeoutException&) {
            Stalled(length);
        }
        if (got <= 0) {
            // An async socket answers at once: wait here for the rest.
            if (!socket->WaitForData(KTcpSocket::MillisecondsUntil(deadline)) &&
                (terminated || socket->GetHandle() == -1))
                KSOCKET_THROW_TEXT("Frame incomplete", socket->GetHandle());
            continue;
        }
        rest += got;
        length -= static_cast<uint32_t>(got);
    }
}

void KSocketReceiver::ReadBody(KSerializable& object, uint32_t length, Deadline deadline) {
    if (length > MaxFrameSize)
        Refuse("longer than any message", length);
    frame.resize(length);
    ReadAll(frame.data(), length, deadline);
    KBufferDeserializer reader(frame.data(), frame.size());
    try {
        object.Serialize(reader);
    } catch (const std::exception& e) {
        Refuse(e.what(), length);
    }
    if (reader.Remaining() != 0)
        Refuse("longer than its message", length);
}

void KSocketReceiver::Stalled(uint32_t missing) {
    const int descriptor = socket->GetHandle();
    ReceiverLogger().Warning(
        "Frame incomplete after %u ms on socket %08X (%u bytes missing); closing the connection",
        frameDeadlineMs.load(), static_cast<unsigned int>(descriptor), missing);
    socket->Shutdown();
    KSOCKET_THROW_TEXT(fstring("Frame incomplete after %u ms", frameDeadlineMs.load()), descriptor);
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
