#include "ss7/isup/procedures/ISUPMessageDissector.h"

#include "ss7/isup/SS7Message.h"
#include "ss7/mtp3/MTP3Msg.h"

rozozi::kstring DissectMessage(const MTP3Msg& msg, bool outgoing) {
    const auto sif = msg.Sif();
    const unsigned type = sif.size() > 2 ? sif[2] : 0xFF;
    return rozozi::fstring("%s %s %s (%d)%s", outgoing ? "->" : "<-",
                           SS7MessageName(SS7Message(type)), ToString(msg.label).c_str(),
                           int(sif.size()), msg.DataDump().c_str());
}
