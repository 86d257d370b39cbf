#pragma once
// The parameters whose content is not a plain row of bit fields: octet
// strings carried through unchanged, the cause, the group supervision
// records, the user service information and the compatibility information.

#include <array>
#include <vector>

#include "ss7/isup/STD/ISUPBitFields.h"

class TxProtocolMsg;

#define ISUP_CONTENT(Class, Code)                             \
    static constexpr SS7Parameter kCode = SS7Parameter::Code; \
    static constexpr unsigned kSize = 0;                      \
    Class() : ISUPParameter(kCode) {}                         \
    void EncodeContent(TxProtocolMsg& tx) const;              \
    bool DecodeContent(const ISUPContent& content);

// The single octet 0 that closes the optional part; no content.
struct ISUPEndOfOptionalParametersInd : ISUPParameter {
    static constexpr SS7Parameter kCode = SS7Parameter::EndOfOptionalParameters;
    static constexpr unsigned kSize = 0;
    ISUPEndOfOptionalParametersInd() : ISUPParameter(kCode) {}
};

// Access transport (Q.763 3.3): Q.931 information elements, carried as they
// came, zero octets included.
struct ISUPAccessTransport : ISUPParameter {
    ISUP_CONTENT(ISUPAccessTransport, AccessTransport)
    std::vector<uint8_t> content;
};

// User-to-user information (Q.763 3.61): the user's octets as they came.
struct ISUPUserToUserInf : ISUPParameter {
    ISUP_CONTENT(ISUPUserToUserInf, UserToUserInformation)
    std::vector<uint8_t> content;
};

// Cause indicators (Q.763 3.12, Q.850). Diagnostics are kept when received
// and never sent.
struct ISUPCauseInd : ISUPParameter {
    ISUP_CONTENT(ISUPCauseInd, CauseIndicators)
    uint8_t location = 0;
    uint8_t codingStandard = 0;
    uint8_t causeValue = 0;
    std::vector<uint8_t> diagnostics;
};

// Range and status (Q.763 3.43): range + 1 circuits from the message's CIC;
// the status bits exist in CGB, CGU, CGBA, CGUA and GRA only.
struct ISUPRangeAndStatus : ISUPParameter {
    ISUP_CONTENT(ISUPRangeAndStatus, RangeAndStatus)
    static bool HasStatus(SS7Message type);
    uint8_t range = 0;
    std::array<uint8_t, 256> status{};  // one entry (0 or 1) per circuit
};

// Circuit state indicator (Q.763 3.14): one octet per circuit of the range.
struct ISUPCircuitStateInd : ISUPParameter {
    ISUP_CONTENT(ISUPCircuitStateInd, CircuitStateIndicator)
    uint8_t count = 0;
    std::array<uint8_t, 256> maintenanceBlockingState{};
    std::array<uint8_t, 256> callProcessingState{};
    std::array<uint8_t, 256> hardwareBlockingState{};
};

// User service information (Q.763 3.57, Q.931 bearer capability): the
// octets that its extension bits and layer identifications say are present.
struct ISUPUserServiceInf : ISUPParameter {
    ISUP_CONTENT(ISUPUserServiceInf, UserServiceInformation)
    uint8_t codingStandard = 0;
    uint8_t transferCapability = 0;
    uint8_t transferMode = 0;
    uint8_t transferRate = 0;
    uint8_t rateMultiplier = 0;
    uint8_t layer1Id = 0;
    uint8_t layer2Id = 0;
    uint8_t layer3Id = 0;
    uint8_t layer1Protocol = 0;
    uint8_t layer2Protocol = 0;
    uint8_t layer3Protocol = 0;
};

// Message compatibility information (Q.763 3.33): what to do with a message
// the receiver does not understand.
struct ISUPMessageCompatibilityInf : ISUPParameter {
    ISUP_CONTENT(ISUPMessageCompatibilityInf, MessageCompatibilityInformation)
    static const ISUPBitField<ISUPMessageCompatibilityInf> kFields[7];
    uint8_t transitAtIntermediateExchange = 0;
    uint8_t releaseCall = 0;
    uint8_t sendNotification = 0;
    uint8_t discardMessage = 0;
    uint8_t passOnNotPossible = 0;
    uint8_t interworkingBitF = 0;
    uint8_t interworkingBitG = 0;
    std::vector<uint8_t> furtherOctets;  // the octets after the first, as received
};

// Parameter compatibility information (Q.763 3.41): instructions per
// parameter code.
struct ISUPParameterCompatibilityEntry {
    static const ISUPBitField<ISUPParameterCompatibilityEntry> kFirstOctet[7];
    static const ISUPBitField<ISUPParameterCompatibilityEntry> kSecondOctet[2];
    uint8_t parameterCode = 0;
    uint8_t transitAtIntermediateExchange = 0;
    uint8_t releaseCall = 0;
    uint8_t sendNotification = 0;
    uint8_t discardMessage = 0;
    uint8_t discardParameter = 0;
    uint8_t passOnNotPossibleF = 0;
    uint8_t passOnNotPossibleG = 0;
    uint8_t interworkingBitA = 0;
    uint8_t interworkingBitB = 0;
};

struct ISUPParameterCompatibilityInf : ISUPParameter {
    ISUP_CONTENT(ISUPParameterCompatibilityInf, ParameterCompatibilityInformation)
    std::vector<ISUPParameterCompatibilityEntry> entries;
    std::vector<uint8_t> furtherOctets;  // of all entries, in order
};

#undef ISUP_CONTENT
