#include "ss7/mtp2/TransmissionControl.h"

#include "ss7/mtp2/LinkStateControl.h"

void TransmissionControl::Start() {
    Received("Start");
    ResetForStart();
    Send(SIOS);
}

void TransmissionControl::Emit(const uint8_t* unit, unsigned length) {
    link.MsgLog(true, unit, length);
    link.SendSignalUnit(unit, length);
}

void TransmissionControl::DebugLine(KLogLevel level, const char* text) {
    link.DebugLog(level, "%s", text);
}

void TransmissionControl::Failure() {
    link.lsc()->LinkFailure();
}
