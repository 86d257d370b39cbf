#pragma once
// The level-2 link of a signalling link configured for Q.781 testing. To
// the stack it is an ordinary level-2 link; inside, its test thread runs
// the fixed sequence of Q.781 test cases against the link named by
// TestRemoteName, one at a time and over and over, and forwards every
// level-2 primitive to the test case that runs. Results go to "ss7_q781".

#include <pthread.h>

#include <atomic>
#include <memory>

#include "ROzozi/KLogger.h"
#include "ROzozi/KThread.h"
#include "ROzozi/KThreadMutex.h"
#include "ss7/config/Kss7.h"
#include "ss7/mtp2/MTP2.h"

class MTP2_TestCase;
class KReadWriteLock;
class SS7;

class MTP2_Tester : public MTP2, public rozozi::KThread {
public:
    // The tester's fixed waits, in ms of the process clock.
    static constexpr unsigned kRoundPauseMs = 60000;
    static constexpr unsigned kRetryPauseMs = 10000;
    static constexpr unsigned kSuccessPauseMs = 2000;
    static constexpr unsigned kVerdictTimeoutMs = 120000;

    MTP2_Tester(const config::KMtp2Link& configuration, const rozozi::kstring& name, unsigned index,
                SS7* stack = nullptr);
    ~MTP2_Tester() override;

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
    rozozi::KThreadMutex* EventLock() override { return &mutex; }
    void StopActivity() override;

    void Execute() override;

    // Runs one test case with up to attempts attempts; its last result.
    config::MTP2TestResult DoTest(MTP2_TestCase& testCase, unsigned attempts);

    // For a driver of virtual time: true while a test case lives whose
    // transmission thread has a request due or running.
    bool TestCaseTransmissionDue();
    // For a driver of virtual time: true while the running test case has its
    // verdict and the test thread has not taken it yet. Woken for it, that
    // thread is still inside its wait on the clock, so a count of the clock's
    // waiters cannot tell that it has work.
    bool VerdictUntaken();
    // True while the test thread runs (started and not ended).
    bool TestThreadRunning() const { return threadStarted && !IsTerminated(); }
    bool HasTestCase();

private:
    template <typename F>
    void Forward(F operation);
    // Waits ms on the process clock; false when the tester is stopping.
    bool Pause(unsigned ms);
    bool Stopping() const { return stopRequested.load(); }
    // Waits for the test case's verdict, at most the verdict time-out.
    void AwaitVerdict(MTP2_TestCase& testCase);
    void SetLive(MTP2_TestCase* testCase);
    void RunSequence();
    KReadWriteLock* StackLock() const;

    SS7* const stack;
    MTP2_TestCase* current = nullptr;
    KLevel3Link* mtp3 = nullptr;
    rozozi::KThreadMutex mutex;
    bool started = false;
    KLogger logger;

    // The test case that exists (current or not), for StopActivity and the
    // probes; guarded by pauseMutex.
    MTP2_TestCase* live = nullptr;
    pthread_mutex_t pauseMutex;
    pthread_cond_t pauseWake;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> threadStarted{false};
};
