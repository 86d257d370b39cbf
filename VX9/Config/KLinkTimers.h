#pragma once
// The line signalling times of a link: the value of the targeted setting
// "LinkTimers", in milliseconds.

#include <yaml-cpp/yaml.h>

#include <cstdint>

struct KLinkTimers {
    struct def {
        enum values : uint32_t { StartTime = 150, ReleaseTime = 150, AlarmTime = 150 };
    };

    uint32_t StartTime = def::StartTime;
    uint32_t ReleaseTime = def::ReleaseTime;
    uint32_t AlarmTime = def::AlarmTime;
};

void operator>>(YAML::Node const& node, KLinkTimers& timers);
