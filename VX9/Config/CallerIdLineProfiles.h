#pragma once
// The caller-ID profile of a line, looked up by the name its signalling
// profile gives: FXO lines detect with a DTMF or FSK detector profile, FXS
// lines generate with a DTMF or FSK generator profile. A name defined for
// both kinds yields the DTMF profile; a name defined for none ("off" is
// the usual one) yields none, and the line has no caller ID.

#include <memory>

#include "ROzozi/KConfig.h"
#include "VX9/Config/CallerIdConfigs.h"

namespace config {

template <typename Dtmf, typename Fsk, typename Profile>
class KCallerIdPair {
public:
    static std::shared_ptr<const Profile> Find(const char* name) {
        if (auto dtmf = KConfig<Dtmf, 0>::instance()->getDevice(name))
            return dtmf;
        return KConfig<Fsk, 0>::instance()->getDevice(name);
    }

    // Warns about a name that is defined for both kinds or for none; an
    // empty name and "off" mean no caller ID and pass.
    static void Check(const rozozi::kstring& name, const char* kind);
};

class CallerIdFXODetectors
    : KCallerIdPair<CallerIdDTMFDetConfig, CallerIdFSKDetConfig, CallerIdDetectorProfile> {
public:
    // The flag does not change the result.
    static std::shared_ptr<const CallerIdDetectorProfile> getDetector(const char* name, bool) {
        return Find(name);
    }
    static void Validate(const rozozi::kstring& name) { Check(name, "detector"); }
};

class CallerIdFXSGenerators
    : KCallerIdPair<CallerIdDTMFGenConfig, CallerIdFSKGenConfig, CallerIdGeneratorProfile> {
public:
    static std::shared_ptr<const CallerIdGeneratorProfile> getGenerator(const char* name, bool) {
        return Find(name);
    }
    static void Validate(const rozozi::kstring& name) { Check(name, "generator"); }
};

}  // namespace config
