// The modem's machinery: one command at a time from its queue, dispatch of
// every received line, the response time-out and the recovery of a silent
// modem, the failure causes, the model choice and the timers' lifetimes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "VX9/KSystemSummary.h"
#include "gsm/KModemDescriptor.h"
#include "gsm/tests/KGsmModemTestSupport.h"

namespace {

using gsmmodem::KScriptedModem;
using gsmtest::Advance;
using gsmtest::KModemFixture;

size_t CountOf(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

class KGsmModemTest : public KModemFixture {
protected:
    void SetUp() override {
        KModemFixture::SetUp();
        Cable();
    }
    // A command whose answer the test gives by hand.
    void InFlight(const char* command, uint32_t timeout = 30000) {
        line->On(command, {});
        ASSERT_EQ(modem->EnqueueATCommand(command, timeout), 0);
        ASSERT_TRUE(modem->IsCommandPending());
    }
};

TEST_F(KGsmModemTest, WritesOneCommandAtATimeHighLaneFirst) {
    InFlight("E0");
    for (const char* text : {"E1", "E2"}) {
        line->On(text, {});
        EXPECT_EQ(modem->EnqueueATCommand(text, 5000), 0);
    }
    line->On("E3", {});
    EXPECT_EQ(modem->EnqueueATCommand(ATFifoElement("E3", &KGsmModem::GenericHandler, acpHigh,
                                                    5000)), 0);
    EXPECT_EQ(Written(), std::vector<std::string>{"E0"});
    for (const char* next : {"E3", "E1", "E2"}) {
        Say("OK");
        EXPECT_EQ(Written().back(), next);
    }
    EXPECT_EQ(Written(), (std::vector<std::string>{"E0", "E3", "E1", "E2"}));
    Say("OK");
    EXPECT_FALSE(modem->IsCommandPending());
    EXPECT_EQ(owner->LogCount("EVT: \"OK\" unexpected."), 0u);
    // An OK with nothing in flight and no response timer running.
    Say("OK");
    EXPECT_EQ(owner->LogCount("EVT: \"OK\" unexpected."), 1u);
}

TEST_F(KGsmModemTest, QueueRefusalsChangeNothing) {
    InFlight("AT+CSQ");
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(modem->EnqueueATCommand(rozozi::fstring("AT+C%d", i), 5000), 0);
    EXPECT_EQ(modem->EnqueueATCommand("AT+EXTRA", 5000), 9);
    EXPECT_EQ(modem->QueuedCommands(), 64u);

    modem->Halt();
    EXPECT_EQ(modem->QueuedCommands(), 0u);
    EXPECT_EQ(modem->GetState(), mdsModemError);
    EXPECT_EQ(modem->EnqueueATCommand("AT+CSQ", 5000), 7);
    EXPECT_EQ(owner->LogCount("ATCommand discarted: AT+CSQ", klTrace), 1u);
}

TEST_F(KGsmModemTest, AListIsQueuedWholeOrNotAtAll) {
    InFlight("AT");
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(modem->EnqueueATCommand(rozozi::fstring("AT+C%d", i), 5000), 0);
    KATCommandQueue list;
    for (int i = 0; i < 5; ++i)
        list.Enqueue(ATFifoElement(rozozi::fstring("AT+L%d", i), &KGsmModem::GenericHandler,
                                   acpNormal, 5000));
    EXPECT_EQ(modem->EnqueueATCommands(list), 9);
    EXPECT_EQ(modem->QueuedCommands(), 60u);
    list.Pop();
    EXPECT_EQ(modem->EnqueueATCommands(list), 0);
    EXPECT_EQ(modem->QueuedCommands(), 64u);
}

TEST_F(KGsmModemTest, CommandsAHandlerQueuesWaitForTheAdvance) {
    // The G24 reads the ICCID from the SIM and retries on +CME ERROR; the
    // retry goes behind what already waits and is written only after the
    // handler returned.
    Cable(KScriptedModem::Dialect::G24);
    modem->State(mdsQueryModem);
    ASSERT_EQ(modem->EnqueueATCommands(modem->Modem()->RetrieveModemInfo(false)), 0);
    Deliver();
    ASSERT_EQ(modem->GetModemDevice(), mdG24);
    line->ClearWritten();
    const std::string read = "AT+CRSM=176,12258,0,0,10";
    line->On(read, {"+CME ERROR: 3"});
    InFlight("AT");
    ASSERT_EQ(modem->EnqueueATCommands(modem->Modem()->RetrieveICCID()), 0);
    line->On("AT+X", {});
    ASSERT_EQ(modem->EnqueueATCommand("AT+X", 5000), 0);
    Say("OK");  // AT answered, the read written and refused
    EXPECT_EQ(Written(), (std::vector<std::string>{"AT", read, "AT+X"}));
    // AT+X answered: the retries follow; ten of them after the first
    // attempt, then the handler gives up.
    Say("OK");
    EXPECT_EQ(CountOf(Written(), read), 11u);
    EXPECT_EQ(Written().back(), read);
    EXPECT_FALSE(modem->IsCommandPending());
}

TEST_F(KGsmModemTest, ASilentModemGetsFiveProbesThenTheChannelFails) {
    line->SetSilent(true);
    ASSERT_EQ(modem->EnqueueATCommand("AT+CSQ", 2000), 0);
    // The timer service runs its passes every 25 ms.
    Advance(1975);
    EXPECT_EQ(CountOf(Written(), "AT+CMEE?"), 0u);
    Advance(25);
    for (size_t probe = 1; probe <= 5; ++probe) {
        EXPECT_EQ(CountOf(Written(), "AT+CMEE?"), probe);
        Advance(975);
        EXPECT_EQ(CountOf(Written(), "AT+CMEE?"), probe);
        Advance(25);
    }
    EXPECT_EQ(CountOf(Written(), "AT+CMEE?"), 5u);
    EXPECT_EQ(owner->LogCount("No communication to modem.", klWarning), 1u);
    EXPECT_EQ(owner->LogCount("Abnormal! Command not responding, trying to reestablish "
                              "communication...", klNotice), 6u);
    EXPECT_EQ(owner->Reports(), std::vector<std::string>{"IndChannelFail(1)"});
    EXPECT_EQ(modem->GetState(), mdsModemError);
    EXPECT_EQ(modem->GetLastError(), 1u);

    // Any line now asks the channel to reset the modem.
    line->SetSilent(false);
    Say("RING");
    EXPECT_EQ(owner->ReportCount("ResetModem"), 1u);
    EXPECT_EQ(owner->LogCount("EVT: \"RING\" received on state mdsModemError, restarting modem "
                              "to reestablish communication"), 1u);
}

TEST_F(KGsmModemTest, AnAnsweredProbeEndsTheCommandInFlight) {
    line->On("AT+CSQ", {});
    line->On("AT+CMEE?", {"+CMEE: 1", "OK"});
    modem->State(mdsReady);
    ASSERT_EQ(modem->EnqueueATCommand("AT+CSQ", 2000), 0);
    line->On("AT+NEXT", {});
    ASSERT_EQ(modem->EnqueueATCommand("AT+NEXT", 5000), 0);
    Advance(2000);
    Advance(1000);
    EXPECT_EQ(modem->RecoveryCount(), 2);
    Deliver();
    EXPECT_EQ(modem->RecoveryCount(), 0);
    EXPECT_EQ(Written().back(), "AT+NEXT");
    EXPECT_EQ(owner->Reports(), std::vector<std::string>{});
}

TEST_F(KGsmModemTest, ASearchingModemProbesQuietly) {
    line->SetSilent(true);
    modem->StartUp();
    EXPECT_EQ(modem->GetState(), mdsSearchModem);
    EXPECT_EQ(Written(), std::vector<std::string>{"AT"});
    Advance(5000);
    EXPECT_EQ(owner->LogCount("Command not responding, still trying to start communication...",
                              klTrace), 1u);
}

TEST_F(KGsmModemTest, ErrorReportingLostMeansASpuriousReset) {
    modem->State(mdsInitModem);
    Say("+CMEE: 0");
    EXPECT_EQ(owner->LogCount("Abnormal! Modem responding AT+CMEE? on modem initialization "
                              "procedure (MdmState: InitModem), ignoring..."), 1u);
    EXPECT_EQ(owner->ReportCount("ResetModem"), 0u);
    modem->State(mdsReady);
    Say("+CMEE: 0");
    EXPECT_EQ(owner->LogCount("Modem performed spurious reset (MdmState: Ready), power supply "
                              "failure? Restarting...", klWarning), 1u);
    EXPECT_EQ(owner->ReportCount("ResetModem"), 1u);
    Say("+CMEE:");
    Say("+CMEE: 2");
    EXPECT_EQ(owner->ReportCount("ResetModem"), 1u);
}

TEST_F(KGsmModemTest, FinalResultsRecordTheirFailureCause) {
    struct Case {
        const char* answer;
        unsigned cause;
        const char* log;
    } cases[] = {
        {"+CME ERROR: 600", 100, "Advice, (St: Ready, Ev: \"+CME: 100\")"},
        {"ERROR", 100, "EVT: \"ERROR\" unexpected. Modem reseted?"},
        {"+CME ERROR: 30", 30, "EVT: \"+CME ERROR: 30\" unexpected"},
        {"+CMS ERROR: 999", 127, "Advice, (St: Ready, Ev: \"+CMS ERROR:\" [127])"},
        {"+CMS ERROR: 304", 304, "Advice, (St: Ready, Ev: \"+CMS ERROR:\" [304])"},
        {"ABORTED", 33, nullptr},
        {"OK", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        modem->State(mdsReady);
        line->Replace("AT+CSQ", {c.answer});
        ASSERT_EQ(modem->EnqueueATCommand("AT+CSQ", 5000), 0);
        Deliver();
        EXPECT_EQ(modem->GetLastError(), c.cause);
        EXPECT_FALSE(modem->IsCommandPending());
        if (c.log) {
            EXPECT_GE(owner->LogCount(c.log), 1u);
        }
    }
    EXPECT_EQ(owner->Reports(), std::vector<std::string>{});
}

TEST_F(KGsmModemTest, SimFailuresInAnErrorLineFailTheChannel) {
    modem->State(mdsReady);
    Say("+CME ERROR: 10");
    EXPECT_EQ(modem->GetState(), mdsSIMCardError);
    EXPECT_EQ(owner->Reports(), std::vector<std::string>{"IndChannelFail(10)"});
    owner->Clear();
    Say("+CME ERROR: 15");  // a wrong SIM also resets the modem
    EXPECT_EQ(owner->Reports(), (std::vector<std::string>{"IndChannelFail(15)", "ResetModem"}));
    owner->Clear();
    Say("+CME ERROR: 33");
    EXPECT_EQ(owner->Reports(), std::vector<std::string>{});
}

TEST_F(KGsmModemTest, UnknownLinesAreReportedNotHandled) {
    modem->State(mdsReady);
    Say("+CLIP: \"5551234\",129");
    Say("GARBAGE");
    EXPECT_EQ(owner->LogCount("Modem event \"GARBAGE\" not handled."), 1u);
    EXPECT_EQ(owner->LogCount("not handled"), 1u);
    // The modem's control characters reach the log as their codes.
    Say("GAR\tBAGE\x1b[2J\x7f");
    EXPECT_EQ(owner->LogCount("Modem event \"GAR\\x09BAGE\\x1B[2J\\x7F\" not handled."), 1u);
    for (const std::string& text : owner->LogLines())
        EXPECT_EQ(text.find_first_of("\t\x1b\x7f"), std::string::npos) << text;
}

struct Identification {
    KScriptedModem::Dialect dialect;
    ModemDevice device;
    const char* model;
    const char* manufacturer;
    const char* serial;
    const char* revision;
};
// The case's name: what gtest prints for it goes into the test names that
// ctest reruns by, so it must not change from one run to the next.
void PrintTo(const Identification& c, std::ostream* os) {
    *os << c.manufacturer;
}

class KModemIdentificationTest : public KModemFixture,
                                 public ::testing::WithParamInterface<Identification> {};

TEST_P(KModemIdentificationTest, PicksTheDialectFromTheAnswers) {
    const Identification& id = GetParam();
    Cable(id.dialect);
    modem->State(mdsQueryModem);
    ASSERT_EQ(modem->EnqueueATCommands(modem->Modem()->RetrieveModemInfo(false)), 0);
    Deliver();
    EXPECT_EQ(modem->GetModemDevice(), id.device);
    EXPECT_EQ(modem->GetModelName(), id.model);
    EXPECT_EQ(modem->GetManufacturer(), id.manufacturer);
    EXPECT_EQ(modem->GetSerialNumber(), id.serial);
    EXPECT_EQ(modem->GetRevision(), id.revision);
    EXPECT_EQ(owner->LogCount(rozozi::fstring("Modem device adjusted to '%d'.", id.device),
                              klTrace), 1u);
    EXPECT_EQ(owner->ReportCount("CheckModemDevice"), 1u);
    EXPECT_EQ(owner->LogCount("not handled"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Dialects, KModemIdentificationTest,
    ::testing::Values(
        Identification{KScriptedModem::Dialect::G24, mdG24, "GSM900,GSM1800,GSM1900,MODEL=G24",
                       "Motorola", "354467010000001", "G24_G_0C.11.61R"},
        Identification{KScriptedModem::Dialect::HE910, mdHE910, "HE910-D", "Telit",
                       "356938035643809", "12.00.024"},
        Identification{KScriptedModem::Dialect::Lisa, mdLisa, "LISA-U200", "u-blox",
                       "357520070000000", "11.40"},
        // A generic modem's bare model text is rebuilt too; nothing knows it.
        Identification{KScriptedModem::Dialect::Generic, mdGeneric, "", "ACME", "490154203237518",
                       "1.0"}));

TEST_F(KModemFixture, ABareIdentityInGetCIMIMovesToInitChannel) {
    Cable(KScriptedModem::Dialect::HE910);
    modem->StartUp();
    Deliver();
    Advance(1000);
    Deliver();
    EXPECT_EQ(modem->GetModemDevice(), mdHE910);
    EXPECT_EQ(modem->GetImsi(), "724059876543210");
    EXPECT_EQ(modem->GetState(), mdsReady);
    EXPECT_EQ(owner->LogCount("STT: MdmState = GetCIMI"), 1u);
    EXPECT_EQ(owner->LogCount("STT: MdmState = InitChannel"), 1u);
    EXPECT_EQ(owner->LogCount("not handled"), 0u);
}

TEST_F(KModemFixture, IccidAnswersLoseTheirFillers) {
    Cable();
    Say("+CCID: 89550100000000000FF");
    EXPECT_EQ(modem->GetIccid(), "89550100000000000");
    Say("+CRSM: 144,0,\"985510\"");
    EXPECT_EQ(modem->GetIccid(), "895501");
    Say("+CRSM: 144,0,\"98551F\"");
    EXPECT_EQ(modem->GetIccid(), "89551");
}

TEST(ModemWorkaroundTest, DoubleNoCarrierRunsOnTheSecondCall) {
    DoubleNoCarrierOnATABug bug;
    EXPECT_FALSE(bug.RunWorkAround());
    bug.Trigger();
    EXPECT_FALSE(bug.RunWorkAround());
    EXPECT_TRUE(bug.armed);
    EXPECT_TRUE(bug.RunWorkAround());
    EXPECT_FALSE(bug.armed);
    EXPECT_FALSE(bug.RunWorkAround());
    bug.Trigger();
    bug.Reset();
    EXPECT_FALSE(bug.RunWorkAround());
    SpuriousRegistryLossBug plain;
    plain.Trigger();
    EXPECT_TRUE(plain.RunWorkAround());
    EXPECT_FALSE(plain.RunWorkAround());
    EXPECT_EQ(plain.workaroundName, "SpuriousRegistryLoss");
}

TEST_F(KModemFixture, NoTimerOutlivesItsModem) {
    Cable();
    line->SetSilent(true);
    const size_t before = TimerManager::ArmedTimers();
    ASSERT_EQ(modem->EnqueueATCommand("AT+CSQ", 2000), 0);
    EXPECT_EQ(TimerManager::ArmedTimers(), before + 1);
    modem->Shutdown();
    EXPECT_EQ(TimerManager::ArmedTimers(), before);
    EXPECT_EQ(owner->Reports(), std::vector<std::string>{"IndChannelFail(1)"});

    // Destroyed with its response timer armed: nothing runs afterwards.
    modem = std::make_unique<KGsmModem>(*owner);
    owner->Bind(modem.get());
    ASSERT_EQ(modem->EnqueueATCommand("AT+CSQ", 2000), 0);
    modem.reset();
    owner->Bind(nullptr);
    EXPECT_EQ(TimerManager::ArmedTimers(), before);
    const size_t written = Written().size();
    Advance(10000);
    EXPECT_EQ(Written().size(), written);
}

TEST_F(KModemFixture, WithoutTheApiMonitorNoTimerStarts) {
    Cable();
    line->SetSilent(true);
    Monitor = nullptr;
    const size_t before = TimerManager::ArmedTimers();
    ASSERT_EQ(modem->EnqueueATCommand("AT+CSQ", 2000), 0);
    EXPECT_EQ(TimerManager::ArmedTimers(), before);
    Advance(10000);
    EXPECT_EQ(CountOf(Written(), "AT+CMEE?"), 0u);
}

}  // namespace

namespace {

TEST(KModemDescriptorTest, EachModemIsDescribedOnceUnderOneHeader) {
    Monitor = gsmtest::ProgramMonitor();
    // The header is written once per session; this case starts one of its
    // own, as a process that has just started, on the emptied log files.
    KModemDescriptor::ModemDescriptionSessionStarted = false;
    // A device number of its own for each run of this test in the process.
    static unsigned run = 0;
    const unsigned device = 12345 + run++;
    KModemDescriptor first, second;
    first.Describe(device, 3, "MODEL=G24", "G24_G_0C.11.61R", "354467010000001");
    first.Describe(device, 3, "MODEL=G24", "G24_G_0C.11.61R", "354467010000001");
    second.Describe(device, 4, "HE910-D", "12.00.024", "356938035643809");
    std::ifstream in(KSystemSummary::FileName());
    std::stringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    const std::string header = "Modems report\n--------------------\n";
    EXPECT_EQ(text.find(header), text.rfind(header));
    const std::string line = "Device: " + std::to_string(device) +
                             " Channel: 03  Model: MODEL=G24 Fw Version: G24_G_0C.11.61R "
                             "Serial: 354467010000001 ";
    ASSERT_NE(text.find(line), std::string::npos);
    EXPECT_EQ(text.find(line), text.rfind(line));
    EXPECT_LT(text.find(header), text.find(line));
    EXPECT_NE(text.find("Device: " + std::to_string(device) + " Channel: 04  Model: HE910-D"),
              std::string::npos);
    EXPECT_TRUE(first.IsDescribed());
}

}  // namespace
