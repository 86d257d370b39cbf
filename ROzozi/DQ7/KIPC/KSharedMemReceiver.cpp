/*
 * Takes records out of a shared-memory segment one at a time. Receive waits for a semaphore unit,
 * locks the segment's process mutex, checks both header offsets and passes them to ReadRecord,
 * which validates the length word and lets ReadObject run the object's own Serialize. That calls
 * back into Serialize here, which copies from the segment within the bounds kept in cursor and
 * recordEnd.
 */
#include "ROzozi/DQ7/KIPC/KSharedMemReceiver.h"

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

namespace {
constexpr unsigned int kWaitForever = 0xFFFFFFFF;
}

KLogger& KSharedMemReceiver::Logger() {
    static KLogger logger(klsDQ7, 2, "SHMEMTX", "rozozi", 17);
    return logger;
}

KSharedMemReceiver::KSharedMemReceiver(KSharedMemory* s, bool create)
    : segment(s), semaphore(OpenRecordSemaphore(*s, create)), header(*s) {
    KContextMutex hold(segment->mutex.get());
    header.SetReadOffset(0);
}

// Defined here because the header only forward-declares KSemaphore, and unique_ptr needs the
// complete type to delete it.
KSharedMemReceiver::~KSharedMemReceiver() = default;

bool KSharedMemReceiver::Receive(KSerializable& object) {
    // The wait comes before the mutex: a reader sleeping with the mutex held would keep the sender
    // from writing the record it waits for.
    if (!async && !semaphore->Wait(kWaitForever))
        return false;
    if (terminated)
        return false;
    KContextMutex hold(segment->mutex.get());
    Logger().Trace("PID=%04d TRD=%04d| %s Recebendo", getpid(), gettid(),
                   segment->GetName().c_str());
    const uint32_t writeOffset = header.WriteOffset();
    const uint32_t readOffset = header.ReadOffset();
    if (!header.IsSane(writeOffset, readOffset))
        return Drop("offsets outside the records", writeOffset, readOffset);
    if (writeOffset > readOffset)
        return ReadRecord(object, writeOffset, readOffset);
    // A unit stands for a written record, so waking with nothing unread means the count and the
    // offsets disagree.
    if (!async)
        throw KException("No data found");
    Logger().Trace("PID=%04d TRD=%04d| %s Nothing received", getpid(), gettid(),
                   segment->GetName().c_str());
    return false;
}

bool KSharedMemReceiver::ReadRecord(KSerializable& object, uint32_t writeOffset,
                                    uint32_t readOffset) {
    if (writeOffset - readOffset < KSharedMemHeader::LengthSize)
        return Drop("record length cut off", writeOffset, readOffset);
    const uint32_t length = KFrame::GetLength(header.At(readOffset));
    const uint32_t start = readOffset + KSharedMemHeader::LengthSize;
    // The check above keeps start at or below writeOffset, so this subtraction cannot wrap. With
    // LengthSize 4, RO 10 and WO 30, start is 14 and a length up to 16 passes.
    if (length > writeOffset - start)
        return Drop("record longer than the bytes written", writeOffset, readOffset);
    const bool read = ReadObject(object, start, length);
    // The next record starts where the writer put it, whatever the object
    // read.
    uint32_t next = start + length;
    if (next == writeOffset) {
        writeOffset = next = 0;
        header.SetWriteOffset(0);
        Logger().Trace("Header reseted! %d %d", writeOffset, next);
    }
    // Moves on even when the object refused its bytes, so a bad record is skipped rather than read
    // again.
    header.SetReadOffset(next);
    Logger().Trace("PID=%04d TRD=%04d| Read WO: %d RO: %d Size: %d", getpid(), gettid(),
                   writeOffset, next, length);
    return read;
}

bool KSharedMemReceiver::ReadObject(KSerializable& object, uint32_t start, uint32_t length) {
    cursor = start;
    recordEnd = start + length;
    try {
        object.Serialize(*this);
    } catch (const std::exception& e) {
        Logger().Warning("%s: record of %u bytes refused: %s", segment->GetName().c_str(), length,
                         e.what());
        return false;
    }
    if (cursor != recordEnd && Logger().IsActive(klTrace))
        Logger().Warning("Correcting offset %d %d", cursor - start, length);
    return true;
}

void KSharedMemReceiver::Serialize(void* data, unsigned int length) {
    // Widened to 64 bits so that a huge length cannot wrap past the check. With cursor 20 and
    // recordEnd 25, a read of 8 gives 28 and throws.
    if (uint64_t(cursor) + length > recordEnd)
        throw KException("object reads %u bytes, its record holds %u more", length,
                         recordEnd - cursor);
    memcpy(data, header.At(cursor), length);
    cursor += length;
}

bool KSharedMemReceiver::Drop(const char* reason, uint32_t writeOffset, uint32_t readOffset) {
    terminated = true;
    Logger().Error("%s: head broken, %s (WO %u, RO %u, %u bytes for records); channel dropped",
                   segment->GetName().c_str(), reason, writeOffset, readOffset,
                   header.RecordSpace());
    return false;
}

void KSharedMemReceiver::Terminate() {
    // Set before the release, so that the woken Receive finds the flag.
    terminated = true;
    semaphore->Release();
}

}  // namespace rozozi
