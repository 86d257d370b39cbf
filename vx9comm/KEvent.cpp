#include "vx9comm/KEvent.h"

namespace vx9comm {

namespace {

// The events whose parameters are a binary block.
constexpr KFixedSizeRow kEventBlocks[] = {
    {15, "EV_USER_INFORMATION", 40},
    {19, "EV_ISDN_SUBADDRESSES", 64},
    {31, "EV_USER_INFORMATION_EX", 264},
    {42, "EV_SIP_DATA", 252},
};

}  // namespace

unsigned int KEvent::GetFixedSize(unsigned int code) {
    return FixedSizeOf(kEventBlocks, code);
}

void KEvent::Serialize(rozozi::KSerializer& s) {
    s.Field(objectType).Field(addInfo).Field(objectInfo);
    params.Serialize(s);
}

}  // namespace vx9comm
