#pragma once
// What a channel does about collect calls: the value of the targeted setting
// "DropCollectCalls".

#include <yaml-cpp/yaml.h>

#include <cstdint>

#include "ROzozi/kstring.h"

struct KCollectCallParams {
    struct def {
        enum values : uint32_t { DoubleAnswerDelay = 500 };
    };

    bool AutoBlock = false;
    rozozi::kstring BlockResponse;
    bool DropCallAnalyzer = false;
    bool AutoDoubleAnswer = false;
    uint32_t DoubleAnswerDelay = def::DoubleAnswerDelay;

    bool operator==(const KCollectCallParams&) const = default;
};

void operator>>(YAML::Node const& node, KCollectCallParams& params);
