#include "ss7/q781/ReceptionControlTest.h"

#include <cstdlib>

#include "ss7/SS7Primitives.h"
#include "ss7/q781/MTP2Test.h"
#include "ss7/q781/TransmissionControlTest.h"

void ReceptionControlTest::Received(const char* event) {
    link.StateLog(klTrace, "%s received", event);
}

void ReceptionControlTest::Start() {
    Received("Start");
    checks.Reset();
    accept = false;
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

bool ReceptionControlTest::SignalUnit(unsigned char* data, unsigned length) {
    mtp2_su su;
    if (!checks.Decode(su, data, length))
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
    link.FISU_MSUreceived(su.size());
    // The indication may have stopped the test (a verdict).
    if (!started)
        return true;
    link.txc().BSNRandBIBR();
    link.vars.FSNF = link.vars.BSNR + 1;
    if (accept)
        checks.CheckFsn(su);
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

Mtp2Variables& ReceptionControlTest::Variables() {
    return link.vars;
}

void ReceptionControlTest::TraceReceived(const uint8_t* unit, unsigned length) {
    link.MsgLog(false, unit, length);
}

void ReceptionControlTest::UnitRefused(unsigned li, unsigned received) {
    link.DebugLog(klTrace, "SU refused: LI=%u with %u octets received", li, received);
}

void ReceptionControlTest::SequenceFailure() {
    link.LinkFailure();
}

void ReceptionControlTest::AcknowledgementReceived() {
    link.txc().BSNRandBIBR();
}

void ReceptionControlTest::NegativeAcknowledgementToSend() {
    link.txc().NACKtoBeSent();
}

void ReceptionControlTest::MessageReceived(const uint8_t* data, unsigned length) {
    link.SendToMTP3(SS7OP_RECEIVED_MESSAGE, data, length);
}
