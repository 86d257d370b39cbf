#include "ss7/q781/MTP2_TestCase.h"

#include <cstdarg>

#include "ROzozi/KBaseException.h"
#include "ss7/SS7.h"
#include "ss7/q781/ReceptionControlTest.h"
#include "ss7/q781/TransmissionControlTest.h"

namespace {
constexpr int kDebugOption = 2;
constexpr unsigned kFisu = 5;
}  // namespace

MTP2_TestCase::MTP2_TestCase(const config::KMtp2Link& configuration,
                             const rozozi::kstring& linkName, unsigned index,
                             const rozozi::kstring& testName, SS7* stack,
                             rozozi::KThreadMutex* eventLock)
    : MTP2Test(configuration, linkName, index, stack, eventLock),
      logger(klsSS7, kDebugOption, "MTP2_TC  ", "ss7_q781"),
      testName(testName) {}

MTP2_TestCase::~MTP2_TestCase() {
    // No timer, thread or indication may reach the script once the
    // subclass is gone.
    Shutdown();
}

void MTP2_TestCase::StartTest() {
    DebugLog(klNotice, "%s", "StartTest");
    SS7* facade = stack ? stack : &SS7::Instance();
    const rozozi::kstring& remote = configuration.TestRemoteName;
    underTest = facade->GetMtp2(remote);
    if (!underTest)
        throw KBaseException("Could not find remote link '%s' for test %s", remote.c_str(),
                             testName.c_str());
    Log(klInfo, "Starting MTP2 Test: Q.781 %s", testName.c_str());
    result = config::kTestNotCompleted;
    lastIndication = kFisu;
    fisuSeen = true;
    Start_Prepare();
    InternalStartTest();
}

void MTP2_TestCase::Verdict(config::MTP2TestResult verdict, const char* reason) {
    if (result == config::kTestNotCompleted) {
        result = verdict;
        if (verdict == config::kTestSuccess)
            Log(klInfo, "Test Success = %s", ToString(verdict));
        else
            Log(klInfo, "Test Fail = %s %s", ToString(verdict), reason);
    }
    completion.Release();
    Stop();
}

void MTP2_TestCase::SetSuccess() {
    Verdict(config::kTestSuccess, "");
}

void MTP2_TestCase::SetFail(const char* reason, ...) {
    rozozi::kstring text;
    va_list args;
    va_start(args, reason);
    text.vFormat(reason, args);
    va_end(args);
    Verdict(config::kTestFail, text.c_str());
}

void MTP2_TestCase::Log(KLogLevel level, const char* format, ...) {
    if (level > klTrace || level < klError)
        level = klError;
    if (!logger.IsActive(level))
        return;
    rozozi::kstring line;
    line.Format("|D%0*d L%d| %s| %s |", KLogger::LOG_DEVICE_WIDTH, int(configuration.Device),
                int(configuration.Link), name.c_str(), testName.c_str());
    va_list args;
    va_start(args, format);
    line.vAppendFormat(format, args);
    va_end(args);
    logger.Log(level, line);
}

void MTP2_TestCase::Stop() {
    StopScriptTimers();
    rc().Stop();
    txc().Send(::SIOS);
    txc().TransmissionRequest();
    txc().Stop();
}

void MTP2_TestCase::Indicate(unsigned kind, void (MTP2_TestCase::*handler)()) {
    if (!fisuSeen && lastIndication == kind)
        return;
    lastIndication = kind;
    fisuSeen = false;
    (this->*handler)();
}

void MTP2_TestCase::SIO() {
    Indicate(::SIO, &MTP2_TestCase::recvSIO);
}
void MTP2_TestCase::SIN() {
    Indicate(::SIN, &MTP2_TestCase::recvSIN);
}
void MTP2_TestCase::SIE() {
    Indicate(::SIE, &MTP2_TestCase::recvSIE);
}
void MTP2_TestCase::SIOS() {
    Indicate(::SIOS, &MTP2_TestCase::recvSIOS);
}
void MTP2_TestCase::SIPO() {
    Indicate(::SIPO, &MTP2_TestCase::recvSIPO);
}

void MTP2_TestCase::FISU_MSUreceived(unsigned sifLength) {
    // MSUs never reach the script.
    if (sifLength != 0 || fisuSeen)
        return;
    lastIndication = kFisu;
    fisuSeen = true;
    recvFISU();
}

void MTP2_TestCase::StartTimer(unsigned ms) {
    StartScriptTimer(ms);
}

void MTP2_TestCase::MyTimerCallback(MTP2_TestCase* testCase) {
    testCase->Timeout();
}
