#pragma once
// The call-progress configuration document of a run: the settings of the
// CallProgress section as they are now, version 3, the seven default
// cadences and the cadences the run learned, in a fixed layout that the
// section's loader reads back.

#include <cstdint>
#include <list>
#include <ostream>
#include <vector>

#include "ROzozi/kstring.h"
#include "Tools/vx9cpassistant/KAssistantResults.h"

class KConfigCadence {
public:
    KConfigCadence(const rozozi::kstring& name, uint32_t type, uint32_t repetitions,
                   uint32_t tolerance, const std::vector<uint32_t>& cadence);

    // One entry of the sequence under Cadences, `indentation` blanks in.
    void printMe(char letter, std::ostream& stream, unsigned indentation) const;

    rozozi::kstring name;
    uint32_t type;
    uint32_t repetitions;
    uint32_t tolerance;
    std::vector<uint32_t> cadence;
};

using KConfigCadences = std::list<KConfigCadence>;

struct FromAssistantResultTypes {
    // The section's cadence type of each phase; -1 for none.
    static const int32_t Vx9Types[kDetectionFaseCount];
};

// The indentation that p writes (at least one blank).
extern unsigned _ident_;
std::ostream& p(std::ostream& stream);

KConfigCadences GetDefaultCadences();
KConfigCadences FromAssistantResult(const KAssistantResults& results, DetectionFase fase);
// The section's loading errors leave before anything is written.
void WriteConfig(const KAssistantResults& results, std::ostream& stream);
