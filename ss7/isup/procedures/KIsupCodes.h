#pragma once
// The codes that pass between the circuit procedures: requests make message
// sending control act towards the network, indications report to the
// application side, origins tell a procedure what started the event it
// handles. Requests and indications keep the numbers message sending
// control and simple segmentation take as ints; each family has one name
// table, checked at compile time for a name and a code that stand twice.

#include <cstddef>
#include <string_view>

enum class IsupRequest : int {
    ACM = 1,
    ANM = 2,
    BLA = 3,
    BLO = 4,
    CCR = 6,
    DisconnectTestEquipment = 7,
    CFN = 9,
    CGB = 10,
    CGBA = 11,
    CGU = 12,
    CGUA = 13,
    CON = 14,
    ConnectTransceiver = 15,
    ConnectLoop = 16,
    COTFailedRecheck = 17,
    COTFailed = 18,
    COTSucceeded = 19,
    CPG = 20,
    CQM = 21,
    CQR = 22,
    FOT = 24,
    GRA = 25,
    GRS = 26,
    IAM = 27,
    ReleaseCircuit = 28,
    REL = 34,
    RES = 35,
    RLC = 36,
    RSC = 37,
    MarkSeized = 38,
    SAM = 39,
    SendSegment = 40,
    SUS = 41,
    UBA = 42,
    UBL = 43,
    UMT = 44,
    StopCheckTone = 46,
};

enum class IsupIndication : int {
    Alerting = 1,
    LocalRelease = 3,
    ClearedTowardsNetwork = 4,
    ContinuitySuccessful = 5,
    InbandInformation = 6,
    SAMReceived = 8,
    FOTReceived = 9,
    NRMReceived = 10,
    AddressComplete = 11,
    Progress = 13,
    SetupGivenUp = 14,
    ReleaseComplete = 15,
    Released = 16,
    Reset = 18,
    Resumed = 19,
    Answered = 20,
    IAMAccepted = 21,
    Segment = 24,
    Unexpected = 25,
    Suspended = 26,
    BlockingAcknowledged = 28,
    Blocking = 29,
    // The incoming side's notices that deliver nothing: they go straight
    // to message sending control, past simple segmentation.
    BlockedInSetup = 30,
    ResetAfterT5 = 32,
    ResetAcknowledged = 35,
    ResumedIncoming = 36,
    ResetStarted = 39,
    SuspendedIncoming = 41,
    UnrecognisedMessage = 42,
    UnblockingAcknowledged = 43,
    Unblocking = 44,
};

// The continuity recheck's notices to the maintenance side. They travel
// as indications but no application side takes them, so their numbers
// share none of the meanings IsupIndication gives the same numbers.
enum class IsupRecheckIndication : int {
    // The recheck gave way: the far end's CCR or an IAM came first, a call
    // holds the circuit, or the far end's CCR never came.
    RecheckEnded = 30,
    // The release after a passed recheck completed.
    RecheckReleased = 31,
    // Maintenance is alerted: a further check failed, or the release after
    // a passed one got no RLC.
    MaintenanceAlert = 32,
    RecheckStopped = 40,
};

// What started a blocking, unblocking or reset that one procedure passes
// to another.
enum class IsupOrigin : int {
    IAMReceived = 0,
    IAMSent = 1,
    ResetReceived = 2,
    GroupResetReceived = 3,
    HardwareGroupSending = 4,
    HardwareGroupReception = 5,
    ResetSending = 6,
    GroupResetSending = 7,
    BLOReceived = 8,
    GroupBlockingReceived = 9,
    MaintenanceGroupSending = 11,
    BlockingRequested = 12,
};

template <class Code>
struct KIsupCodeName {
    Code code;
    std::string_view name;
};

inline constexpr KIsupCodeName<IsupRequest> kIsupRequestNames[] = {
    {IsupRequest::ACM, "ACM"},
    {IsupRequest::ANM, "ANM"},
    {IsupRequest::BLA, "BLA"},
    {IsupRequest::BLO, "BLO"},
    {IsupRequest::CCR, "CCR"},
    {IsupRequest::DisconnectTestEquipment, "DisconnectTestEquipment"},
    {IsupRequest::CFN, "CFN"},
    {IsupRequest::CGB, "CGB"},
    {IsupRequest::CGBA, "CGBA"},
    {IsupRequest::CGU, "CGU"},
    {IsupRequest::CGUA, "CGUA"},
    {IsupRequest::CON, "CON"},
    {IsupRequest::ConnectTransceiver, "ConnectTransceiver"},
    {IsupRequest::ConnectLoop, "ConnectLoop"},
    {IsupRequest::COTFailedRecheck, "COTFailedRecheck"},
    {IsupRequest::COTFailed, "COTFailed"},
    {IsupRequest::COTSucceeded, "COTSucceeded"},
    {IsupRequest::CPG, "CPG"},
    {IsupRequest::CQM, "CQM"},
    {IsupRequest::CQR, "CQR"},
    {IsupRequest::FOT, "FOT"},
    {IsupRequest::GRA, "GRA"},
    {IsupRequest::GRS, "GRS"},
    {IsupRequest::IAM, "IAM"},
    {IsupRequest::ReleaseCircuit, "ReleaseCircuit"},
    {IsupRequest::REL, "REL"},
    {IsupRequest::RES, "RES"},
    {IsupRequest::RLC, "RLC"},
    {IsupRequest::RSC, "RSC"},
    {IsupRequest::MarkSeized, "MarkSeized"},
    {IsupRequest::SAM, "SAM"},
    {IsupRequest::SendSegment, "SendSegment"},
    {IsupRequest::SUS, "SUS"},
    {IsupRequest::UBA, "UBA"},
    {IsupRequest::UBL, "UBL"},
    {IsupRequest::UMT, "UMT"},
    {IsupRequest::StopCheckTone, "StopCheckTone"},
};

inline constexpr KIsupCodeName<IsupIndication> kIsupIndicationNames[] = {
    {IsupIndication::Alerting, "Alerting"},
    {IsupIndication::LocalRelease, "LocalRelease"},
    {IsupIndication::ClearedTowardsNetwork, "ClearedTowardsNetwork"},
    {IsupIndication::ContinuitySuccessful, "ContinuitySuccessful"},
    {IsupIndication::InbandInformation, "InbandInformation"},
    {IsupIndication::SAMReceived, "SAMReceived"},
    {IsupIndication::FOTReceived, "FOTReceived"},
    {IsupIndication::NRMReceived, "NRMReceived"},
    {IsupIndication::AddressComplete, "AddressComplete"},
    {IsupIndication::Progress, "Progress"},
    {IsupIndication::SetupGivenUp, "SetupGivenUp"},
    {IsupIndication::ReleaseComplete, "ReleaseComplete"},
    {IsupIndication::Released, "Released"},
    {IsupIndication::Reset, "Reset"},
    {IsupIndication::Resumed, "Resumed"},
    {IsupIndication::Answered, "Answered"},
    {IsupIndication::IAMAccepted, "IAMAccepted"},
    {IsupIndication::Segment, "Segment"},
    {IsupIndication::Unexpected, "Unexpected"},
    {IsupIndication::Suspended, "Suspended"},
    {IsupIndication::BlockingAcknowledged, "BlockingAcknowledged"},
    {IsupIndication::Blocking, "Blocking"},
    {IsupIndication::BlockedInSetup, "BlockedInSetup"},
    {IsupIndication::ResetAfterT5, "ResetAfterT5"},
    {IsupIndication::ResetAcknowledged, "ResetAcknowledged"},
    {IsupIndication::ResumedIncoming, "ResumedIncoming"},
    {IsupIndication::ResetStarted, "ResetStarted"},
    {IsupIndication::SuspendedIncoming, "SuspendedIncoming"},
    {IsupIndication::UnrecognisedMessage, "UnrecognisedMessage"},
    {IsupIndication::UnblockingAcknowledged, "UnblockingAcknowledged"},
    {IsupIndication::Unblocking, "Unblocking"},
};

inline constexpr KIsupCodeName<IsupRecheckIndication> kIsupRecheckIndicationNames[] = {
    {IsupRecheckIndication::RecheckEnded, "RecheckEnded"},
    {IsupRecheckIndication::RecheckReleased, "RecheckReleased"},
    {IsupRecheckIndication::MaintenanceAlert, "MaintenanceAlert"},
    {IsupRecheckIndication::RecheckStopped, "RecheckStopped"},
};

inline constexpr KIsupCodeName<IsupOrigin> kIsupOriginNames[] = {
    {IsupOrigin::IAMReceived, "IAMReceived"},
    {IsupOrigin::IAMSent, "IAMSent"},
    {IsupOrigin::ResetReceived, "ResetReceived"},
    {IsupOrigin::GroupResetReceived, "GroupResetReceived"},
    {IsupOrigin::HardwareGroupSending, "HardwareGroupSending"},
    {IsupOrigin::HardwareGroupReception, "HardwareGroupReception"},
    {IsupOrigin::ResetSending, "ResetSending"},
    {IsupOrigin::GroupResetSending, "GroupResetSending"},
    {IsupOrigin::BLOReceived, "BLOReceived"},
    {IsupOrigin::GroupBlockingReceived, "GroupBlockingReceived"},
    {IsupOrigin::MaintenanceGroupSending, "MaintenanceGroupSending"},
    {IsupOrigin::BlockingRequested, "BlockingRequested"},
};

// The number that crosses into an int interface.
template <class Code>
constexpr int IsupCode(Code code) {
    return static_cast<int>(code);
}

namespace isupcodes {

template <class Code, std::size_t N>
constexpr std::string_view Find(const KIsupCodeName<Code> (&table)[N], Code code) {
    for (const auto& row : table)
        if (row.code == code)
            return row.name;
    return {};
}

template <class Code, std::size_t N>
constexpr bool Unique(const KIsupCodeName<Code> (&table)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = i + 1; j < N; ++j)
            if (table[i].code == table[j].code || table[i].name == table[j].name)
                return false;
    return true;
}

}  // namespace isupcodes

static_assert(isupcodes::Unique(kIsupRequestNames));
static_assert(isupcodes::Unique(kIsupIndicationNames));
static_assert(isupcodes::Unique(kIsupRecheckIndicationNames));
static_assert(isupcodes::Unique(kIsupOriginNames));

// The code's name; empty for a number without one.
constexpr std::string_view IsupCodeName(IsupRequest code) {
    return isupcodes::Find(kIsupRequestNames, code);
}
constexpr std::string_view IsupCodeName(IsupIndication code) {
    return isupcodes::Find(kIsupIndicationNames, code);
}
constexpr std::string_view IsupCodeName(IsupRecheckIndication code) {
    return isupcodes::Find(kIsupRecheckIndicationNames, code);
}
constexpr std::string_view IsupCodeName(IsupOrigin code) {
    return isupcodes::Find(kIsupOriginNames, code);
}
