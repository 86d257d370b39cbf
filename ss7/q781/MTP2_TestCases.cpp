#include "ss7/q781/MTP2_TestCases.h"

#include <cstring>

#include "ROzozi/KTime.h"
#include "ss7/mtp2/uint7.h"
#include "ss7/q781/ReceptionControlTest.h"
#include "ss7/q781/TransmissionControlTest.h"

const Q781TestEntry kQ781Sequence[18] = {
    {"0.0 - uint7", 1, nullptr},
    {"1.1", 10, nullptr},
    {"1.2", 10, nullptr},
    {"1.3", 10, nullptr},
    {"1.4", 10, nullptr},
    {"1.5", 10, nullptr},
    {"1.6", 10, nullptr},
    {"1.7", 10, nullptr},
    {"1.17", 10, "Tests from 1.8 to 1.16 depends on setting the remote to Processor Outage"},
    {"1.22", 10, "Tests from 1.18 to 1.21 depends on setting the remote to emergency"},
    {"1.32", 10, nullptr},
    {"1.33", 10, nullptr},
    {"1.34", 10, nullptr},
    {"1.35", 10, nullptr},
    {"2.1", 10, nullptr},
    {"2.2", 10, nullptr},
    {"2.3", 10, nullptr},
    {"2.4", 10, nullptr},
};

namespace {

constexpr const char* kMsuText = "AABBCCDDEEFF";

// A window a..b of elapsed milliseconds.
struct Window {
    unsigned low, high;
    bool Holds(unsigned ms) const { return low <= ms && ms <= high; }
};

// The scripted test cases: a step number, up to two tick stamps, and every
// indication the script does not list for its step failing the test.
class StepTest : public MTP2_TestCase {
public:
    using MTP2_TestCase::MTP2_TestCase;

protected:
    void InternalStartTest() override {
        step = 1;
        Begin();
    }
    // The script's first action.
    virtual void Begin() { txc().Send(::SIOS); }

    void recvSIE() override { Unexpected("recvSIE"); }
    void recvSIO() override { Unexpected("recvSIO"); }
    void recvSIN() override { Unexpected("recvSIN"); }
    void recvSIOS() override { Unexpected("recvSIOS"); }
    void recvSIPO() override { Unexpected("recvSIPO"); }
    void recvFISU() override { Unexpected("recvFISU"); }
    // Scripts without a timer of their own ignore an expiry; those with one
    // fail it in the steps that do not expect it.
    void Timeout() override {}

    void Unexpected(const char* handler) { SetFail("%s on state %d", handler, int(step)); }
    void Progress(const char* format, ...) KPRINTF_FORMAT(2, 3);
    static unsigned Now() { return rozozi::time::GetTick(); }
    unsigned Elapsed(unsigned stamp) const { return Now() - stamp; }

    // Under-test Stop, Start and EmergencyCeases.
    void UnderTestStop() {
        if (MTP2* link = UnderTest())
            link->Stop();
    }
    void UnderTestStart() {
        if (MTP2* link = UnderTest())
            link->Start();
    }
    void UnderTestEmergencyCeases() {
        if (MTP2* link = UnderTest())
            link->EmergencyCeases();
    }

    unsigned step = 0;
    unsigned first = 0;
    unsigned second = 0;
};

void StepTest::Progress(const char* format, ...) {
    rozozi::kstring text;
    va_list args;
    va_start(args, format);
    text.vFormat(format, args);
    va_end(args);
    Log(klTrace, "%s", text.c_str());
}

// 0.0: the 7-bit sequence arithmetic the link relies on.
class Test00_00 : public MTP2_TestCase {
public:
    using MTP2_TestCase::MTP2_TestCase;

protected:
    void InternalStartTest() override {
        const uint7 a = 100, b = 50, c = 64, d = 0;
        const struct {
            bool holds;
            const char* check;
            const char* label;
        } checks[] = {
            {a + 0 == a, "a + 0 == a", "Addition with zero (a)"},
            {uint7(0) + a == a, "0 + a == a", "Addition with zero (b)"},
            {a + c + c == a, "a + c + c == a", "overflowing addition"},
            {c + c == 0, "c + c == 0", "overflowing addition"},
            {a + b == 22, "a + b == 22", "overflow (b)"},
            {a - b == 50, "a - b == 50", "subtraction"},
            {b - a == 78, "b - a == 78", "subtration overflow"},
            {d - 1 == 127, "d - 1 == 127", "zero minus one"},
        };
        for (const auto& check : checks)
            if (!check.holds) {
                SetFail("(%s) should be true: %s", check.check, check.label);
                return;
            }
        SetSuccess();
    }
    void recvSIE() override {}
    void recvSIO() override {}
    void recvSIN() override {}
    void recvSIOS() override {}
    void recvSIPO() override {}
    void recvFISU() override {}
};

// 1.1: an out-of-service link sends SIOS with FIB, BIB, FSN and BSN at
// their initial values.
class Test01_01 : public MTP2_TestCase {
public:
    using MTP2_TestCase::MTP2_TestCase;

protected:
    void InternalStartTest() override { txc().Send(::SIOS); }
    void recvSIOS() override {
        const Mtp2Variables& v = vars;
        const struct {
            bool holds;
            const char* check;
            const char* label;
        } checks[] = {
            {v.FIBR == 1, "FIB == 1", "received FIB"},
            {v.BIBR == 1, "BIB == 1", "received BIB"},
            {v.FSNR == 127, "FSN == 127", "received FSN"},
            {v.BSNR == 127, "BSN == 127", "received BSN"},
        };
        for (const auto& check : checks)
            if (!check.holds) {
                SetFail("(%s) should be true: %s", check.check, check.label);
                return;
            }
        SetSuccess();
    }
    void recvSIE() override { SetFail("recvSIE"); }
    void recvSIO() override { SetFail("recvSIO"); }
    void recvSIN() override { SetFail("recvSIN"); }
    void recvSIPO() override { SetFail("recvSIPO"); }
    void recvFISU() override { SetFail("recvFISU"); }
};

// 1.2: T2 of the link under test (not aligned, waiting for SIO/SIN/SIE).
class Test01_02 : public StepTest {
public:
    using StepTest::StepTest;

protected:
    void recvSIOS() override {
        if (step == 1) {
            Progress("SIOS recvd, now waiting SIO");
            step = 2;
        } else if (step == 3) {
            const unsigned elapsed = Elapsed(first);
            Progress("SIOS timeout recvd, time = %ums", elapsed);
            if (Window{4500, 165000}.Holds(elapsed))
                SetSuccess();
            else
                SetFail("SIOS with timeout = %ums (should be > 5s && < 150s", elapsed);
        } else {
            Unexpected("recvSIOS");
        }
    }
    void recvSIO() override {
        if (step != 2)
            return Unexpected("recvSIO");
        Progress("SIO recvd, now waiting timeout");
        step = 3;
        first = Now();
    }
};

// Steps 1 and 2 shared by most link state tests: SIOS, then SIO answered
// with SIO.
class AlignTest : public StepTest {
public:
    using StepTest::StepTest;

protected:
    void recvSIOS() override {
        if (step == 1) {
            Progress("SIOS received, waiting SIO");
            step = 2;
            return;
        }
        SiosAfterStart();
    }
    void recvSIO() override {
        if (step != 2)
            return Unexpected("recvSIO");
        Progress("SIO received, sending SIO, waiting SIN");
        txc().Send(::SIO);
        step = 3;
    }
    virtual void SiosAfterStart() { Unexpected("recvSIOS"); }
};

// 1.3: T3 of the link under test (aligned, waiting for SIN/SIE).
class Test01_03 : public AlignTest {
public:
    using AlignTest::AlignTest;

protected:
    void recvSIN() override {
        if (step != 3)
            return Unexpected("recvSIN");
        Progress("SIN received, waiting timeout");
        step = 4;
        first = Now();
    }
    void SiosAfterStart() override {
        if (step != 4)
            return Unexpected("recvSIOS");
        const unsigned elapsed = Elapsed(first);
        Progress("SIOS timeout received, timeout = %ums", elapsed);
        if (Window{900, 1650}.Holds(elapsed))
            SetSuccess();
        else
            SetFail("SIOS timeout = %ums, sould be > 1s && < 1.5s", elapsed);
    }
};

// Steps 1 to 3 of the tests that prove the link normally: SIN answered
// with SIN.
class ProvingTest : public AlignTest {
public:
    using AlignTest::AlignTest;

protected:
    void recvSIN() override {
        if (step != 3)
            return Unexpected("recvSIN");
        Progress("SIN received, sending SIN, waiting FISU");
        txc().Send(::SIN);
        step = 4;
        first = Now();
    }
};

// 1.4: T4 with normal proving, then T1 of the link under test, aligned
// ready and never seeing FISUs.
class Test01_04 : public ProvingTest {
public:
    using ProvingTest::ProvingTest;

protected:
    void recvFISU() override {
        if (step != 4)
            return Unexpected("recvFISU");
        Progress("FISU recv, waiting timeout");
        step = 5;
        second = Now();
    }
    void SiosAfterStart() override {
        if (step != 5)
            return Unexpected("recvSIOS");
        const unsigned t1 = Now() - second, t4 = second - first;
        Progress("SIOS timeout received, t1 = %ums, t4 = %ums", t1, t4);
        if (Window{6750, 10450}.Holds(t4) && Window{36000, 55000}.Holds(t1))
            SetSuccess();
        else
            SetFail("SIOS timeout, t1 = %ums (40s < T1 < 50s) , t4 = %ums (7.5s < T4n < 9.5s)", t1,
                    t4);
    }
};

// 1.5 and 1.6: after proving the test link answers with FISUs and the link
// under test must stay in service (no LSSU within 2 s); 1.6 also offers an
// MSU.
class Test01_05 : public ProvingTest {
public:
    Test01_05(bool withMsu, const config::KMtp2Link& configuration, const rozozi::kstring& linkName,
              unsigned index, const rozozi::kstring& testName, SS7* stack,
              rozozi::KThreadMutex* eventLock)
        : ProvingTest(configuration, linkName, index, testName, stack, eventLock),
          withMsu(withMsu) {}

protected:
    void recvFISU() override {
        if (step != 4)
            return Unexpected("recvFISU");
        Progress("FISU recv, waiting timeout");
        step = 5;
        txc().SendFISU();
        rc().AcceptMSU_FISU();
        if (withMsu) {
            uint8_t msu[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
            txc().MessageForTransmission(msu, sizeof msu);
        }
        StartTimer(2000);
    }
    void Timeout() override {
        if (step != 5)
            return Unexpected("Timeout");
        Progress("Timeout, test OK!");
        SetSuccess();
    }

private:
    const bool withMsu;
};

// 1.7: one SIO during proving restarts the proving period.
class Test01_07 : public AlignTest {
public:
    using AlignTest::AlignTest;

protected:
    void recvSIN() override {
        if (step != 3 && step != 4)
            return Unexpected("recvSIN");
        Progress("SIN received, sending SIN %u", step);
        txc().Send(::SIN);
        step = 4;
        StartTimer(200);
    }
    void Timeout() override {
        if (step != 4)
            return Unexpected("Timeout");
        Progress("Sending one SIO and then SIN again.");
        txc().Send(::SIO);
        txc().TransmissionRequest();
        txc().Send(::SIN);
        step = 5;
        first = Now();
    }
    void recvFISU() override {
        if (step != 5)
            return Unexpected("recvFISU");
        const unsigned elapsed = Elapsed(first);
        Progress("FISU recvd, timeout = %d", int(elapsed));
        if (Window{6750, 10450}.Holds(elapsed))
            SetSuccess();
        else
            SetFail("FISU recvd, FAIL: t4 = %ums (7.5s < T4n < 9.5s)", elapsed);
    }
};

// 1.17 and 1.22: the time from the link under test's SIN to its first FISU.
class FisuTimeTest : public StepTest {
public:
    FisuTimeTest(bool emergency, const config::KMtp2Link& configuration,
                 const rozozi::kstring& linkName, unsigned index, const rozozi::kstring& testName,
                 SS7* stack, rozozi::KThreadMutex* eventLock)
        : StepTest(configuration, linkName, index, testName, stack, eventLock),
          emergency(emergency) {}

protected:
    void recvSIOS() override {
        if (step != 1)
            return Unexpected("recvSIOS");
        if (emergency) {
            Progress("SIOS received, sending SIO, waiting SIO");
            txc().Send(::SIO);
        } else {
            Progress("SIOS received, waiting SIO");
        }
        step = 2;
    }
    void recvSIO() override {
        if (step != 2)
            return Unexpected("recvSIO");
        if (emergency) {
            Progress("SIO received, sending SIE, waiting SIN");
            txc().Send(::SIE);
        } else {
            Progress("SIO received, sending SIN, waiting SIN");
            txc().Send(::SIN);
        }
        step = 3;
    }
    void recvSIN() override {
        if (step != 3)
            return Unexpected("recvSIN");
        Progress("SIN received, waiting FISU");
        step = 4;
        first = Now();
    }
    void recvFISU() override {
        if (step != 4)
            return Unexpected("recvFISU");
        const unsigned elapsed = Elapsed(first);
        Progress("FISU received, time = %ums", elapsed);
        if (emergency ? Window{320, 720}.Holds(elapsed) : Window{7650, 12650}.Holds(elapsed))
            SetSuccess();
        else if (emergency)
            SetFail("FISU received, timeout %ums (T4e) invalid!", elapsed);
        else
            SetFail("FISU received, timeout %ums (T3 + T4n) invalid!", elapsed);
    }

private:
    const bool emergency;
};

// 1.32 to 1.35: steps 1 to 3 with the "recvd" lines, answering SIOS with
// SIOS.
class RecvdTest : public StepTest {
public:
    using StepTest::StepTest;

protected:
    void recvSIOS() override {
        if (step == 1) {
            Progress("SIOS recvd, sending SIOS, waiting SIO");
            txc().Send(::SIOS);
            step = 2;
        } else if (step == 5) {
            Progress("SIOS recvd");
            SetSuccess();
        } else {
            Unexpected("recvSIOS");
        }
    }
    void recvSIO() override {
        if (step != 2)
            return Unexpected("recvSIO");
        Progress("SIO recvd, sending SIO, waiting SIN");
        txc().Send(::SIO);
        step = 3;
    }
};

// 1.32: SIOS from the test link during proving.
class Test01_32 : public RecvdTest {
public:
    using RecvdTest::RecvdTest;

protected:
    void recvSIN() override {
        if (step != 3)
            return Unexpected("recvSIN");
        Progress("SIN recvd, sending SIN, waiting timeout");
        txc().Send(::SIN);
        StartTimer(1000);
        step = 4;
    }
    void Timeout() override {
        if (step != 4)
            return Unexpected("Timeout");
        Progress("Timeout, sending SIOS, waiting SIOS");
        txc().Send(::SIOS);
        step = 5;
    }
};

// 1.33 to 1.35: an LSSU from the test link when the link under test is
// aligned ready.
class AlignedReadyTest : public RecvdTest {
public:
    AlignedReadyTest(tagLSSU_StatusIndication answer, const config::KMtp2Link& configuration,
                     const rozozi::kstring& linkName, unsigned index,
                     const rozozi::kstring& testName, SS7* stack, rozozi::KThreadMutex* eventLock)
        : RecvdTest(configuration, linkName, index, testName, stack, eventLock), answer(answer) {}

protected:
    // 1.35 waits for its timer alone: any LSSU in step 5 fails it.
    void recvSIOS() override {
        if (answer == ::SIPO && step == 5)
            return Unexpected("recvSIOS");
        RecvdTest::recvSIOS();
    }
    void recvSIN() override {
        if (step != 3)
            return Unexpected("recvSIN");
        Progress("SIN recvd, sending SIN, waiting FISU");
        txc().Send(::SIN);
        step = 4;
    }
    void recvFISU() override {
        if (step != 4)
            return Unexpected("recvFISU");
        if (answer == ::SIPO) {
            Progress("FISU recvd, sending SIPO, waiting timeout");
            txc().Send(::SIPO);
            StartTimer(2000);
        } else {
            Progress("FISU recvd, sending %s, waiting SIOS", answer == ::SIO ? "SIO" : "SIOS");
            txc().Send(answer);
        }
        step = 5;
    }
    void Timeout() override {
        if (answer != ::SIPO || step != 5)
            return Unexpected("Timeout");
        Progress("Timeout, OK!");
        SetSuccess();
    }

private:
    const tagLSSU_StatusIndication answer;
};

// 2.1 to 2.4: unexpected signal units in the states of alignment; the link
// under test must align all the same.
class UnexpectedUnitsTest : public StepTest {
public:
    using StepTest::StepTest;

protected:
    void Begin() override {
        UnderTestStop();
        txc().Send(::SIOS);
    }
    struct Unit {
        uint8_t first, second;
        bool twoOctets;
    };
    template <size_t N>
    void SendUnits(const Unit (&units)[N]) {
        for (const Unit& unit : units)
            txc().SendNow(unit.first, unit.second, unit.twoOctets);
    }
    // What follows the unexpected units of 2.2 to 2.4.
    void FisuMsuAndRestart() {
        txc().SendFISU_Now();
        txc().SendMSU_Now(kMsuText);
        UnderTestEmergencyCeases();
        UnderTestStart();
    }
    // Steps 1 and 2 of 2.2 to 2.4.
    void recvSIOS() override {
        if (step != 1)
            return Unexpected("recvSIOS");
        Progress("SIOS recvd, sending SIOS, waiting SIO");
        txc().Send(::SIOS);
        StartTimer(100);
        step = 2;
    }
    void Timeout() override {
        if (step != 2)
            return Unexpected("Timeout");
        step = 3;
        UnderTestStart();
    }
    // Steps 3 and 4 where the script aligns plainly.
    void recvSIO() override {
        if (step != 3)
            return Unexpected("recvSIO");
        Progress("SIO recvd, sending SIO, waiting SIN");
        txc().Send(::SIO);
        step = 4;
    }
    void recvSIN() override {
        if (step != 4)
            return Unexpected("recvSIN");
        Progress("SIN recvd, sending SIN, waiting FISU");
        txc().Send(::SIN);
        step = 5;
    }
    void recvFISU() override {
        if (step != finalStep)
            return Unexpected("recvFISU");
        SetSuccess();
    }
    unsigned finalStep = 5;
};

class Test02_01 : public UnexpectedUnitsTest {
public:
    using UnexpectedUnitsTest::UnexpectedUnitsTest;

protected:
    void recvSIOS() override {
        if (step != 1)
            return Unexpected("recvSIOS");
        Progress("SIOS recvd, sending SIOS, and extraneous LSSUs, waiting SIO");
        static const Unit units[] = {{3, 0, true}, {0, 0, true}, {1, 0, true},  {2, 0, true},
                                     {4, 0, true}, {5, 0, true}, {6, 0, false}, {7, 7, true}};
        SendUnits(units);
        txc().SendMSU_Now(kMsuText);
        UnderTestStop();
        step = 2;
        StartTimer(200);
    }
};

class Test02_02 : public UnexpectedUnitsTest {
public:
    using UnexpectedUnitsTest::UnexpectedUnitsTest;

protected:
    void recvSIO() override {
        if (step != 3)
            return Unexpected("recvSIO");
        Progress("SIO recvd, sending Unexpected signals, then SIO, and waiting SIN");
        static const Unit units[] = {{3, 0, true}, {4, 0, true}, {5, 0, true}, {6, 0, true}};
        SendUnits(units);
        FisuMsuAndRestart();
        txc().Send(::SIO);
        step = 4;
    }
};

class Test02_03 : public UnexpectedUnitsTest {
public:
    using UnexpectedUnitsTest::UnexpectedUnitsTest;

protected:
    void recvSIN() override {
        if (step != 4)
            return Unexpected("recvSIN");
        Progress("SIN recvd, sending unexpected SUs, then SIN, waiting FISU");
        static const Unit units[] = {{0, 0, true}, {4, 0, true}, {5, 0, true}, {6, 0, true}};
        SendUnits(units);
        FisuMsuAndRestart();
        txc().Send(::SIN);
        step = 5;
    }
};

class Test02_04 : public UnexpectedUnitsTest {
public:
    Test02_04(const config::KMtp2Link& configuration, const rozozi::kstring& linkName,
              unsigned index, const rozozi::kstring& testName, SS7* stack,
              rozozi::KThreadMutex* eventLock)
        : UnexpectedUnitsTest(configuration, linkName, index, testName, stack, eventLock) {
        finalStep = 6;
    }

protected:
    void recvSIN() override {
        if (step != 4)
            return Unexpected("recvSIN");
        Progress("SIN recvd, sending SIN, waiting to send extraneous SUs");
        txc().Send(::SIN);
        step = 5;
        StartTimer(100);
    }
    void Timeout() override {
        if (step == 2)
            return UnexpectedUnitsTest::Timeout();
        if (step != 5)
            return Unexpected("Timeout");
        Progress("Sending extraneous SUs, and waiting for FISU");
        static const Unit units[] = {{4, 0, true}, {5, 0, true}, {6, 0, true}};
        SendUnits(units);
        FisuMsuAndRestart();
        step = 6;
    }
};

}  // namespace

std::unique_ptr<MTP2_TestCase> CreateQ781TestCase(const rozozi::kstring& testName,
                                                  const config::KMtp2Link& configuration,
                                                  const rozozi::kstring& linkName, unsigned index,
                                                  SS7* stack, rozozi::KThreadMutex* eventLock) {
    const std::string test = testName.c_str();
    auto make = [&](auto* tag) -> std::unique_ptr<MTP2_TestCase> {
        using T = std::remove_pointer_t<decltype(tag)>;
        return std::make_unique<T>(configuration, linkName, index, testName, stack, eventLock);
    };
    auto with = [&](auto* tag, auto option) -> std::unique_ptr<MTP2_TestCase> {
        using T = std::remove_pointer_t<decltype(tag)>;
        return std::make_unique<T>(option, configuration, linkName, index, testName, stack,
                                   eventLock);
    };
    if (test == "0.0 - uint7")
        return make(static_cast<Test00_00*>(nullptr));
    if (test == "1.1")
        return make(static_cast<Test01_01*>(nullptr));
    if (test == "1.2")
        return make(static_cast<Test01_02*>(nullptr));
    if (test == "1.3")
        return make(static_cast<Test01_03*>(nullptr));
    if (test == "1.4")
        return make(static_cast<Test01_04*>(nullptr));
    if (test == "1.5")
        return with(static_cast<Test01_05*>(nullptr), false);
    if (test == "1.6")
        return with(static_cast<Test01_05*>(nullptr), true);
    if (test == "1.7")
        return make(static_cast<Test01_07*>(nullptr));
    if (test == "1.17")
        return with(static_cast<FisuTimeTest*>(nullptr), false);
    if (test == "1.22")
        return with(static_cast<FisuTimeTest*>(nullptr), true);
    if (test == "1.32")
        return make(static_cast<Test01_32*>(nullptr));
    if (test == "1.33")
        return with(static_cast<AlignedReadyTest*>(nullptr), ::SIO);
    if (test == "1.34")
        return with(static_cast<AlignedReadyTest*>(nullptr), ::SIOS);
    if (test == "1.35")
        return with(static_cast<AlignedReadyTest*>(nullptr), ::SIPO);
    if (test == "2.1")
        return make(static_cast<Test02_01*>(nullptr));
    if (test == "2.2")
        return make(static_cast<Test02_02*>(nullptr));
    if (test == "2.3")
        return make(static_cast<Test02_03*>(nullptr));
    if (test == "2.4")
        return make(static_cast<Test02_04*>(nullptr));
    return nullptr;
}
