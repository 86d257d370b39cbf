#pragma once
// The four documents of callerid.yaml, one section per kind of profile.

#include "VX9/Config/CallerIdDetectorProfiles.h"
#include "VX9/Config/CallerIdDeviceConfig.h"
#include "VX9/Config/CallerIdGeneratorProfiles.h"

namespace config {

// A section class names its document and its name; its validation copy is
// a validating section of the same class.
template <typename Self, typename Record>
class KCallerIdSection : public CallerIdDeviceConfig<Record> {
public:
    explicit KCallerIdSection(bool validatingCopy = false)
        : CallerIdDeviceConfig<Record>(Self::Document, validatingCopy) {}

    const char* getName() const override { return Self::Name; }
    std::unique_ptr<KReloadable> CloneForValidation() override {
        return std::make_unique<Self>(true);
    }
};

class CallerIdFSKDetConfig
    : public KCallerIdSection<CallerIdFSKDetConfig, CallerIdFSKDetectorProfile> {
public:
    static constexpr const char* Document = "FSKDetector";
    static constexpr const char* Name = "FSK Caller id detector";
    using KCallerIdSection::KCallerIdSection;
};

class CallerIdDTMFDetConfig
    : public KCallerIdSection<CallerIdDTMFDetConfig, CallerIdDTMFDetectorProfile> {
public:
    static constexpr const char* Document = "DTMFDetector";
    static constexpr const char* Name = "DTMF Caller id detector";
    using KCallerIdSection::KCallerIdSection;
};

class CallerIdFSKGenConfig
    : public KCallerIdSection<CallerIdFSKGenConfig, CallerIdFSKGeneratorProfile> {
public:
    static constexpr const char* Document = "FSKGenerator";
    static constexpr const char* Name = "FSK Caller id generator";
    using KCallerIdSection::KCallerIdSection;
};

class CallerIdDTMFGenConfig
    : public KCallerIdSection<CallerIdDTMFGenConfig, CallerIdDTMFGeneratorProfile> {
public:
    static constexpr const char* Document = "DTMFGenerator";
    static constexpr const char* Name = "DTMF Caller id generator";
    using KCallerIdSection::KCallerIdSection;
};

}  // namespace config
