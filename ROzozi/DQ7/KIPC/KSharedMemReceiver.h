#pragma once
// The reading end of one shared-memory channel segment. A synchronous
// receive waits on the segment's counting semaphore, then takes the next
// record under the process mutex; an async one only looks. The object is read
// out of its record and never beyond it. When the reader has caught up with
// the writer both offsets go back to 0, which is the only way space is freed.

#include <atomic>
#include <cstdint>
#include <memory>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/DQ7/KIPC/KReceiver.h"
#include "ROzozi/DQ7/KIPC/KSharedMemHeader.h"

class KLogger;

namespace rozozi {

class KSharedMemory;
class KSemaphore;

class KSharedMemReceiver : public KReceiver, private KInSerializer {
public:
    // create: as for the sender. Starts reading at the first record present.
    KSharedMemReceiver(KSharedMemory* segment, bool create);
    ~KSharedMemReceiver() override;

    // true when a record was read into the object. false when the wait
    // failed, after Terminate, when an async look found nothing, when the
    // record did not hold a whole object, or once the segment's head was
    // found broken. A synchronous receive woken without a record raises
    // rozozi::KException "No data found".
    bool Receive(KSerializable& object) override;
    // Wakes one blocked Receive; every later one answers false.
    void Terminate() override;

    bool IsTerminated() const { return terminated; }

    static KLogger& Logger();

private:
    void Serialize(void* data, unsigned int length) override;
    bool ReadRecord(KSerializable& object, uint32_t writeOffset, uint32_t readOffset);
    bool ReadObject(KSerializable& object, uint32_t start, uint32_t length);
    bool Drop(const char* reason, uint32_t writeOffset, uint32_t readOffset);

    KSharedMemory* segment;
    std::unique_ptr<KSemaphore> semaphore;
    KSharedMemHeader header;
    std::atomic<bool> terminated{false};
    // Where the object's reading goes on, and where its record ends.
    uint32_t cursor = 0;
    uint32_t recordEnd = 0;
};

}  // namespace rozozi
