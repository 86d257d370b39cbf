#pragma once
// One Q.781 test case: a test link whose script (the subclass) chooses what
// the tester's physical link sends, judges the signal units that arrive
// from the link under test, may stop and start that link directly, and
// gives one verdict per attempt. The reception block's indications reach
// the script only when they change, so a link under test that keeps
// sending the same LSSU, or FISUs, is reported once.

#include "ROzozi/KLogger.h"
#include "ROzozi/KSemaphore.h"
#include "ROzozi/kstring.h"
#include "ss7/config/Kss7.h"
#include "ss7/q781/MTP2Test.h"

class MTP2_TestCase : public MTP2Test {
public:
    MTP2_TestCase(const config::KMtp2Link& configuration, const rozozi::kstring& linkName,
                  unsigned index, const rozozi::kstring& testName, SS7* stack = nullptr,
                  rozozi::KThreadMutex* eventLock = nullptr);
    ~MTP2_TestCase() override;

    // Looks up the link under test and runs the script's first action;
    // raises KBaseException when the link under test does not exist.
    void StartTest();
    // The verdicts: the first one of an attempt holds; each releases the
    // completion semaphore and stops the test case.
    void SetSuccess();
    void SetFail(const char* reason, ...) KPRINTF_FORMAT(2, 3);
    void Log(KLogLevel level, const char* format, ...) KPRINTF_FORMAT(3, 4);

    // Stops reception, sends one SIOS at once and stops transmission; the
    // script's timers are cancelled.
    void Stop() override;

    void FISU_MSUreceived(unsigned sifLength) override;
    void SIE() override;
    void SIO() override;
    void SIN() override;
    void SIOS() override;
    void SIPO() override;

    // The script's timer expiry: the test case's Timeout.
    static void MyTimerCallback(MTP2_TestCase* testCase);

    config::MTP2TestResult Result() const { return result; }
    const rozozi::kstring& TestName() const { return testName; }
    rozozi::KSemaphore& Completion() { return completion; }

protected:
    virtual void InternalStartTest() = 0;
    virtual void recvSIE() = 0;
    virtual void recvSIO() = 0;
    virtual void recvSIN() = 0;
    virtual void recvSIOS() = 0;
    virtual void recvSIPO() = 0;
    virtual void recvFISU() = 0;
    virtual void Timeout() {}

    // Timer N of the scripts: Timeout after ms.
    void StartTimer(unsigned ms);
    using MTP2Test::StartTimer;
    MTP2* UnderTest() const { return underTest; }

private:
    void ScriptTimerExpired() override { MyTimerCallback(this); }
    void Indicate(unsigned kind, void (MTP2_TestCase::*handler)());
    void Verdict(config::MTP2TestResult verdict, const char* reason);

    // Kind of the last indication given to the script: 0 SIO, 1 SIN, 2 SIE,
    // 3 SIOS, 4 SIPO, 5 FISU.
    unsigned lastIndication = 5;
    bool fisuSeen = true;
    KLogger logger;
    config::MTP2TestResult result = config::kTestNotStarted;
    rozozi::KSemaphore completion{1};
    const rozozi::kstring testName;
    MTP2* underTest = nullptr;
};
