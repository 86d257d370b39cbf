#include "VX9/CallerId/CallerIdGenerator.h"

#include "VX9/CallerId/CallerIdDTMFGenerator.h"
#include "VX9/CallerId/CallerIdFSKGenerator.h"
#include "VX9/CallerId/KMakeCallValue.h"
#include "VX9/vx9api.h"

int CallerIdGenerator::setParameters(KMakeCallParams* params) {
    category = MakeCallValue(params, "fxs_categ_a");
    number = MakeCallValue(params, "orig_addr");
    name = MakeCallValue(params, "orig_name");
    return ksSuccess;
}

bool CallerIdGenerator::operator==(const CallerIdGenerator& other) const {
    const config::CallerIdGeneratorProfile& mine = Settings();
    const config::CallerIdGeneratorProfile& theirs = other.Settings();
    return other.instanceOf(ClassId()) && mine.BeforeRing == theirs.BeforeRing &&
           mine.NumOfSkippedRings == theirs.NumOfSkippedRings &&
           mine.MinDelayToRing == theirs.MinDelayToRing;
}

std::unique_ptr<CallerIdGenerator> CallerIdGenerator::Make(
    const config::CallerIdGeneratorProfile& profile) {
    if (auto* dtmf = dynamic_cast<const config::CallerIdDTMFGeneratorProfile*>(&profile))
        return std::make_unique<CallerIdDTMFGenerator>(*dtmf);
    if (auto* fsk = dynamic_cast<const config::CallerIdFSKGeneratorProfile*>(&profile))
        return std::make_unique<CallerIdFSKGenerator>(*fsk);
    return nullptr;
}
