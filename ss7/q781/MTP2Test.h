#pragma once
// The level-2 link on which every Q.781 test case is built. In place of the
// functional blocks of a normal link it owns the two test-mode blocks
// (reception and transmission control) and gives them what they need of
// their owner: the physical side, the bound level-3 link, the level-2
// timers, the signal-unit trace and the log lines, all written to
// "ss7_test". Its link state stays Out Of Service: the test case that
// derives from it takes over the indications of the reception block and
// decides what the link sends.

#include <memory>

#include "ROzozi/KLogger.h"
#include "ROzozi/KThreadMutex.h"
#include "ss7/KGatedTimers.h"
#include "ss7/mtp2/MTP2.h"
#include "ss7/mtp2/MTP2Impl.h"
#include "ss7/mtp2/Mtp2LinkSupport.h"
#include "ss7/mtp2/Mtp2Types.h"

class ReceptionControlTest;
class TransmissionControlTest;
class KReadWriteLock;
class SS7;

class MTP2Test : public MTP2, private KGatedTimers::Owner {
public:
    // Slots of the timer table after the nine level-2 timers, for the
    // scripts of the test cases.
    static constexpr int kScriptTimers = 16;

    // stack: the facade that routes the link's primitives (null: the
    // process's stack). eventLock: the lock under which the owner hands the
    // link its events (the tester's); the link's own transmission requests
    // and timer expiries take it too, so no two threads touch the sequence
    // variables at once. Null: a lock of the link's own.
    MTP2Test(const config::KMtp2Link& configuration, const rozozi::kstring& name, unsigned index,
             SS7* stack = nullptr, rozozi::KThreadMutex* eventLock = nullptr);
    ~MTP2Test() override;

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
    void Stop() override;
    void RetrievalRequestAndFSNC() override;
    void FlushBuffers() override;
    void Continue() override;
    int MessageForTransmission(unsigned char* data, unsigned length) override;
    void ThreadRequest() override;
    rozozi::KThreadMutex* EventLock() override { return &events; }

    // The six indications of the reception block.
    virtual void FISU_MSUreceived(unsigned sifLength);
    virtual void SIE();
    virtual void SIO();
    virtual void SIN();
    virtual void SIOS();
    virtual void SIPO();

    int SendSignalUnit(const uint8_t* data, unsigned length);
    int SendToMTP3(int type, const uint8_t* data = nullptr, unsigned length = 0);
    void StartTimer(tagmtp2_timer timer);
    void StopTimer(tagmtp2_timer timer);
    bool TimerRunning(tagmtp2_timer timer) const { return timers.Running(timer); }
    void MsgLog(bool sent, const uint8_t* data, unsigned length);
    void LinkFailure();
    void Start_Prepare();
    void StateLog(KLogLevel level, const char* format, ...) KPRINTF_FORMAT(3, 4);
    void DebugLog(KLogLevel level, const char* format, ...) KPRINTF_FORMAT(3, 4);

    bool IsPassive() const { return configuration.Passive; }
    unsigned LinkState() const { return linkState; }
    bool EmergencyMarked() const { return localEmergency; }
    static const char* GetStringLinkState(unsigned state);

    // The Q.703 variables that the two blocks share; the reception block
    // stores the BSN, BIB, FSN and FIB of every received unit in them.
    Mtp2Variables vars;

    ReceptionControlTest& rc() { return *rcBlock; }
    TransmissionControlTest& txc() { return *txcBlock; }

protected:
    // Arms a script timer of ms; false when all script slots are busy.
    bool StartScriptTimer(unsigned ms);
    // Cancels every script timer.
    void StopScriptTimers();
    // A script timer expired, with the event lock held.
    virtual void ScriptTimerExpired() {}
    // Stops the transmission thread and the timers; a subclass calls it
    // first in its destructor, so nothing reaches a half-destroyed object.
    void Shutdown();

    SS7* const stack;

private:
    void TimerDue(int timer, const void* record) override;
    KReadWriteLock* StackLock() const;
    void NotInState(const char* operation);

    rozozi::KThreadMutex ownLock;
    rozozi::KThreadMutex& events;
    KLogger stateLogger;
    KLogger debugLogger;
    KGatedTimers timers;
    KLevel3Link* level3 = nullptr;
    std::unique_ptr<ReceptionControlTest> rcBlock;
    std::unique_ptr<TransmissionControlTest> txcBlock;
    unsigned linkState = 0;
    bool localEmergency = false;
    bool remoteEmergency = false;
    level2::KSignalUnitTrace trace;
    bool shutDown = false;
};
