#pragma once
// The number parameters (Q.763 3.9, 3.10, 3.26, 3.36, 3.37, 3.39, 3.46): a
// header of one or two octets, whose first octet carries the odd/even
// indicator in bit H, then the address signals in packed BCD. Digits are
// kept as characters '0' + signal ('0'-'9', ':' to '?' for 10-15).

#include <string>

#include "ss7/isup/STD/ISUPBitFields.h"

class TxProtocolMsg;

// A number record encodes and decodes through these, from its kFields
// (the header bits other than odd/even) and kHeaderSize.
struct ISUPNumberCodec {
    // The digit text of a record holds at most 255 signals.
    static constexpr size_t kMaxDigits = 255;

    template <class T>
    static void Encode(const T& number, TxProtocolMsg& tx);
    template <class T>
    static bool Decode(T& number, const ISUPContent& content);
};

#define ISUP_NUMBER_BASE(Class, Code, HeaderSize)             \
    static constexpr SS7Parameter kCode = SS7Parameter::Code; \
    static constexpr unsigned kSize = 0;                      \
    static constexpr unsigned kHeaderSize = HeaderSize;       \
    Class() : ISUPParameter(kCode) {}                         \
    std::string digits;
#define ISUP_NUMBER(Class, Code, HeaderSize, Count) \
    ISUP_NUMBER_BASE(Class, Code, HeaderSize)       \
    static const ISUPBitField<Class> kFields[Count];

struct ISUPCalledPartyNumber : ISUPParameter {
    ISUP_NUMBER(ISUPCalledPartyNumber, CalledPartyNumber, 2, 3)
    uint8_t natureOfAddress = 1;
    uint8_t internalNetworkNumber = 0;
    uint8_t numberPlan = 1;
};

struct ISUPSubsequentNumber : ISUPParameter {
    ISUP_NUMBER_BASE(ISUPSubsequentNumber, SubsequentNumber, 1)
};

struct ISUPCallingPartyNumber : ISUPParameter {
    ISUP_NUMBER(ISUPCallingPartyNumber, CallingPartyNumber, 2, 5)
    uint8_t natureOfAddress = 1;
    uint8_t numberIncomplete = 0;
    uint8_t numberPlan = 1;
    uint8_t presentation = 0;
    uint8_t screening = 0;
};

struct ISUPRedirectingNumber : ISUPParameter {
    ISUP_NUMBER(ISUPRedirectingNumber, RedirectingNumber, 2, 3)
    uint8_t natureOfAddress = 1;
    uint8_t numberPlan = 1;
    uint8_t presentation = 0;
};

struct ISUPRedirectionNumber : ISUPParameter {
    ISUP_NUMBER(ISUPRedirectionNumber, RedirectionNumber, 2, 3)
    uint8_t natureOfAddress = 1;
    uint8_t internalNetworkNumber = 0;
    uint8_t numberPlan = 1;
};

struct ISUPConnectedNumber : ISUPParameter {
    ISUP_NUMBER(ISUPConnectedNumber, ConnectedNumber, 2, 4)
    uint8_t natureOfAddress = 1;
    uint8_t numberPlan = 1;
    uint8_t presentation = 0;
    uint8_t screening = 0;
};

struct ISUPOriginalCalledNumber : ISUPParameter {
    ISUP_NUMBER(ISUPOriginalCalledNumber, OriginalCalledNumber, 2, 3)
    uint8_t natureOfAddress = 0;
    uint8_t numberPlan = 0;
    uint8_t presentation = 0;
};

#undef ISUP_NUMBER
#undef ISUP_NUMBER_BASE
