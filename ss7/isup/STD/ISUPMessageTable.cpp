#include "ss7/isup/STD/ISUPMessageTable.h"

namespace {

using P = SS7Parameter;
using M = SS7Message;
constexpr ISUPOverrides kNone = ISUPOverrides::None;
constexpr ISUPOverrides kApply = ISUPOverrides::Apply;

constexpr P TMR = P::TransmissionMediumRequirement, AT = P::AccessTransport,
            CdPN = P::CalledPartyNumber, SN = P::SubsequentNumber,
            NCI = P::NatureOfConnectionIndicators, FCI = P::ForwardCallIndicators,
            OFCI = P::OptionalForwardCallIndicators, CPC = P::CallingPartyCategory,
            CgPN = P::CallingPartyNumber, RgN = P::RedirectingNumber, RnN = P::RedirectionNumber,
            CI = P::ContinuityIndicators, BCI = P::BackwardCallIndicators,
            CAUSE = P::CauseIndicators, RI = P::RedirectionInformation,
            CGSMT = P::CircuitGroupSupervisionMsgType, RS = P::RangeAndStatus,
            FI = P::FacilityIndicator, CUG = P::ClosedUserGroupInterlockCode,
            USI = P::UserServiceInformation, UUI = P::UserToUserInformation,
            CN = P::ConnectedNumber, SRI = P::SuspendResumeIndicators, EI = P::EventInformation,
            CSI = P::CircuitStateIndicator, ACL = P::AutomaticCongestionLevel,
            OCN = P::OriginalCalledNumber, OBCI = P::OptionalBackwardCallIndicators,
            UUIND = P::UserToUserIndicators, MCI = P::MessageCompatibilityInformation,
            PCI = P::ParameterCompatibilityInformation;

// Type, name, without circuit, overrides, fixed, variable, optional, reads
// the optional-part pointer.
const std::vector<ISUPMessageRow>& Rows() {
    static const std::vector<ISUPMessageRow> rows = {
        {M::IAM,
         "Initial address",
         true,
         ISUPOverrides::AppendLeftovers,
         {NCI, FCI, CPC, TMR},
         {CdPN},
         {CgPN, OFCI, RgN, RI, CUG, OCN, UUI, AT, USI, UUIND, PCI},
         true},
        {M::SAM, "Subsequent address", false, kNone, {}, {SN}, {}, true},
        {M::COT, "Continuity", false, kNone, {CI}, {}, {}, false},
        {M::ACM,
         "Address complete",
         true,
         kApply,
         {BCI},
         {},
         {OBCI, CAUSE, UUIND, UUI, AT, RnN, PCI},
         true},
        {M::CON, "Connect", false, kApply, {BCI}, {}, {OBCI, CN, UUIND, UUI, AT, PCI}, true},
        {M::FOT, "Forward transfer", false, kNone, {}, {}, {}, true},
        {M::ANM, "Answer", true, kApply, {}, {}, {BCI, OBCI, UUIND, UUI, CN, AT, PCI, RnN}, true},
        {M::REL, "Release", true, kApply, {}, {CAUSE}, {RI, RnN, AT, UUI, ACL, PCI, UUIND}, true},
        {M::SUS, "Suspend", false, kNone, {SRI}, {}, {}, true},
        {M::RES, "Resume", false, kNone, {SRI}, {}, {}, true},
        {M::RLC, "Release complete", false, kApply, {}, {}, {CAUSE}, true},
        {M::CCR, "Continuity check request", false, kNone, {}, {}, {}, false},
        {M::RSC, "Reset circuit", false, kNone, {}, {}, {}, false},
        {M::BLO, "Blocking", false, kNone, {}, {}, {}, false},
        {M::UBL, "Unblocking", false, kNone, {}, {}, {}, false},
        {M::BLA, "Blocking acknowledgement", false, kNone, {}, {}, {}, false},
        {M::UBA, "Unblocking acknowledgement", false, kNone, {}, {}, {}, false},
        {M::GRS, "Circuit group reset", false, kNone, {}, {RS}, {}, false},
        {M::CGB, "Circuit group blocking", false, kNone, {CGSMT}, {RS}, {}, false},
        {M::CGU, "Circuit group unblocking", false, kNone, {CGSMT}, {RS}, {}, false},
        {M::CGBA, "Circuit group blocking acknowledgement", false, kNone, {CGSMT}, {RS}, {}, false},
        {M::CGUA,
         "Circuit group unblocking acknowledgement",
         false,
         kNone,
         {CGSMT},
         {RS},
         {},
         false},
        {M::FAR, "Facility request", false, kNone, {FI}, {}, {UUIND, PCI}, true},
        {M::FAA, "Facility accepted", false, kNone, {FI}, {}, {UUIND, PCI}, true},
        {M::FRJ, "Facility reject", false, kNone, {FI}, {CAUSE}, {UUIND}, true},
        {M::GRA, "Circuit group reset acknowledgement", false, kNone, {}, {RS}, {}, false},
        {M::CQM, "Circuit group query", false, kNone, {}, {RS}, {}, false},
        {M::CQR, "Circuit group query response", false, kNone, {}, {RS, CSI}, {}, false},
        {M::CPG,
         "Call progress",
         false,
         kApply,
         {EI},
         {},
         {CAUSE, BCI, OBCI, AT, UUIND, RnN, UUI, PCI, CN},
         true},
        {M::USR, "User-to-user information", false, kNone, {}, {UUI}, {AT}, true},
        {M::CFN, "Confusion", false, kNone, {}, {CAUSE}, {}, true},
        {M::SGM, "Segmentation", false, kNone, {}, {}, {AT, UUI}, true},
    };
    return rows;
}

}  // namespace

const ISUPMessageRow* FindMessageRow(SS7Message type) {
    for (const ISUPMessageRow& row : Rows())
        if (row.type == type)
            return &row;
    return nullptr;
}

const ISUPMessageRow& UnrecognizedMessageRow() {
    static const ISUPMessageRow row = {M::IAM, "Unrecognized", false, kNone, {}, {}, {MCI}, true};
    return row;
}
