#include "voip/Records/KVoIPCommandRecords.h"

namespace voip {

KFoipFlags GetFoipFlags(const kstring& foipMode) {
    if (foipMode.empty() || foipMode == "try_t38")
        return {true, true};
    if (foipMode == "force_t38")
        return {true, false};
    if (foipMode == "fallback_g711")
        return {false, true};
    return {false, false};
}

}  // namespace voip
