#pragma once
// The GSM part of a channel-group profile.

#include <cstdint>

#include "ROzozi/kstring.h"
#include "VX9/Config/KSignalingProfile.h"

class KGsmProfile final : public KSignalingProfile {
public:
    struct def {
        enum values : uint32_t {
            TimeOutModem = 30000,
            CheckNetworkTimeOut = 30000,
        };
    };
    static constexpr const char* SmsTextCodingDefault = "iso8859-1";

    void LoadFrom(YAML::Node const& profile) override;
    std::shared_ptr<KSignalingProfile> Clone() const override {
        return std::make_shared<KGsmProfile>(*this);
    }
    bool operator==(const KGsmProfile&) const = default;

    uint32_t TimeOutModem = def::TimeOutModem;
    uint32_t CheckNetworkTimeOut = def::CheckNetworkTimeOut;
    bool EnableCallHold = false;
    bool DisableCallForward = true;
    bool ReceivePduSms = false;
    bool SendDtmfBySignaling = false;
    rozozi::kstring DefaultSmsTextCoding;
    bool HexEncodeReceived8bitSms = true;
};
