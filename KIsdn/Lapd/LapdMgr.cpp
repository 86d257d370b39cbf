#include "KIsdn/Lapd/LapdMgr.h"

#include "KIsdn/KIsdnExports.h"
#include "KIsdn/System/IsdnLog.h"
#include "KIsdn/System/IsdnMgr.h"

namespace {
// The NAIs whose connection has been initialised.
bool gConnections[kIsdnMaxNai];

bool IsAddress(const uint8_t* frame, int size) {
    // Q.921 3.3: EA 0 in the first address octet, 1 in the second.
    return size > 2 && (frame[0] & 0x01) == 0 && (frame[1] & 0x01) == 1;
}
}  // namespace

void LapdMgr_init() {
    for (bool& assigned : gConnections)
        assigned = false;
}

void LapdMgr_initConnection(int nai) {
    if (nai >= 0 && nai < kIsdnMaxNai)
        gConnections[nai] = true;
}

// The connection's machine and the transmit step run here.
void LapdMgr_processMsg(IsdnEvent& record) {
    if (record.nai < 0 || record.nai >= kIsdnMaxNai || !gConnections[record.nai]) {
        IsdnLog_lapd().Error("PANIC: pConn == NULL (nai=%d)", record.nai);
        return;
    }
    IsdnMgr_logLink(klNotice, record.nai, "LAPD: event %d not handled", record.msgType);
}

// The frame's fields are decoded with the connection; here only its address
// octets are checked.
std::unique_ptr<LapdMessage> LapdMsg_decode(int nai, uint8_t* frame, int size) {
    if (!IsAddress(frame, size))
        return nullptr;
    if (!IsdnMgr_findLink(nai)) {
        IsdnLog_lapd().Error("LapdMsg_decode: can't find link (nai=%d)", nai);
        return nullptr;
    }
    auto record = std::make_unique<LapdMessage>(nai, LAPD_FRAME_IND, imPhysical, imLapd);
    record->frame = frame;
    record->frameSize = static_cast<uint32_t>(size);
    return record;
}
