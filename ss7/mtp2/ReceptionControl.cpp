#include "ss7/mtp2/ReceptionControl.h"

#include <cstdlib>

#include "ROzozi/KBaseException.h"
#include "ss7/SS7Primitives.h"
#include "ss7/mtp2/InitialAlignmentControl.h"
#include "ss7/mtp2/LinkStateControl.h"
#include "ss7/mtp2/TransmissionControl.h"

void ReceptionControl::Start() {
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
    lastStatus = kNoStatus;
    started = true;
}

void ReceptionControl::Stop() {
    Received("Stop");
    started = false;
}

void ReceptionControl::AcceptMSU_FISU() {
    Received("AcceptMSU_FISU");
    accept = true;
}

bool ReceptionControl::DecodeSUfromHDLC(mtp2_su& su, unsigned char* data, unsigned length) {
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
    // An LI beyond the octets received is an errored unit, never a read
    // past the buffer.
    const bool wellFormed = payload <= received;
    if (wellFormed)
        su.Assign(data + kHeaderOctets, payload);
    else
        link.DebugLog(klTrace, "SU refused: LI=%u with %u octets received", li, received);
    free(data);
    return wellFormed;
}

bool ReceptionControl::SignalUnit(unsigned char* data, unsigned length) {
    mtp2_su su;
    if (!DecodeSUfromHDLC(su, data, length))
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
    link.lsc()->FISU_MSUreceived(su.size());
    link.txc()->BSNRandBIBR();
    link.vars.FSNF = link.vars.BSNR + 1;
    if (accept)
        CheckFsn(su);
    return true;
}

void ReceptionControl::StatusIndication(const mtp2_su& su) {
    lastStatus = su.data()[0] & 0x07;
    switch (lastStatus) {
        case SIO:
            link.lsc()->SIO();
            link.iac()->SIO();
            break;
        case SIN:
            link.lsc()->SIN();
            link.iac()->SIN();
            break;
        case SIE:
            link.lsc()->SIE();
            link.iac()->SIE();
            break;
        case SIOS:
            link.lsc()->SIOS();
            link.iac()->SIOS();
            break;
        case SIPO:
            link.lsc()->SIPO();
            break;
        case SIB:
            link.txc()->SIBreceived();
            break;
        default:  // status 6 and 7 are spare
            break;
    }
}

bool ReceptionControl::BsnValid() const {
    const Mtp2Variables& v = link.vars;
    const int f1 = (v.FSNF - 1).value();
    const int bsn = v.BSNR.value();
    const int fsnt = v.FSNT.value();
    if (f1 <= bsn && bsn <= fsnt)
        return true;
    return f1 >= fsnt && (bsn >= f1 || bsn <= fsnt);
}

// Q.703 5.3.1: two abnormal BSNs within three units fail the link.
bool ReceptionControl::CheckBsn() {
    if (!BsnValid()) {
        if (abnormalBSN) {
            link.lsc()->LinkFailure();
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
bool ReceptionControl::CheckFib() {
    Mtp2Variables& v = link.vars;
    if (v.FIBR != v.FIBX) {
        if (abnormalFIB) {
            link.lsc()->LinkFailure();
        } else if (v.RTR) {
            link.txc()->BSNRandBIBR();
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

void ReceptionControl::CheckFsn(const mtp2_su& su) {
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

void ReceptionControl::NegativeAcknowledgement() {
    Mtp2Variables& v = link.vars;
    link.txc()->NACKtoBeSent();
    v.RTR = 1;
    v.FIBX = v.FIBX ? 0 : 1;
}
