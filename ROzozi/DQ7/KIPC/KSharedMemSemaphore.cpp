/*
 * Opens the semaphore that a segment's sender and receiver share; both derive its name from the
 * segment's, so they meet on the same one without passing a handle.
 */
#include "ROzozi/DQ7/KIPC/KSharedMemSemaphore.h"

#include "ROzozi/DQ7/Basics/KSharedMemory.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KSemaphore.h"

namespace rozozi {

std::unique_ptr<KSemaphore> OpenRecordSemaphore(const KSharedMemory& segment, bool create) {
    // The maximum means nothing to the system's named semaphores.
    constexpr unsigned int kMaximum = 0x100000;
    auto semaphore = std::make_unique<KSemaphore>(segment.GetName() + "_SEM", kMaximum, create);
    if (!semaphore->IsUsable())
        throw KException("Error opening semaphore %s", semaphore->Name().c_str());
    return semaphore;
}

}  // namespace rozozi
