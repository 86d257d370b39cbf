#include "VX9/Config/CallerIdLineProfiles.h"

#include <strings.h>

#include "ROzozi/KConfLog.h"

namespace config {

template <typename Dtmf, typename Fsk, typename Profile>
void KCallerIdPair<Dtmf, Fsk, Profile>::Check(const rozozi::kstring& name, const char* kind) {
    if (name.empty() || strcasecmp(name.c_str(), "off") == 0)
        return;
    const bool dtmf = KConfig<Dtmf, 0>::instance()->isLoaded(name.c_str());
    const bool fsk = KConfig<Fsk, 0>::instance()->isLoaded(name.c_str());
    if (dtmf && fsk)
        KConfLog::ConfigLog().Warning("Multiple caller id %s profile name \"%s\" defined", kind,
                                      name.c_str());
    else if (!dtmf && !fsk)
        KConfLog::ConfigLog().Warning("Undefined caller id %s profile name \"%s\"", kind,
                                      name.c_str());
}

template class KCallerIdPair<CallerIdDTMFDetConfig, CallerIdFSKDetConfig, CallerIdDetectorProfile>;
template class KCallerIdPair<CallerIdDTMFGenConfig, CallerIdFSKGenConfig, CallerIdGeneratorProfile>;

}  // namespace config
