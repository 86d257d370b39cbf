#include "ROzozi/DQ7/Basics/KSharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ROzozi/KBaseException.h"

namespace rozozi {

namespace {

// Segments belong to the user that created them; nobody else may map them.
constexpr mode_t kSegmentMode = 0600;

const char* const kSourceFile = "ROzozi/DQ7/Basics/KSharedMemory";

std::string SystemName(const std::string& name) { return !name.empty() && name[0] == '/' ? name : "/" + name; }

}  // namespace

KSharedMemory::KSharedMemory(std::string segmentName, unsigned int requestedSize, bool create)
    : size(DataSize(requestedSize)), length(size + 4), name(std::move(segmentName)), creator(create) {
    const std::string systemName = SystemName(name);
    // The mutex's name holds the segment's without its leading '/': a
    // system semaphore's name has no '/' after its first character, and one
    // that cannot be opened would leave both ends unguarded.
    const std::string mutexName =
        fstring("Global\\%s_MUTEX", name.c_str() + (!name.empty() && name[0] == '/' ? 1 : 0));
    if (create) {
        mutex = std::make_unique<KProcessMutex>(mutexName, 1, true);
        if (!mutex->IsUsable())
            throw KException("Shared mem [%s] mutex %s cannot be made", name.c_str(), mutexName.c_str());
        descriptor = shm_open(systemName.c_str(), O_RDWR | O_CREAT | O_TRUNC, kSegmentMode);
        if (descriptor < 0)
            throw KException(KSourceLocation{kSourceFile, __LINE__}, "Shared mem [%s] open error %d", name.c_str(),
                             errno);
        if (ftruncate(descriptor, length) != 0) {
            int error = errno;
            close(descriptor);
            shm_unlink(systemName.c_str());
            throw KException("Shared mem [%s] ftruncate size %d error %d", name.c_str(), length, error);
        }
    } else {
        descriptor = shm_open(systemName.c_str(), O_RDWR, 0);
        if (descriptor < 0)
            throw KException(KSourceLocation{kSourceFile, __LINE__}, "Error opening shared mem %s", name.c_str());
        struct stat info {};
        // A segment of another size cannot be laid out as this side expects.
        if (fstat(descriptor, &info) != 0 || info.st_size < static_cast<off_t>(length)) {
            close(descriptor);
            throw KException(KSourceLocation{kSourceFile, __LINE__}, "Error opening shared mem %s", name.c_str());
        }
        // Opened only once the segment is known to exist: opening a mutex
        // creates its name when missing, and a failed open would leave it.
        mutex = std::make_unique<KProcessMutex>(mutexName, 1, false);
        if (!mutex->IsUsable()) {
            close(descriptor);
            throw KException("Shared mem [%s] mutex %s cannot be opened", name.c_str(), mutexName.c_str());
        }
    }
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (mapping == MAP_FAILED) {
        int error = errno;
        close(descriptor);
        if (create) shm_unlink(systemName.c_str());
        throw KException(KSourceLocation{kSourceFile, __LINE__}, "Shared mem [%s] map error %d", name.c_str(), error);
    }
    map = static_cast<uint8_t*>(mapping);
    mlock(map, length);  // best effort: keeps audio off the swap when allowed
    if (create) {
        mutex->Unlock();
        memset(map, 0, length);
    }
    attachCount = reinterpret_cast<uint32_t*>(map + size);
    __atomic_add_fetch(attachCount, 1, __ATOMIC_SEQ_CST);
}

KSharedMemory::~KSharedMemory() {
    mutex.reset();
    __atomic_sub_fetch(attachCount, 1, __ATOMIC_SEQ_CST);
    munmap(map, length);
    close(descriptor);
    if (creator) shm_unlink(SystemName(name).c_str());
}

void KSharedMemory::CheckRange(int offset, unsigned int count) const {
    if (offset < 0 || static_cast<uint64_t>(offset) + count > size) throw KException("Buffer overflow");
}

void KSharedMemory::Write(int offset, const void* data, unsigned int count) {
    CheckRange(offset, count);
    memcpy(map + offset, data, count);
}

void KSharedMemory::Read(int offset, void* data, unsigned int count) const {
    CheckRange(offset, count);
    memcpy(data, map + offset, count);
}

}  // namespace rozozi
