#include "VX9/Config/KNullProfile.h"

const std::shared_ptr<KNullProfile>& KNullProfile::Instance() {
    static const std::shared_ptr<KNullProfile> shared(new KNullProfile());
    return shared;
}
