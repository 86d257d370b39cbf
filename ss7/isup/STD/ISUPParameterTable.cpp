#include "ss7/isup/STD/ISUPParameterTable.h"

#include <array>

#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"
#include "ss7/isup/STD/ISUPNumberParameters.h"
#include "ss7/isup/TxProtocolMsg.h"

namespace {

template <class T>
std::unique_ptr<ISUPParameter> Create() {
    return std::make_unique<T>();
}

template <class T>
std::unique_ptr<ISUPParameter> Copy(const ISUPParameter& source) {
    return std::make_unique<T>(static_cast<const T&>(source));
}

template <class T>
void EncodeOf(const ISUPParameter& parameter, TxProtocolMsg& tx) {
    const T& record = static_cast<const T&>(parameter);
    if constexpr (requires { T::kHeaderSize; }) {
        ISUPNumberCodec::Encode(record, tx);
    } else if constexpr (requires { record.EncodeContent(tx); }) {
        record.EncodeContent(tx);
    } else if constexpr (requires { T::kFields; }) {
        uint8_t octets[T::kSize] = {};
        PackBits(record, T::kFields, octets);
        tx.Append(octets);
    }
}

template <class T>
bool DecodeOf(ISUPParameter& parameter, const ISUPContent& content) {
    T& record = static_cast<T&>(parameter);
    if constexpr (requires { T::kHeaderSize; }) {
        return ISUPNumberCodec::Decode(record, content);
    } else if constexpr (requires { record.DecodeContent(content); }) {
        return record.DecodeContent(content);
    } else if constexpr (requires { T::kFields; }) {
        UnpackBits(record, T::kFields, content);
        return true;
    } else {
        return true;
    }
}

constexpr uint8_t F = static_cast<uint8_t>(ISUPForm::Fixed);
constexpr uint8_t V = static_cast<uint8_t>(ISUPForm::Variable);
constexpr uint8_t O = static_cast<uint8_t>(ISUPForm::Optional);

template <class T>
constexpr ISUPParameterRow Row(const char* name, uint8_t forms, bool overridable,
                               bool copied = true) {
    return {T::kCode, name,       forms,    T::kSize,     overridable,
            copied,   &Create<T>, &Copy<T>, &EncodeOf<T>, &DecodeOf<T>};
}

const std::array kRows = {
    Row<ISUPEndOfOptionalParametersInd>("End of optional parameters", O, false),
    Row<ISUPTransmissionMediumRequirement>("Transmission medium requirement", F, true),
    Row<ISUPAccessTransport>("Access transport", O, true),
    Row<ISUPCalledPartyNumber>("Called party number", V, true),
    Row<ISUPSubsequentNumber>("Subsequent number", V | O, false),
    Row<ISUPNatureOfConnectionInd>("Nature of connection indicators", F, true),
    Row<ISUPForwardCallInd>("Forward call indicators", F, true),
    Row<ISUPOptionalForwardCallInd>("Optional forward call indicators", O, true),
    Row<ISUPCallingPartyCategory>("Calling party's category", F | O, true),
    Row<ISUPCallingPartyNumber>("Calling party number", O, true),
    Row<ISUPRedirectingNumber>("Redirecting number", O, true),
    Row<ISUPRedirectionNumber>("Redirection number", O, true),
    Row<ISUPContinuityInd>("Continuity indicators", F, false),
    Row<ISUPBackwardCallInd>("Backward call indicators", F | O, true),
    Row<ISUPCauseInd>("Cause indicators", V | O, true),
    Row<ISUPRedirectionInf>("Redirection information", O, true),
    Row<ISUPCircuitGroupSupervisionMsgTypeInd>("Circuit group supervision message type", F, false),
    Row<ISUPRangeAndStatus>("Range and status", V, false),
    Row<ISUPFacilityInd>("Facility indicator", F, false),
    Row<ISUPClosedUserGroupInterlockCode>("Closed user group interlock code", O, true),
    Row<ISUPUserServiceInf>("User service information", O, true),
    Row<ISUPUserToUserInf>("User-to-user information", V | O, true),
    Row<ISUPConnectedNumber>("Connected number", O, true),
    Row<ISUPSuspendResumeInd>("Suspend/resume indicators", F, false),
    Row<ISUPEventInf>("Event information", F, true),
    Row<ISUPCircuitStateInd>("Circuit state indicator", V, false),
    Row<ISUPAutomaticCongestionLevel>("Automatic congestion level", O, true),
    Row<ISUPOriginalCalledNumber>("Original called number", O, true),
    Row<ISUPOptionalBackwardCallInd>("Optional backward call indicators", O, true),
    Row<ISUPUserToUserInd>("User-to-user indicators", O, true),
    Row<ISUPMessageCompatibilityInf>("Message compatibility information", O, false, false),
    Row<ISUPParameterCompatibilityInf>("Parameter compatibility information", O, true, false),
};

}  // namespace

const char* ISUPFormName(ISUPForm form) {
    switch (form) {
        case ISUPForm::Fixed:
            return "mandatory fixed";
        case ISUPForm::Variable:
            return "mandatory variable";
        case ISUPForm::Optional:
            return "optional";
    }
    return "Unknown";
}

// Codes are octets: one slot per octet value.
const ISUPParameterRow* FindParameterRow(uint32_t code) {
    static const std::array<const ISUPParameterRow*, 256> byCode = [] {
        std::array<const ISUPParameterRow*, 256> index{};
        for (const ISUPParameterRow& row : kRows)
            index[static_cast<uint8_t>(row.code)] = &row;
        return index;
    }();
    return code < byCode.size() ? byCode[code] : nullptr;
}

const char* SS7ParameterName(uint32_t code) {
    const ISUPParameterRow* row = FindParameterRow(code);
    return row ? row->name : "Unknown";
}

bool ISUPParameter::IsValid(uint32_t code) {
    return FindParameterRow(code) != nullptr;
}
