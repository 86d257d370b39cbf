#pragma once
// The numbers of a setup indication, copied during the callback.

#include <string>

#include "KIsdn/Q931Indications.h"

namespace isdntest {

struct KSetupSeen {
    std::string calling, called;
    int callingPlan = -1, calledPlan = -1;
    int presentation = -1, screening = -1;

    // From an indication; other indications leave it as it is.
    void Take(const Q931ClientMsg* m) {
        if (m->msgType != Q931_SETUP_IND)
            return;
        const auto* setup = static_cast<const Q931SetupInd*>(m);
        calling = setup->callingNumber->digits;
        callingPlan = setup->callingNumber->typeAndPlan;
        presentation = setup->callingNumber->presentation;
        screening = setup->callingNumber->screening;
        called = setup->calledNumber->digits;
        calledPlan = setup->calledNumber->typeAndPlan;
    }
};

}  // namespace isdntest
