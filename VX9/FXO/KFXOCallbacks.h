#pragma once
// The handlers that the FXO boards write into the command and board-event
// rows of their device types, as tables.

#include <cstdint>
#include <vector>

#include "VX9/vx9api.h"

struct KFXOCommandBinding {
    int code;
    KDefHandler handler;
};
struct KFXOEventBinding {
    int code;
    KDefHandler handler;  // null clears the row: the event is not handled
};

class KFXOCallbacks {
public:
    static const std::vector<KFXOCommandBinding>& Commands();
    static const std::vector<KFXOEventBinding>& Events();
    // CM_ENABLE_HIGH_IMP_EVENTS and CM_DISABLE_HIGH_IMP_EVENTS, also on
    // the FXO modules.
    static KDefHandler HighImpedanceEventsRow();
};
