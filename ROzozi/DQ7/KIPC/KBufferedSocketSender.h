#pragma once
// The sending half of the buffered TCP channel. Send frames the object in
// memory, puts the whole frame into a ring and returns; a flush thread of the
// sender writes the ring to the socket in pieces of at most flushLimit bytes,
// giving the ring flushSleep ms to fill after each flush. An urgent object is
// flushed at once.
//
// An urgent frame (a request, an answer: someone waits for it) that finds
// the ring empty is written by the sending thread itself, in the same pieces
// and without waiting: the socket takes it now or the part it did not take
// goes into the ring for the flush thread. The ring is empty only once the
// flush thread has written all it took out of it, and frames enter the ring
// or the socket under the send mutex, so the stream keeps the order of the
// sends; what it saves is the flush thread's wake-up on every answer. Other
// frames (events) still go through the ring even with flushSleep 0, so that
// a burst leaves in a few writes rather than one per frame.

#include <atomic>
#include <memory>

#include "ROzozi/DQ7/Basics/GenericReaderTraits.h"
#include "ROzozi/DQ7/Basics/GenericWriterTraits.h"
#include "ROzozi/DQ7/Basics/KBufferSerializerStream.h"
#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/DQ7/KIPC/KBufferedSocketOptions.h"
#include "ROzozi/DQ7/KIPC/KBufferedSocketTransmitter.h"
#include "ROzozi/DQ7/KIPC/KSender.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/KSystemEvent.h"
#include "ROzozi/KThread.h"
#include "ROzozi/KThreadMutex.h"

namespace rozozi {

class KTcpSocket;

class KBufferedSocketSender : public KSender, public KOutSerializer, private KThread {
public:
    // Created on first use, so that it finds the log manager of the process.
    static KLogger& Logger();

    KBufferedSocketSender(KTcpSocket* socket, const KBufferedSocketOptions& options);
    // Stops the flush thread after a last flush. Not on the flush thread.
    ~KBufferedSocketSender() override;

    // false once the flush thread has failed. A frame that does not fit the
    // ring within retryCount attempts raises KSocketException.
    bool Send(const KSerializable& object) override;
    // Stops the flush thread after it has written what the ring holds.
    void Terminate() override;
    // Puts bytes into the ring, whole or not at all.
    void Serialize(void* data, unsigned int length) override;

    bool IsOk() const { return ok; }
    uint32_t Pending() const;

private:
    // The frame into the socket at once or into the ring; true when the
    // flush thread has bytes to write.
    bool Place(const uint8_t* data, uint32_t length, bool now);
    // What the socket takes of the frame now, in pieces of flushLimit.
    uint32_t WriteNow(const uint8_t* data, uint32_t length);
    void Execute() override;
    void Flush();
    void FlushGuarded();
    // Waits for the next reason to flush; false when the thread is to stop.
    bool AwaitFlush(bool& urgent);

    const int32_t priority;
    const uint32_t flushLimit;
    const uint32_t flushSleep;
    BufferDescriptor shape;
    std::unique_ptr<char[]> storage;
    GenericReaderTraits readerEnd;
    GenericWriterTraits writerEnd;
    volatile BufferPointer readPosition;
    volatile BufferPointer writePosition;
    KThreadMutex sendMutex;
    // The frame being placed, kept between sends (under the send mutex): no
    // allocation once it has grown to the largest frame.
    KBufferSerializerStream frame;
    KSystemEvent dataEvent;
    KSystemEvent urgentEvent;
    KBufferedSocketTransmitter transmitter;
    KTcpSocket* socket;
    const uint32_t retryCount;
    kstring errorText;
    std::atomic<bool> ok{true};
    std::atomic<bool> stopping{false};
};

}  // namespace rozozi
