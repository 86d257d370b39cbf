/*
 * Chooses and builds each outgoing signal unit and keeps sent MSUs until they are acknowledged. An
 * MSU waits in transmissionBuffer, moves to the retransmissionBuffer slot of its FSN when first
 * sent, and is freed once BSNRandBIBR sees it acknowledged. FSNF is the oldest unacknowledged
 * number, FSNL the last one assigned and FSNT the last one sent, so FSNT behind FSNL means a
 * retransmission is under way. The Send methods set a mode and then make one TransmissionRequest,
 * which sends at most one unit.
 */
#include "ss7/mtp2/KTransmissionCore.h"

#include <cstring>

#include "ROzozi/kstring.h"
#include "ss7/KMutexHold.h"
#include "ss7/mtp2/MTP2Impl.h"

KTransmissionCore::~KTransmissionCore() {
    KMutexHold hold(bufferMutex);
    transmissionBuffer.clear();
    for (mtp2_su& slot : retransmissionBuffer)
        slot.Clear();
}

bool KTransmissionCore::RetransmissionBufferEmpty() const {
    return Vars().FSNF == Vars().FSNL + 1;
}

int KTransmissionCore::Unacknowledged() const {
    // Counts across the wrap: FSNF 126 and FSNL 1 give 4, for units 126, 127, 0 and 1.
    return (Vars().FSNL - Vars().FSNF + 1).value();
}

void KTransmissionCore::ResetForStart() {
    lssuMode = fisuMode = remoteBusy = rtbFull = false;
    mayTransmit = true;
    Mtp2Variables& v = Vars();
    v.FSNL = 127;
    v.FSNT = 127;
    v.FSNX = 0;
    v.BIBT = 1;
    v.FIBT = 1;
    v.FSNF = 0;
}

void KTransmissionCore::Send(tagLSSU_StatusIndication status) {
    if (status == SIOS || status == SIPO)
        StopTimer(T7);
    storedStatus = status;
    // fisuMode is left as it was, so after a single SIB sending falls back to the earlier FISU or
    // MSU mode.
    lssuMode = true;
    TransmissionRequest();
}

void KTransmissionCore::SendFISU() {
    StopTimer(T7);
    fisuMode = true;
    lssuMode = false;
    TransmissionRequest();
}

void KTransmissionCore::SendMSU() {
    if (!RetransmissionBufferEmpty())
        StartTimer(T7);
    fisuMode = false;
    lssuMode = false;
    TransmissionRequest();
}

bool KTransmissionCore::MessageForTransmission(const uint8_t* data, unsigned length) {
    // Q.703 2.3.8: the SIO and SIF of an MSU hold 3 to 273 octets; anything
    // else is refused here, so the 512-octet send buffer is never overrun.
    if (!data || length < 3 || length > kMaxMsuPayload) {
        rozozi::kstring line;
        line.Format("MessageForTransmission refused: length %u outside 3..%u", length,
                    kMaxMsuPayload);
        DebugLine(klWarning, line.c_str());
        return false;
    }
    KMutexHold hold(bufferMutex);
    transmissionBuffer.emplace_back(data, length);
    return true;
}

void KTransmissionCore::CanTransmit() {
    // TransmissionRequest takes bufferMutex again while this hold lasts, so the mutex has to allow
    // nested locking by one thread.
    KMutexHold hold(bufferMutex);
    mayTransmit = true;
    // Only MSUs are hurried on a free line: in LSSU or FISU mode waiting
    // MSUs cannot go, and answering every "line free" with another status
    // unit would keep the line busy and delay what the remote end sees.
    if (lssuMode || fisuMode)
        return;
    if (Vars().FSNT != Vars().FSNL || (!transmissionBuffer.empty() && !rtbFull))
        TransmissionRequest();
}

void KTransmissionCore::TransmissionRequest() {
    if (!MayRequest())
        return;
    KMutexHold hold(bufferMutex);
    if (lssuMode)
        TransmitLssu();
    else if (fisuMode)
        TransmitSU(nullptr, 0);
    else
        TransmitMsuMode();
}

void KTransmissionCore::TransmitLssu() {
    const uint8_t status[2] = {static_cast<uint8_t>(storedStatus & 0x07), 0};
    // A SIB goes out once; the other indications repeat until changed.
    if (storedStatus == SIB)
        lssuMode = false;
    TransmitSU(status, StatusOctets());
}

void KTransmissionCore::TransmitMsuMode() {
    Mtp2Variables& v = Vars();
    // Retransmission goes ahead of new MSUs. After a rewind with FSNF 5 and FSNL 8, FSNT is 4 and
    // successive requests send 5, 6, 7 and 8.
    if (v.FSNT != v.FSNL) {
        v.FSNT = v.FSNT + 1;
        // TransmitSU copies the slot into the unit before anything can
        // come back into this block.
        const mtp2_su& slot = retransmissionBuffer[v.FSNT.value()];
        TransmitSU(slot.data(), slot.size());
        return;
    }
    if (transmissionBuffer.empty() || rtbFull) {
        TransmitSU(nullptr, 0);
        return;
    }
    v.FSNL = v.FSNL + 1;
    v.FSNT = v.FSNL;
    // Equal only when no earlier MSU is unacknowledged; otherwise T7 is left as it is.
    if (v.FSNL == v.FSNF)
        StartTimer(T7);
    mtp2_su& slot = retransmissionBuffer[v.FSNL.value()];
    slot = std::move(transmissionBuffer.front());
    transmissionBuffer.pop_front();
    // At most 127 units may be outstanding: FSNF 0 with FSNL 126 sets rtbFull. One more would make
    // FSNF equal FSNL + 1, which reads as an empty buffer.
    if (v.FSNF == v.FSNL + 2)
        rtbFull = true;
    TransmitSU(slot.data(), slot.size());
}

void KTransmissionCore::TransmitSU(const uint8_t* payload, unsigned length) {
    // Written before Emit, so that a CanTransmit arriving during the send is not overwritten.
    mayTransmit = SendsOnEveryRequest();
    if (length > kSignalUnitBuffer - kHeaderOctets) {
        rozozi::kstring line;
        line.Format("Signal unit of %u octets not sent: longer than the send buffer", length);
        DebugLine(klError, line.c_str());
        return;
    }
    Mtp2Variables& v = Vars();
    v.BSNT = v.FSNX - 1;
    uint8_t unit[kSignalUnitBuffer];
    unit[0] = static_cast<uint8_t>(v.BSNT.value() | (v.BIBT ? 0x80 : 0));
    unit[1] = static_cast<uint8_t>(v.FSNT.value() | (v.FIBT ? 0x80 : 0));
    unit[2] = static_cast<uint8_t>(length >= 63 ? 63 : length);
    if (length)
        memcpy(unit + kHeaderOctets, payload, length);
    Emit(unit, length + kHeaderOctets);
}

void KTransmissionCore::FreeSlots(uint7 from, uint7 to) {
    // Both ends are included and the count wraps, so 126 to 1 clears four slots. Callers must rule
    // out an empty range first: with to just before from, the loop would go through all 128
    // numbers.
    for (uint7 i = from;; i = i + 1) {
        retransmissionBuffer[i.value()].Clear();
        if (i == to)
            break;
    }
}

void KTransmissionCore::BSNRandBIBR() {
    Mtp2Variables& v = Vars();
    if (v.FSNF != v.BSNR + 1) {
        if (remoteBusy) {
            remoteBusy = false;
            StopTimer(T6);
        }
        FreeSlots(v.FSNF, v.BSNR);
        v.FSNF = v.BSNR + 1;
        if (RetransmissionBufferEmpty())
            StopTimer(T7);
        else
            StartTimer(T7);
        rtbFull = false;
    }
    // A BIBR that differs from FIBT is a negative acknowledgement. FSNF has already moved past
    // what the remote end holds, so the rewind resumes at the first missing unit, and the new FIBT
    // marks the units as the retransmission asked for.
    if (v.BIBR != v.FIBT) {
        if (remoteBusy) {
            remoteBusy = false;
            StopTimer(T6);
        }
        v.FIBT = v.BIBR;
        v.FSNT = v.FSNF - 1;
    }
}

void KTransmissionCore::NACKtoBeSent() {
    ReceivedLine("NACKtoBeSent");
    Vars().BIBT = Vars().BIBT ? 0 : 1;
}

void KTransmissionCore::SIBreceived() {
    ReceivedLine("SIBreceived");
    // T6 is started on the first SIB only, so repeated SIBs do not extend it, while T7 is started
    // again on each one to keep a busy remote end from looking like a missing acknowledgement.
    if (!remoteBusy) {
        if (!RetransmissionBufferEmpty())
            StartTimer(T6);
        remoteBusy = true;
    }
    if (!RetransmissionBufferEmpty())
        StartTimer(T7);
}

void KTransmissionCore::T6Expired() {
    Failure();
    remoteBusy = false;
    StopTimer(T7);
}

void KTransmissionCore::T7Expired() {
    Failure();
    StopTimer(T6);
    remoteBusy = false;
}

void KTransmissionCore::FlushBuffers() {
    ReceivedLine("FlushBuffers");
    KMutexHold hold(bufferMutex);
    for (mtp2_su& slot : retransmissionBuffer)
        slot.Clear();
    transmissionBuffer.clear();
    rtbFull = false;
    Mtp2Variables& v = Vars();
    // Marks the buffer as empty, with FSNF one past FSNL; the next new MSU takes BSNR + 1, the
    // number the remote end expects.
    v.FSNF = v.BSNR + 1;
    v.FSNL = v.BSNR;
    v.FSNT = v.BSNR;
}

void KTransmissionCore::RetrievalRequestAndFSNC() {
    ReceivedLine("RetrievalRequestAndFSNC");
    KMutexHold hold(bufferMutex);
    Mtp2Variables& v = Vars();
    // Without this test a confirmation that covers nothing new would send FreeSlots round every
    // number.
    if (v.FSNF != v.FSNC + 1)
        FreeSlots(v.FSNF, v.FSNC);
    v.FSNF = v.FSNC + 1;
    rtbFull = false;
    v.FSNL = v.FSNC;
    v.FSNT = v.FSNL;
}
