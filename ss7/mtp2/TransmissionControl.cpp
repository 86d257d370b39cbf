#include "ss7/KMutexHold.h"
#include "ss7/mtp2/TransmissionControl.h"

#include "ROzozi/KMutex.h"
#include "ss7/mtp2/LinkStateControl.h"

TransmissionControl::~TransmissionControl() {
    KMutexHold hold(bufferMutex);
    transmissionBuffer.clear();
    for (mtp2_su& slot : retransmissionBuffer)
        slot.Clear();
}

bool TransmissionControl::RetransmissionBufferEmpty() const {
    return link.vars.FSNF == link.vars.FSNL + 1;
}

int TransmissionControl::Unacknowledged() const {
    return (link.vars.FSNL - link.vars.FSNF + 1).value();
}

void TransmissionControl::Start() {
    Received("Start");
    lssuMode = fisuMode = remoteBusy = rtbFull = false;
    mayTransmit = true;
    Mtp2Variables& v = link.vars;
    v.FSNL = 127;
    v.FSNT = 127;
    v.FSNX = 0;
    v.BIBT = 1;
    v.FIBT = 1;
    v.FSNF = 0;
    Send(SIOS);
}

void TransmissionControl::Send(tagLSSU_StatusIndication status) {
    if (status == SIOS || status == SIPO)
        link.StopTimer(T7);
    storedStatus = status;
    lssuMode = true;
    TransmissionRequest();
}

void TransmissionControl::SendFISU() {
    link.StopTimer(T7);
    fisuMode = true;
    lssuMode = false;
    TransmissionRequest();
}

void TransmissionControl::SendMSU() {
    if (!RetransmissionBufferEmpty())
        link.StartTimer(T7);
    fisuMode = false;
    lssuMode = false;
    TransmissionRequest();
}

bool TransmissionControl::MessageForTransmission(const uint8_t* data, unsigned length) {
    // Q.703 2.3.8: the SIO and SIF of an MSU hold 3 to 273 octets; anything
    // else is refused here, so the 512-octet send buffer is never overrun.
    if (!data || length < 3 || length > kMaxMsuPayload) {
        link.DebugLog(klWarning, "MessageForTransmission refused: length %u outside 3..%u", length,
                      kMaxMsuPayload);
        return false;
    }
    KMutexHold hold(bufferMutex);
    transmissionBuffer.emplace_back(data, length);
    return true;
}

void TransmissionControl::CanTransmit() {
    KMutexHold hold(bufferMutex);
    mayTransmit = true;
    // Only MSUs are hurried on a free line: in LSSU or FISU mode waiting
    // MSUs cannot go, and answering every "line free" with another status
    // unit would keep the line busy and delay what the remote end sees.
    if (lssuMode || fisuMode)
        return;
    if (link.vars.FSNT != link.vars.FSNL || (!transmissionBuffer.empty() && !rtbFull))
        TransmissionRequest();
}

void TransmissionControl::TransmissionRequest() {
    if (!mayTransmit)
        return;
    KMutexHold hold(bufferMutex);
    if (lssuMode)
        TransmitLssu();
    else if (fisuMode)
        TransmitSU(nullptr, 0);
    else
        TransmitMsuMode();
}

void TransmissionControl::TransmitLssu() {
    const uint8_t status[2] = {static_cast<uint8_t>(storedStatus & 0x07), 0};
    // A SIB goes out once; the other indications repeat until changed.
    if (storedStatus == SIB)
        lssuMode = false;
    TransmitSU(status, sizeof status);
}

void TransmissionControl::TransmitMsuMode() {
    Mtp2Variables& v = link.vars;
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
    if (v.FSNL == v.FSNF)
        link.StartTimer(T7);
    mtp2_su& slot = retransmissionBuffer[v.FSNL.value()];
    slot = std::move(transmissionBuffer.front());
    transmissionBuffer.pop_front();
    if (v.FSNF == v.FSNL + 2)
        rtbFull = true;
    TransmitSU(slot.data(), slot.size());
}

void TransmissionControl::TransmitSU(const uint8_t* payload, unsigned length) {
    mayTransmit = true;
    if (length > kSignalUnitBuffer - kHeaderOctets) {
        link.DebugLog(klError, "Signal unit of %u octets not sent: longer than the send buffer",
                      length);
        return;
    }
    Mtp2Variables& v = link.vars;
    v.BSNT = v.FSNX - 1;
    uint8_t unit[kSignalUnitBuffer];
    unit[0] = static_cast<uint8_t>(v.BSNT.value() | (v.BIBT ? 0x80 : 0));
    unit[1] = static_cast<uint8_t>(v.FSNT.value() | (v.FIBT ? 0x80 : 0));
    unit[2] = static_cast<uint8_t>(length >= 63 ? 63 : length);
    if (length)
        memcpy(unit + kHeaderOctets, payload, length);
    link.MsgLog(true, unit, length + kHeaderOctets);
    link.SendSignalUnit(unit, length + kHeaderOctets);
}

void TransmissionControl::FreeSlots(uint7 from, uint7 to) {
    for (uint7 i = from;; i = i + 1) {
        retransmissionBuffer[i.value()].Clear();
        if (i == to)
            break;
    }
}

void TransmissionControl::BSNRandBIBR() {
    Mtp2Variables& v = link.vars;
    if (v.FSNF != v.BSNR + 1) {
        if (remoteBusy) {
            remoteBusy = false;
            link.StopTimer(T6);
        }
        FreeSlots(v.FSNF, v.BSNR);
        v.FSNF = v.BSNR + 1;
        if (RetransmissionBufferEmpty())
            link.StopTimer(T7);
        else
            link.StartTimer(T7);
        rtbFull = false;
    }
    if (v.BIBR != v.FIBT) {
        if (remoteBusy) {
            remoteBusy = false;
            link.StopTimer(T6);
        }
        v.FIBT = v.BIBR;
        v.FSNT = v.FSNF - 1;
    }
}

void TransmissionControl::NACKtoBeSent() {
    Received("NACKtoBeSent");
    link.vars.BIBT = link.vars.BIBT ? 0 : 1;
}

void TransmissionControl::SIBreceived() {
    Received("SIBreceived");
    if (!remoteBusy) {
        if (!RetransmissionBufferEmpty())
            link.StartTimer(T6);
        remoteBusy = true;
    }
    if (!RetransmissionBufferEmpty())
        link.StartTimer(T7);
}

void TransmissionControl::T6Expired() {
    link.lsc()->LinkFailure();
    remoteBusy = false;
    link.StopTimer(T7);
}

void TransmissionControl::T7Expired() {
    link.lsc()->LinkFailure();
    link.StopTimer(T6);
    remoteBusy = false;
}

void TransmissionControl::FlushBuffers() {
    Received("FlushBuffers");
    KMutexHold hold(bufferMutex);
    for (mtp2_su& slot : retransmissionBuffer)
        slot.Clear();
    transmissionBuffer.clear();
    rtbFull = false;
    Mtp2Variables& v = link.vars;
    v.FSNF = v.BSNR + 1;
    v.FSNL = v.BSNR;
    v.FSNT = v.BSNR;
}

void TransmissionControl::RetrievalRequestAndFSNC() {
    Received("RetrievalRequestAndFSNC");
    KMutexHold hold(bufferMutex);
    Mtp2Variables& v = link.vars;
    if (v.FSNF != v.FSNC + 1)
        FreeSlots(v.FSNF, v.FSNC);
    v.FSNF = v.FSNC + 1;
    rtbFull = false;
    v.FSNL = v.FSNC;
    v.FSNT = v.FSNL;
}
