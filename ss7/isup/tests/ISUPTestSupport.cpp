#include "ISUPTestSupport.h"

#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"
#include "ss7/isup/STD/ISUPMessageTable.h"
#include "ss7/isup/STD/ISUPNumberParameters.h"
#include "ss7/isup/STD/ISUPParameterTable.h"

namespace isuptest {

namespace {

using P = SS7Parameter;

template <class T, class Fill>
std::unique_ptr<ISUPParameter> Make(Fill fill) {
    auto record = std::make_unique<T>();
    fill(*record);
    return record;
}

std::unique_ptr<ISUPParameter> Sample(P code) {
    switch (code) {
        case P::TransmissionMediumRequirement:
            return Make<ISUPTransmissionMediumRequirement>([](auto& p) { p.value = 3; });
        case P::AccessTransport:
            return Make<ISUPAccessTransport>([](auto& p) { p.content = {0x1E, 0x02, 0x80, 0x88}; });
        case P::CalledPartyNumber:
            return Make<ISUPCalledPartyNumber>([](auto& p) {
                p.natureOfAddress = 3;
                p.internalNetworkNumber = 1;
                p.digits = "123456789";
            });
        case P::SubsequentNumber:
            return Make<ISUPSubsequentNumber>([](auto& p) { p.digits = "4567"; });
        case P::NatureOfConnectionIndicators:
            return Make<ISUPNatureOfConnectionInd>([](auto& p) {
                p.satellite = 1;
                p.continuityCheck = 2;
                p.echoControlDevice = 1;
            });
        case P::ForwardCallIndicators:
            return Make<ISUPForwardCallInd>([](auto& p) {
                p.nationalInternational = 1;
                p.endToEndMethod = 2;
                p.isupIndicator = 1;
                p.isupPreference = 2;
                p.isdnAccess = 1;
                p.sccpMethod = 3;
            });
        case P::OptionalForwardCallIndicators:
            return Make<ISUPOptionalForwardCallInd>([](auto& p) {
                p.closedUserGroupCall = 3;
                p.connectedLineIdentityRequest = 1;
            });
        case P::CallingPartyCategory:
            return Make<ISUPCallingPartyCategory>([](auto& p) { p.category = 10; });
        case P::CallingPartyNumber:
            return Make<ISUPCallingPartyNumber>([](auto& p) {
                p.natureOfAddress = 3;
                p.presentation = 1;
                p.screening = 3;
                p.digits = "5551234";
            });
        case P::RedirectingNumber:
            return Make<ISUPRedirectingNumber>([](auto& p) { p.digits = "777"; });
        case P::RedirectionNumber:
            return Make<ISUPRedirectionNumber>([](auto& p) { p.digits = "88"; });
        case P::ContinuityIndicators:
            return Make<ISUPContinuityInd>([](auto& p) { p.continuity = 1; });
        case P::BackwardCallIndicators:
            return Make<ISUPBackwardCallInd>([](auto& p) {
                p.chargeIndicator = 2;
                p.calledPartyStatus = 1;
                p.calledPartyCategory = 1;
                p.isupIndicator = 1;
                p.isdnAccess = 1;
            });
        case P::CauseIndicators:
            return Make<ISUPCauseInd>([](auto& p) {
                p.location = 2;
                p.causeValue = 16;
            });
        case P::RedirectionInformation:
            return Make<ISUPRedirectionInf>([](auto& p) {
                p.redirectingIndicator = 3;
                p.originalRedirectionReason = 1;
                p.redirectionCounter = 2;
                p.redirectingReason = 4;
            });
        case P::CircuitGroupSupervisionMsgType:
            return Make<ISUPCircuitGroupSupervisionMsgTypeInd>(
                [](auto& p) { p.typeIndicator = 1; });
        case P::RangeAndStatus:
            return Make<ISUPRangeAndStatus>([](auto& p) {
                p.range = 9;
                for (unsigned i = 0; i <= 9; i += 3)
                    p.status[i] = 1;
            });
        case P::FacilityIndicator:
            return Make<ISUPFacilityInd>([](auto& p) { p.facility = 2; });
        case P::ClosedUserGroupInterlockCode:
            return Make<ISUPClosedUserGroupInterlockCode>([](auto& p) {
                p.niDigit1 = 1;
                p.niDigit2 = 2;
                p.niDigit3 = 3;
                p.niDigit4 = 4;
                p.binaryCode = 0x1234;
            });
        case P::UserServiceInformation:
            return Make<ISUPUserServiceInf>([](auto& p) {
                p.transferCapability = 0x10;
                p.transferRate = 0x10;
                p.layer1Id = 1;
                p.layer1Protocol = 3;
            });
        case P::UserToUserInformation:
            return Make<ISUPUserToUserInf>([](auto& p) { p.content = {0x04, 0x00, 0x65}; });
        case P::ConnectedNumber:
            return Make<ISUPConnectedNumber>([](auto& p) { p.digits = "4444"; });
        case P::SuspendResumeIndicators:
            return Make<ISUPSuspendResumeInd>([](auto& p) { p.suspendResume = 1; });
        case P::EventInformation:
            return Make<ISUPEventInf>([](auto& p) {
                p.eventIndicator = 3;
                p.presentationRestricted = 1;
            });
        case P::CircuitStateIndicator:
            return Make<ISUPCircuitStateInd>([](auto& p) {
                p.count = 10;
                for (unsigned i = 0; i < 10; ++i) {
                    p.maintenanceBlockingState[i] = i % 4;
                    p.callProcessingState[i] = (i + 1) % 4;
                    p.hardwareBlockingState[i] = (i + 2) % 4;
                }
            });
        case P::AutomaticCongestionLevel:
            return Make<ISUPAutomaticCongestionLevel>([](auto& p) { p.level = 2; });
        case P::OriginalCalledNumber:
            return Make<ISUPOriginalCalledNumber>([](auto& p) {
                p.natureOfAddress = 3;
                p.numberPlan = 1;
                p.digits = "9999";
            });
        case P::OptionalBackwardCallIndicators:
            return Make<ISUPOptionalBackwardCallInd>([](auto& p) { p.inbandInformation = 1; });
        case P::UserToUserIndicators:
            return Make<ISUPUserToUserInd>([](auto& p) {
                p.type = 1;
                p.service1 = 2;
                p.networkDiscard = 1;
            });
        case P::ParameterCompatibilityInformation:
            return Make<ISUPParameterCompatibilityInf>([](auto& p) {
                ISUPParameterCompatibilityEntry entry;
                entry.parameterCode = 0x39;
                entry.releaseCall = 1;
                p.entries.push_back(entry);
                entry.parameterCode = 0x2B;
                entry.discardParameter = 1;
                p.entries.push_back(entry);
            });
        default:
            return FindParameterRow(static_cast<uint32_t>(code))->create();
    }
}

}  // namespace

void FillAllParameters(ISUPMessage& message) {
    const ISUPMessageRow& row = *FindMessageRow(message.GetType());
    for (const auto* list : {&row.fixed, &row.variable, &row.optional})
        for (SS7Parameter code : *list)
            message.AddParameter(Sample(code));
    message.AddParameter(std::make_unique<ISUPEndOfOptionalParametersInd>());
}

}  // namespace isuptest
