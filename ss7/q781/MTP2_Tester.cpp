#include "ss7/q781/MTP2_Tester.h"

#include <sched.h>

#include <cstdlib>
#include <ctime>

#include "ROzozi/KClock.h"
#include "ROzozi/KReadWriteLock.h"
#include "vx9results.h"
#include "ss7/KMutexHold.h"
#include "ss7/SS7.h"
#include "ss7/q781/MTP2_TestCases.h"

namespace {
constexpr int kDebugOption = 2;
}  // namespace

MTP2_Tester::MTP2_Tester(const config::KMtp2Link& configuration, const rozozi::kstring& name,
                         unsigned index, SS7* stack)
    : MTP2(configuration, name, index),
      stack(stack),
      logger(klsSS7, kDebugOption, "MTP2_Q781", "ss7_q781") {
    pthread_mutex_init(&pauseMutex, nullptr);
    rozozi::KClock::InitCondition(&pauseWake);
    logger.Info("Link started as Q781 Test!");
    StartTransmissionThread();
}

MTP2_Tester::~MTP2_Tester() {
    StopActivity();
    StopTransmissionThread();
    pthread_cond_destroy(&pauseWake);
    pthread_mutex_destroy(&pauseMutex);
}

KReadWriteLock* MTP2_Tester::StackLock() const {
    return stack ? &stack->Lock() : nullptr;
}

void MTP2_Tester::StopActivity() {
    pthread_mutex_lock(&pauseMutex);
    stopRequested = true;
    if (live)
        live->Completion().Release();
    pthread_cond_broadcast(&pauseWake);
    pthread_mutex_unlock(&pauseMutex);
    // The thread is detached: its end is seen through its flags (a thread
    // that could not be created is neither starting nor running).
    while (threadStarted && !IsTerminated() && (IsStarting() || IsRunning())) {
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

template <typename F>
void MTP2_Tester::Forward(F operation) {
    KMutexHold hold(mutex);
    if (current)
        operation(*current);
}

int MTP2_Tester::QueryLink(const char* query, char* answer, unsigned size) {
    int result = ksFail;
    Forward([&](MTP2_TestCase& t) { result = t.QueryLink(query, answer, size); });
    return result;
}

void MTP2_Tester::SetMtp3(KLevel3Link* link) {
    KMutexHold hold(mutex);
    mtp3 = link;
    if (current)
        current->SetMtp3(link);
}

void MTP2_Tester::SignalUnit(unsigned char* data, unsigned length) {
    bool taken = false;
    Forward([&](MTP2_TestCase& t) {
        taken = true;
        t.SignalUnit(data, length);
    });
    // A dropped unit is still ours to release.
    if (!taken)
        free(data);
}

#define MTP2_TESTER_FORWARD(operation)                    \
    void MTP2_Tester::operation() {                       \
        Forward([](MTP2_TestCase& t) { t.operation(); }); \
    }

MTP2_TESTER_FORWARD(SignalUnitInError)
MTP2_TESTER_FORWARD(CanTransmit)
MTP2_TESTER_FORWARD(TransmissionRequest)
MTP2_TESTER_FORWARD(PhysicalLinkFailure)
MTP2_TESTER_FORWARD(Emergency)
MTP2_TESTER_FORWARD(EmergencyCeases)
MTP2_TESTER_FORWARD(RetrievalRequestAndFSNC)
MTP2_TESTER_FORWARD(FlushBuffers)
MTP2_TESTER_FORWARD(Continue)
#undef MTP2_TESTER_FORWARD

int MTP2_Tester::MessageForTransmission(unsigned char* data, unsigned length) {
    // Not taken while no test runs.
    int result = ksFail;
    Forward([&](MTP2_TestCase& t) { result = t.MessageForTransmission(data, length); });
    return result;
}

void MTP2_Tester::ThreadRequest() {
    rozozi::KReaderMutex reader(StackLock());
    if (!IsRetired())
        TransmissionRequest();
}

void MTP2_Tester::Start() {
    KMutexHold hold(mutex);
    if (started)
        return;
    started = true;
    threadStarted = true;
    KThread::Start();
}

// The link under test is stopped and started by the test cases alone.
void MTP2_Tester::Stop() {}

bool MTP2_Tester::HasTestCase() {
    pthread_mutex_lock(&pauseMutex);
    const bool has = live != nullptr;
    pthread_mutex_unlock(&pauseMutex);
    return has;
}

bool MTP2_Tester::TestCaseTransmissionDue() {
    pthread_mutex_lock(&pauseMutex);
    const bool due = live && live->TransmissionDue();
    pthread_mutex_unlock(&pauseMutex);
    return due;
}

bool MTP2_Tester::VerdictUntaken() {
    KMutexHold hold(mutex);
    return current && current->Result() != config::kTestNotCompleted;
}

void MTP2_Tester::SetLive(MTP2_TestCase* testCase) {
    pthread_mutex_lock(&pauseMutex);
    live = testCase;
    pthread_mutex_unlock(&pauseMutex);
}

bool MTP2_Tester::Pause(unsigned ms) {
    pthread_mutex_lock(&pauseMutex);
    rozozi::KClock& clock = rozozi::KClock::Current();
    const uint64_t deadline = clock.NowMs() + ms;
    while (!Stopping() && clock.WaitUntil(&pauseWake, &pauseMutex, deadline)) {
    }
    pthread_mutex_unlock(&pauseMutex);
    return !Stopping();
}

void MTP2_Tester::Execute() {
    while (!Stopping())
        RunSequence();
}

void MTP2_Tester::RunSequence() {
    for (const Q781TestEntry& entry : kQ781Sequence) {
        if (Stopping())
            return;
        if (entry.before)
            logger.Notice("%s", entry.before);
        std::unique_ptr<MTP2_TestCase> testCase =
            CreateQ781TestCase(entry.name, configuration, name, index, stack, &mutex);
        SetLive(testCase.get());
        struct Unlive {
            MTP2_Tester& tester;
            ~Unlive() { tester.SetLive(nullptr); }
        } unlive{*this};
        const config::MTP2TestResult result = DoTest(*testCase, entry.attempts);
        logger.Notice("Finished Test %s: %s", entry.name, ToString(result));
    }
    logger.Notice("All tests finished!! restarting tests in 1min\n\n");
    Pause(kRoundPauseMs);
}

void MTP2_Tester::AwaitVerdict(MTP2_TestCase& testCase) {
    rozozi::KClock& clock = rozozi::KClock::Current();
    const uint64_t deadline = clock.NowMs() + kVerdictTimeoutMs;
    // A release left over from an earlier verdict ends no wait early.
    while (testCase.Result() == config::kTestNotCompleted && !Stopping()) {
        const uint64_t now = clock.NowMs();
        if (now >= deadline)
            break;
        testCase.Completion().Wait(unsigned(deadline - now));
    }
}

config::MTP2TestResult MTP2_Tester::DoTest(MTP2_TestCase& testCase, unsigned attempts) {
    config::MTP2TestResult result = config::kTestNotStarted;
    for (unsigned attempt = 1; attempt <= attempts && !Stopping(); ++attempt) {
        if (result == config::kTestFail) {
            logger.Notice("Test %s Failed (%u/%u), trying again in 10s...",
                          testCase.TestName().c_str(), attempt - 1, attempts);
            if (!Pause(kRetryPauseMs))
                break;
        }
        while (testCase.Completion().Wait(0)) {
        }
        logger.Notice("Starting Test %s", testCase.TestName().c_str());
        {
            rozozi::KReaderMutex reader(StackLock());
            KMutexHold hold(mutex);
            struct Uncurrent {
                MTP2_Tester& tester;
                bool armed = true;
                ~Uncurrent() {
                    if (armed)
                        tester.current = nullptr;
                }
            } uncurrent{*this};
            current = &testCase;
            if (mtp3)
                testCase.SetMtp3(mtp3);
            testCase.StartTest();
            uncurrent.armed = false;
        }
        AwaitVerdict(testCase);
        {
            rozozi::KReaderMutex reader(StackLock());
            KMutexHold hold(mutex);
            result = testCase.Result();
            testCase.Stop();
            current = nullptr;
        }
        if (result == config::kTestSuccess) {
            Pause(kSuccessPauseMs);
            break;
        }
    }
    return result;
}
