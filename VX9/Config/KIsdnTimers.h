#pragma once
// The Q.931 and LAPD timers of an ISDN profile, in milliseconds.

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <string_view>

struct KIsdnTimers {
    struct def {
        enum value : uint32_t {
            T301 = 180000,
            T302 = 15000,
            T303 = 4000,
            T304 = 30000,
            T305 = 30000,
            T308 = 4000,
            T309 = 90000,
            T310 = 50000,
            T313 = 50000,
            FailHysteresis = 15000,
            T200 = 1000,
            T203 = 10000,
            RejectRecovery = 20000,
            SSCTt1 = 50000,
            CTt1 = 10000,
            CTt3 = 50000,
        };
    };

    uint32_t T301 = def::T301;
    uint32_t T302 = def::T302;
    uint32_t T303 = def::T303;
    uint32_t T304 = def::T304;
    uint32_t T305 = def::T305;
    uint32_t T308 = def::T308;
    uint32_t T309 = def::T309;
    uint32_t T310 = def::T310;
    uint32_t T313 = def::T313;
    uint32_t FailHysteresis = def::FailHysteresis;
    uint32_t T200 = def::T200;
    uint32_t T203 = def::T203;
    uint32_t RejectRecovery = def::RejectRecovery;
    uint32_t SSCTt1 = def::SSCTt1;
    uint32_t CTt1 = def::CTt1;
    uint32_t CTt3 = def::CTt3;

    bool operator==(const KIsdnTimers&) const = default;

    // The timer of the profile key (the stack's name of the timer); null for
    // a key the profile has no timer of.
    const uint32_t* Find(std::string_view key) const;
};

// Reads the sixteen timers of an "IsdnTimers" mapping; each missing one
// takes its default, and one outside the range of the stack's timer table
// (KIsdn/IsdnTimerTable.h) loads with a warning.
void operator>>(YAML::Node const& node, KIsdnTimers& timers);
