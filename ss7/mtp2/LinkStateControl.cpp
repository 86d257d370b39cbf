#include "ss7/mtp2/LinkStateControl.h"

#include "ss7/SS7Primitives.h"
#include "ss7/mtp2/InitialAlignmentControl.h"
#include "ss7/mtp2/ProcessorOutageControl.h"
#include "ss7/mtp2/ReceptionControl.h"
#include "ss7/mtp2/SignalUnitErrorRateMonitor.h"
#include "ss7/mtp2/TransmissionControl.h"

namespace {

using L = LinkStateControl;

struct EventInfo {
    const char* name;
    bool receivedLine;  // a row writes "%s received: State(%s)" first
    bool invalidLine;   // without a row: the received and invalid-state lines
};

constexpr EventInfo kEvents[L::EventCount] = {
    {"Start", true, true},
    {"Stop", true, true},
    {"Emergency", false, false},
    {"EmergencyCeases", false, false},
    {"LinkFailure", true, false},
    {"RetrievalRequestAndFSNC", true, true},
    {"FlushBuffers", true, false},
    {"Continue", true, false},
    {"AlignmentComplete", true, true},
    {"AlignmentNotPossible", true, true},
    {"SIO", false, false},
    {"SIN", false, false},
    {"SIE", false, false},
    {"SIOS", false, false},
    {"SIPO", true, false},
    {"FISU_MSUreceived", true, false},
    {"NoProcessorOutage", true, false},
    {"T1Expired", false, false},
};

constexpr const char* kStateNames[] = {"Out Of Service", "Initial Alignment", "Aligned Ready",
                                       "In Service", "Processor Outage"};

}  // namespace

// Q.703 figure 8 / table of link state control, one row per (event, state).
const L::Row L::kTable[] = {
    {EvStart, OutOfService, nullptr, true, &L::StartLink},
    {EvStop, InitialAlignment, nullptr, true, &L::StopInitialAlignment},
    {EvStop, AlignedReady, nullptr, true, &L::StopAlignedReady},
    {EvStop, ProcessorOutage, nullptr, true, &L::StopProcessorOutage},
    {EvStop, InService, nullptr, true, &L::StopInService},
    {EvLinkFailure, InitialAlignment, nullptr, true, &L::Failure},
    {EvLinkFailure, AlignedReady, nullptr, true, &L::Failure},
    {EvLinkFailure, InService, nullptr, true, &L::Failure},
    {EvLinkFailure, ProcessorOutage, nullptr, true, &L::Failure},
    {EvEmergency, OutOfService, nullptr, false, &L::SetEmergency},
    {EvEmergency, InitialAlignment, nullptr, false, &L::SetEmergencyInAlignment},
    {EvEmergencyCeases, OutOfService, nullptr, false, &L::ClearEmergency},
    {EvAlignmentComplete, InitialAlignment, nullptr, true, &L::Aligned},
    {EvAlignmentNotPossible, InitialAlignment, nullptr, true, &L::NotPossible},
    {EvFISU_MSUreceived, AlignedReady, nullptr, true, &L::FirstUnitReceived},
    {EvFISU_MSUreceived, ProcessorOutage, nullptr, true, &L::UnitInProcessorOutage},
    {EvSIPO, AlignedReady, nullptr, true, &L::SipoAlignedReady},
    {EvSIPO, InService, nullptr, true, &L::SipoInService},
    {EvSIPO, ProcessorOutage, nullptr, true, &L::SipoProcessorOutage},
    {EvSIO, AlignedReady, nullptr, false, &L::BrokenAlignment},
    {EvSIO, ProcessorOutage, nullptr, false, &L::BrokenAlignment},
    {EvSIO, InService, nullptr, false, &L::BrokenAlignment},
    {EvSIOS, AlignedReady, nullptr, false, &L::BrokenAlignment},
    {EvSIOS, ProcessorOutage, nullptr, false, &L::BrokenAlignment},
    {EvSIOS, InService, nullptr, false, &L::BrokenAlignment},
    {EvSIN, ProcessorOutage, nullptr, false, &L::BrokenAlignment},
    {EvSIN, InService, nullptr, false, &L::BrokenAlignment},
    {EvSIE, ProcessorOutage, nullptr, false, &L::BrokenAlignment},
    {EvSIE, InService, nullptr, false, &L::BrokenAlignment},
    {EvNoProcessorOutage, ProcessorOutage, nullptr, true, &L::OutageEnded},
    {EvContinue, ProcessorOutage, nullptr, true, &L::ContinueInOutage},
    {EvFlushBuffers, ProcessorOutage, nullptr, true, &L::FlushInOutage},
    {EvRetrievalRequestAndFSNC, OutOfService, nullptr, true, &L::Retrieval},
    {EvRetrievalRequestAndFSNC, ProcessorOutage, nullptr, true, &L::Retrieval},
    {EvT1Expired, AlignedReady, nullptr, false, &L::T1Timeout},
};

const char* LinkStateControl::StateName(int state) {
    return state >= 0 && state <= ProcessorOutage ? kStateNames[state] : "Invalid";
}

const char* LinkStateControl::EventName(int event) {
    return event >= 0 && event < EventCount ? kEvents[event].name : "Unknown value";
}

void LinkStateControl::Handle(Event event) {
    const EventInfo& info = kEvents[event];
    const Row* row = FindTransition(kTable, *this, event, state);
    if (!row) {
        if (info.invalidLine) {
            Received(info.name, StateName(state));
            InvalidState(info.name, StateName(state));
        }
        return;
    }
    if (info.receivedLine)
        Received(info.name, StateName(state));
    SetState((this->*row->action)());
}

void LinkStateControl::SetState(State next) {
    if (next == state)
        return;
    link.StateLog(klNotice, "Link State: %s -> %s", StateName(state), StateName(next));
    state = next;
}

void LinkStateControl::SendStatus(tagLSSU_StatusIndication status) {
    link.txc()->Send(status);
}

L::State LinkStateControl::StartLink() {
    link.rc()->Start();
    link.txc()->Start();
    link.txc()->TransmissionRequest();
    if (emergency)
        link.iac()->Emergency();
    link.iac()->Start();
    return InitialAlignment;
}

L::State LinkStateControl::StopInitialAlignment() {
    link.iac()->Stop();
    link.rc()->Stop();
    SendStatus(::SIOS);
    emergency = false;
    return OutOfService;
}

L::State LinkStateControl::StopAlignedReady() {
    link.StopTimer(T1);
    link.rc()->Stop();
    link.suerm()->Stop();
    SendStatus(::SIOS);
    emergency = false;
    return OutOfService;
}

L::State LinkStateControl::StopProcessorOutage() {
    link.suerm()->Stop();
    link.rc()->Stop();
    link.poc()->Stop();
    SendStatus(::SIOS);
    emergency = false;
    return OutOfService;
}

L::State LinkStateControl::StopInService() {
    link.suerm()->Stop();
    link.rc()->Stop();
    SendStatus(::SIOS);
    emergency = false;
    return OutOfService;
}

L::State LinkStateControl::Failure() {
    link.StopTimer(T1);
    link.SendToMTP3(SS7OP_OUT_OF_SERVICE);
    link.iac()->Stop();
    link.rc()->Stop();
    link.suerm()->Stop();
    SendStatus(::SIOS);
    link.poc()->Stop();
    emergency = false;
    return OutOfService;
}

L::State LinkStateControl::SetEmergency() {
    emergency = true;
    return state;
}

L::State LinkStateControl::SetEmergencyInAlignment() {
    emergency = true;
    link.iac()->Emergency();
    return state;
}

L::State LinkStateControl::ClearEmergency() {
    emergency = false;
    return state;
}

L::State LinkStateControl::Aligned() {
    link.suerm()->Start();
    link.StartTimer(T1);
    link.txc()->SendFISU();
    link.rc()->AcceptMSU_FISU();
    return AlignedReady;
}

L::State LinkStateControl::NotPossible() {
    link.SendToMTP3(SS7OP_OUT_OF_SERVICE);
    link.rc()->Stop();
    SendStatus(::SIOS);
    emergency = false;
    return OutOfService;
}

L::State LinkStateControl::FirstUnitReceived() {
    link.SendToMTP3(SS7OP_IN_SERVICE);
    link.StopTimer(T1);
    link.txc()->SendMSU();
    return InService;
}

L::State LinkStateControl::UnitInProcessorOutage() {
    link.poc()->RemoteProcessorRecovered();
    link.SendToMTP3(SS7OP_REMOTE_PROCESSOR_RECOVERED);
    // Level 3 answers the recovery with Continue at once (Q.703 8): the link
    // is then In Service already, and forcing Processor Outage back would
    // leave it sending MSUs in a state that never returns.
    return state;
}

L::State LinkStateControl::SipoAlignedReady() {
    link.StopTimer(T1);
    link.SendToMTP3(SS7OP_REMOTE_PROCESSOR_OUTAGE);
    link.poc()->RemoteProcessorOutage();
    return ProcessorOutage;
}

L::State LinkStateControl::SipoInService() {
    link.txc()->SendFISU();
    link.SendToMTP3(SS7OP_REMOTE_PROCESSOR_OUTAGE);
    link.poc()->RemoteProcessorOutage();
    remoteProcessorOutage = true;
    return ProcessorOutage;
}

L::State LinkStateControl::SipoProcessorOutage() {
    link.SendToMTP3(SS7OP_REMOTE_PROCESSOR_OUTAGE);
    link.poc()->RemoteProcessorOutage();
    return ProcessorOutage;
}

L::State LinkStateControl::BrokenAlignment() {
    LinkFailure();
    return state;
}

L::State LinkStateControl::ToInService() {
    link.txc()->SendMSU();
    link.rc()->AcceptMSU_FISU();
    return InService;
}

L::State LinkStateControl::OutageEnded() {
    remoteProcessorOutage = false;
    if (!level3IndicationReceived)
        return state;
    level3IndicationReceived = false;
    return ToInService();
}

L::State LinkStateControl::ContinueInOutage() {
    level3IndicationReceived = true;
    if (remoteProcessorOutage)
        return state;
    level3IndicationReceived = false;
    return ToInService();
}

L::State LinkStateControl::FlushInOutage() {
    link.txc()->FlushBuffers();
    return ContinueInOutage();
}

L::State LinkStateControl::Retrieval() {
    link.txc()->RetrievalRequestAndFSNC();
    return state;
}

L::State LinkStateControl::T1Timeout() {
    link.SendToMTP3(SS7OP_OUT_OF_SERVICE);
    link.rc()->Stop();
    link.suerm()->Stop();
    SendStatus(::SIOS);
    emergency = false;
    return OutOfService;
}
