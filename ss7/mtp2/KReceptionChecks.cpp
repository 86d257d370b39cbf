/*
 * Turns received octets into link variables and decides whether a unit is accepted, discarded or
 * answered with a negative acknowledgement. Decode has to come first, because the other checks
 * read the numbers and indicator bits it stores. CheckFsn is meant for units that passed CheckBsn
 * and CheckFib, and it alone hands messages on and advances FSNX.
 */
#include "ss7/mtp2/KReceptionChecks.h"

#include <cstdlib>

#include "ROzozi/KBaseException.h"
#include "ss7/mtp2/MTP2Impl.h"

void KReceptionChecks::Reset() {
    Mtp2Variables& v = owner.Variables();
    v.FSNX = 0;
    v.FIBX = 1;
    v.FSNF = 0;
    v.FSNT = 127;
    v.RTR = 0;
    UNB = 0;
    UNF = 0;
    abnormalBSN = abnormalFIB = false;
}

bool KReceptionChecks::Decode(mtp2_su& su, unsigned char* data, unsigned length) {
    if (!data || length < kHeaderOctets) {
        // The buffer was handed over with the primitive: it goes back even
        // when the unit is refused.
        free(data);
        throw KBaseException("Invalid SU");
    }
    Mtp2Variables& v = owner.Variables();
    v.BSNR = data[0] & 0x7F;
    v.BIBR = data[0] >> 7;
    v.FSNR = data[1] & 0x7F;
    v.FIBR = data[1] >> 7;
    const unsigned received = length - kHeaderOctets;
    const unsigned li = data[2] & 0x3F;
    // LI has six bits, so 63 means 63 or more and the received count is used. With 8 octets
    // received, an LI of 5 takes 5 of them and an LI of 10 is refused.
    const unsigned payload = li == 63 ? received : li;
    owner.TraceReceived(data, length);
    // An LI beyond the octets received is an errored unit, never a read
    // past the buffer.
    const bool wellFormed = payload <= received;
    if (wellFormed)
        su.Assign(data + kHeaderOctets, payload);
    else
        owner.UnitRefused(li, received);
    free(data);
    return wellFormed;
}

bool KReceptionChecks::BsnValid() const {
    const Mtp2Variables& v = owner.Variables();
    const int f1 = (v.FSNF - 1).value();
    const int bsn = v.BSNR.value();
    const int fsnt = v.FSNT.value();
    if (f1 <= bsn && bsn <= fsnt)
        return true;
    // The range may wrap past 127: FSNF 126 and FSNT 2 give f1 125, so 125 to 127 and 0 to 2 pass
    // while 50 does not.
    return f1 >= fsnt && (bsn >= f1 || bsn <= fsnt);
}

// Q.703 5.3.1: two abnormal BSNs within three units fail the link.
bool KReceptionChecks::CheckBsn() {
    if (!BsnValid()) {
        if (abnormalBSN) {
            owner.SequenceFailure();
        } else {
            abnormalBSN = true;
            UNB = 0;
        }
        return false;
    }
    if (!abnormalBSN)
        return true;
    // Recovery takes two valid units in a row: the first sets UNB to 1 and is still discarded, the
    // second is accepted. An abnormal one in between reports a sequence failure.
    if (UNB == 1) {
        abnormalBSN = false;
        return true;
    }
    UNB = 1;
    return false;
}

// Q.703 5.3.2: a FIB that shows a retransmission not asked for.
bool KReceptionChecks::CheckFib() {
    Mtp2Variables& v = owner.Variables();
    if (v.FIBR != v.FIBX) {
        if (abnormalFIB) {
            owner.SequenceFailure();
        } else if (v.RTR) {
            owner.AcknowledgementReceived();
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

void KReceptionChecks::CheckFsn(const mtp2_su& su) {
    Mtp2Variables& v = owner.Variables();
    if (v.FSNR == v.FSNX) {
        // An empty unit repeats the FSN of the last MSU sent, so one carrying FSNX shows a lost
        // MSU. With 9 accepted last, FSNX is 10, and an empty unit with FSN 10 means that 10 went
        // missing.
        if (su.empty()) {
            NegativeAcknowledgement();
            return;
        }
        owner.MessageReceived(su.data(), su.size());
        v.FSNX = v.FSNX + 1;
        v.RTR = 0;
        return;
    }
    if (v.FSNR == v.FSNX - 1)
        return;
    NegativeAcknowledgement();
}

void KReceptionChecks::NegativeAcknowledgement() {
    Mtp2Variables& v = owner.Variables();
    owner.NegativeAcknowledgementToSend();
    v.RTR = 1;
    // Units sent before the remote end acts on the request still carry the old FIB; flipping FIBX
    // makes CheckFib discard them until the retransmission arrives.
    v.FIBX = v.FIBX ? 0 : 1;
}
