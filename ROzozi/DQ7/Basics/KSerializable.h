#pragma once
// The serialisation contract: one Serialize() per message type names its
// fields in wire order and serves writing, reading and size counting.

#include <cstdint>

namespace rozozi {

class kstring;
class KBufferHolder;
class KSerializer;

class KSerializable {
public:
    KSerializable() = default;
    KSerializable(const KSerializable&) = default;
    KSerializable& operator=(const KSerializable&) = default;
    virtual ~KSerializable() = default;
    virtual void Serialize(KSerializer& s) = 0;

    bool IsUrgent() const { return urgent; }
    void SetUrgent(bool value) { urgent = value; }

protected:
    // A buffered sender flushes at once after an urgent object.
    bool urgent = false;
};

// Direction-independent byte mover; the concrete class says whether bytes go
// into the object (In() == true) or out of it.
class KSerializer {
public:
    virtual void Serialize(void* data, unsigned int length) = 0;
    virtual ~KSerializer() = default;
    virtual void Read(void* data, unsigned int length) = 0;
    virtual void Write(void* data, unsigned int length) = 0;
    virtual bool In() = 0;

    KSerializer& operator&(kstring& value);
    KSerializer& operator&(KBufferHolder& value);

    // Raw field of fixed width, moved in host (little-endian) byte order.
    template <typename T>
    KSerializer& Field(T& value) {
        Serialize(&value, sizeof(T));
        return *this;
    }
};

}  // namespace rozozi
