#include "ss7/q781/TransmissionControlTest.h"

#include <cstring>

#include "ss7/KMutexHold.h"
#include "ss7/q781/MTP2Test.h"

namespace {

// Q.703 2.3.4: the status field has one or two octets.
unsigned StatusFieldOctets(uint32_t configured) {
    return configured == 1 ? 1 : 2;
}

}  // namespace

TransmissionControlTest::~TransmissionControlTest() {
    KMutexHold hold(bufferMutex);
    transmissionBuffer.clear();
    for (mtp2_su& slot : retransmissionBuffer)
        slot.Clear();
}

void TransmissionControlTest::Received(const char* event) {
    link.StateLog(klTrace, "%s received", event);
}

bool TransmissionControlTest::RetransmissionBufferEmpty() const {
    return link.vars.FSNF == link.vars.FSNL + 1;
}

void TransmissionControlTest::Start() {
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
    started = true;
}

void TransmissionControlTest::Stop() {
    Received("Stop");
    started = false;
}

void TransmissionControlTest::Send(tagLSSU_StatusIndication status) {
    link.DebugLog(klTrace, "%s (%s)", "Send", GetStringLSSU_StatusIndication(status));
    if (status == SIOS || status == SIPO)
        link.StopTimer(T7);
    storedStatus = status;
    lssuMode = true;
    TransmissionRequest();
}

void TransmissionControlTest::SendFISU() {
    link.StopTimer(T7);
    fisuMode = true;
    lssuMode = false;
    TransmissionRequest();
}

void TransmissionControlTest::SendMSU() {
    if (!RetransmissionBufferEmpty())
        link.StartTimer(T7);
    fisuMode = false;
    lssuMode = false;
    TransmissionRequest();
}

bool TransmissionControlTest::MessageForTransmission(const uint8_t* data, unsigned length) {
    if (!data || length < 3 || length > kMaxMsuPayload) {
        link.DebugLog(klWarning, "MessageForTransmission refused: length %u outside 3..%u", length,
                      kMaxMsuPayload);
        return false;
    }
    KMutexHold hold(bufferMutex);
    transmissionBuffer.emplace_back(data, length);
    return true;
}

void TransmissionControlTest::CanTransmit() {
    KMutexHold hold(bufferMutex);
    mayTransmit = true;
    if (link.vars.FSNT != link.vars.FSNL || (!transmissionBuffer.empty() && !rtbFull))
        TransmissionRequest();
}

void TransmissionControlTest::TransmissionRequest() {
    if (!started || !mayTransmit)
        return;
    KMutexHold hold(bufferMutex);
    if (lssuMode)
        TransmitLssu();
    else if (fisuMode)
        TransmitSU(nullptr, 0);
    else
        TransmitMsuMode();
}

void TransmissionControlTest::TransmitLssu() {
    const uint8_t status[2] = {static_cast<uint8_t>(storedStatus & 0x07), 0};
    if (storedStatus == SIB)
        lssuMode = false;
    TransmitSU(status, StatusFieldOctets(link.GetConfiguration().LssuLength));
}

void TransmissionControlTest::TransmitMsuMode() {
    Mtp2Variables& v = link.vars;
    if (v.FSNT != v.FSNL) {
        v.FSNT = v.FSNT + 1;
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

void TransmissionControlTest::TransmitSU(const uint8_t* payload, unsigned length) {
    // One unit per line free: the next waits for the physical side's
    // CanTransmit.
    mayTransmit = false;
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

void TransmissionControlTest::SendNow(uint8_t first, uint8_t second, bool twoOctets) {
    KMutexHold hold(bufferMutex);
    if (first == 0) {
        TransmitSU(nullptr, 0);
        return;
    }
    const uint8_t status[2] = {first, second};
    TransmitSU(status, twoOctets ? 2 : 1);
}

void TransmissionControlTest::SendFISU_Now() {
    KMutexHold hold(bufferMutex);
    TransmitSU(nullptr, 0);
}

void TransmissionControlTest::SendMSU_Now(const char* text) {
    KMutexHold hold(bufferMutex);
    TransmitSU(reinterpret_cast<const uint8_t*>(text), unsigned(strlen(text)));
}

void TransmissionControlTest::FreeSlots(uint7 from, uint7 to) {
    for (uint7 i = from;; i = i + 1) {
        retransmissionBuffer[i.value()].Clear();
        if (i == to)
            break;
    }
}

void TransmissionControlTest::BSNRandBIBR() {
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

void TransmissionControlTest::NACKtoBeSent() {
    Received("NACKtoBeSent");
    link.vars.BIBT = link.vars.BIBT ? 0 : 1;
}

void TransmissionControlTest::SIBreceived() {
    Received("SIBreceived");
    if (!remoteBusy) {
        if (!RetransmissionBufferEmpty())
            link.StartTimer(T6);
        remoteBusy = true;
    }
    if (!RetransmissionBufferEmpty())
        link.StartTimer(T7);
}

void TransmissionControlTest::T6Expired() {
    link.LinkFailure();
    remoteBusy = false;
    link.StopTimer(T7);
}

void TransmissionControlTest::T7Expired() {
    link.LinkFailure();
    link.StopTimer(T6);
    remoteBusy = false;
}

void TransmissionControlTest::FlushBuffers() {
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

void TransmissionControlTest::RetrievalRequestAndFSNC() {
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
