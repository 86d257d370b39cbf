#include "ss7/mtp2/ReceptionControl.h"

#include <cstdlib>

#include "ROzozi/KBaseException.h"
#include "ss7/SS7Primitives.h"
#include "ss7/mtp2/InitialAlignmentControl.h"
#include "ss7/mtp2/LinkStateControl.h"
#include "ss7/mtp2/TransmissionControl.h"

void ReceptionControl::Start() {
    Received("Start");
    checks.Reset();
    accept = false;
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
    return checks.Decode(su, data, length);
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
    if (!checks.CheckBsn() || !checks.CheckFib())
        return true;
    link.lsc()->FISU_MSUreceived(su.size());
    link.txc()->BSNRandBIBR();
    link.vars.FSNF = link.vars.BSNR + 1;
    if (accept)
        checks.CheckFsn(su);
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

Mtp2Variables& ReceptionControl::Variables() {
    return link.vars;
}

void ReceptionControl::TraceReceived(const uint8_t* unit, unsigned length) {
    link.MsgLog(false, unit, length);
}

void ReceptionControl::UnitRefused(unsigned li, unsigned received) {
    link.DebugLog(klTrace, "SU refused: LI=%u with %u octets received", li, received);
}

void ReceptionControl::SequenceFailure() {
    link.lsc()->LinkFailure();
}

void ReceptionControl::AcknowledgementReceived() {
    link.txc()->BSNRandBIBR();
}

void ReceptionControl::NegativeAcknowledgementToSend() {
    link.txc()->NACKtoBeSent();
}

void ReceptionControl::MessageReceived(const uint8_t* data, unsigned length) {
    link.SendToMTP3(SS7OP_RECEIVED_MESSAGE, data, length);
}
