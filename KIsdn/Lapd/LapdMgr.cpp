/*
 * Keeps one LAPD connection per NAI in a fixed array and passes events to it. LapdMsg_decode turns
 * received bytes into a record without touching the connection; LapdMgr_processMsg later finds the
 * connection by the record's NAI and runs the record through it. A slot counts as assigned only
 * while its nai field equals its index, so records for an interface that was not initialised are
 * logged and dropped.
 */
#include "KIsdn/Lapd/LapdMgr.h"

#include "KIsdn/KIsdnExports.h"
#include "KIsdn/Lapd/LapdConn.h"
#include "KIsdn/System/IsdnLog.h"
#include "KIsdn/System/IsdnMgr.h"
#include "KIsdn/System/IsdnMonit.h"

namespace {
LapdConn gConnections[kIsdnMaxNai];

constexpr uint8_t kBroadcastTei = 127;

bool IsAddress(const uint8_t* frame, int size) {
    // Q.921 3.3: EA 0 in the first address octet, 1 in the second.
    return size > 2 && (frame[0] & 0x01) == 0 && (frame[1] & 0x01) == 1;
}

bool IsKnownType(uint32_t type) {
    switch (type) {
        case lftRR:
        case lftUI:
        case lftRNR:
        case lftREJ:
        case lftDM:
        case lftDISC:
        case lftUA:
        case lftSABME:
        case lftFRMR:
            return true;
        default:
            return false;
    }
}

// Q.921 3.4: the control field of I, S and U frames; false for a frame
// whose type is not one of Q.921's.
bool DecodeControl(int nai, LapdMessage& m) {
    const uint8_t* f = m.frame;
    const uint32_t size = m.frameSize;
    // f[2] is readable because IsAddress has required more than two octets. Example: octets 06 09
    // give N(S) 3, N(R) 4 and P 1.
    if ((f[2] & 0x01) == 0) {  // I frame: N(S), N(R) and P
        if (size < 4)
            return false;
        m.frameType = lftI;
        m.ns = f[2] >> 1;
        m.nr = f[3] >> 1;
        m.pf = f[3] & 0x01;
        m.information = m.frame + 4;
        m.informationLength = size - 4;
        return true;
    }
    if ((f[2] & 0x03) == 0x01) {  // S frame: N(R) and P/F in octet 4
        if (size < 4)
            return false;
        m.nr = f[3] >> 1;
        m.pf = f[3] & 0x01;
    } else {
        // U frames carry P/F in bit 0x10 of the control octet: 0x7F gives pf 1 and, with that bit
        // cleared below, type 0x6F, lftSABME.
        m.pf = (f[2] & 0x10) ? 1 : 0;
    }
    m.frameType = f[2] & ~0x10u & 0xFFu;
    if (IsKnownType(m.frameType))
        return true;
    IsdnMgr_logLink(klNotice, nai, "Invalid Frame Type (%02X)", m.frameType);
    return false;
}

LapdConn* Connection(int nai) {
    if (nai < 0 || nai >= kIsdnMaxNai || gConnections[nai].nai != nai)
        return nullptr;
    return &gConnections[nai];
}
}  // namespace

void LapdMgr_init() {
    for (LapdConn& conn : gConnections) {
        // Queued frames and timers are freed before the slot loses its NAI, after which Connection
        // no longer finds it.
        LapdConn_release(conn);
        conn.nai = -1;
    }
}

void LapdMgr_initConnection(int nai) {
    if (nai >= 0 && nai < kIsdnMaxNai)
        LapdConn_init(gConnections[nai], nai, IsdnMgr_ifIsPassive(nai));
}

bool LapdMgr_takesData(int nai) {
    const LapdConn* conn = Connection(nai);
    return conn && (conn->state == lapdEstablishing || conn->state == lapdEstablished ||
                    conn->state == lapdTimeout);
}

void LapdMgr_processMsg(IsdnEvent& record) {
    LapdConn* conn = Connection(record.nai);
    if (!conn) {
        IsdnLog_lapd().Error("PANIC: pConn == NULL (nai=%d)", record.nai);
        return;
    }
    // A confirmation must leave here, because the cast below treats every other record from the
    // physical side as a LapdMessage.
    if (record.msgType == LAPD_DATA_CONF && record.srcModule == imPhysical) {
        LapdConn_confirmed(*conn);
        return;
    }
    if (record.srcModule == imPhysical) {
        const auto& frame = static_cast<const LapdMessage&>(record);
        // The monitor gets up to four header octets and the rest apart: 10 octets split into 4 and
        // 6, a 3-octet U frame into 3 and none.
        IsdnMonit_lapdFrame(record.nai, false, frame.frame,
                            frame.frameSize < 4 ? frame.frameSize : 4,
                            frame.frameSize > 4 ? frame.frame + 4 : nullptr,
                            frame.frameSize > 4 ? frame.frameSize - 4 : 0);
    }
    LapdConn_run(*conn, record);
}

std::unique_ptr<LapdMessage> LapdMsg_decode(int nai, uint8_t* frame, int size) {
    if (!frame || !IsAddress(frame, size))
        return nullptr;
    if (!IsdnMgr_findLink(nai)) {
        IsdnLog_lapd().Error("LapdMsg_decode: can't find link (nai=%d)", nai);
        return nullptr;
    }
    if (frame[0] > 3) {  // SAPI 0 only: Q.931 signalling
        IsdnMgr_logLink(klNotice, nai, "Invalid SAPI (%02X)", frame[0] & 0xFC);
        return nullptr;
    }
    const uint8_t tei = frame[1] >> 1;
    if (tei == kBroadcastTei) {
        IsdnMgr_logLink(klNotice, nai, "Broadcast TEI not supported, message discarded(%02X)", tei);
        return nullptr;
    }
    auto record = std::make_unique<LapdMessage>(nai, LAPD_FRAME_IND, imPhysical, imLapd);
    record->frameSize = static_cast<uint32_t>(size);
    record->sapi = frame[0] >> 2;
    record->tei = tei;
    // Commands carry C/R 1 from network to user and 0 from user to network, so the network side
    // inverts the received bit.
    const bool cr = (frame[0] & 0x02) != 0;
    record->command = (IsdnMgr_ifIsPriNetwork(nai) ? !cr : cr) ? 1 : 0;
    record->frame = frame;
    if (!DecodeControl(nai, *record)) {
        // Detached before the record is destroyed, which would otherwise free a buffer the caller
        // still owns.
        record->frame = nullptr;  // stays the caller's
        return nullptr;
    }
    record->msgType = static_cast<uint8_t>(record->frameType);
    return record;
}
