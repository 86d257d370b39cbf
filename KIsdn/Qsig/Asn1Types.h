#pragma once
// The BER primitives of the QSIG operations (ITU-T X.690, short-form lengths
// only). encode(buffer, tag) writes the element and answers its size: with a
// negative tag the universal tag, otherwise 0x80 plus the tag number.
// decode(buffer, size) answers the octets the element covers (tag and length
// included); an element that runs past size is refused with 0.

#include <cstdint>

// The tag argument that writes the universal tag.
constexpr int kUniversalTag = -1;
// The longest string the operations carry.
constexpr int kAsn1MaxString = 20;

class Asn1Integer {
public:
    Asn1Integer() = default;
    explicit Asn1Integer(int32_t v) : value(v) {}
    int encode(uint8_t* buffer, int tag) const;
    // Any tag is taken; more than 4 content octets are refused with 0.
    int decode(const uint8_t* buffer, int size);
    // Content octets of the value: 1 below 128, 2 below 0x8000, 3 below
    // 0x800000, else 4.
    int ContentLength() const;

    int32_t value = 0;
    int32_t length = 0;  // content octets, as encoded or decoded
};

class Asn1Enumerated {
public:
    Asn1Enumerated() = default;
    explicit Asn1Enumerated(uint32_t v) : value(v) {}
    int encode(uint8_t* buffer, int tag) const;
    // The length must be 1, else refused with 0.
    int decode(const uint8_t* buffer, int size);
    uint32_t value = 0;
};

class Asn1Boolean {
public:
    int encode(uint8_t* buffer, int tag) const;
    int decode(const uint8_t* buffer, int size);
    uint8_t value = 0;
};

// An octet string or numeric string of up to 20 characters. A longer one is
// logged and leaves the value as it was; the covered octets are answered.
class Asn1String {
public:
    int encode(uint8_t* buffer, int tag) const;
    int decode(const uint8_t* buffer, int size);
    // Up to 20 characters of text, up to its first NUL.
    void Set(const char* text);

    char value[kAsn1MaxString + 1] = {};
    int32_t length = 0;

protected:
    Asn1String(uint8_t universal, const char* name) : universalTag(universal), typeName(name) {}

private:
    uint8_t universalTag;
    const char* typeName;
};

class Asn1OctetString : public Asn1String {
public:
    Asn1OctetString() : Asn1String(0x04, "Asn1OctetString") {}
};

class Asn1NumericString : public Asn1String {
public:
    Asn1NumericString() : Asn1String(0x12, "Asn1NumericString") {}
};

// Decoding only: the value is the last content octet.
class Asn1ObjectId {
public:
    int decode(const uint8_t* buffer, int size);
    uint32_t value = 0;
};

// The tag octet a primitive writes.
inline uint8_t Asn1Tag(int tag, uint8_t universal) {
    return tag < 0 ? universal : static_cast<uint8_t>(0x80 + tag);
}
// The octets of the element at buffer (tag, length and contents); 0 when
// its length octet or contents run past size.
int Asn1ElementSize(const uint8_t* buffer, int size);
