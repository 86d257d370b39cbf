// Start-up and SIM, registration and supervision, and calls, each run on
// the scripted modem, the recording owner and the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gsm/tests/KGsmModemTestSupport.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using gsmmodem::KScriptedModem;
using gsmtest::Advance;
using gsmtest::KModemFixture;
using Lines = std::vector<std::string>;

size_t CountOf(const Lines& lines, const std::string& text) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

class KStartUpTest : public KModemFixture {
protected:
    // Runs the start-up up to the PIN query (1000 ms after AT+CRC=1).
    void UpToPinQuery(KScriptedModem::Dialect dialect = KScriptedModem::Dialect::Generic) {
        Cable(dialect);
        modem->StartUp();
        Deliver();
        ASSERT_EQ(modem->GetState(), mdsInitCard);
        Advance(1000);
    }
    void ToReady(KScriptedModem::Dialect dialect = KScriptedModem::Dialect::Generic) {
        UpToPinQuery(dialect);
        Deliver();
        ASSERT_EQ(modem->GetState(), mdsReady);
        owner->Clear();
        line->ClearWritten();
    }
};

TEST_F(KStartUpTest, AGenericModemStartsToReady) {
    Cable();
    line->On("AT", {"ERROR"});
    line->On("AT", {"OK"});
    modem->StartUp();
    Deliver();
    EXPECT_EQ(Written(), (Lines{"AT", "AT", "ATZ0", "ATE0", "AT+CGMM", "AT+GMI", "AT+CGSN",
                                "AT+CGMR", "ATS7=255", "AT+CMEE=1", "AT+CRC=1"}));
    Advance(975);
    EXPECT_EQ(Written().back(), "AT+CRC=1");
    Advance(25);
    Deliver();
    const Lines all = Written();
    const Lines rest(all.begin() + 11, all.end());
    EXPECT_EQ(rest, (Lines{"AT+CPIN?", "AT+CCID", "AT+CMGF=1", "AT+CNMI=2,1,2,2,0", "AT+CSDH=1",
                           "AT+VTD=1", "AT+CALM=1", "AT+CLIP=0", "AT+CSCS=\"IRA\"", "AT+CSQ",
                           "AT+CREG=2", "AT+CREG?", "AT+CIMI", "AT+COPS?", "AT+CNUM"}));
    EXPECT_EQ(modem->GetState(), mdsReady);
    EXPECT_EQ(owner->Reports(), (Lines{"CheckModemDevice", "DescribeModem", "IndRelease"}));
    EXPECT_EQ(modem->GetIccid(), "8955010098765432109");
    EXPECT_EQ(modem->GetOperatorName(), "Operadora");
    EXPECT_EQ(modem->GetMsisdn(), "5550000");
    EXPECT_EQ(modem->GetRegistryStatus(), 1);
    EXPECT_EQ(modem->GetRelativeSignalStrength(), 79u);
    // 2000 ms after the start-up the call-waiting setting is asked.
    Advance(2000);
    Deliver();
    EXPECT_EQ(Written().back(), "AT+CCWA=1,2");
    EXPECT_EQ(owner->Reports().back(), "IndCallWaitingState(1,1)");
}

TEST_F(KStartUpTest, AGenericModemKeepsTheIdentitiesItAnswersBare) {
    // 27.007 answers AT+CGSN and AT+CIMI with the bare value; many modems
    // answer AT+CCID so too. A line that is not an identity is not one.
    Cable();
    line->On("AT+CGSN", {"COMMAND ECHO", "490154203237518", "OK"});
    line->On("AT+CCID", {"8955010098765432109F", "OK"});
    line->On("AT+CIMI", {"724059876543210", "OK"});
    modem->StartUp();
    Deliver();
    Advance(1000);
    Deliver();
    ASSERT_EQ(modem->GetState(), mdsReady);
    const KGsmModemSnapshot status = modem->Snapshot();
    EXPECT_EQ(status.serialNumber, "490154203237518");
    EXPECT_EQ(status.imsi, "724059876543210");
    EXPECT_EQ(status.iccid, "8955010098765432109");
    EXPECT_EQ(owner->LogCount("Modem event \"COMMAND ECHO\" not handled."), 1u);
    for (const char* identity : {"490154203237518", "724059876543210", "8955010098765432109F"})
        EXPECT_EQ(owner->LogCount(std::string("Modem event \"") + identity), 0u) << identity;
}

TEST_F(KStartUpTest, IdentitiesInTheFormsModemsAnswerThem) {
    // Labels some modems put before the value, a quoted value, blanks after.
    const struct {
        KScriptedModem::Dialect dialect;
        const char* command;
        const char* answer;
        std::string KGsmModemSnapshot::*field;
        const char* stored;
    } cases[] = {
        {KScriptedModem::Dialect::Generic, "AT+CCID", "+ICCID: 8955010098765432109F",
         &KGsmModemSnapshot::iccid, "8955010098765432109"},
        {KScriptedModem::Dialect::Generic, "AT+CCID", "+CCID: 8955010098765432108 ",
         &KGsmModemSnapshot::iccid, "8955010098765432108"},
        {KScriptedModem::Dialect::Generic, "AT+CGSN", "IMEI: 490154203237517",
         &KGsmModemSnapshot::serialNumber, "490154203237517"},
        {KScriptedModem::Dialect::Generic, "AT+CIMI", "\"724059876543211\"",
         &KGsmModemSnapshot::imsi, "724059876543211"},
        {KScriptedModem::Dialect::Generic, "AT+CIMI", "724059876543212 ", &KGsmModemSnapshot::imsi,
         "724059876543212"},
        {KScriptedModem::Dialect::HE910, "AT+CGSN", "IMEI: 356938035643801",
         &KGsmModemSnapshot::serialNumber, "356938035643801"},
        {KScriptedModem::Dialect::Lisa, "AT+CIMI", "\"724059876543213\" ", &KGsmModemSnapshot::imsi,
         "724059876543213"},
    };
    for (const auto& c : cases) {
        Cable(c.dialect);
        line->Replace(c.command, {c.answer, "OK"});
        modem->StartUp();
        Deliver();
        Advance(1000);
        Deliver();
        ASSERT_EQ(modem->GetState(), mdsReady) << c.answer;
        EXPECT_EQ(modem->Snapshot().*c.field, c.stored) << c.answer;
        EXPECT_EQ(owner->LogCount("not handled"), 0u) << c.answer;
    }
    // A label of another identity is no answer.
    Cable();
    line->Replace("AT+CIMI", {"IMEI: 724059876543219", "OK"});
    modem->StartUp();
    Deliver();
    Advance(1000);
    Deliver();
    EXPECT_EQ(modem->GetImsi(), "");
}

TEST_F(KStartUpTest, ADialectStartsWithItsOwnSteps) {
    Cable(KScriptedModem::Dialect::G24);
    modem->SetSimSwitchHardware(true);
    modem->StartUp();
    Deliver();
    Advance(1000);
    Deliver();
    ASSERT_EQ(modem->GetState(), mdsReady);
    const Lines written = Written();
    for (const char* step : {"AT+MIOC?", "AT+MIOD=01111111,0,01110000", "AT+CEER=1",
                             "AT+MADIGITAL=1", "AT+CKPD=e", "AT+MCST=1", "AT+CSCS=\"8859-1\"",
                             "AT+CRSM=176,12258,0,0,10"})
        EXPECT_EQ(CountOf(written, step), 1u) << step;
    EXPECT_EQ(modem->GetIccid(), "89550100988765432109");
}

TEST_F(KStartUpTest, TheConfiguredPinUnlocksTheSimAndNeverReachesALog) {
    Cable();
    owner->pin = "1234";
    line->On("AT+CPIN?", {"+CPIN: SIM PIN", "OK"});
    line->On("AT+CPIN?", {"+CPIN: READY", "OK"});
    modem->StartUp();
    Deliver();
    Advance(1000);
    Deliver();
    EXPECT_EQ(CountOf(Written(), "AT+CPIN=\"1234\""), 1u);
    EXPECT_EQ(owner->Secrets(), Lines{"AT+CPIN=\"1234\""});
    EXPECT_EQ(modem->GetState(), mdsReady);
    EXPECT_EQ(owner->ReportCount("IndRelease"), 1u);
    for (const std::string& text : owner->LogLines())
        EXPECT_EQ(text.find("1234"), std::string::npos) << text;
    // Nor a log file of this test program.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             rozozi::test::KTestEnvironment::Get().LogDir())) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path());
        std::stringstream content;
        content << in.rdbuf();
        EXPECT_EQ(content.str().find("AT+CPIN=\"1234\""), std::string::npos) << entry.path();
    }
    // A refused command shows the PIN masked.
    modem->Halt();
    ATFifoElement enter("AT+CPIN=\"1234\"", &KGsmModem::InitHandler, acpNormal, 5000);
    enter.secret = true;
    EXPECT_EQ(modem->EnqueueATCommand(enter), 7);
    EXPECT_EQ(owner->LogCount("ATCommand discarted: AT+CPIN=\"****\""), 1u);
}

TEST_F(KStartUpTest, PinStatesThatStopTheStartUp) {
    struct Case {
        const char* answer;
        const char* pin;
        int cause;
    } cases[] = {
        {"+CPIN: SIM PIN", "", 11},
        {"+CPIN: SIM PIN", "12a4", 11},      // never sent: not 4 to 8 digits
        {"+CPIN: SIM PIN", "123456789", 11},
        {"+CPIN: SIM PIN2", "7913", 11},
        {"+CPIN: SIM PUK", "7913", 12},
        {"+CPIN: SIM PUK2", "7913", 12},
        {"+CPIN: PH-NET PIN", "7913", 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + " / " + c.pin);
        Cable();
        owner->pin = c.pin;
        line->On("AT+CPIN?", {c.answer, "OK"});
        modem->StartUp();
        Deliver();
        Advance(1000);
        Deliver();
        EXPECT_EQ(modem->GetState(), mdsSIMCardError);
        EXPECT_EQ(owner->ReportCount("IndChannelFail(" + std::to_string(c.cause) + ")"), 1u);
        const Lines written = Written();
        EXPECT_FALSE(std::any_of(written.begin(), written.end(), [](const std::string& w) {
            return w.rfind("AT+CPIN=", 0) == 0;
        }));
        if (*c.pin) {
            for (const std::string& text : owner->LogLines())
                EXPECT_EQ(text.find(c.pin), std::string::npos) << text;
        }
    }
}

TEST_F(KStartUpTest, ARefusedPinIsNotSentAgainUntilItChanges) {
    Cable();
    owner->pin = "1234";
    line->On("AT+CPIN?", {"+CPIN: SIM PIN", "OK"});
    line->On("AT+CPIN=\"1234\"", {"+CME ERROR: 16"});
    modem->StartUp();
    Deliver();
    Advance(1000);
    Deliver();
    EXPECT_EQ(modem->GetState(), mdsSIMCardError);
    EXPECT_EQ(owner->ReportCount("IndChannelFail(16)"), 1u);
    // The channel restarts the modem: the same PIN stays unsent.
    modem->Shutdown();
    modem->StartUp();
    Deliver();
    Advance(1000);
    Deliver();
    EXPECT_EQ(CountOf(Written(), "AT+CPIN=\"1234\""), 1u);
    EXPECT_EQ(owner->ReportCount("IndChannelFail(11)"), 1u);
    EXPECT_EQ(owner->LogCount("SIM refused the PIN configured", klWarning), 1u);
    // A new PIN is tried.
    owner->pin = "4321";
    modem->Shutdown();
    modem->StartUp();
    Deliver();
    Advance(1000);
    Deliver();
    EXPECT_EQ(CountOf(Written(), "AT+CPIN=\"4321\""), 1u);
}

TEST_F(KStartUpTest, AMissingSimIsPolledEveryFiveSeconds) {
    Cable();
    line->On("AT+CPIN?", {"+CME ERROR: 10"});
    modem->StartUp();
    Deliver();
    Advance(1000);
    Deliver();
    EXPECT_EQ(modem->GetState(), mdsSIMCardError);
    EXPECT_EQ(CountOf(Written(), "AT+CPIN?"), 1u);
    for (size_t polls = 2; polls <= 4; ++polls) {
        Advance(4975);
        Deliver();
        EXPECT_EQ(CountOf(Written(), "AT+CPIN?"), polls - 1);
        Advance(25);
        Deliver();
        EXPECT_EQ(CountOf(Written(), "AT+CPIN?"), polls);
    }
    EXPECT_EQ(owner->ReportCount("IndChannelFail(10)"), 1u);
    // Once inserted the start-up goes on from the PIN step.
    line->Replace("AT+CPIN?", {"+CPIN: READY", "OK"});
    Advance(5000);
    Deliver();
    EXPECT_EQ(modem->GetState(), mdsReady);
}

TEST_F(KStartUpTest, SimRemovalAndInsertion) {
    ToReady();
    modem->HandleSimPD(1);
    Deliver();
    EXPECT_EQ(Written().front(), "AT+CFUN=0");
    EXPECT_EQ(modem->GetState(), mdsSIMCardError);
    EXPECT_EQ(owner->Reports(), Lines{"IndChannelFail(10)"});
    modem->HandleSimPD(0);
    EXPECT_EQ(modem->GetState(), mdsSimCardOff);
    EXPECT_EQ(owner->Reports().back(), "ResetModem");
}

TEST_F(KStartUpTest, SimSlotChanges) {
    Cable(KScriptedModem::Dialect::G24);
    modem->State(mdsInitModem);
    EXPECT_EQ(modem->ChangeSimCard(1, false), 1);
    ToReady(KScriptedModem::Dialect::G24);
    EXPECT_EQ(modem->ChangeSimCard(1, false), 0);
    EXPECT_EQ(modem->ChangeSimCard(2, false), 7);
    Deliver();
    EXPECT_EQ(Written(), Lines{"AT+MIOC=01111111,01111100"});
    Advance(3000);
    Deliver();
    EXPECT_EQ(CountOf(Written(), "AT+MIOC=01111111,01101001"), 1u);
    EXPECT_EQ(modem->GetSelectedSim(), 1);
    Advance(117000);
    EXPECT_EQ(owner->ReportCount("IndSIMSelectionFinished(false)"), 1u);
    // A new start-up after a change ends it with success.
    EXPECT_EQ(modem->ChangeSimCard(0, false), 0);
    modem->Shutdown();
    modem->StartUp();
    Deliver();
    Advance(1000);
    Deliver();
    EXPECT_EQ(owner->ReportCount("IndSIMSelectionFinished(true)"), 1u);
}

TEST_F(KStartUpTest, UbloxSimLinesSelectTheSlotAtStartUp) {
    struct Case {
        const char* line24;
        const char* line58;
        int sim;
        bool resumed;  // the start-up goes on with "AT"; else slot 0 is forced
    } cases[] = {
        {"+UGPIOR: 24,1", "+UGPIOR: 58,0", 0, true},
        {"+UGPIOR: 24,0", "+UGPIOR: 58,1", 1, true},
        {"+UGPIOR: 24,1", "+UGPIOR: 58,1", 2, true},
        {"+UGPIOR: 24,0", "+UGPIOR: 58,0", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line24) + " " + c.line58);
        Cable(KScriptedModem::Dialect::Lisa);
        modem->SetSimSwitchHardware(true);
        line->On("AT+UGPIOR=24;+UGPIOR=58", {c.line24, c.line58, "OK"});
        modem->StartUp();
        Deliver();
        EXPECT_EQ(modem->GetSelectedSim(), c.sim);
        const Lines written = Written();
        const auto read = std::find(written.begin(), written.end(), "AT+UGPIOR=24;+UGPIOR=58");
        ASSERT_NE(read, written.end());
        if (c.resumed) {
            EXPECT_EQ(*(read + 1), "AT");
            EXPECT_EQ(modem->GetState(), mdsInitCard);
        } else {
            EXPECT_EQ(*(read + 1), "AT+CFUN=0");
            EXPECT_EQ(*(read + 2), "AT+UGPIOW=21,1;+UGPIOW=23,0");
        }
    }
}

TEST_F(KStartUpTest, TelitSimRemovalDuringASwitchTurnsTheNewLineOnAtOnce) {
    ToReady(KScriptedModem::Dialect::HE910);
    EXPECT_EQ(modem->ChangeSimCard(1, false), 0);
    Deliver();
    EXPECT_EQ(Written(), Lines{"AT#GPIO=2,0,1"});
    Say("#QSS: 0");
    EXPECT_EQ(Written().back(), "AT#GPIO=3,1,1");
    EXPECT_EQ(modem->GetState(), mdsSIMCardError);
    EXPECT_EQ(owner->ReportCount("IndChannelFail(10)"), 1u);
    Advance(3000);
    Deliver();
    EXPECT_EQ(CountOf(Written(), "AT#GPIO=3,1,1"), 1u);
    // The SIM is back: its PIN state is read again.
    Say("#QSS: 1");
    Advance(1000);
    EXPECT_EQ(Written().back(), "AT+CPIN?");
}

// --- registration

class KRegistryTest : public KStartUpTest {};

TEST_F(KRegistryTest, NoRegistrationDuringStartUpResetsTheModem) {
    Cable();
    line->Replace("AT+CREG?", {"+CREG: 2,0", "OK"});
    modem->StartUp();
    Deliver();
    Advance(1000);
    Deliver();
    EXPECT_EQ(modem->GetState(), mdsInitServices);
    Say("+CREG: 0");  // the timer starts once
    Advance(59975);
    EXPECT_EQ(owner->ReportCount("IndChannelFail(32)"), 0u);
    Advance(25);
    EXPECT_EQ(owner->LogCount("[patch] Timed-out waiting for modem to start registry "
                              "(\"RegistryFailOnInit\" timer)..."), 1u);
    EXPECT_EQ(modem->GetState(), mdsRegistryError);
    EXPECT_EQ(owner->ReportCount("IndChannelFail(32)"), 1u);
    EXPECT_EQ(owner->ReportCount("ResetModem"), 0u);
    Advance(3000);
    EXPECT_EQ(owner->ReportCount("ResetModem"), 1u);
}

TEST_F(KRegistryTest, ARegistrationInTimeStopsTheStartUpTimer) {
    Cable();
    line->Replace("AT+CREG?", {"+CREG: 2,0", "OK"});
    modem->StartUp();
    Deliver();
    Advance(1000);
    Deliver();
    Advance(30000);
    Say("+CREG: 1");
    EXPECT_EQ(owner->LogCount("[patch] hanging \"RegistryFailOnInit\" workaround", klTrace), 1u);
    Deliver();
    EXPECT_EQ(modem->GetState(), mdsReady);
    Advance(60000);
    EXPECT_EQ(owner->ReportCount("IndChannelFail(32)"), 0u);
}

TEST_F(KRegistryTest, RegistrationReportsInService) {
    ToReady();
    Say("+CREG: 5");
    EXPECT_EQ(Written(), Lines{"AT+COPS?"});
    Say("+CREG: 9");
    EXPECT_EQ(modem->GetRegistryStatus(), 4);
    EXPECT_EQ(modem->GetState(), mdsReady);
    Say("+CREG: 2");
    EXPECT_EQ(modem->GetState(), mdsRegistryError);
    EXPECT_EQ(owner->Reports(), Lines{"IndChannelFail(32)"});
    // Back: the IMSI read completes the start-up again.
    Say("+CREG: 1,\"00A1\",\"1C2D\"");
    EXPECT_EQ(modem->GetState(), mdsReady);
    EXPECT_EQ(owner->Reports().back(), "IndRelease");
}

TEST_F(KRegistryTest, ALossChecksTheSimAndWatchesTheRegistration) {
    ToReady();
    Say("+CREG: 0");
    EXPECT_EQ(Written().back(), "AT+CPIN?");
    EXPECT_EQ(modem->GetState(), mdsRegistryError);
    EXPECT_GE(owner->ReportCount("IndChannelFail(32)"), 1u);
    Advance(70000);
    EXPECT_EQ(owner->ReportCount("LogModemAnomaly(SpuriousRegistryLoss)"), 1u);
    EXPECT_EQ(owner->ReportCount("ResetModem"), 1u);
}

TEST_F(KRegistryTest, SignalQuality) {
    ToReady();
    struct Case {
        const char* line;
        unsigned rssi, ber, relative;
    } cases[] = {
        {"+CSQ: 0,0", 1, 0, 0},      {"+CSQ: 45,0", 31, 0, 100}, {"+CSQ: 15,3", 15, 3, 65},
        {"+CSQ: 99,99", 15, 3, 65},  // registered: the old values stay
        {"+CSQ: 20,9", 20, 7, 79},   {"+CSQ: 12", 12, 0, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Say(c.line);
        EXPECT_EQ(modem->GetSignalStrength(), c.rssi);
        EXPECT_EQ(modem->GetBitErrorRate(), c.ber);
        EXPECT_EQ(modem->GetRelativeSignalStrength(), c.relative);
    }
    Say("+CREG: 2");
    Say("+CSQ: 99,99");
    EXPECT_EQ(modem->GetSignalStrength(), 255);
    EXPECT_EQ(modem->GetRelativeSignalStrength(), 255u);
    Say("+CSQ:");
    EXPECT_EQ(owner->LogCount("Advice, signal strength missing, ignoring +CSQ..."), 1u);
}

TEST_F(KRegistryTest, SubscriberNumber) {
    ToReady();
    EXPECT_EQ(modem->SetPhoneNumber(""), 0);
    Deliver();
    EXPECT_EQ(Written(), (Lines{"AT+CPBS=\"ON\"", "AT+CPBW=1", "AT+CNUM"}));
    line->ClearWritten();
    EXPECT_EQ(modem->SetPhoneNumber("+5551234"), 0);
    Deliver();
    EXPECT_EQ(Written()[1], "AT+CPBW=1,\"+5551234\"");
    for (const char* bad : {"555\";+CFUN=0", "5551234\r", "12;H", "5+5", "123456789012345678901"})
        EXPECT_EQ(modem->SetPhoneNumber(bad), 5) << bad;
    line->ClearWritten();
    line->Replace("AT+CNUM", {"+CNUM: \"A\",\"111\",129", "+CNUM: \"B\",\"222\",129", "OK"});
    EXPECT_EQ(modem->SetPhoneNumber("111"), 0);
    Deliver();
    EXPECT_EQ(modem->GetMsisdn(), "111");
}

// --- calls

class KCallTest : public KStartUpTest {};

TEST_F(KCallTest, AnIncomingCallIsAnsweredAndEnds) {
    ToReady();
    Say("+CLCC: 1,1,4,0,0,\"5551234\",129");
    Say("+CLCC: 1,1,4,0,0,\"5551234\",129");
    EXPECT_EQ(owner->Reports(), (Lines{"IndSeizureStart", "IndNewCallEvent(5550000,5551234)"}));
    EXPECT_EQ(modem->GetCallState(), mcsWaiting);
    line->On("ATA", {});
    // The call is still there whenever the modem is asked.
    line->On("AT+CLCC", {"+CLCC: 1,1,4,0,0,\"5551234\",129", "OK"});
    EXPECT_EQ(modem->Connect(), 0);
    EXPECT_EQ(Written().back(), "ATA");
    Say("NO CARRIER");
    Say("NO CARRIER");
    EXPECT_EQ(owner->LogCount("[patch] forcing \"DoubleNoCarrierOnATA\" workaround..."), 1u);
    Say("NO CARRIER");
    EXPECT_EQ(owner->LogCount("[patch] forcing \"DoubleNoCarrierOnATA\" workaround..."), 1u);
    EXPECT_EQ(owner->ReportCount("LogModemAnomaly(DoubleNoCarrierOnATA)"), 1u);

    line->On("AT+CEER", {"+CEER: 16", "OK"});
    Say("+CLCC: 1,1,0,0,0,\"5551234\",129");
    EXPECT_EQ(owner->ReportCount("IndConnect"), 1u);
    owner->Clear();
    Say("+CLCC: 1,1,6,0,0,\"\",0");
    EXPECT_EQ(Written().back(), "AT+CEER");
    EXPECT_EQ(owner->Reports(), (Lines{"IndDisconnect(16)", "IndRelease"}));
    EXPECT_EQ(modem->GetCallState(), mcsIdle);
}

TEST_F(KCallTest, AnIncomingCallAbandonedBeforeTheAnswerIsReleased) {
    ToReady();
    Say("RING");
    Say("+CLCC: 1,1,4,0,0,\"5551234\",129");
    ASSERT_EQ(modem->GetCallState(), mcsWaiting);
    owner->Clear();
    line->On("AT+CEER", {"+CEER: 16", "OK"});
    // The caller hangs up; this modem sends no call list by itself.
    Say("NO CARRIER");
    EXPECT_EQ(CountOf(Written(), "AT+CLCC"), 1u);
    EXPECT_EQ(owner->Reports(), (Lines{"IndDisconnect(16)", "IndRelease"}));
    EXPECT_EQ(modem->GetCallState(), mcsIdle);
    // Nothing is left to answer.
    line->ClearWritten();
    EXPECT_EQ(modem->Connect(), ksInvalidState);
    EXPECT_EQ(CountOf(Written(), "ATA"), 0u);

    // A call that still rings after a NO CARRIER is listed, and stays.
    Say("+CLCC: 1,1,4,0,0,\"5551234\",129");
    line->On("AT+CLCC", {"+CLCC: 1,1,4,0,0,\"5551234\",129", "OK"});
    owner->Clear();
    Say("NO CARRIER");
    EXPECT_EQ(owner->Reports(), Lines{});
    EXPECT_EQ(modem->GetCallState(), mcsWaiting);
}

TEST_F(KCallTest, AMissingEndCauseIsForced) {
    ToReady();
    Say("+CLCC: 1,1,4,0,0,\"5551234\",129");
    Say("+CLCC: 1,1,0,0,0,\"5551234\",129");
    owner->Clear();
    line->On("AT+CEER", {"OK"});
    Say("+CLCC: 1,1,6,0,0,\"\",0");
    EXPECT_EQ(owner->LogCount("forcing \"NoCallErrorResponse\" workaround..."), 1u);
    EXPECT_EQ(owner->Reports(), (Lines{"IndDisconnect(0)", "IndRelease",
                                       "LogModemAnomaly(NoCallErrorResponse)"}));
}

TEST_F(KCallTest, EndCausesGivenAsText) {
    // 27.007 lets +CEER give its report as text: the texts of the cause
    // table give their causes; any other text keeps the result code's.
    const struct {
        const char* ending;  // a result code, or the list's no-call record
        const char* report;
        const char* event;
    } cases[] = {
        {"+CLCC: 1,1,6,0,0,\"\",0", "+CEER: normal call clearing", "IndDisconnect(16)"},
        {"+CLCC: 1,1,6,0,0,\"\",0", "+CEER: \"Call rejected\"", "IndDisconnect(21)"},
        {"+CLCC: 1,1,6,0,0,\"\",0", "+CEER: Radio link failure", "IndDisconnect(0)"},
        {"NO CARRIER", "+CEER:  Destination out of order ", "IndDisconnect(27)"},
        {"NO CARRIER", "+CEER: Radio link failure", "IndDisconnect(16)"},
        {"NO CARRIER", "+CEER: 2", "IndDisconnect(16)"},
    };
    ToReady();
    line->Replace("AT+CLCC", {"OK"});
    for (const auto& c : cases) {
        Say("+CLCC: 1,1,4,0,0,\"5551234\",129");
        Say("+CLCC: 1,1,0,0,0,\"5551234\",129");
        owner->Clear();
        line->Replace("AT+CEER", {c.report, "OK"});
        Say(c.ending);
        EXPECT_EQ(owner->Reports(), (Lines{c.event, "IndRelease"})) << c.report;
    }
}

TEST_F(KCallTest, OutgoingCalls) {
    ToReady();
    line->On("AT+CLIR=1;D5551234;", {"OK"});
    EXPECT_EQ(modem->MakeCall("5551234", true), 0);
    Deliver();
    Say("+CLCC: 1,0,2,0,0,\"5551234\",129");
    EXPECT_EQ(modem->GetCallState(), mcsCalling);
    EXPECT_EQ(modem->MakeCall("5551234", false), 7);
    Say("+CLCC: 1,0,3,0,0,\"5551234\",129");
    EXPECT_EQ(owner->ReportCount("IndCallSuccess"), 1u);
    line->On("AT+CEER", {"+CEER: 17", "OK"});
    Say("+CLCC: 1,0,6,0,0,\"\",0");
    EXPECT_EQ(owner->Reports().back(), "IndRelease");
    EXPECT_EQ(owner->ReportCount("IndDisconnect(17)"), 1u);

    // A call that never appeared in a call list and got BUSY.
    owner->Clear();
    EXPECT_EQ(modem->MakeCall("5551234", false), 0);
    Deliver();
    modem->CallState(mcsCalling);
    Say("BUSY");
    EXPECT_EQ(owner->Reports(), (Lines{"IndDisconnect(17)", "IndRelease"}));
    EXPECT_EQ(modem->GetCallState(), mcsIdle);
    for (const char* bad : {"555;H", "5551234\r", "\"5\"", "", "123456789012345678901"})
        EXPECT_EQ(modem->MakeCall(bad, false), 5) << bad;
}

TEST_F(KCallTest, AResultCodeAndAStatusReportOfOneEndEndTheCallOnce) {
    // A dialect with call-status reports says the end twice, in either order.
    for (const bool reportFirst : {false, true}) {
        ToReady(KScriptedModem::Dialect::Lisa);
        line->Replace("AT+CLCC", {"OK"});
        line->Replace("AT+CEER", {"+CEER: 16", "OK"});
        Say("+CLCC: 1,1,4,0,0,\"5551234\",129");
        Say("+CLCC: 1,1,0,0,0,\"5551234\",129");
        owner->Clear();
        if (reportFirst)
            Say("+UCALLSTAT: 1,6");
        Say("NO CARRIER");
        if (!reportFirst)
            Say("+UCALLSTAT: 1,6");
        Advance(25);
        Deliver();
        EXPECT_EQ(owner->Reports(), (Lines{"IndDisconnect(16)", "IndRelease"})) << reportFirst;
        EXPECT_EQ(modem->GetCallState(), mcsIdle);
    }
}

TEST_F(KCallTest, AResultCodeWithNoCallUpEndsNothing) {
    // A dialled call that the status reports alone followed and ended.
    ToReady(KScriptedModem::Dialect::G24);
    line->Replace("AT+CLCC", {"OK"});
    line->Replace("AT+CEER", {"+CEER: 16", "OK"});
    ASSERT_EQ(modem->MakeCall("5551234", false), 0);
    Deliver();
    Say("+MCST: 64");
    Say("+MCST: 1");
    EXPECT_EQ(owner->ReportCount("IndRelease"), 1u);
    owner->Clear();
    line->ClearWritten();
    for (const char* result : {"NO CARRIER", "BUSY", "NO ANSWER"})
        Say(result);
    EXPECT_EQ(owner->Reports(), Lines{});
    EXPECT_EQ(Written(), Lines{});
}

TEST_F(KCallTest, CallWaitingReports) {
    ToReady();
    Say("+CCWA: \"5559999\",129,1");
    EXPECT_EQ(owner->Reports(), Lines{"IndMissedCall(5559999)"});
    Say("+CLCC: 2,1,5,0,0,\"5559999\",129");
    Say("+CLCC: 2,1,5,0,0,\"5559999\",129");
    EXPECT_EQ(CountOf(Written(), "AT+CHLD=0"), 1u);
    // A query answered with BUSY advances the queue.
    line->On("AT+CCWA=1,2", {"BUSY"});
    EXPECT_EQ(modem->GetCallWaitingState(), 0);
    Deliver();
    line->On("AT+NEXT", {});
    EXPECT_EQ(modem->EnqueueATCommand("AT+NEXT", 5000), 0);
    EXPECT_EQ(Written().back(), "AT+NEXT");
}

}  // namespace
