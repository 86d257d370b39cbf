#include "VX9/RIViZ/KRivizDevice.h"

#include "ROzozi/KBaseException.h"
#include "ROzozi/KEnvelope.h"

// The device's reactions to the module's events are not written yet: each
// handler refuses with its own name, which the session logs as an exception
// on processing the message, and the session goes on with the next one.

namespace {
[[noreturn]] void NotYet(const char* handler) {
    throw KNotImplementedException("Function %s not implemented", handler);
}
}  // namespace

void KRivizDevice::LinkStatusHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::LinkStatusHdlr");
}

void KRivizDevice::CasLineStateHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::CasLineStateHdlr");
}

void KRivizDevice::LinkErrorsHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::LinkErrorsHdlr");
}

void KRivizDevice::LinkActivatedHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::LinkActivatedHdlr");
}

void KRivizDevice::LinkDeactivatedHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::LinkDeactivatedHdlr");
}

void KRivizDevice::HdlcDataRecvHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::HdlcDataRecvHdlr");
}

void KRivizDevice::HdlcDataConfHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::HdlcDataConfHdlr");
}

void KRivizDevice::FxoLineStateHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::FxoLineStateHdlr");
}

void KRivizDevice::FxoHookChangedHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::FxoHookChangedHdlr");
}

void KRivizDevice::FxoRingChangedHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::FxoRingChangedHdlr");
}

void KRivizDevice::FxoPolarityReversalHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::FxoPolarityReversalHdlr");
}

void KRivizDevice::FxsBranchStateHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::FxsBranchStateHdlr");
}

void KRivizDevice::FxsHookChangedHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::FxsHookChangedHdlr");
}

void KRivizDevice::GsmAtEventHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::GsmAtEventHdlr");
}

void KRivizDevice::DspEndOfGenerationHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::DspEndOfGenerationHdlr");
}

void KRivizDevice::DspToneDetectedHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::DspToneDetectedHdlr");
}

void KRivizDevice::DspDtmfDetectedHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::DspDtmfDetectedHdlr");
}

void KRivizDevice::DspDtmfSendFinishHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::DspDtmfSendFinishHdlr");
}

void KRivizDevice::DspMfcDetectedHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::DspMfcDetectedHdlr");
}

void KRivizDevice::DspEventDataRecvHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::DspEventDataRecvHdlr");
}

void KRivizDevice::EchoCancellerInfo(comm::KEnvelope&) {
    NotYet("KRivizDevice::EchoCancellerInfo");
}

void KRivizDevice::HdlcDataChunkHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::HdlcDataChunkHdlr");
}

void KRivizDevice::LinkByPassCircuitHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::LinkByPassCircuitHdlr");
}

void KRivizDevice::SyncReferenceHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::SyncReferenceHdlr");
}

void KRivizDevice::SimClientEventRecvHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::SimClientEventRecvHdlr");
}

void KRivizDevice::SimPDEventRecvHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::SimPDEventRecvHdlr");
}

void KRivizDevice::FxsPhysicalFailureHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::FxsPhysicalFailureHdlr");
}

void KRivizDevice::FxoPhysicalFailureHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::FxoPhysicalFailureHdlr");
}

void KRivizDevice::GsmPhysicalFailureHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::GsmPhysicalFailureHdlr");
}

void KRivizDevice::DspFskDetectedHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::DspFskDetectedHdlr");
}

void KRivizDevice::DspEndOfFskGenerationHdlr(comm::KEnvelope&) {
    NotYet("KRivizDevice::DspEndOfFskGenerationHdlr");
}
