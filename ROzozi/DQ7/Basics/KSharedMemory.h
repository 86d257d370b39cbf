#pragma once
// A named region of memory that two processes map at once, with a process
// mutex of its own and a count of the objects attached to it. One side
// creates the segment, the other opens it by name.

#include <cstdint>
#include <memory>
#include <string>

#include "ROzozi/KProcessMutex.h"
#include "ROzozi/kstring.h"

namespace rozozi {

class KSharedMemory {
public:
    // Throws rozozi::KException when the segment cannot be created, opened
    // or mapped.
    KSharedMemory(std::string name, unsigned int requestedSize, bool create);
    ~KSharedMemory();
    KSharedMemory(const KSharedMemory&) = delete;
    KSharedMemory& operator=(const KSharedMemory&) = delete;

    // Both throw rozozi::KException "Buffer overflow" for a range beyond the
    // data area and move nothing.
    void Write(int offset, const void* data, unsigned int length);
    void Read(int offset, void* data, unsigned int length) const;

    // The data area's size for a requested size: the request plus its
    // remainder modulo 4096; both sides compute the same.
    static uint32_t DataSize(unsigned int requested) { return requested + requested % 4096; }

    uint8_t* map = nullptr;
    uint32_t size = 0;
    uint32_t length = 0;
    std::unique_ptr<KProcessMutex> mutex;

    uint32_t AttachCount() const { return *attachCount; }
    const kstring& GetName() const { return name; }

private:
    void CheckRange(int offset, unsigned int count) const;

    int descriptor = -1;
    kstring name;
    bool creator;
    uint32_t* attachCount = nullptr;
};

}  // namespace rozozi
