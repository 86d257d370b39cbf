#include "KIsdn/Qsig/Asn1Types.h"

#include <cstring>

#include "KIsdn/System/IsdnLog.h"

int Asn1ElementSize(const uint8_t* buffer, int size) {
    if (!buffer || size < 2)
        return 0;
    const int covered = 2 + buffer[1];
    return covered <= size ? covered : 0;
}

int Asn1Integer::ContentLength() const {
    const auto v = static_cast<uint32_t>(value);
    if (v < 0x80)
        return 1;
    if (v < 0x8000)
        return 2;
    if (v < 0x800000)
        return 3;
    return 4;
}

int Asn1Integer::encode(uint8_t* buffer, int tag) const {
    const int n = ContentLength();
    buffer[0] = Asn1Tag(tag, 0x02);
    buffer[1] = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i)
        buffer[2 + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * (n - 1 - i)));
    return 2 + n;
}

int Asn1Integer::decode(const uint8_t* buffer, int size) {
    if (size >= 2 && buffer[1] > 4) {
        IsdnLog_q931().Warning("Can't decode ASN1 integer, length (%d) > 4", buffer[1]);
        return 0;
    }
    const int covered = Asn1ElementSize(buffer, size);
    if (covered == 0)
        return 0;
    uint32_t v = 0;
    for (int i = 2; i < covered; ++i)
        v = (v << 8) | buffer[i];
    value = static_cast<int32_t>(v);
    length = buffer[1];
    return covered;
}

int Asn1Enumerated::encode(uint8_t* buffer, int tag) const {
    buffer[0] = Asn1Tag(tag, 0x0A);
    buffer[1] = 1;
    buffer[2] = static_cast<uint8_t>(value);
    return 3;
}

int Asn1Enumerated::decode(const uint8_t* buffer, int size) {
    if (size >= 2 && buffer[1] != 1) {
        IsdnLog_q931().Notice("Error decoding Asn1Enumerated, length != 1");
        return 0;
    }
    if (Asn1ElementSize(buffer, size) == 0)
        return 0;
    value = buffer[2];
    return 3;
}

int Asn1Boolean::encode(uint8_t* buffer, int tag) const {
    buffer[0] = Asn1Tag(tag, 0x01);
    buffer[1] = 1;
    buffer[2] = value ? 0xFF : 0x00;
    return 3;
}

int Asn1Boolean::decode(const uint8_t* buffer, int size) {
    const int covered = Asn1ElementSize(buffer, size);
    if (covered < 3)
        return 0;
    value = buffer[2] != 0 ? 1 : 0;
    return covered;
}

void Asn1String::Set(const char* text) {
    memset(value, 0, sizeof value);
    length = text ? static_cast<int32_t>(strnlen(text, kAsn1MaxString)) : 0;
    if (length)
        memcpy(value, text, static_cast<size_t>(length));
}

// The length octet counts the characters written: a stored length beyond
// the first NUL would announce octets that are not there.
int Asn1String::encode(uint8_t* buffer, int tag) const {
    const int limit = length < 0 ? 0 : (length > kAsn1MaxString ? kAsn1MaxString : length);
    const int n = static_cast<int>(strnlen(value, static_cast<size_t>(limit)));
    buffer[0] = Asn1Tag(tag, universalTag);
    buffer[1] = static_cast<uint8_t>(n);
    memcpy(buffer + 2, value, static_cast<size_t>(n));
    return 2 + n;
}

int Asn1String::decode(const uint8_t* buffer, int size) {
    const int covered = Asn1ElementSize(buffer, size);
    if (covered == 0)
        return 0;
    if (buffer[1] > kAsn1MaxString) {
        IsdnLog_q931().Notice("Error decoding %s, encodedData[1]=%d > %d", typeName, buffer[1],
                              kAsn1MaxString);
        return covered;
    }
    memset(value, 0, sizeof value);
    memcpy(value, buffer + 2, buffer[1]);
    length = buffer[1];
    return covered;
}

int Asn1ObjectId::decode(const uint8_t* buffer, int size) {
    const int covered = Asn1ElementSize(buffer, size);
    if (covered > 2)
        value = buffer[covered - 1];
    return covered;
}
