#pragma once
// The QSIG types the transfer operations carry (ECMA-165 addressing,
// ECMA-178 call transfer, ECMA-299 single step transfer), with the tags the
// stack writes and reads. Each encode answers the octets written, each
// decode the octets covered or 0 when it refuses the element.

#include <cstdint>

#include "KIsdn/Qsig/Asn1Types.h"

// Writes the constructed header (tag, length) around contents written after
// it; answers the whole size.
int Asn1Wrap(uint8_t* buffer, uint8_t tag, int contentLength);

// 0xAA: sourceEntity [0] and destinationEntity [2], both endPINX (0).
class NetworkFacilityExtension {
public:
    int encode(uint8_t* buffer) const;
    int decode(const uint8_t* buffer, int size);
    Asn1Enumerated sourceEntity;
    Asn1Enumerated destinationEntity;
};

// Encoded as unknownPartyNumber [0]; decoded from every choice of ECMA-165:
// the digits of unknown [0], data [3], telex [4] and national standard [8]
// numbers, the type of number and the digits of public [1] and private [5]
// numbers.
class PartyNumber {
public:
    int encode(uint8_t* buffer) const;
    int decode(const uint8_t* buffer, int size);
    Asn1NumericString number;
    Asn1Integer typeOfNumber;
};

// NumberScreened and AddressScreened: 0xA0 plus the tag; the number, then
// the screening indicator.
class NumberScreened {
public:
    int encode(uint8_t* buffer, int tag) const;
    int decode(const uint8_t* buffer, int size);
    PartyNumber partyNumber;
    Asn1Enumerated screeningIndicator;
};
using AddressScreened = NumberScreened;

// Kinds 0 and 3 as NumberScreened (0xA0, 0xA3); 1 and 2 as IMPLICIT NULL
// (0x81 00, 0x82 00), read also in their constructed form (0xA1 00, 0xA2 00).
class PresentedNumberScreened {
public:
    enum Kind : uint32_t {
        presentationAllowedNumber = 0,
        presentationRestricted = 1,
        numberNotAvailableDueToInterworking = 2,
        presentationRestrictedNumber = 3,
    };
    int encode(uint8_t* buffer) const;
    int decode(const uint8_t* buffer, int size);
    uint32_t kind = presentationAllowedNumber;
    NumberScreened numberScreened;  // kinds 0 and 3
};

// Encoded as presentationAllowedAddress [0]; another choice is skipped.
class PresentedAddressScreened {
public:
    int encode(uint8_t* buffer) const;
    int decode(const uint8_t* buffer, int size);
    AddressScreened addressScreened;
    bool allowed = false;  // decoded a presentationAllowedAddress
};

class PartySubaddress {
public:
    enum Kind : uint32_t { userSpecifiedSubaddress = 0, nSAPSubaddress = 1 };
    int encode(uint8_t* buffer) const;
    int decode(const uint8_t* buffer, int size);
    uint32_t kind = userSpecifiedSubaddress;
    Asn1OctetString information;
};

// ---- Arguments (SEQUENCE 0x30) ------------------------------------------

class SsctInitiateArg {
public:
    int encode(uint8_t* buffer) const;
    int decode(const uint8_t* buffer, int size);
    PartyNumber reroutingNumber;
    PresentedAddressScreened transferredAddress;
    Asn1Boolean awaitConnect;
};

// The argument of callTransferInitiate and the result of
// callTransferIdentify.
class CTInitiateArg {
public:
    int encode(uint8_t* buffer) const;
    int decode(const uint8_t* buffer, int size);
    Asn1NumericString callIdentity;
    PartyNumber reroutingNumber;
};

class CTActiveArg {
public:
    int encode(uint8_t* buffer) const;
    int decode(const uint8_t* buffer, int size);
    PresentedAddressScreened connectedAddress;
};

class CTCompleteArg {
public:
    enum EndDesignation : uint32_t { primaryEnd = 0, secondaryEnd = 1 };
    enum CallStatus : uint32_t { answered = 0, alerting = 1 };
    int encode(uint8_t* buffer) const;
    int decode(const uint8_t* buffer, int size);
    Asn1Enumerated endDesignation;
    PresentedNumberScreened redirectionNumber;
    Asn1Enumerated callStatus;
};

class CTUpdateArg {
public:
    int encode(uint8_t* buffer) const;
    int decode(const uint8_t* buffer, int size);
    PresentedNumberScreened redirectionNumber;
};

class SubaddressTransferArg {
public:
    int encode(uint8_t* buffer) const;
    int decode(const uint8_t* buffer, int size);
    PartySubaddress redirectionSubaddress;
};

// NULL (0x05 0x00).
class DummyArg {
public:
    int encode(uint8_t* buffer) const;
    int decode(const uint8_t* buffer, int size);
};
