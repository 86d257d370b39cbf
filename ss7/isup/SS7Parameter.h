#pragma once
// Q.763 parameter codes (Table 5) of the parameters the codec has a class for.

#include <cstdint>

enum class SS7Parameter : uint32_t {
    EndOfOptionalParameters = 0,
    TransmissionMediumRequirement = 2,
    AccessTransport = 3,
    CalledPartyNumber = 4,
    SubsequentNumber = 5,
    NatureOfConnectionIndicators = 6,
    ForwardCallIndicators = 7,
    OptionalForwardCallIndicators = 8,
    CallingPartyCategory = 9,
    CallingPartyNumber = 10,
    RedirectingNumber = 11,
    RedirectionNumber = 12,
    ContinuityIndicators = 16,
    BackwardCallIndicators = 17,
    CauseIndicators = 18,
    RedirectionInformation = 19,
    CircuitGroupSupervisionMsgType = 21,
    RangeAndStatus = 22,
    FacilityIndicator = 24,
    ClosedUserGroupInterlockCode = 26,
    UserServiceInformation = 29,
    UserToUserInformation = 32,
    ConnectedNumber = 33,
    SuspendResumeIndicators = 34,
    EventInformation = 36,
    CircuitStateIndicator = 38,
    AutomaticCongestionLevel = 39,
    OriginalCalledNumber = 40,
    OptionalBackwardCallIndicators = 41,
    UserToUserIndicators = 42,
    MessageCompatibilityInformation = 56,
    ParameterCompatibilityInformation = 57,
};

inline constexpr uint8_t ToOctet(SS7Parameter code) {
    return static_cast<uint8_t>(code);
}
