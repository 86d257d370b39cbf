#pragma once
// The transport of test devices that drive no hardware: every operation is
// refused as not implemented.

#include "VX9/Handlers/KNotImplementedHandler.h"

namespace vx9test {

inline KNotImplementedHandler& NoTransport() {
    static KNotImplementedHandler handler;
    return handler;
}

}  // namespace vx9test
