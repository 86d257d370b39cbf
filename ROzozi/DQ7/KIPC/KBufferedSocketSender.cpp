/*
 * Queues framed objects in a byte ring and lets a flush thread write them to the socket. Send
 * builds the frame and places it under the send mutex, then pulses the events on which the flush
 * thread waits in AwaitFlush. Senders advance only the write position and the flush thread only
 * the read position, so the ring itself needs no lock between them. A failed flush clears ok,
 * which ends the thread and makes later sends return false.
 */
#include "ROzozi/DQ7/KIPC/KBufferedSocketSender.h"

#include <algorithm>

#include "ROzozi/DQ7/Basics/KBufferSerializerStream.h"
#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/DQ7/Basics/KTcpSocket.h"
#include "ROzozi/DQ7/KIPC/KFrame.h"
#include "ROzozi/KContextMutex.h"
#include "ROzozi/KHostSystem.h"

namespace rozozi {

namespace {

constexpr unsigned int kInfinite = 0xFFFFFFFF;
constexpr unsigned int kFirstInFirstOut = 1;

}  // namespace

KLogger& KBufferedSocketSender::Logger() {
    static KLogger logger(klsDQ7, 2, "SENDTX", "rozozi", 17);
    return logger;
}

// A flushLimit of 0 is raised to 1 because the loops in WriteNow and Flush would otherwise make no
// progress and never end. The thread starts in the body, once the members it uses are initialised.
KBufferedSocketSender::KBufferedSocketSender(KTcpSocket* s, const KBufferedSocketOptions& options)
    : priority(options.priority),
      flushLimit(std::max<uint32_t>(options.flushLimit, 1)),
      flushSleep(options.flushSleep),
      shape(1, options.bufferSize),
      storage(new char[options.bufferSize ? options.bufferSize : 1]),
      readerEnd(shape),
      writerEnd(shape),
      transmitter(s),
      socket(s),
      retryCount(std::max<uint32_t>(options.retryCount, 1)) {
    SetScheduler(kFirstInFirstOut);
    Start();
}

// Joins the flush thread before the ring, events and transmitter it uses are destroyed.
KBufferedSocketSender::~KBufferedSocketSender() {
    Terminate();
}

// A snapshot of two separate reads. While the send mutex is held nothing is added, so the count
// can only shrink.
uint32_t KBufferedSocketSender::Pending() const {
    return shape.Used(BufferPointer::Acquire(readPosition), BufferPointer::Acquire(writePosition));
}

bool KBufferedSocketSender::Send(const KSerializable& object) {
    if (!ok)
        return false;
    try {
        auto& body = const_cast<KSerializable&>(object);
        bool queued;
        {
            KContextMutex hold(sendMutex);
            // Unlike the plain channel, an empty object puts nothing on the wire.
            if (KFrame::Build(body, frame) == 0)
                return true;
            // Read after the object wrote itself: an envelope marks itself
            // urgent as it does.
            queued = Place(frame.Data(), frame.Size(), object.IsUrgent() && !stopping);
        }
        // The socket took the whole frame, so the flush thread need not be woken.
        if (!queued)
            return true;
        dataEvent.Pulse();
        // With flushSleep 0 the flush thread waits on the data event alone, and the data pulse is
        // enough.
        if (object.IsUrgent() && flushSleep != 0)
            urgentEvent.Pulse();
        return true;
    } catch (const std::exception& e) {
        Logger().Warning("Send failed: %p %s", static_cast<void*>(this), e.what());
        throw KSocketException::WithSocket(
            fstring("Send failed: %p %s", static_cast<void*>(this), e.what()), socket->GetHandle(),
            KSourceLocation{__FILE__, __LINE__});
    }
}

bool KBufferedSocketSender::Place(const uint8_t* data, uint32_t length, bool now) {
    // Only a frame that the ring could take whole: what the socket leaves of
    // it then fits the ring at once (the ring was empty, and only the flush
    // thread changes it while the send mutex is held), so that a frame is on
    // the stream whole or not at all.
    const bool direct = now && length <= shape.Capacity() && Pending() == 0;
    // Without the direct path written stays 0, which cannot equal length, since a frame has at
    // least its 4 length bytes. If the socket takes 2200 bytes of a 4000-byte frame, the other
    // 1800 go into the ring.
    const uint32_t written = direct ? WriteNow(data, length) : 0;
    if (written == length)
        return false;
    Serialize(const_cast<uint8_t*>(data) + written, length - written);
    return true;
}

uint32_t KBufferedSocketSender::WriteNow(const uint8_t* data, uint32_t length) {
    uint32_t written = 0;
    while (written < length) {
        const uint32_t piece = std::min(length - written, flushLimit);
        const uint32_t taken = socket->SendWithoutWaiting(data + written, piece);
        written += taken;
        // A short take means that the socket accepts no more for now; going on would mean waiting.
        if (taken != piece)
            break;
    }
    return written;
}

// Place calls this with the send mutex held, so other senders wait through the retries; the flush
// thread does not take that mutex and can go on draining. With the defaults there are 10 attempts
// and 9 pauses of 9 ms. A frame larger than the ring uses up its attempts and raises.
void KBufferedSocketSender::Serialize(void* data, unsigned int length) {
    for (uint32_t attempt = 1;; ++attempt) {
        if (writerEnd.traits_provide(readPosition, writePosition, storage.get(),
                                     static_cast<const char*>(data), length))
            return;
        if (attempt >= retryCount)
            throw std::runtime_error(
                fstring("internal socket buffer full %p", static_cast<void*>(this)));
        const uint32_t used = Pending();
        Logger().Warning(
            "Unable to send %u bytes: buffer full (used %u , free %u ) (will try %d more "
            "time(s)...)",
            length, used, shape.Capacity() - used, int(retryCount - attempt));
        // Wakes the flush thread to make room before the pause.
        dataEvent.Pulse();
        KHostSystem::Delay(flushSleep ? flushSleep : KBufferedSocketOptions::DEFAULT_FLUSH_SLEEP);
    }
}

void KBufferedSocketSender::Flush() {
    if (!ok)
        return;
    for (;;) {
        // Only the flush thread moves this position, so a plain read is enough; the write position
        // is acquired so that the bytes before it are visible.
        const uint32_t r = readPosition.value;
        const uint32_t chunk =
            std::min(shape.Used(r, BufferPointer::Acquire(writePosition)), flushLimit);
        uint32_t consumed = 0;
        if (chunk > 0) {
            const uint32_t index = BufferPointer::Index(r);
            // A chunk that crosses the end becomes two pieces: in a ring of 9000, 1500 bytes from
            // index 8500 are 500 at the end and 1000 from the start.
            const uint32_t first = shape.FirstPart(index, chunk);
            const auto* bytes = reinterpret_cast<const unsigned char*>(storage.get());
            const ExtReaderData<unsigned char> pieces[2] = {{bytes + index, first},
                                                            {bytes, chunk - first}};
            consumed = transmitter.get(pieces, first < chunk ? 2 : 1);
            // Committed only after the write, so senders cannot overwrite bytes still being sent
            // and Pending stays above 0 until they are out, on which the direct path in Place
            // relies.
            readerEnd.traits_consume_commit(readPosition, writePosition, consumed);
        }
        // A full chunk may have left more behind: 3200 bytes go as 1500, 1500 and 200, and the
        // short one ends the loop.
        if (consumed != flushLimit)
            return;
    }
}

void KBufferedSocketSender::FlushGuarded() {
    try {
        Flush();
    } catch (const std::exception& e) {
        // The text is stored before ok is cleared; Execute logs it when its loop ends.
        errorText = e.what();
        ok = false;
    }
}

bool KBufferedSocketSender::AwaitFlush(bool& urgent) {
    urgent = false;
    // This wait is the time the ring gets to fill; an urgent pulse cuts it short, and otherwise
    // the data event decides.
    if (flushSleep != 0 && urgentEvent.Wait(flushSleep)) {
        urgent = true;
        return !stopping;
    }
    dataEvent.Wait(kInfinite);
    return !stopping;
}

void KBufferedSocketSender::Execute() {
    Logger().Trace("Started flush thread: %p", static_cast<void*>(this));
    KThread::SetPriority(priority);
    bool urgent = false;
    while (ok) {
        if (!AwaitFlush(urgent)) {
            Logger().Trace("Terminated flush thread: %p", static_cast<void*>(this));
            // Stopping still writes what the ring holds. If that flush fails, the break leads to
            // the warning below.
            if (ok)
                FlushGuarded();
            if (ok)
                return;
            break;
        }
        FlushGuarded();
        // The data pulse of an urgent object is spent by this flush. A frame
        // queued while the flush wrote may have had its pulse spent with it:
        // its bytes, in the ring before that pulse, are seen here.
        if (urgent) {
            dataEvent.Wait(0);
            if (Pending() != 0)
                dataEvent.Pulse();
        }
    }
    Logger().Warning("Flush thread failed: %p %s", static_cast<void*>(this),
                     errorText.empty() ? "unable to write data" : errorText.c_str());
}

void KBufferedSocketSender::Terminate() {
    if (!(IsStarting() || IsRunning()) || IsTerminated())
        return;
    // Set before the pulses so that the woken thread sees it. Both events are pulsed because the
    // thread may be in either wait.
    stopping = true;
    urgentEvent.Pulse();
    dataEvent.Pulse();
    Join(kInfinite);
}

}  // namespace rozozi
