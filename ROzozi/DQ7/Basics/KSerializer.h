#pragma once
// Concrete serializers, the byte-buffer field and the trivial message bodies.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "ROzozi/DQ7/Basics/KSerializable.h"
#include "ROzozi/kstring.h"

namespace rozozi {

class KOutSerializer : public KSerializer {
public:
    void Read(void*, unsigned int) override {}
    void Write(void* data, unsigned int length) override {
        if (length > 0) Serialize(data, length);
    }
    bool In() override { return false; }
};

class KInSerializer : public KSerializer {
public:
    void Read(void* data, unsigned int length) override {
        if (length > 0) Serialize(data, length);
    }
    void Write(void*, unsigned int) override {}
    bool In() override { return true; }
};

// Counts the bytes an object would write; moves nothing.
class KSerialSizeCalculator : public KOutSerializer {
public:
    void Serialize(void*, unsigned int length) override { count += length; }
    uint32_t GetSize() const { return count; }

private:
    uint32_t count = 0;
};

// A serialisable byte buffer: u32 size, then the bytes.
class KBufferHolder : public KSerializable {
public:
    static constexpr uint32_t MaxSize = 8096;

    KBufferHolder() = default;
    // Wraps bytes that belong to somebody else; the holder never frees them.
    KBufferHolder(void* external, uint32_t size);
    KBufferHolder(const KBufferHolder& other);
    KBufferHolder& operator=(const KBufferHolder& other);
    ~KBufferHolder() override;

    void Serialize(KSerializer& s) override;

    uint8_t* GetData() { return data; }
    const uint8_t* GetData() const { return data; }
    uint32_t GetSize() const { return size; }
    uint32_t GetCapacity() const { return capacity; }
    bool OwnsData() const { return owns; }

    // Drops the old bytes and allocates exactly n owned bytes (size = n).
    void Allocate(uint32_t n);
    // Grows the owned buffer to at least n bytes, keeping its content.
    void Reserve(uint32_t n);
    // Sets the bytes in use, growing the buffer when needed.
    void Resize(uint32_t n);
    // Copies n bytes in, reusing an owned buffer that is large enough.
    void Assign(const void* bytes, uint32_t n);
    // Exchanges the bytes (and their ownership) of two holders.
    void Swap(KBufferHolder& other) noexcept {
        std::swap(data, other.data);
        std::swap(size, other.size);
        std::swap(capacity, other.capacity);
        std::swap(owns, other.owns);
    }

    // Fills the holder with the wire form of the object: a counting pass
    // sizes the buffer, then one copying pass writes exactly that many bytes.
    void Build(KSerializable& object);

private:
    void Release();

    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t capacity = 0;
    bool owns = false;
};

// Writes to the holder's bytes; the holder is sized beforehand by a counting
// pass, so no capacity check is made on the hot path.
class KBufferSerializer : public KOutSerializer {
public:
    explicit KBufferSerializer(KBufferHolder& target);
    KBufferSerializer();  // creates and owns its own holder
    ~KBufferSerializer() override;
    KBufferSerializer(const KBufferSerializer&) = delete;
    KBufferSerializer& operator=(const KBufferSerializer&) = delete;

    void Serialize(void* data, unsigned int length) override;
    KBufferHolder& GetHolder() { return *holder; }
    uint32_t Written() const;

    // Fills the object from size bytes; refuses to read past them.
    static void Deserialize(KSerializable& object, const void* bytes, size_t size);
    static void Deserialize(KSerializable& object, const KBufferHolder& holder) {
        Deserialize(object, holder.GetData(), holder.GetSize());
    }

private:
    KBufferHolder* holder;
    bool ownsHolder;
    uint8_t* position;
};

// Reads from a byte range whose end it knows: a field that runs past the
// received bytes is refused, never read.
class KBufferDeserializer : public KInSerializer {
public:
    KBufferDeserializer(const void* bytes, size_t size);
    void Serialize(void* data, unsigned int length) override;
    size_t Remaining() const { return static_cast<size_t>(end - position); }

private:
    const uint8_t* position;
    const uint8_t* end;
};

class KEmptyData : public KSerializable {
public:
    void Serialize(KSerializer&) override {}
};

// One value written as its raw bytes.
template <typename T>
class KPlainData : public KSerializable {
public:
    KPlainData() : value() {}
    explicit KPlainData(const T& v) : value(v) {}
    void Serialize(KSerializer& s) override { s.Serialize(&value, sizeof(T)); }
    T value;
};

template <>
class KPlainData<kstring> : public KSerializable {
public:
    KPlainData() = default;
    explicit KPlainData(const kstring& v) : value(v) {}
    void Serialize(KSerializer& s) override { s & value; }
    kstring value;
};

}  // namespace rozozi
