#include "VX9/CallerId/KMakeCallValue.h"

#include <cstring>

#include "VX9/KCommandParams.h"

rozozi::kstring MakeCallValue(const KMakeCallParams* params, const char* key) {
    if (!params)
        return {};
    for (int slot = 0; slot < KMakeCallParams::SlotCount; ++slot)
        if (std::strcmp(KMakeCallParams::KeyList[slot], key) == 0)
            return rozozi::kstring(params->Value(slot));
    return {};
}
