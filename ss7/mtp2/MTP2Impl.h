#pragma once
// The Q.703 level-2 signalling link: owns the functional blocks (LSC, POC,
// IAC with AERM, TXC, RC with SUERM), the protocol variables they share,
// the level-2 timers, the two loggers and both ends of the link: the
// physical side (operation 23 through the stack) and the bound level-3
// link. Every operation of one link runs under the link's recursive lock.

#include <array>
#include <memory>
#include <mutex>

#include "ROzozi/KLogger.h"
#include "ROzozi/KThreadMutex.h"
#include "ss7/KGatedTimers.h"
#include "ss7/mtp2/MTP2.h"
#include "ss7/mtp2/Mtp2LinkSupport.h"
#include "ss7/mtp2/Mtp2Types.h"
#include "ss7/mtp2/uint7.h"

class AlignmentErrorRateMonitor;
class InitialAlignmentControl;
class LinkStateControl;
class ProcessorOutageControl;
class ReceptionControl;
class SignalUnitErrorRateMonitor;
class TransmissionControl;
class KReadWriteLock;
class SS7;

// The Q.703 state variables, kept in the link so that every block reads
// the same values.
struct Mtp2Variables {
    uint7 FSNX, FSNF, FSNT, FSNL, FSNR, FSNC, BSNT, BSNR;
    uint8_t FIBX = 1, FIBR = 0, FIBT = 1, BIBT = 1, BIBR = 0, RTR = 0;
};

class MTP2Impl : public MTP2, private KGatedTimers::Owner {
public:
    // stack: the facade that routes the link's primitives (null: the
    // process's stack, created on first use).
    MTP2Impl(const config::KMtp2Link& configuration, const rozozi::kstring& name, unsigned index,
             SS7* stack = nullptr);
    ~MTP2Impl() override;

    int QueryLink(const char* query, char* answer, unsigned size) override;
    void SetMtp3(KLevel3Link* link) override;
    void SignalUnit(unsigned char* data, unsigned length) override;
    void SignalUnitInError() override;
    void CanTransmit() override;
    void TransmissionRequest() override;
    void PhysicalLinkFailure() override;
    void Emergency() override;
    void EmergencyCeases() override;
    void Start() override;
    bool WasStarted() override;
    void Stop() override;
    void RetrievalRequestAndFSNC() override;
    void FlushBuffers() override;
    void Continue() override;
    int MessageForTransmission(unsigned char* data, unsigned length) override;
    void ThreadRequest() override;
    rozozi::KThreadMutex* EventLock() override { return &linkLock; }

    // The level-3 indications 15 to 19: 0, 1 without a bound link, 11 for
    // any other code.
    int SendToMTP3(int operation, const uint8_t* data = nullptr, unsigned length = 0);
    int SendSignalUnit(const uint8_t* data, unsigned length);
    void StartTimer(tagmtp2_timer timer);
    void StopTimer(tagmtp2_timer timer);
    bool TimerRunning(tagmtp2_timer timer) const { return timers.Running(timer); }
    unsigned TimerHandle(tagmtp2_timer timer) const { return timers.Handle(timer); }
    unsigned TimerDuration(tagmtp2_timer timer) const;

    void StateLog(KLogLevel level, const char* format, ...) KPRINTF_FORMAT(3, 4);
    void DebugLog(KLogLevel level, const char* format, ...) KPRINTF_FORMAT(3, 4);
    void MsgLog(bool transmitted, const uint8_t* data, unsigned length);

    bool IsPassive() const { return configuration.Passive; }
    rozozi::KThreadMutex& Lock() { return linkLock; }

    Mtp2Variables vars;
    bool emergencyProving = true;

    AlignmentErrorRateMonitor* aerm() const { return aermBlock.get(); }
    InitialAlignmentControl* iac() const { return iacBlock.get(); }
    LinkStateControl* lsc() const { return lscBlock.get(); }
    ProcessorOutageControl* poc() const { return pocBlock.get(); }
    ReceptionControl* rc() const { return rcBlock.get(); }
    SignalUnitErrorRateMonitor* suerm() const { return suermBlock.get(); }
    TransmissionControl* txc() const { return txcBlock.get(); }

private:
    // On an unpaced line, the waiting messages that the retransmission
    // buffer has room for are asked for at once.
    void AskForWaitingMessages();
    void TimerDue(int timer, const void* record) override;
    void DispatchTimer(tagmtp2_timer timer);
    KReadWriteLock* StackLock() const;

    SS7* stack;
    rozozi::KThreadMutex linkLock;
    KLogger stateLogger;
    KLogger debugLogger;
    KGatedTimers timers;
    KLevel3Link* level3 = nullptr;
    // Nothing goes on the wire before the first Start.
    bool everStarted = false;

    level2::KSignalUnitTrace trace;

    std::unique_ptr<AlignmentErrorRateMonitor> aermBlock;
    std::unique_ptr<InitialAlignmentControl> iacBlock;
    std::unique_ptr<LinkStateControl> lscBlock;
    std::unique_ptr<ProcessorOutageControl> pocBlock;
    std::unique_ptr<ReceptionControl> rcBlock;
    std::unique_ptr<SignalUnitErrorRateMonitor> suermBlock;
    std::unique_ptr<TransmissionControl> txcBlock;
};
