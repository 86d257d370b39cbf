#pragma once
// The kit's own entities, made once per stack start.

#include <memory>

#include "sipkit/KSipStack.h"

namespace sipkit {

struct KEntities {
    std::unique_ptr<KSipEntity> sm;
    std::unique_ptr<KSipEntity> ip;
    std::unique_ptr<KSipEntity> sip;
    std::unique_ptr<KSipEntity> ssc;
    std::unique_ptr<KSipEntity> ssl;
    std::unique_ptr<KSipEntity> ws;
};

KEntities CreateEntities();

}  // namespace sipkit
