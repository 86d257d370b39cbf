#pragma once
// Display names of the signallings, and the texts that name them.

#include "ROzozi/kstring.h"
#include "VX9/KSignaling.h"

class KReporterMsg {
public:
    static rozozi::kstring GetString(KSignaling signaling);
    // The signalling a text names (ASCII letters compared without case);
    // Inactive when no known text matches.
    static KSignaling GetSignaling(const rozozi::kstring& text);
};
