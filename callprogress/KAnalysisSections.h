#pragma once
// The configuration sections the analysers read, each created and loaded by
// its first use. A section whose first load failed (the reloader has logged
// why) answers with its defaults until a reload succeeds, so that a broken
// document never stops the analysis of a call.

#include <exception>
#include <memory>

#include "ROzozi/KConfig.h"

template <typename Section>
auto SectionValues() {
    Section* section = nullptr;
    try {
        section = config::KConfig<Section>::instance();
    } catch (const std::exception&) {
        section = config::KConfig<Section>::object;
    }
    return section->Get();
}
