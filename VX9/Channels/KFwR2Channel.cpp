#include "VX9/Channels/KFwR2Channel.h"

#include "ROzozi/KBaseException.h"

// The module-run R2 channel's reactions are not written yet: each handler
// refuses with its name, which the session logs, and the session goes on.

namespace {
[[noreturn]] void NotYet(const char* handler) {
    throw KNotImplementedException("Function %s not implemented", handler);
}
}  // namespace

void KFwR2Channel::OnR2_RELEASE(KRivizDevice&, comm::KEnvelope&) {
    NotYet("KFwR2Channel::OnR2_RELEASE");
}

void KFwR2Channel::OnR2_SEIZURE_START(KRivizDevice&, comm::KEnvelope&) {
    NotYet("KFwR2Channel::OnR2_SEIZURE_START");
}

void KFwR2Channel::OnR2_NEW_CALL(KRivizDevice&, comm::KEnvelope&) {
    NotYet("KFwR2Channel::OnR2_NEW_CALL");
}

void KFwR2Channel::OnR2_SEIZE_RESULT(KRivizDevice&, comm::KEnvelope&) {
    NotYet("KFwR2Channel::OnR2_SEIZE_RESULT");
}

void KFwR2Channel::OnR2_CALL_SUCCESS(KRivizDevice&, comm::KEnvelope&) {
    NotYet("KFwR2Channel::OnR2_CALL_SUCCESS");
}

void KFwR2Channel::OnR2_CALL_FAIL(KRivizDevice&, comm::KEnvelope&) {
    NotYet("KFwR2Channel::OnR2_CALL_FAIL");
}

void KFwR2Channel::OnR2_NO_ANSWER(KRivizDevice&, comm::KEnvelope&) {
    NotYet("KFwR2Channel::OnR2_NO_ANSWER");
}

void KFwR2Channel::OnR2_CONGESTION(KRivizDevice&, comm::KEnvelope&) {
    NotYet("KFwR2Channel::OnR2_CONGESTION");
}

void KFwR2Channel::OnR2_CONNECT(KRivizDevice&, comm::KEnvelope&) {
    NotYet("KFwR2Channel::OnR2_CONNECT");
}

void KFwR2Channel::OnR2_DISCONNECT(KRivizDevice&, comm::KEnvelope&) {
    NotYet("KFwR2Channel::OnR2_DISCONNECT");
}

void KFwR2Channel::OnR2_CHANNEL_FAIL(KRivizDevice&, comm::KEnvelope&) {
    NotYet("KFwR2Channel::OnR2_CHANNEL_FAIL");
}

void KFwR2Channel::OnR2_BILLING_PULSE(KRivizDevice&, comm::KEnvelope&) {
    NotYet("KFwR2Channel::OnR2_BILLING_PULSE");
}

void KFwR2Channel::OnR2_DIALED_DIGIT(KRivizDevice&, comm::KEnvelope&) {
    NotYet("KFwR2Channel::OnR2_DIALED_DIGIT");
}

void KFwR2Channel::OnR2_MFC_LOG(KRivizDevice&, comm::KEnvelope&) {
    NotYet("KFwR2Channel::OnR2_MFC_LOG");
}

void KFwR2Channel::OnR2_LINE_LOG(KRivizDevice&, comm::KEnvelope&) {
    NotYet("KFwR2Channel::OnR2_LINE_LOG");
}

void KFwR2Channel::OnR2_DBG_LOG(KRivizDevice&, comm::KEnvelope&) {
    NotYet("KFwR2Channel::OnR2_DBG_LOG");
}
