#include "codec/KCodec.h"

#include "codec/KCodecAMR.h"
#include "codec/KCodecDVI4.h"
#include "codec/KCodecG711A.h"
#include "codec/KCodecG711U.h"
#include "codec/KCodecG729.h"
#include "codec/KCodecG729B.h"
#include "codec/KCodecGSM.h"
#include "codec/KCodecHelper.h"
#include "codec/KCodecPCM11khz.h"
#include "codec/KCodecPCM16.h"
#include "codec/KCodecPCM8.h"
#include "codec/KCodeciLBC.h"

namespace codec {
namespace {

using KCreate = std::unique_ptr<KCodec> (*)(KCodec::KCodecId, bool);

template <typename Codec>
std::unique_ptr<KCodec> Create(KCodec::KCodecId id, bool wave) {
    return std::make_unique<KCodecHelper<Codec>>(id, wave);
}

struct KCodecRow {
    const char* name;
    KCreate create;
};

// One row per codec id, in id order.
const KCodecRow kCodecTable[KCodec::kCodecIdCount] = {
    {"PCM16", &Create<KCodecPCM16>},       {"G711A", &Create<KCodecG711A>},
    {"G711U", &Create<KCodecG711U>},       {"PCM8", &Create<KCodecPCM8>},
    {"PCM11khz", &Create<KCodecPCM11khz>}, {"GSM", &Create<KCodecGSM>},
    {"DVI4", &Create<KCodecDVI4>},         {"G729", &Create<KCodecG729>},
    {"G729B", &Create<KCodecG729B>},       {"iLBC", &Create<KCodeciLBC>},
    {"AMR", &Create<KCodecAMR>},
};

}  // namespace

const char* KCodecIdName(KCodec::KCodecId id) {
    return id < KCodec::kCodecIdCount ? kCodecTable[id].name : "invalid";
}

const char* KStatusName(int status) {
    switch (status) {
        case KCodec::kcsDone:
            return "done";
        case KCodec::kcsRoomTooSmall:
            return "room too small";
        case KCodec::kcsNothingDone:
            return "nothing done";
        default:
            return "invalid";
    }
}

std::unique_ptr<KCodec> CreateCodecById(KCodec::KCodecId id, bool wave) {
    if (id >= KCodec::kCodecIdCount)
        throw KCodecException("Invalid codec id %d", static_cast<int>(id));
    return kCodecTable[id].create(id, wave);
}

std::unique_ptr<KCodec> QueryCodec(KCodec::KCodecId id) {
    return CreateCodecById(id, false);
}

}  // namespace codec
