#include "ss7/q781/ReceptionControlTest.h"

#include <cstdlib>

#include "ROzozi/KBaseException.h"
#include "ss7/SS7Primitives.h"
#include "ss7/q781/MTP2Test.h"
#include "ss7/q781/TransmissionControlTest.h"

void ReceptionControlTest::Received(const char* event) {
    link.StateLog(klTrace, "%s received", event);
}

void ReceptionControlTest::Start() {
    Received("Start");
    Mtp2Variables& v = link.vars;
    v.FSNX = 0;
    v.FIBX = 1;
    v.FSNF = 0;
    v.FSNT = 127;
    v.RTR = 0;
    UNB = 0;
    UNF = 0;
    accept = abnormalBSN = abnormalFIB = false;
    lastStatus = 255;
    started = true;
}

void ReceptionControlTest::Stop() {
    Received("Stop");
    started = false;
}

void ReceptionControlTest::AcceptMSU_FISU() {
    Received("AcceptMSU_FISU");
    accept = true;
}

void ReceptionControlTest::RejectMSU_FISU() {
    Received("RejectMSU_FISU");
    accept = false;
}

void ReceptionControlTest::RetrieveFSNX() {
    Received("RetrieveFSNX");
    link.vars.RTR = 0;
}

bool ReceptionControlTest::Decode(mtp2_su& su, unsigned char* data, unsigned length) {
    if (!data || length < kHeaderOctets) {
        // The buffer was handed over with the primitive: it goes back even
        // when the unit is refused.
        free(data);
        throw KBaseException("Invalid SU");
    }
    Mtp2Variables& v = link.vars;
    v.BSNR = data[0] & 0x7F;
    v.BIBR = data[0] >> 7;
    v.FSNR = data[1] & 0x7F;
    v.FIBR = data[1] >> 7;
    const unsigned received = length - kHeaderOctets;
    const unsigned li = data[2] & 0x3F;
    const unsigned payload = li == 63 ? received : li;
    link.MsgLog(false, data, length);
    const bool wellFormed = payload <= received;
    if (wellFormed)
        su.Assign(data + kHeaderOctets, payload);
    else
        link.DebugLog(klTrace, "SU refused: LI=%u with %u octets received", li, received);
    free(data);
    return wellFormed;
}

bool ReceptionControlTest::SignalUnit(unsigned char* data, unsigned length) {
    mtp2_su su;
    if (!Decode(su, data, length))
        return false;
    if (link.IsPassive()) {
        if (su.size() > 2)
            link.SendToMTP3(SS7OP_RECEIVED_MESSAGE, su.data(), su.size());
        return true;
    }
    if (!started)
        return true;
    if (su.size() == 1 || su.size() == 2) {
        StatusIndication(su);
        return true;
    }
    if (!CheckBsn() || !CheckFib())
        return true;
    link.FISU_MSUreceived(su.size());
    // The indication may have stopped the test (a verdict).
    if (!started)
        return true;
    link.txc().BSNRandBIBR();
    link.vars.FSNF = link.vars.BSNR + 1;
    if (accept)
        CheckFsn(su);
    return true;
}

void ReceptionControlTest::StatusIndication(const mtp2_su& su) {
    lastStatus = su.data()[0] & 0x07;
    switch (lastStatus) {
        case SIO:
            link.SIO();
            break;
        case SIN:
            link.SIN();
            break;
        case SIE:
            link.SIE();
            break;
        case SIOS:
            link.SIOS();
            break;
        case SIPO:
            link.SIPO();
            break;
        case SIB:
            link.txc().SIBreceived();
            break;
        default:  // status 6 and 7 are spare
            break;
    }
}

bool ReceptionControlTest::BsnValid() const {
    const Mtp2Variables& v = link.vars;
    const int f1 = (v.FSNF - 1).value();
    const int bsn = v.BSNR.value();
    const int fsnt = v.FSNT.value();
    if (f1 <= bsn && bsn <= fsnt)
        return true;
    return f1 >= fsnt && (bsn >= f1 || bsn <= fsnt);
}

// Q.703 5.3.1: two abnormal BSNs within three units fail the link.
bool ReceptionControlTest::CheckBsn() {
    if (!BsnValid()) {
        if (abnormalBSN) {
            link.LinkFailure();
        } else {
            abnormalBSN = true;
            UNB = 0;
        }
        return false;
    }
    if (!abnormalBSN)
        return true;
    if (UNB == 1) {
        abnormalBSN = false;
        return true;
    }
    UNB = 1;
    return false;
}

// Q.703 5.3.2: a FIB that shows a retransmission not asked for.
bool ReceptionControlTest::CheckFib() {
    Mtp2Variables& v = link.vars;
    if (v.FIBR != v.FIBX) {
        if (abnormalFIB) {
            link.LinkFailure();
        } else if (v.RTR) {
            link.txc().BSNRandBIBR();
            v.FSNF = v.BSNR + 1;
        } else {
            abnormalFIB = true;
            UNF = 0;
        }
        return false;
    }
    if (!abnormalFIB)
        return true;
    if (UNF == 1) {
        abnormalFIB = false;
        return true;
    }
    UNF = 1;
    return false;
}

void ReceptionControlTest::CheckFsn(const mtp2_su& su) {
    Mtp2Variables& v = link.vars;
    if (v.FSNR == v.FSNX) {
        if (su.empty()) {
            NegativeAcknowledgement();
            return;
        }
        link.SendToMTP3(SS7OP_RECEIVED_MESSAGE, su.data(), su.size());
        v.FSNX = v.FSNX + 1;
        v.RTR = 0;
        return;
    }
    if (v.FSNR == v.FSNX - 1)
        return;
    NegativeAcknowledgement();
}

void ReceptionControlTest::NegativeAcknowledgement() {
    Mtp2Variables& v = link.vars;
    link.txc().NACKtoBeSent();
    v.RTR = 1;
    v.FIBX = v.FIBX ? 0 : 1;
}
