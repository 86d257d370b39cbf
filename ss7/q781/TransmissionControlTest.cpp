#include "ss7/q781/TransmissionControlTest.h"

#include <cstring>

#include "ss7/KMutexHold.h"
#include "ss7/q781/MTP2Test.h"

void TransmissionControlTest::Start() {
    ReceivedLine("Start");
    ResetForStart();
    started = true;
}

void TransmissionControlTest::Stop() {
    ReceivedLine("Stop");
    started = false;
}

void TransmissionControlTest::Send(tagLSSU_StatusIndication status) {
    link.DebugLog(klTrace, "%s (%s)", "Send", GetStringLSSU_StatusIndication(status));
    KTransmissionCore::Send(status);
}

void TransmissionControlTest::SendNow(uint8_t first, uint8_t second, bool twoOctets) {
    KMutexHold hold(BufferMutex());
    if (first == 0) {
        TransmitSU(nullptr, 0);
        return;
    }
    const uint8_t status[2] = {first, second};
    TransmitSU(status, twoOctets ? 2 : 1);
}

void TransmissionControlTest::SendFISU_Now() {
    KMutexHold hold(BufferMutex());
    TransmitSU(nullptr, 0);
}

void TransmissionControlTest::SendMSU_Now(const char* text) {
    KMutexHold hold(BufferMutex());
    TransmitSU(reinterpret_cast<const uint8_t*>(text), unsigned(strlen(text)));
}

Mtp2Variables& TransmissionControlTest::Vars() const {
    return link.vars;
}

void TransmissionControlTest::StartTimer(tagmtp2_timer timer) {
    link.StartTimer(timer);
}

void TransmissionControlTest::StopTimer(tagmtp2_timer timer) {
    link.StopTimer(timer);
}

void TransmissionControlTest::Emit(const uint8_t* unit, unsigned length) {
    link.MsgLog(true, unit, length);
    link.SendSignalUnit(unit, length);
}

void TransmissionControlTest::DebugLine(KLogLevel level, const char* text) {
    link.DebugLog(level, "%s", text);
}

void TransmissionControlTest::ReceivedLine(const char* event) {
    link.StateLog(klTrace, "%s received", event);
}

void TransmissionControlTest::Failure() {
    link.LinkFailure();
}

// Q.703 2.3.4: the status field has one or two octets.
unsigned TransmissionControlTest::StatusOctets() const {
    return link.GetConfiguration().LssuLength == 1 ? 1 : 2;
}
