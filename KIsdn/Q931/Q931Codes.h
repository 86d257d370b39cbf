#pragma once
// The codes the Q.931 stack puts on the wire or in its log lines, by family,
// each with its name table. The numeric values are the wire's (ITU-T
// Q.850 for causes) or the log's, so a cast gives the byte that is sent.

#include <cstddef>
#include <cstdint>

#include "KIsdn/Q931Elements.h"

// The message types (ITU-T Q.931 4.4) that this stack sends or handles.
enum class Q931MsgType : uint8_t {
    Alerting = 0x01,
    CallProceeding = 0x02,
    Progress = 0x03,
    Setup = 0x05,
    Connect = 0x07,
    SetupAck = 0x0D,
    ConnectAck = 0x0F,
    UserInformation = 0x20,
    Disconnect = 0x45,
    Restart = 0x46,
    Release = 0x4D,
    RestartAck = 0x4E,
    ReleaseComplete = 0x5A,
    Facility = 0x62,
    Notify = 0x6E,
    StatusEnquiry = 0x75,
    Information = 0x7B,
    Status = 0x7D,
};

// Cause values (ITU-T Q.850 table 1) that the call control sends or gives in
// release indications, and the stack's local ones (above 127, never sent).
enum class Q931CauseValue : uint8_t {
    ChannelUnacceptable = 6,
    NormalClearing = 16,
    DestinationOutOfOrder = 27,
    StatusEnquiryResponse = 30,
    NoChannelAvailable = 34,
    TemporaryFailure = 41,
    ChannelNotAvailable = 44,
    InvalidCallReference = 81,
    CallIdentityUnknown = 83,
    MandatoryElementMissing = 96,
    MessageTypeUnknown = 97,
    MessageIncompatible = 98,
    ElementUnknown = 99,
    InvalidElementContents = 100,
    IncompatibleState = 101,
    TimerRecovery = 102,
    LocalTimerExpired = kCauseTimerExpired,
    LocalUnknownCallId = kCauseUnknownCallId,
    LocalLinkReconfigured = kCauseLinkReconfigured,
    LocalRestarted = kCauseRestarted,
};

// The reasons of the call control's log lines ("Q931 LOG" and the lines of
// the call-control tables), also the codes of the trace's "Q931 LOG" line.
enum class Q931LogReason : uint8_t {
    MissingMandatoryElement = 0,
    UnhandledMessage = 1,
    StatusReceived = 2,
    ClientOutOfSync = 3,
    TimerOutOfContext = 4,
    DestinationOutOfOrder = 5,
};

template <typename Code>
struct Q931CodeName {
    Code code;
    const char* name;
};

// The trace's names ("Q931 MSG" lines and the call's message lines).
inline constexpr Q931CodeName<Q931MsgType> kQ931MsgTypeNames[] = {
    {Q931MsgType::Alerting, "ALERT"},
    {Q931MsgType::CallProceeding, "CALL PROC"},
    {Q931MsgType::Progress, "PROG"},
    {Q931MsgType::Setup, "SETUP"},
    {Q931MsgType::Connect, "CONN"},
    {Q931MsgType::SetupAck, "SETUP ACK"},
    {Q931MsgType::ConnectAck, "CONN ACK"},
    {Q931MsgType::UserInformation, "USER INFO"},
    {Q931MsgType::Disconnect, "DISC"},
    {Q931MsgType::Restart, "REST"},
    {Q931MsgType::Release, "REL"},
    {Q931MsgType::RestartAck, "REST ACK"},
    {Q931MsgType::ReleaseComplete, "REL COM"},
    {Q931MsgType::Facility, "FACILITY"},
    {Q931MsgType::Notify, "NOTIFY"},
    {Q931MsgType::StatusEnquiry, "STATUS ENQ"},
    {Q931MsgType::Information, "INFO"},
    {Q931MsgType::Status, "STATUS"},
};

inline constexpr Q931CodeName<Q931CauseValue> kQ931CauseNames[] = {
    {Q931CauseValue::ChannelUnacceptable, "channel unacceptable"},
    {Q931CauseValue::NormalClearing, "normal call clearing"},
    {Q931CauseValue::DestinationOutOfOrder, "destination out of order"},
    {Q931CauseValue::StatusEnquiryResponse, "response to STATUS ENQUIRY"},
    {Q931CauseValue::NoChannelAvailable, "no circuit/channel available"},
    {Q931CauseValue::TemporaryFailure, "temporary failure"},
    {Q931CauseValue::ChannelNotAvailable, "requested circuit/channel not available"},
    {Q931CauseValue::InvalidCallReference, "invalid call reference value"},
    {Q931CauseValue::CallIdentityUnknown,
     "a suspended call exists, but this call identity does not"},
    {Q931CauseValue::MandatoryElementMissing, "mandatory information element is missing"},
    {Q931CauseValue::MessageTypeUnknown, "message type non-existent or not implemented"},
    {Q931CauseValue::MessageIncompatible,
     "message not compatible with call state or message type non-existent or not implemented"},
    {Q931CauseValue::ElementUnknown,
     "information element/parameter non-existent or not implemented"},
    {Q931CauseValue::InvalidElementContents, "invalid information element contents"},
    {Q931CauseValue::IncompatibleState, "message not compatible with call state"},
    {Q931CauseValue::TimerRecovery, "recovery on timer expiry"},
    {Q931CauseValue::LocalTimerExpired, "local: timer expired"},
    {Q931CauseValue::LocalUnknownCallId, "local: unknown call id"},
    {Q931CauseValue::LocalLinkReconfigured, "local: link reconfigured"},
    {Q931CauseValue::LocalRestarted, "local: restarted"},
};

// The trace's names; the last reason has none and prints as its number.
inline constexpr Q931CodeName<Q931LogReason> kQ931LogReasonNames[] = {
    {Q931LogReason::MissingMandatoryElement, "Missing mandatory I.E."},
    {Q931LogReason::UnhandledMessage, "Unhandled message"},
    {Q931LogReason::StatusReceived, "STATUS received"},
    {Q931LogReason::ClientOutOfSync, "Client out-of-sync"},
    {Q931LogReason::TimerOutOfContext, "Timer out-of-context"},
};

// The name of a byte of the family, null when the family has none for it.
template <typename Code, size_t N>
constexpr const char* Q931CodeNameOf(const Q931CodeName<Code> (&table)[N], uint8_t value) {
    for (const Q931CodeName<Code>& row : table)
        if (static_cast<uint8_t>(row.code) == value)
            return row.name;
    return nullptr;
}
// Each byte of a family has one row, one name.
template <typename Code, size_t N>
constexpr bool Q931CodeNamesDistinct(const Q931CodeName<Code> (&table)[N]) {
    for (size_t i = 0; i < N; ++i)
        for (size_t j = i + 1; j < N; ++j)
            if (table[i].code == table[j].code)
                return false;
    return true;
}
static_assert(Q931CodeNamesDistinct(kQ931MsgTypeNames));
static_assert(Q931CodeNamesDistinct(kQ931CauseNames));
static_assert(Q931CodeNamesDistinct(kQ931LogReasonNames));

constexpr bool Q931CauseValue_known(uint8_t value) {
    return Q931CodeNameOf(kQ931CauseNames, value) != nullptr;
}
constexpr bool Q931LogReason_known(uint8_t value) {
    return value <= static_cast<uint8_t>(Q931LogReason::DestinationOutOfOrder);
}

// The byte a code is sent or logged as.
constexpr uint8_t Q931Code(Q931MsgType type) {
    return static_cast<uint8_t>(type);
}
constexpr uint8_t Q931Code(Q931CauseValue cause) {
    return static_cast<uint8_t>(cause);
}
constexpr uint8_t Q931Code(Q931LogReason reason) {
    return static_cast<uint8_t>(reason);
}
