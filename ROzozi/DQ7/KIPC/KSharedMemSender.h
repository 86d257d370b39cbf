#pragma once
// The writing end of one shared-memory channel segment. Each object becomes
// one record appended behind the write offset, under the segment's process
// mutex; the segment's counting semaphore is released once per record after
// the mutex is free. A record that does not fit is dropped: Send answers
// false and the reader's unread records stay intact.

#include <cstdint>
#include <memory>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/DQ7/KIPC/KSender.h"
#include "ROzozi/DQ7/KIPC/KSharedMemHeader.h"

class KLogger;

namespace rozozi {

class KSharedMemory;
class KSemaphore;

class KSharedMemSender : public KSender, private KOutSerializer {
public:
    // create: the semaphore is made afresh (and removed with this object);
    // otherwise it is opened. Starting to write discards what an earlier
    // writer left in the segment.
    KSharedMemSender(KSharedMemory* segment, bool create);
    ~KSharedMemSender() override;

    bool Send(const KSerializable& object) override;

    // A segment whose head was found broken is written no more.
    bool IsDropped() const { return dropped; }

    static KLogger& Logger();

private:
    void Serialize(void* data, unsigned int length) override;
    bool Append(KSerializable& object, uint32_t writeOffset, uint32_t length);
    void Drop(uint32_t writeOffset, uint32_t readOffset);

    KSharedMemory* segment;
    std::unique_ptr<KSemaphore> semaphore;
    KSharedMemHeader header;
    bool dropped = false;
    // Where the record being written goes on, and where it must end.
    uint32_t cursor = 0;
    uint32_t recordEnd = 0;
};

}  // namespace rozozi
