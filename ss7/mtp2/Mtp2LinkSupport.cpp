#include "ss7/mtp2/Mtp2LinkSupport.h"

#include <cstring>

#include "ROzozi/KHex.h"
#include "vx9results.h"
#include "ss7/SS7.h"
#include "ss7/SS7Primitives.h"
#include "ss7/mtp2/KLevel3Link.h"
#include "ss7/mtp2/Mtp2Types.h"

namespace level2 {

void WriteLinkLine(KLogger& logger, const config::KMtp2Link& configuration,
                   const rozozi::kstring& name, KLogLevel level, const char* format, va_list args) {
    if (level > klTrace || level < klError)
        level = klError;
    if (!logger.IsActive(level))
        return;
    rozozi::kstring line;
    line.Format("|D%0*d L%d| %s| ", KLogger::LOG_DEVICE_WIDTH, int(configuration.Device),
                int(configuration.Link), name.c_str());
    line.vAppendFormat(format, args);
    logger.Log(level, line);
}

bool KSignalUnitTrace::Changed(bool transmitted, const uint8_t* data, unsigned length) {
    if (length < kHeaderOctets)
        return false;
    const int direction = transmitted ? 1 : 0;
    bool changed = false;
    if (memcmp(lastHeader[direction].data(), data, kHeaderOctets) != 0) {
        memcpy(lastHeader[direction].data(), data, kHeaderOctets);
        changed = true;
    }
    if (length == 4 || length == 5) {
        const int status = data[3] & 0x07;
        if (status != lastStatus[direction]) {
            lastStatus[direction] = status;
            changed = true;
        }
    }
    return changed;
}

rozozi::kstring KSignalUnitTrace::Describe(bool transmitted, const uint8_t* data, unsigned length) {
    rozozi::kstring description;
    if (length == kHeaderOctets)
        description = "FISU     | ";
    else if (length == 4 || length == 5)
        description.Format("LSSU=%4.4s| ", GetStringLSSU_StatusIndication(data[3] & 0x07));
    else
        description = "MSU      | " + rozozi::DataToHex(data, length, " ");
    rozozi::kstring line;
    line.Format("SU %s BSN=%03d|BIB=%1d|FSN=%03d|FIB=%1d|LI=%02d %s", transmitted ? "->" : "<-",
                data[0] & 0x7F, data[0] >> 7, data[1] & 0x7F, data[1] >> 7,
                int(length - kHeaderOctets), description.c_str());
    return line;
}

int SendToPhysical(SS7* stack, unsigned index, const uint8_t* data, unsigned length) {
    SS7_DATA primitive;
    primitive.operation = SS7OP_TRANSMIT_SU;
    primitive.source = SS7_MODULE_MTP2;
    primitive.destination = SS7_MODULE_PHYSICAL;
    primitive.object = index;
    primitive.data = const_cast<uint8_t*>(data);
    primitive.length = length;
    SS7* target = stack ? stack : &SS7::Instance();
    return target->SendCommand(primitive);
}

int DeliverToLevel3(KLevel3Link* level3, int operation, const uint8_t* data, unsigned length) {
    if (!level3)
        return ksFail;
    switch (operation) {
        case SS7OP_OUT_OF_SERVICE:
            level3->OutOfService();
            return ksSuccess;
        case SS7OP_REMOTE_PROCESSOR_OUTAGE:
            level3->RemoteProcessorOutage();
            return ksSuccess;
        case SS7OP_REMOTE_PROCESSOR_RECOVERED:
            level3->RemoteProcessorRecovered();
            return ksSuccess;
        case SS7OP_IN_SERVICE:
            level3->InService();
            return ksSuccess;
        case SS7OP_RECEIVED_MESSAGE:
            level3->ReceivedMessage(data, length);
            return ksSuccess;
        default:
            return ksNotFound;
    }
}

}  // namespace level2
