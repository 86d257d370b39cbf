/*
 * Appends objects as length-prefixed records to a shared-memory segment. Send locks the process
 * mutex, checks the offsets, measures the object and calls Append, which writes the length word
 * and the object through Serialize and then moves the write offset. Only after that, with the
 * mutex free, does Send release the semaphore that a waiting receiver sleeps on.
 */
#include "ROzozi/DQ7/KIPC/KSharedMemSender.h"

#include <unistd.h>

#include <cstring>
#include <exception>

#include "ROzozi/DQ7/Basics/KSharedMemory.h"
#include "ROzozi/DQ7/KIPC/KFrame.h"
#include "ROzozi/DQ7/KIPC/KSharedMemSemaphore.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KContextMutex.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/KSemaphore.h"

namespace rozozi {

KLogger& KSharedMemSender::Logger() {
    static KLogger logger(klsDQ7, 2, "SHMEMRX", "rozozi", 17);
    return logger;
}

KSharedMemSender::KSharedMemSender(KSharedMemory* s, bool create)
    : segment(s), semaphore(OpenRecordSemaphore(*s, create)), header(*s) {
    KContextMutex hold(segment->mutex.get());
    // Records of an earlier writer are not this writer's stream; a read
    // offset left beyond them would make the head look broken.
    header.SetWriteOffset(0);
    header.SetReadOffset(0);
}

KSharedMemSender::~KSharedMemSender() = default;

bool KSharedMemSender::Send(const KSerializable& object) {
    // Serialize is not const because the same method also reads objects in; sending goes through
    // it too.
    auto& body = const_cast<KSerializable&>(object);
    {
        KContextMutex hold(segment->mutex.get());
        Logger().Trace("PID=%04d TRD=%04d| %s Enviando", getpid(), gettid(),
                       segment->GetName().c_str());
        const uint32_t writeOffset = header.WriteOffset();
        const uint32_t readOffset = header.ReadOffset();
        if (dropped)
            return false;
        if (!header.IsSane(writeOffset, readOffset)) {
            Drop(writeOffset, readOffset);
            return false;
        }
        // Measured before anything is written, so a record that does not fit leaves the segment
        // untouched.
        const uint32_t length = KFrame::BodySize(body);
        if (!header.Fits(writeOffset, length)) {
            Logger().Trace("PID=%04d TRD=%04d| %s Nothing sent", getpid(), gettid(),
                           segment->GetName().c_str());
            return false;
        }
        if (!Append(body, writeOffset, length))
            return false;
        Logger().Trace("PID=%04d TRD=%04d| Sent WO: %d RO: %d Size=%d", getpid(), gettid(),
                       header.WriteOffset(), readOffset, length);
    }
    // Outside the block, so the woken receiver does not run straight into a mutex still held here.
    // The failing paths return earlier and add no unit, which keeps units and records in step.
    semaphore->Release();
    return true;
}

bool KSharedMemSender::Append(KSerializable& object, uint32_t writeOffset, uint32_t length) {
    cursor = writeOffset;
    // With LengthSize 4, a body of 11 bytes at offset 20 must end at exactly 35.
    recordEnd = writeOffset + KSharedMemHeader::LengthSize + length;
    uint8_t word[KSharedMemHeader::LengthSize];
    KFrame::PutLength(word, length);
    try {
        Serialize(word, sizeof word);
        object.Serialize(*this);
        // A short body would leave old segment bytes inside the record for the reader to take as
        // data. The opposite case, a body too long, is stopped in Serialize.
        if (cursor != recordEnd)
            throw KException("object wrote less than it counted");
    } catch (const std::exception& e) {
        // The record is not published: the write offset still ends the last
        // whole record.
        Logger().Error("%s: record of %u bytes not sent: %s", segment->GetName().c_str(), length,
                       e.what());
        return false;
    }
    // Publishing comes last: until the offset moves, the new bytes lie beyond what the reader
    // regards as written.
    header.SetWriteOffset(cursor);
    return true;
}

void KSharedMemSender::Serialize(void* data, unsigned int length) {
    if (uint64_t(cursor) + length > recordEnd)
        throw KException("object wrote more than it counted");
    memcpy(header.At(cursor), data, length);
    cursor += length;
}

void KSharedMemSender::Drop(uint32_t writeOffset, uint32_t readOffset) {
    // The flag belongs to this sender alone and nothing here clears it, so later Sends return
    // false even if the head reads well again.
    dropped = true;
    Logger().Error("%s: head broken (WO %u, RO %u, %u bytes for records); channel dropped",
                   segment->GetName().c_str(), writeOffset, readOffset, header.RecordSpace());
}

}  // namespace rozozi
