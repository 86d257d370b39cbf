/*
 * Turns serialisable objects into bytes and back. Build runs an object's Serialize twice, first to
 * count and then to copy, so the writer can move bytes into a block of exactly the right size. A
 * writer with its own holder grows that holder as it goes, while the reader checks each field
 * against the bytes left. A holder either owns its block or wraps external memory, and owns
 * decides whether the block is freed.
 */
#include "ROzozi/DQ7/Basics/KSerializer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "ROzozi/KBaseException.h"

namespace rozozi {

KSerializer& KSerializer::operator&(kstring& value) {
    value.Serialize(*this);
    return *this;
}

KSerializer& KSerializer::operator&(KBufferHolder& value) {
    value.Serialize(*this);
    return *this;
}

// --- KBufferHolder ---

KBufferHolder::KBufferHolder(void* external, uint32_t n)
    : data(static_cast<uint8_t*>(external)), size(n), capacity(n), owns(false) {}

// The members start empty and unowned, so Assign accepts the new object and gives it its own copy,
// even when other wraps external memory.
KBufferHolder::KBufferHolder(const KBufferHolder& other) : KSerializable(other) {
    Assign(other.data, other.size);
}

KBufferHolder& KBufferHolder::operator=(const KBufferHolder& other) {
    if (this == &other) return *this;
    KSerializable::operator=(other);
    Assign(other.data, other.size);
    return *this;
}

KBufferHolder::~KBufferHolder() { Release(); }

void KBufferHolder::Release() {
    if (owns) delete[] data;
    data = nullptr;
    size = capacity = 0;
    owns = false;
}

// External memory is only let go of here, not freed or written, so unlike Assign this works on a
// holder that wraps it.
void KBufferHolder::Allocate(uint32_t n) {
    Release();
    if (n > 0) {
        data = new uint8_t[n];
        owns = true;
    }
    size = capacity = n;
}

void KBufferHolder::Reserve(uint32_t n) {
    if (n <= capacity && (owns || data == nullptr)) return;
    uint8_t* grown = new uint8_t[n];
    if (size) memcpy(grown, data, size);
    if (owns) delete[] data;
    data = grown;
    capacity = n;
    owns = true;
}

// Shrinking keeps the block and its capacity; bytes added by growing are uninitialised until
// written.
void KBufferHolder::Resize(uint32_t n) {
    if (n > capacity) Reserve(n);
    size = n;
}

void KBufferHolder::Assign(const void* bytes, uint32_t n) {
    if (!owns && data != nullptr) throw KException("Cannot overwrite external Data");
    if (!(owns && capacity >= n)) {
        Release();
        if (n > 0) {
            data = new uint8_t[n];
            owns = true;
            capacity = n;
        }
    }
    if (n > 0) memcpy(data, bytes, n);
    size = n;
}

// The object must write the same number of bytes in both passes, because the copying pass makes no
// capacity check.
void KBufferHolder::Build(KSerializable& object) {
    KSerialSizeCalculator counter;
    object.Serialize(counter);
    Allocate(counter.GetSize());
    KBufferSerializer writer(*this);
    object.Serialize(writer);
}

void KBufferHolder::Serialize(KSerializer& s) {
    if (!s.In()) {
        s.Serialize(&size, sizeof size);
        s.Write(data, size);
        return;
    }
    // The length is checked before anything is allocated for it. A length within the capacity
    // reuses the block, external or not; a non-empty external block that is too small raises
    // instead of being replaced.
    uint32_t n = 0;
    s.Serialize(&n, sizeof n);
    if (n > MaxSize) throw KException("Maximum buffer size of %d exceeded (%d)", MaxSize, n);
    if (n != size && n > capacity) {
        if (!owns && size != 0) throw KException("Impossible serialize on external alloced memory");
        if (owns) delete[] data;
        data = new uint8_t[n];
        owns = true;
        capacity = n;
    }
    size = n;
    s.Read(data, size);
}

// --- KBufferSerializer ---

KBufferSerializer::KBufferSerializer(KBufferHolder& target)
    : holder(&target), ownsHolder(false), position(target.GetData()) {}

KBufferSerializer::KBufferSerializer()
    : holder(new KBufferHolder()), ownsHolder(true), position(nullptr) {}

KBufferSerializer::~KBufferSerializer() {
    if (ownsHolder) delete holder;
}

void KBufferSerializer::Serialize(void* bytes, unsigned int length) {
    if (length == 0) return;
    if (ownsHolder) {
        // A self-owned holder grows as it is written; external holders are
        // sized beforehand by a counting pass.
        uint32_t used = Written();
        // Doubling keeps repeated small writes from copying each time: with 4 of 4 bytes used,
        // writing 2 reserves max(8, 6) = 8 and sets the size to 6. Reserve may move the block, so
        // position is worked out again from used.
        if (used + length > holder->GetCapacity())
            holder->Reserve(std::max<uint32_t>(2 * holder->GetCapacity(), used + length));
        holder->Resize(used + length);
        position = holder->GetData() + used;
    }
    memcpy(position, bytes, length);
    position += length;
}

uint32_t KBufferSerializer::Written() const {
    return position ? static_cast<uint32_t>(position - holder->GetData()) : 0;
}

void KBufferSerializer::Deserialize(KSerializable& object, const void* bytes, size_t n) {
    KBufferDeserializer reader(bytes, n);
    object.Serialize(reader);
}

// --- KBufferDeserializer ---

KBufferDeserializer::KBufferDeserializer(const void* bytes, size_t n)
    : position(static_cast<const uint8_t*>(bytes)),
      end(bytes ? static_cast<const uint8_t*>(bytes) + n : nullptr) {}

void KBufferDeserializer::Serialize(void* bytes, unsigned int length) {
    if (length == 0) return;
    if (position == nullptr) throw KException("Buffer not initialized, invalid serialization");
    // Comparing with the remaining count avoids forming a pointer past the end; with 3 bytes left,
    // a 4-byte field raises and position stays put.
    if (length > Remaining())
        throw KException("Buffer overrun, invalid serialization (%u bytes wanted, %u left)", length,
                         static_cast<unsigned int>(Remaining()));
    memcpy(bytes, position, length);
    position += length;
}

}  // namespace rozozi
