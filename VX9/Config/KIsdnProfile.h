#pragma once
// The ISDN part of a channel-group profile: Q.931 defaults of outgoing
// calls, the restart procedure, LAPD window and the protocol timers.

#include <cstdint>

#include "VX9/Config/KIsdnTimers.h"
#include "VX9/Config/KSignalingProfile.h"

class KIsdnProfile final : public KSignalingProfile {
public:
    struct def {
        enum values : uint32_t {
            DefaultBearerCapability = 16,
            DefaultHLC = 129,
            TimeslotOffsetOption = 0,
            LAPDWindowSize = 7,
            DefaultOrigTypeOfNumber = 0,
            DefaultOrigNumberingPlan = 0,
            DefaultOrigPresentation = 0,
            DefaultOrigScreening = 0,
            DefaultDestTypeOfNumber = 0,
            DefaultDestNumberingPlan = 0,
        };
    };

    // What a link does about RESTART when it comes up.
    enum KRestartProcedure : uint32_t {
        krpNone = 0,
        krpSingle = 1,
        krpMultiple = 2,
        krpSlotmap = 3,
    };
    static const char* GetStringRestartProcedure(uint32_t procedure);

    void LoadFrom(YAML::Node const& profile) override;
    std::shared_ptr<KSignalingProfile> Clone() const override {
        return std::make_shared<KIsdnProfile>(*this);
    }
    bool operator==(const KIsdnProfile&) const = default;

    // Q.931 4.5.5 information transfer capability.
    static bool IsValidBearerCapability(unsigned value);
    // Q.931 4.5.17 high layer characteristics identification (bit 8 set), or 0.
    static bool IsValidHLC(unsigned value);
    // Q.931 4.5.10 type of number, in bits 5 to 7.
    static bool IsValidTypeOfNumber(unsigned value);
    // Q.931 4.5.10 numbering plan identification.
    static bool IsValidNumberingPlan(unsigned value);
    static bool IsValidPresentation(unsigned value) { return value <= 3; }
    static bool IsValidScreening(unsigned value) { return value <= 3; }

    uint32_t DefaultBearerCapability = def::DefaultBearerCapability;
    uint32_t DefaultHLC = def::DefaultHLC;
    bool AlwaysSendChannelId = true;
    bool AllowTransmissionInTimeoutRecovery = false;
    uint32_t RestartProcedureOnLinkEstablish = krpSingle;
    uint32_t TimeslotOffsetOption = def::TimeslotOffsetOption;
    uint32_t LAPDWindowSize = def::LAPDWindowSize;
    uint32_t DefaultOrigTypeOfNumber = def::DefaultOrigTypeOfNumber;
    uint32_t DefaultOrigNumberingPlan = def::DefaultOrigNumberingPlan;
    bool SendOrigPresentationAndScreening = false;
    uint32_t DefaultOrigPresentation = def::DefaultOrigPresentation;
    uint32_t DefaultOrigScreening = def::DefaultOrigScreening;
    uint32_t DefaultDestTypeOfNumber = def::DefaultDestTypeOfNumber;
    uint32_t DefaultDestNumberingPlan = def::DefaultDestNumberingPlan;
    KIsdnTimers IsdnTimers;

private:
    static uint32_t ParseRestartProcedure(const std::string& text);
};
