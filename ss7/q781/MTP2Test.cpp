#include "ss7/q781/MTP2Test.h"

#include <cstdio>
#include <cstdlib>

#include "ROzozi/KHex.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KReadWriteLock.h"
#include "ROzozi/TimerManager.h"
#include "vx9results.h"
#include "ss7/KMutexHold.h"
#include "ss7/SS7.h"
#include "ss7/SS7Primitives.h"
#include "ss7/q781/ReceptionControlTest.h"
#include "ss7/q781/TransmissionControlTest.h"

namespace {

constexpr int kStatesOption = 1;
constexpr int kDebugOption = 2;
constexpr const char* kTestLog = "ss7_test";

constexpr config::Mtp2TimerWord kTimerWords[mtp2_timer_count] = {
    config::kT1,           config::kT2, config::kT3, config::kProvingNormal,
    config::kT5,           config::kT6, config::kT7, config::kProvingEmergency,
    config::kProvingNormal};

// The indication lines show at most this many octets of the data.
constexpr unsigned kShownOctets = 20;

}  // namespace

MTP2Test::MTP2Test(const config::KMtp2Link& configuration, const rozozi::kstring& name,
                   unsigned index, SS7* stack, rozozi::KThreadMutex* eventLock)
    : MTP2(configuration, name, index),
      stack(stack),
      events(eventLock ? *eventLock : ownLock),
      stateLogger(klsSS7, kStatesOption, "MTP2_STT", kTestLog),
      debugLogger(klsSS7, kDebugOption, "MTP2_DBG", kTestLog),
      timers(*this, mtp2_timer_count + kScriptTimers),
      rcBlock(std::make_unique<ReceptionControlTest>(*this)),
      txcBlock(std::make_unique<TransmissionControlTest>(*this)) {
    TimerManager::instance();
    StartTransmissionThread();
}

MTP2Test::~MTP2Test() {
    Shutdown();
}

void MTP2Test::Shutdown() {
    if (shutDown)
        return;
    shutDown = true;
    StopTransmissionThread();
    // Waits for an expiry in flight; none reaches the link afterwards.
    timers.Close();
    KMutexHold hold(events);
    for (int t = 0; t < mtp2_timer_count; ++t)
        StopTimer(static_cast<tagmtp2_timer>(t));
    StopScriptTimers();
}

KReadWriteLock* MTP2Test::StackLock() const {
    return stack ? &stack->Lock() : nullptr;
}

const char* MTP2Test::GetStringLinkState(unsigned state) {
    static const char* const names[] = {"Out Of Service",   "NotAligned",    "Aligned",
                                        "Proving",          "Aligned Ready", "Aligned Not Ready",
                                        "Processor Outage", "In Service"};
    return state < sizeof names / sizeof names[0] ? names[state] : "Invalid";
}

int MTP2Test::QueryLink(const char*, char*, unsigned) {
    return ksNotAvailable;
}

void MTP2Test::SetMtp3(KLevel3Link* link) {
    level3 = link;
}

void MTP2Test::SignalUnit(unsigned char* data, unsigned length) {
    rcBlock->SignalUnit(data, length);
}

void MTP2Test::SignalUnitInError() {
    DebugLog(klNotice, "SU in error");
}

void MTP2Test::CanTransmit() {
    txcBlock->CanTransmit();
}

void MTP2Test::TransmissionRequest() {
    txcBlock->TransmissionRequest();
}

void MTP2Test::ThreadRequest() {
    rozozi::KReaderMutex reader(StackLock());
    KMutexHold hold(events);
    if (!IsRetired())
        TransmissionRequest();
}

void MTP2Test::RetrievalRequestAndFSNC() {
    txcBlock->RetrievalRequestAndFSNC();
}

int MTP2Test::MessageForTransmission(unsigned char* data, unsigned length) {
    return txcBlock->MessageForTransmission(data, length) ? ksSuccess : ksInvalidParams;
}

void MTP2Test::PhysicalLinkFailure() {
    LinkFailure();
}

void MTP2Test::Emergency() {
    localEmergency = remoteEmergency = true;
}

void MTP2Test::EmergencyCeases() {
    localEmergency = remoteEmergency = false;
}

// The link stays out of service: the test case decides what it sends.
void MTP2Test::Start() {}
void MTP2Test::Stop() {}

void MTP2Test::NotInState(const char* operation) {
    DebugLog(klNotice, "%s called in invalid stt: %s", operation, GetStringLinkState(linkState));
}

void MTP2Test::FlushBuffers() {
    NotInState("FlushBuffers");
}

void MTP2Test::Continue() {
    NotInState("Continue");
}

void MTP2Test::FISU_MSUreceived(unsigned) {}
void MTP2Test::SIE() {}
void MTP2Test::SIO() {}
void MTP2Test::SIN() {}
void MTP2Test::SIOS() {}
void MTP2Test::SIPO() {}

int MTP2Test::SendSignalUnit(const uint8_t* data, unsigned length) {
    if (IsRetired())
        return ksFail;
    return level2::SendToPhysical(stack, index, data, length);
}

int MTP2Test::SendToMTP3(int type, const uint8_t* data, unsigned length) {
    if (!level3)
        return ksFail;
    const int result = level2::DeliverToLevel3(level3, type, data, length);
    if (result == ksNotFound)
        DebugLog(
            klWarning, "%s invalid msg: %d: %s", "SendToMTP3", type,
            data
                ? rozozi::DataToHex(data, length < kShownOctets ? length : kShownOctets, "").c_str()
                : "");
    return result;
}

void MTP2Test::LinkFailure() {
    StopTimer(T1);
    StopTimer(T2);
    StopTimer(T3);
    StopTimer(T4);
    SendToMTP3(SS7OP_OUT_OF_SERVICE);
    rcBlock->Stop();
    txcBlock->Send(::SIOS);
    localEmergency = remoteEmergency = false;
    linkState = 0;
}

void MTP2Test::Start_Prepare() {
    rcBlock->Start();
    txcBlock->Start();
}

void MTP2Test::StartTimer(tagmtp2_timer timer) {
    if (timers.Running(timer))
        StopTimer(timer);
    const unsigned ms = configuration.timers[kTimerWords[timer]];
    const unsigned handle = timers.Start(timer, ms);
    DebugLog(klTrace, "StartTimer   %s (%dms) h:%p %d", GetStringmtp2_timer(timer), int(ms),
             reinterpret_cast<void*>(uintptr_t(handle)), int(KHostSystem::GetTick()));
}

void MTP2Test::StopTimer(tagmtp2_timer timer) {
    const unsigned handle = timers.Handle(timer);
    timers.Stop(timer);
    DebugLog(klTrace, "StopTimer    %s h:%p", GetStringmtp2_timer(timer),
             reinterpret_cast<void*>(uintptr_t(handle)));
}

bool MTP2Test::StartScriptTimer(unsigned ms) {
    for (int slot = mtp2_timer_count; slot < mtp2_timer_count + kScriptTimers; ++slot)
        if (!timers.Running(slot))
            return timers.Start(slot, ms) != KTimerService::INVALID_TIMER_ID;
    DebugLog(klError, "No script timer free for %u ms", ms);
    return false;
}

void MTP2Test::StopScriptTimers() {
    for (int slot = mtp2_timer_count; slot < mtp2_timer_count + kScriptTimers; ++slot)
        timers.Stop(slot);
}

void MTP2Test::TimerDue(int timer, const void* record) {
    rozozi::KReaderMutex reader(StackLock());
    KMutexHold hold(events);
    const unsigned handle = timers.Handle(timer);
    if (!timers.Claim(timer, record) || IsRetired())
        return;
    if (timer >= mtp2_timer_count) {
        ScriptTimerExpired();
        return;
    }
    const auto which = static_cast<tagmtp2_timer>(timer);
    DebugLog(klTrace, "TimerExpired %s h:%p %d", GetStringmtp2_timer(which),
             reinterpret_cast<void*>(uintptr_t(handle)), int(KHostSystem::GetTick()));
    if (which == T6)
        txcBlock->T6Expired();
    else if (which == T7)
        txcBlock->T7Expired();
}

void MTP2Test::MsgLog(bool sent, const uint8_t* data, unsigned length) {
    if (!sent && IsPassive())
        return;
    if (trace.Changed(sent, data, length) && debugLogger.IsActive(klTrace))
        DebugLog(klTrace, "%s", level2::KSignalUnitTrace::Describe(sent, data, length).c_str());
}

void MTP2Test::StateLog(KLogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    level2::WriteLinkLine(stateLogger, configuration, name, level, format, args);
    va_end(args);
}

void MTP2Test::DebugLog(KLogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    level2::WriteLinkLine(debugLogger, configuration, name, level, format, args);
    va_end(args);
}
