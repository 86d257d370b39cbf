#pragma once
// An outgoing message of the module control protocol: an envelope of
// module 4 with a fresh packet id.

#include "ROzozi/KEnvelope.h"
#include "board/Common/RivizRecords/KRivizCodes.h"

namespace KRiviz {

class KRivizEnvelope : public comm::KEnvelope {
public:
    KRivizEnvelope(uint16_t code, uint32_t group, uint32_t id, rozozi::KSerializable const& body)
        : comm::KEnvelope(ControlModule, code, group, id, body) {}
};

}  // namespace KRiviz
