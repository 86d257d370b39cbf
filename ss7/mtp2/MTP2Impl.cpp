#include "ss7/KMutexHold.h"
#include "ss7/mtp2/MTP2Impl.h"

#include <algorithm>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ROzozi/KHostSystem.h"
#include "ROzozi/KReadWriteLock.h"
#include "vx9results.h"
#include "ss7/SS7.h"
#include "ss7/SS7Primitives.h"
#include "ss7/mtp2/AlignmentErrorRateMonitor.h"
#include "ss7/mtp2/InitialAlignmentControl.h"
#include "ss7/mtp2/KLevel3Link.h"
#include "ss7/mtp2/LinkStateControl.h"
#include "ss7/mtp2/Mtp2LinkSupport.h"
#include "ss7/mtp2/ProcessorOutageControl.h"
#include "ss7/mtp2/ReceptionControl.h"
#include "ss7/mtp2/SignalUnitErrorRateMonitor.h"
#include "ss7/mtp2/TransmissionControl.h"

namespace {

constexpr int kStatesOption = 1;
constexpr int kDebugOption = 2;

// The configured duration of each timer; T4 is chosen at start (Pe or Pn).
constexpr config::Mtp2TimerWord kTimerWords[mtp2_timer_count] = {
    config::kT1,           config::kT2, config::kT3, config::kT4,
    config::kT5,           config::kT6, config::kT7, config::kProvingEmergency,
    config::kProvingNormal};

struct QueryKey {
    const char* key;
    int word;  // a timer word, or -1 for the texts answered apart
};

constexpr QueryKey kQueryTimers[] = {
    {"T1", config::kT1},
    {"T2", config::kT2},
    {"T3", config::kT3},
    {"T5", config::kT5},
    {"T6", config::kT6},
    {"T7", config::kT7},
    {"ProvingEmergency", config::kProvingEmergency},
    {"ProvingNormal", config::kProvingNormal},
};

int Answer(char* answer, unsigned size, const char* text) {
    if (!answer || size == 0)
        return 1;
    snprintf(answer, size, "%s", text);
    return 0;
}

}  // namespace

MTP2Impl::MTP2Impl(const config::KMtp2Link& configuration, const rozozi::kstring& name,
                   unsigned index, SS7* stack)
    : MTP2(configuration, name, index),
      stack(stack),
      stateLogger(klsSS7, kStatesOption, "MTP2_STT", "ss7"),
      debugLogger(klsSS7, kDebugOption, "MTP2_DBG", "ss7"),
      timers(*this, mtp2_timer_count) {
    if (!IsPassive()) {
        aermBlock = std::make_unique<AlignmentErrorRateMonitor>(*this);
        iacBlock = std::make_unique<InitialAlignmentControl>(*this);
        lscBlock = std::make_unique<LinkStateControl>(*this);
        pocBlock = std::make_unique<ProcessorOutageControl>(*this);
    }
    rcBlock = std::make_unique<ReceptionControl>(*this);
    if (!IsPassive()) {
        suermBlock = std::make_unique<SignalUnitErrorRateMonitor>(*this);
        txcBlock = std::make_unique<TransmissionControl>(*this);
    }
    StartTransmissionThread();
}

MTP2Impl::~MTP2Impl() {
    StopTransmissionThread();
    // Waits for a callback in flight; none reaches the link afterwards.
    timers.Close();
    {
        KMutexHold hold(linkLock);
        for (int t = 0; t < mtp2_timer_count; ++t)
            StopTimer(static_cast<tagmtp2_timer>(t));
    }
    aermBlock.reset();
    iacBlock.reset();
    lscBlock.reset();
    pocBlock.reset();
    rcBlock.reset();
    suermBlock.reset();
    txcBlock.reset();
}

KReadWriteLock* MTP2Impl::StackLock() const {
    return stack ? &stack->Lock() : nullptr;
}

void MTP2Impl::SetMtp3(KLevel3Link* link) {
    KMutexHold hold(linkLock);
    level3 = link;
}

void MTP2Impl::SignalUnit(unsigned char* data, unsigned length) {
    KMutexHold hold(linkLock);
    if (!rcBlock->SignalUnit(data, length)) {
        SignalUnitInError();
        return;
    }
    if (iacBlock && iacBlock->GetState() != InitialAlignmentControl::Idle)
        iacBlock->CorrectSU();
    if (suermBlock && suermBlock->GetState() != SignalUnitErrorRateMonitor::Idle)
        suermBlock->CorrectSU();
    // An acknowledgement may have made room in the retransmission buffer.
    if (txcBlock)
        AskForWaitingMessages();
}

void MTP2Impl::AskForWaitingMessages() {
    // 127 MSUs at most are sent and not yet acknowledged.
    const int room = std::max(127 - txcBlock->Unacknowledged(), 0);
    MessagesWaiting(std::min(txcBlock->QueuedMessages(), size_t(room)));
}

void MTP2Impl::SignalUnitInError() {
    KMutexHold hold(linkLock);
    if (suermBlock && suermBlock->GetState() != SignalUnitErrorRateMonitor::Idle)
        suermBlock->SUinError();
    if (aermBlock && aermBlock->GetState() != AlignmentErrorRateMonitor::Idle)
        aermBlock->SUinError();
}

void MTP2Impl::CanTransmit() {
    KMutexHold hold(linkLock);
    if (txcBlock)
        txcBlock->CanTransmit();
}

void MTP2Impl::TransmissionRequest() {
    KMutexHold hold(linkLock);
    if (txcBlock)
        txcBlock->TransmissionRequest();
}

void MTP2Impl::ThreadRequest() {
    rozozi::KReaderMutex reader(StackLock());
    KMutexHold hold(linkLock);
    if (everStarted && !IsRetired())
        TransmissionRequest();
}

int MTP2Impl::MessageForTransmission(unsigned char* data, unsigned length) {
    KMutexHold hold(linkLock);
    if (!txcBlock)
        return ksSuccess;
    if (!txcBlock->MessageForTransmission(data, length))
        return ksInvalidParams;
    AskForWaitingMessages();
    return ksSuccess;
}

#define MTP2IMPL_LSC_OPERATION(name) \
    void MTP2Impl::name() {          \
        KMutexHold hold(linkLock);   \
        if (lscBlock)                \
            lscBlock->name();        \
    }

MTP2IMPL_LSC_OPERATION(Emergency)
MTP2IMPL_LSC_OPERATION(EmergencyCeases)
MTP2IMPL_LSC_OPERATION(Stop)
MTP2IMPL_LSC_OPERATION(RetrievalRequestAndFSNC)
MTP2IMPL_LSC_OPERATION(FlushBuffers)
MTP2IMPL_LSC_OPERATION(Continue)
#undef MTP2IMPL_LSC_OPERATION

void MTP2Impl::Start() {
    KMutexHold hold(linkLock);
    if (!lscBlock)
        return;
    everStarted = true;
    lscBlock->Start();
}

bool MTP2Impl::WasStarted() {
    KMutexHold hold(linkLock);
    return everStarted;
}

void MTP2Impl::PhysicalLinkFailure() {
    KMutexHold hold(linkLock);
    if (lscBlock)
        lscBlock->LinkFailure();
}

int MTP2Impl::SendToMTP3(int operation, const uint8_t* data, unsigned length) {
    return level2::DeliverToLevel3(level3, operation, data, length);
}

int MTP2Impl::SendSignalUnit(const uint8_t* data, unsigned length) {
    if (IsRetired())
        return ksFail;
    return level2::SendToPhysical(stack, index, data, length);
}

unsigned MTP2Impl::TimerDuration(tagmtp2_timer timer) const {
    if (timer == T4)
        return configuration
            .timers[emergencyProving ? config::kProvingEmergency : config::kProvingNormal];
    return configuration.timers[kTimerWords[timer]];
}

void MTP2Impl::StartTimer(tagmtp2_timer timer) {
    if (timers.Running(timer))
        StopTimer(timer);
    const unsigned ms = TimerDuration(timer);
    const unsigned handle = timers.Start(timer, ms);
    DebugLog(klTrace, "StartTimer   %s (%dms) h:%p %d", GetStringmtp2_timer(timer), int(ms),
             reinterpret_cast<void*>(uintptr_t(handle)), int(KHostSystem::GetTick()));
}

void MTP2Impl::StopTimer(tagmtp2_timer timer) {
    const unsigned handle = timers.Handle(timer);
    timers.Stop(timer);
    DebugLog(klTrace, "StopTimer    %s h:%p", GetStringmtp2_timer(timer),
             reinterpret_cast<void*>(uintptr_t(handle)));
}

void MTP2Impl::TimerDue(int timer, const void* record) {
    rozozi::KReaderMutex reader(StackLock());
    KMutexHold hold(linkLock);
    const unsigned handle = timers.Handle(timer);
    if (!timers.Claim(timer, record))
        return;
    const auto which = static_cast<tagmtp2_timer>(timer);
    DebugLog(klTrace, "TimerExpired %s h:%p %d", GetStringmtp2_timer(which),
             reinterpret_cast<void*>(uintptr_t(handle)), int(KHostSystem::GetTick()));
    if (!IsRetired())
        DispatchTimer(which);
}

void MTP2Impl::DispatchTimer(tagmtp2_timer timer) {
    switch (timer) {
        case T1:
            if (lscBlock)
                lscBlock->T1Expired();
            break;
        case T2:
            if (iacBlock)
                iacBlock->T2Expired();
            break;
        case T3:
            if (iacBlock)
                iacBlock->T3Expired();
            break;
        case T4:
            if (iacBlock)
                iacBlock->T4Expired();
            break;
        case T6:
            if (txcBlock)
                txcBlock->T6Expired();
            break;
        case T7:
            if (txcBlock)
                txcBlock->T7Expired();
            break;
        default:
            break;
    }
}

void MTP2Impl::StateLog(KLogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    level2::WriteLinkLine(stateLogger, configuration, name, level, format, args);
    va_end(args);
}

void MTP2Impl::DebugLog(KLogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    level2::WriteLinkLine(debugLogger, configuration, name, level, format, args);
    va_end(args);
}

void MTP2Impl::MsgLog(bool transmitted, const uint8_t* data, unsigned length) {
    if (!transmitted && IsPassive())
        return;
    if (trace.Changed(transmitted, data, length) && debugLogger.IsActive(klTrace))
        DebugLog(klTrace, "%s",
                 level2::KSignalUnitTrace::Describe(transmitted, data, length).c_str());
}

int MTP2Impl::QueryLink(const char* query, char* answer, unsigned size) {
    std::string key = query ? query : "";
    key = key.substr(0, key.find('.'));
    if (key.empty())
        return 1;
    char number[16];
    auto numeric = [&](uint32_t value) {
        snprintf(number, sizeof number, "%d", int(value));
        return Answer(answer, size, number);
    };
    if (key == "address")
        return Answer(answer, size, configuration.Address.c_str());
    if (key == "device")
        return numeric(configuration.Device);
    if (key == "link")
        return numeric(configuration.Link);
    if (key == "timeslot")
        return numeric(configuration.timeslot);
    if (key == "passive")
        return Answer(answer, size, configuration.Passive ? "true" : "false");
    for (const QueryKey& q : kQueryTimers)
        if (key == q.key)
            return numeric(configuration.timers[q.word]);
    return 1;
}
