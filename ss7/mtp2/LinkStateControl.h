#pragma once
// Q.703 link state control (LSC): starts and stops the link, drives initial
// alignment, takes the link into and out of service, reacts to the remote
// end's status indications and reports to level 3.

#include "ss7/mtp2/Mtp2Block.h"

class LinkStateControl : public Mtp2Block {
public:
    enum State { OutOfService, InitialAlignment, AlignedReady, InService, ProcessorOutage };
    enum Event {
        EvStart,
        EvStop,
        EvEmergency,
        EvEmergencyCeases,
        EvLinkFailure,
        EvRetrievalRequestAndFSNC,
        EvFlushBuffers,
        EvContinue,
        EvAlignmentComplete,
        EvAlignmentNotPossible,
        EvSIO,
        EvSIN,
        EvSIE,
        EvSIOS,
        EvSIPO,
        EvFISU_MSUreceived,
        EvNoProcessorOutage,
        EvT1Expired,
        EventCount
    };
    using Row = KTransition<LinkStateControl, State, Event>;

    explicit LinkStateControl(MTP2Impl& link) : Mtp2Block(link) {}

    void Start() { Handle(EvStart); }
    void Stop() { Handle(EvStop); }
    void Emergency() { Handle(EvEmergency); }
    void EmergencyCeases() { Handle(EvEmergencyCeases); }
    void LinkFailure() { Handle(EvLinkFailure); }
    void RetrievalRequestAndFSNC() { Handle(EvRetrievalRequestAndFSNC); }
    void FlushBuffers() { Handle(EvFlushBuffers); }
    void Continue() { Handle(EvContinue); }
    void AlignmentComplete() { Handle(EvAlignmentComplete); }
    void AlignmentNotPossible() { Handle(EvAlignmentNotPossible); }
    void SIO() { Handle(EvSIO); }
    void SIN() { Handle(EvSIN); }
    void SIE() { Handle(EvSIE); }
    void SIOS() { Handle(EvSIOS); }
    void SIPO() { Handle(EvSIPO); }
    void FISU_MSUreceived(unsigned) { Handle(EvFISU_MSUreceived); }
    void NoProcessorOutage() { Handle(EvNoProcessorOutage); }
    void T1Expired() { Handle(EvT1Expired); }

    State GetState() const { return state; }
    bool GetEmergency() const { return emergency; }
    bool GetRemoteProcessorOutage() const { return remoteProcessorOutage; }
    static const char* StateName(int state);
    static const char* EventName(int event);

private:
    void Handle(Event event);
    void SetState(State next);
    void SendStatus(tagLSSU_StatusIndication status);
    State ToInService();

    State StartLink();
    State StopInitialAlignment();
    State StopAlignedReady();
    State StopProcessorOutage();
    State StopInService();
    State Failure();
    State SetEmergency();
    State SetEmergencyInAlignment();
    State ClearEmergency();
    State Aligned();
    State NotPossible();
    State FirstUnitReceived();
    State UnitInProcessorOutage();
    State SipoAlignedReady();
    State SipoInService();
    State SipoProcessorOutage();
    State BrokenAlignment();
    State OutageEnded();
    State ContinueInOutage();
    State FlushInOutage();
    State Retrieval();
    State T1Timeout();

    static const Row kTable[];

    State state = OutOfService;
    bool emergency = false;
    bool remoteProcessorOutage = false;
    bool level3IndicationReceived = false;
};
