#include "ss7/isup/procedures/MessageDistributionControl.h"

#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/procedures/Isup.h"
#include "ss7/isup/procedures/SignallingProceduresControl.h"
#include "ss7/mtp3/MTP3Msg.h"

namespace {

void NotDistributed(const char* what) {
    SignallingProceduresControl::Logger().Notice(
        "MessageDistributionControl: %s not distributed (no circuit procedures)", what);
}

}  // namespace

void MessageDistributionControl::ReceivedMessage(MTP3Msg&) {
    NotDistributed("received message");
}

void MessageDistributionControl::ReceivedMessagePassive(MTP3Msg&) {
    NotDistributed("passive message");
}

void MessageDistributionControl::ReceivedMessageCC(std::unique_ptr<ISUPMessage>) {
    NotDistributed("handed-over message");
}

void MessageDistributionControl::TimerExpired(const IsupTimerData&) {
    NotDistributed("timer expiry");
}
