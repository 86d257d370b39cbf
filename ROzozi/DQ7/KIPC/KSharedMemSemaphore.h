#pragma once
// The counting semaphore of a shared-memory channel segment: one unit per
// record written and not yet waited for. Its name is the segment's followed
// by "_SEM".

#include <memory>

namespace rozozi {

class KSemaphore;
class KSharedMemory;

// create: made afresh, replacing one left behind; otherwise opened (created
// when missing). Raises rozozi::KException when neither works.
std::unique_ptr<KSemaphore> OpenRecordSemaphore(const KSharedMemory& segment, bool create);

}  // namespace rozozi
