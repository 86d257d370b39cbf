#pragma once
// The parameters of fixed-size content whose fields are bits of their octets
// (Q.763 3.x). Each record lists its layout in kFields; kSize is its number
// of content octets.

#include "ss7/isup/STD/ISUPBitFields.h"

class TxProtocolMsg;

#define ISUP_INDICATOR(Class, Code, Size, Count)              \
    static constexpr SS7Parameter kCode = SS7Parameter::Code; \
    static constexpr unsigned kSize = Size;                   \
    static const ISUPBitField<Class> kFields[Count];          \
    Class() : ISUPParameter(kCode) {}

struct ISUPTransmissionMediumRequirement : ISUPParameter {
    ISUP_INDICATOR(ISUPTransmissionMediumRequirement, TransmissionMediumRequirement, 1, 1)
    uint8_t value = 0;
};

struct ISUPNatureOfConnectionInd : ISUPParameter {
    ISUP_INDICATOR(ISUPNatureOfConnectionInd, NatureOfConnectionIndicators, 1, 3)
    uint8_t satellite = 0;
    uint8_t continuityCheck = 0;
    uint8_t echoControlDevice = 0;
};

struct ISUPForwardCallInd : ISUPParameter {
    ISUP_INDICATOR(ISUPForwardCallInd, ForwardCallIndicators, 2, 8)
    uint8_t nationalInternational = 0;
    uint8_t endToEndMethod = 0;
    uint8_t interworking = 0;
    uint8_t endToEndInformation = 0;
    uint8_t isupIndicator = 0;
    uint8_t isupPreference = 0;
    uint8_t isdnAccess = 0;
    uint8_t sccpMethod = 0;
};

struct ISUPOptionalForwardCallInd : ISUPParameter {
    ISUP_INDICATOR(ISUPOptionalForwardCallInd, OptionalForwardCallIndicators, 1, 3)
    uint8_t closedUserGroupCall = 0;
    uint8_t simpleSegmentation = 0;
    uint8_t connectedLineIdentityRequest = 0;
};

struct ISUPCallingPartyCategory : ISUPParameter {
    ISUP_INDICATOR(ISUPCallingPartyCategory, CallingPartyCategory, 1, 1)
    uint8_t category = 0;
};

struct ISUPContinuityInd : ISUPParameter {
    ISUP_INDICATOR(ISUPContinuityInd, ContinuityIndicators, 1, 1)
    uint8_t continuity = 0;
};

struct ISUPBackwardCallInd : ISUPParameter {
    ISUP_INDICATOR(ISUPBackwardCallInd, BackwardCallIndicators, 2, 11)
    uint8_t chargeIndicator = 0;
    uint8_t calledPartyStatus = 0;
    uint8_t calledPartyCategory = 0;
    uint8_t endToEndMethod = 0;
    uint8_t interworking = 0;
    uint8_t endToEndInformation = 0;
    uint8_t isupIndicator = 0;
    uint8_t holding = 0;
    uint8_t isdnAccess = 0;
    uint8_t echoControlDevice = 0;
    uint8_t sccpMethod = 0;
};

struct ISUPRedirectionInf : ISUPParameter {
    ISUP_INDICATOR(ISUPRedirectionInf, RedirectionInformation, 2, 4)
    uint8_t redirectingIndicator = 0;
    uint8_t originalRedirectionReason = 0;
    uint8_t redirectionCounter = 0;
    uint8_t redirectingReason = 0;
};

struct ISUPCircuitGroupSupervisionMsgTypeInd : ISUPParameter {
    ISUP_INDICATOR(ISUPCircuitGroupSupervisionMsgTypeInd, CircuitGroupSupervisionMsgType, 1, 1)
    uint8_t typeIndicator = 0;  // 0 maintenance oriented, 1 hardware failure oriented
};

struct ISUPFacilityInd : ISUPParameter {
    ISUP_INDICATOR(ISUPFacilityInd, FacilityIndicator, 1, 1)
    uint8_t facility = 0;
};

struct ISUPSuspendResumeInd : ISUPParameter {
    ISUP_INDICATOR(ISUPSuspendResumeInd, SuspendResumeIndicators, 1, 1)
    uint8_t suspendResume = 0;
};

struct ISUPEventInf : ISUPParameter {
    ISUP_INDICATOR(ISUPEventInf, EventInformation, 1, 2)
    uint8_t eventIndicator = 1;
    uint8_t presentationRestricted = 0;
};

struct ISUPAutomaticCongestionLevel : ISUPParameter {
    ISUP_INDICATOR(ISUPAutomaticCongestionLevel, AutomaticCongestionLevel, 1, 1)
    uint8_t level = 0;
};

struct ISUPOptionalBackwardCallInd : ISUPParameter {
    ISUP_INDICATOR(ISUPOptionalBackwardCallInd, OptionalBackwardCallIndicators, 1, 4)
    uint8_t inbandInformation = 0;
    uint8_t callDiversionMayOccur = 0;
    uint8_t simpleSegmentation = 0;
    uint8_t mlppUser = 0;
};

// Closed user group interlock code (Q.763 3.13): four network identity
// digits and a 16-bit binary code, most significant octet first.
struct ISUPClosedUserGroupInterlockCode : ISUPParameter {
    ISUP_INDICATOR(ISUPClosedUserGroupInterlockCode, ClosedUserGroupInterlockCode, 4, 4)
    uint8_t niDigit1 = 0;
    uint8_t niDigit2 = 0;
    uint8_t niDigit3 = 0;
    uint8_t niDigit4 = 0;
    uint16_t binaryCode = 0;

    void EncodeContent(TxProtocolMsg& tx) const;
    bool DecodeContent(const ISUPContent& content);
};

// User-to-user indicators (Q.763 3.60): the network discard indicator has a
// meaning in a response only.
struct ISUPUserToUserInd : ISUPParameter {
    ISUP_INDICATOR(ISUPUserToUserInd, UserToUserIndicators, 1, 4)
    uint8_t type = 0;  // 0 request, 1 response
    uint8_t service1 = 0;
    uint8_t service2 = 0;
    uint8_t service3 = 0;
    uint8_t networkDiscard = 0;

    void EncodeContent(TxProtocolMsg& tx) const;
    bool DecodeContent(const ISUPContent& content);
};

#undef ISUP_INDICATOR
