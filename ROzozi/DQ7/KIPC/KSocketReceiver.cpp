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
    // Bytes read ahead with the last frame are there without a wait.
    if ((ahead.Size() == 0 || terminated) && !AwaitFrame())
        return false;
    KContextMutex hold(socket->GetReadMutex());
    const Deadline deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(frameDeadlineMs.load());
    Take(KFrame::LengthSize, deadline);
    const uint32_t length = KFrame::GetLength(ahead.Data());
    if (length > MaxFrameSize)
        Refuse("longer than any message", length);
    Take(KFrame::LengthSize + length, deadline);
    KBufferDeserializer reader(ahead.Data() + KFrame::LengthSize, length);
    try {
        object.Serialize(reader);
    } catch (const std::exception& e) {
        Refuse(e.what(), length);
    }
    if (reader.Remaining() != 0)
        Refuse("longer than its message", length);
    ahead.Consume(KFrame::LengthSize + length);
    return true;
}

bool KSocketReceiver::AwaitFrame() {
    // A receiver that waits without limit on a blocking socket waits in the
    // receive itself: one system call where the wait and the receive would
    // be two. Terminate ends that receive by shutting the reading side.
    if (!terminated && !async && !socket->IsAsync() && !socket->IsAllAsync()) {
        // The bytes go into the read-ahead: one receiving thread at a time.
        KContextMutex hold(socket->GetReadMutex());
        int got = 0;
        try {
            got = socket->ReceiveWaiting(ahead.Room(KFrame::LengthSize), ahead.RoomSize());
        } catch (const KSocketClosedException&) {
            if (!terminated)
                throw;
        }
        ahead.Added(static_cast<uint32_t>(got));
        if (got > 0 && !terminated)
            return true;
    }
    // An async receiver looks once. A terminated one still waits once, which
    // lets the socket woken by the pipe close itself.
    return socket->WaitForData(async ? 0 : KTcpSocket::Infinite) && !terminated;
}

void KSocketReceiver::Take(uint32_t length, Deadline deadline) {
    if (ahead.Size() >= length)
        return;
    uint8_t* room = ahead.Room(length);
    // What the socket holds, in one receive as far as it fits: usually the
    // whole frame, so that no other call is needed. The timed reads below
    // take only what is still missing, never more than the frame.
    const unsigned int timeout = socket->GetReadTimeout();
    socket->SetReadTimeout(0);
    int got = 0;
    try {
        got = socket->RawRead(room, ahead.RoomSize());
    } catch (...) {
        socket->SetReadTimeout(timeout);
        throw;
    }
    socket->SetReadTimeout(timeout);
    ahead.Added(static_cast<uint32_t>(got));
    if (ahead.Size() >= length)
        return;
    const uint32_t missing = length - ahead.Size();
    ReadAll(ahead.Room(length), missing, deadline);
    ahead.Added(missing);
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
    // A receive that waits in the system call ends on the shut reading
    // side, a wait of the socket on its wake-up pipe.
    socket->ShutdownReading();
    socket->SignalFinalization();
}

}  // namespace rozozi
