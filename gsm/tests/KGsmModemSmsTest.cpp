// SMS and USSD on the scripted modem: sending part by part after the prompt
// and in slices, listing and erasing, arrivals, and USSD requests and
// answers, with the refusals that keep outside text out of the AT lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gsm/PduCodec.h"
#include "gsm/tests/KGsmModemTestSupport.h"
#include "gsm/tests/SmsTestSupport.h"

namespace {

using gsmtest::Advance;
using gsmtest::KModemFixture;
using Lines = std::vector<std::string>;

constexpr const char* kPrompt = "\r\n> ";
// SMS-DELIVER from +31641600986, "How are you?".
constexpr const char* kDeliverPdu =
    "07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07";

class KGsmModemSmsTest : public KModemFixture {
protected:
    void SetUp() override {
        KModemFixture::SetUp();
        StartToReady();
    }
    // The TPDU lengths of the parts a text becomes.
    static std::vector<int> TpduLengths(SmsSendInfo info) {
        std::vector<int> lengths;
        for (const std::string& pdu : PDU::PduCodec(info.textCoding, true).Encode(info))
            lengths.push_back(static_cast<int>(pdu.size() / 2) - info.scOctets - 1);
        return lengths;
    }
    // Each part's AT+CMGS answers the prompt; the message its reference.
    void ScriptParts(const std::vector<int>& lengths) {
        for (int length : lengths)
            line->OnRaw("AT+CMGS=" + std::to_string(length), kPrompt);
    }
    // Lets the slices of a part written after the prompt leave, and the
    // modem answer.
    void WriteSlices() {
        for (uint64_t step : {25, 75})  // slices at 0 and 100 ms
            Advance(step);
        Deliver();
    }
};

TEST_F(KGsmModemSmsTest, ATwoPartMessageIsSentPartByPartAndReportedOnce) {
    const std::string text(161, 'a');
    SmsSendInfo info = smstest::SendInfo("5551234", text, 7);
    const std::vector<int> lengths = TpduLengths(info);
    ASSERT_EQ(lengths.size(), 2u);
    ScriptParts(lengths);
    EXPECT_EQ(modem->SendSMS(info), 0);
    Deliver();
    WriteSlices();

    // Part 1 leaves in two slices, part 2 in one, each without line end.
    const Lines written = Written();
    ASSERT_EQ(written.size(), 9u) << ::testing::PrintToString(written);
    for (size_t at : {2, 3, 7})
        EXPECT_EQ(written[at].substr(written[at].size() - 9), " <no EOL>");
    const Lines commands = {written[0], written[1], written[4], written[5], written[6], written[8]};
    EXPECT_EQ(commands, (Lines{"AT+CMGF=0", "AT+CMGS=" + std::to_string(lengths[0]), "AT+CMGF=1",
                               "AT+CMGF=0", "AT+CMGS=" + std::to_string(lengths[1]),
                               "AT+CMGF=1"}));
    ASSERT_EQ(line->Messages().size(), 2u);
    EXPECT_EQ(owner->LogCount("More Messages to Send. Sending part(2) of (2)", klTrace), 1u);
    EXPECT_EQ(owner->ReportCount("IndSMSSendResult(0)"), 1u);
    EXPECT_EQ(modem->GetSmsWriteState(), mswIdle);
}

TEST_F(KGsmModemSmsTest, TheReferencesOfAllPartsReachTheSendResult) {
    // The channel reads the references while it reports the result.
    struct KReferenceOwner : gsmtest::KRecordingOwner {
        using KRecordingOwner::KRecordingOwner;
        void IndSMSSendResult() override { references.push_back(modem->GetSmsReference()); }
        KGsmModem* modem = nullptr;
        std::vector<std::string> references;
    };
    modem.reset();
    auto referenceOwner = std::make_unique<KReferenceOwner>(*line);
    modem = std::make_unique<KGsmModem>(*referenceOwner);
    referenceOwner->Bind(modem.get());
    referenceOwner->modem = modem.get();
    modem->StartUp();
    Deliver();
    Advance(1000);
    Deliver();
    ASSERT_EQ(modem->GetState(), mdsReady);

    const std::string text(161, 'b');
    SmsSendInfo info = smstest::SendInfo("5551234", text, 7);
    ScriptParts(TpduLengths(info));
    EXPECT_EQ(modem->SendSMS(info), 0);
    Deliver();
    WriteSlices();
    EXPECT_EQ(referenceOwner->references, Lines{"1;2"});
    modem.reset();
}

TEST_F(KGsmModemSmsTest, ALongPduLeavesInSlicesThatStopWithTheSend) {
    // 499 hexadecimal characters and Ctrl-Z: slices of 220, 220 and 60.
    const std::string pdu = "00" + std::string(497, '1');
    SmsSendInfo info = smstest::SendInfo("", pdu, 0, "pdu");
    line->OnRaw("AT+CMGS=249", kPrompt);
    line->OnMessage({});
    ASSERT_EQ(modem->SendSMS(info), 0);
    Deliver();
    ASSERT_EQ(modem->GetSmsWriteState(), mswWriting);
    const size_t before = Written().size();
    std::vector<size_t> sizes;
    // The timer passes every 25 ms: the slices of 0, 100 and 200 ms.
    for (uint64_t step : {25, 75, 100}) {
        Advance(step);
        ASSERT_EQ(Written().size(), before + sizes.size() + 1) << "at " << step;
        sizes.push_back(Written().back().size() - std::string(" <no EOL>").size());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{220, 220, 60}));
    EXPECT_EQ(Written()[before] + Written()[before + 1] + Written()[before + 2],
              pdu.substr(0, 220) + " <no EOL>" + pdu.substr(220, 220) + " <no EOL>" +
                  pdu.substr(440) + "\x1A <no EOL>");

    // A second long part, stopped by a reset after its first slice.
    Say("OK");  // the first part's result
    Deliver();
    ASSERT_EQ(modem->SendSMS(info), 0);
    Deliver();
    Advance(25);
    const size_t afterFirstSlice = Written().size();
    modem->Halt();
    Advance(200);
    EXPECT_EQ(Written().size(), afterFirstSlice);
}

TEST_F(KGsmModemSmsTest, SendRefusalsChangeNothing) {
    const std::string longSeven(38761, 'x'), hi("hi"), empty, ctrlZ("0011\x1A" "ATD123;"),
        lineEnd("0011\rAT");
    struct Case {
        const char* name;
        SmsSendInfo info;
        int result;
    } cases[] = {
        {"too long 7-bit", smstest::SendInfo("5551234", longSeven, 7), 5},
        {"coding 9", smstest::SendInfo("5551234", hi, 9), 5},
        {"no text", smstest::SendInfo("5551234", empty, 7), 1},
        // A raw PDU with a Ctrl-Z inside would end the message early and the
        // rest would reach the modem as a command.
        {"PDU with Ctrl-Z", smstest::SendInfo("", ctrlZ, 0, "pdu"), 5},
        {"PDU with line end", smstest::SendInfo("", lineEnd, 0, "pdu"), 5},
    };
    cases[2].info.text = nullptr;
    for (Case& c : cases)
        EXPECT_EQ(modem->SendSMS(c.info), c.result) << c.name;
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(owner->LogCount("Attention! Unable to send message without preparing SMS text.."),
              1u);
    modem->Halt();
    SmsSendInfo fine = smstest::SendInfo("5551234", hi, 7);
    EXPECT_EQ(modem->SendSMS(fine), 7);
}

TEST_F(KGsmModemSmsTest, AFailedPartReportsOnceAndSendsNoMore) {
    const std::string text(161, 'c');
    SmsSendInfo info = smstest::SendInfo("5551234", text, 7);
    const std::vector<int> lengths = TpduLengths(info);
    line->OnRaw("AT+CMGS=" + std::to_string(lengths[0]), kPrompt);
    ASSERT_EQ(modem->SendSMS(info), 0);
    Deliver();
    Say("+CMS ERROR: 38");
    EXPECT_EQ(owner->ReportCount("IndSMSSendResult(38)"), 1u);
    EXPECT_EQ(modem->GetSmsWriteState(), mswIdle);
    Deliver();
    for (const std::string& written : Written())
        EXPECT_NE(written, "AT+CMGS=" + std::to_string(lengths[1]));
}

TEST_F(KGsmModemSmsTest, AListingReadsErasesAndThenFindsNothingNew) {
    line->On("AT+CMGL=0", {"+CMGL: 1,0,,23", kDeliverPdu, "+CMGL: 2,0,,23", kDeliverPdu, "OK"});
    EXPECT_EQ(modem->ListUnreadSMS(""), 0);
    Deliver();
    EXPECT_EQ(Written(), (Lines{"AT+CMGF=0", "AT+CMGL=0", "AT+CMGF=1", "AT+CMGD=1", "AT+CMGD=2"}));
    EXPECT_EQ(owner->ReportCount("IndSMSInfo"), 2u);
    const std::vector<SmsRecvInfo> infos = owner->SmsInfos();
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].type, 1);
    EXPECT_STREQ(infos[0].from, "+31641600986");
    EXPECT_STREQ(infos[0].text, "How are you?");
    EXPECT_EQ(infos[0].textCoding, "iso8859-1");
    EXPECT_EQ(modem->GetUnreadCount(), 2);
    EXPECT_EQ(modem->GetSmsReadState(), msrIdle);

    EXPECT_EQ(modem->ListUnreadSMS(""), 11);
    // An arrival makes the next listing possible again.
    Say("+CMTI: \"SM\",3");
    EXPECT_EQ(owner->ReportCount("IndNewSMS"), 1u);
    EXPECT_EQ(modem->ListUnreadSMS("pdu"), 0);
    EXPECT_EQ(modem->ListUnreadSMS(""), 7);  // still listing
}

TEST_F(KGsmModemSmsTest, AnArrivalWhileReadingIsCheckedThroughTheIndicators) {
    line->On("AT+CMGL=0", {});
    ASSERT_EQ(modem->ListUnreadSMS(""), 0);
    Deliver();
    Say("+CMTI: \"SM\",4");
    EXPECT_EQ(modem->GetUnreadState(), -1);
    EXPECT_EQ(owner->ReportCount("IndNewSMS"), 0u);
    line->On("AT+CIND?", {"+CIND: 5,0,1,0,1,0,0,0", "OK"});
    Say("OK");  // ends the listing, which checks for unread messages
    Deliver();
    EXPECT_EQ(owner->ReportCount("IndNewSMS"), 1u);
    EXPECT_EQ(modem->GetUnreadState(), 1);
}

TEST_F(KGsmModemSmsTest, TextModeHeadersAndBroadcasts) {
    // A text-mode message of length 0 is reported at once, empty.
    Say("+CMGR: \"REC UNREAD\",\"+5511999\",,\"24/01/02,10:00:00-12\",145,4,0,0,\"+5511000\","
        "145,0");
    ASSERT_EQ(owner->ReportCount("IndSMSInfo"), 1u);
    EXPECT_EQ(owner->LogCount("no SMS data, generate empty data event!"), 1u);
    // A status report.
    Say("+CMGR: \"REC UNREAD\",6,77,\"5551234\",129,\"24/01/02,10:00:00-12\","
        "\"24/01/02,10:00:05-12\",0");
    // A cell broadcast and its text line.
    Say("+CBM: 5,50,1,1,1");
    Say("Weather: sunny");
    const std::vector<SmsRecvInfo> infos = owner->SmsInfos();
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_STREQ(infos[0].from, "+5511999");
    EXPECT_EQ(infos[0].size, 0);
    EXPECT_EQ(infos[1].type, 2);
    EXPECT_EQ(infos[1].reference, 77);
    EXPECT_EQ(infos[1].status, 0);
    EXPECT_STREQ(infos[1].date, "24/01/02,10:00:05-12");
    EXPECT_EQ(infos[2].type, 3);
    EXPECT_EQ(infos[2].id, 50);
    EXPECT_STREQ(infos[2].text, "Weather: sunny");
    EXPECT_EQ(modem->GetSmsReadState(), msrIdle);
    EXPECT_EQ(KGsmModem::CodingFromDcs(0x08), 16);
    EXPECT_EQ(KGsmModem::CodingFromDcs(0xF4), 8);
    EXPECT_EQ(KGsmModem::CodingFromDcs(0x40), 0);
}

TEST_F(KGsmModemSmsTest, AUssdAnswerOverThreeLinesIsReportedOnce) {
    Say("+CUSD: 0,\"Saldo: R$ 10,00");
    Say("Bonus: 5");
    EXPECT_TRUE(modem->IsUssdPending());
    EXPECT_EQ(owner->ReportCount("IndNewUSSD(0|Saldo: R$ 10,00\nBonus: 5\nFim|15)"), 0u);
    Say("Fim\",15");
    EXPECT_EQ(owner->Reports(), Lines{"IndNewUSSD(0|Saldo: R$ 10,00\nBonus: 5\nFim|15)"});
    EXPECT_FALSE(modem->IsUssdPending());
    // A quote inside a line that the string goes on after is the string's.
    owner->Clear();
    Say("+CUSD: 1,\"Reply \"1\" for");
    EXPECT_TRUE(modem->IsUssdPending());
    Say("help\",15");
    EXPECT_EQ(owner->Reports(), Lines{"IndNewUSSD(1|Reply \"1\" for\nhelp|15)"});
}

TEST_F(KGsmModemSmsTest, AUssdLineWithItsQuotesClosedIsReportedAtOnce) {
    // 27.007 lets a +CUSD line stop after its status or its string.
    const struct {
        const char* line;
        const char* report;
    } cases[] = {
        {"+CUSD: 4", "IndNewUSSD(4||)"},
        {"+CUSD: 2", "IndNewUSSD(2||)"},
        {"+CUSD: 0,\"Saldo: 10\"", "IndNewUSSD(0|Saldo: 10|)"},
        {"+CUSD: 1,\"Menu\",15", "IndNewUSSD(1|Menu|15)"},
        // Quotes inside the string are its own, an odd count too.
        {"+CUSD: 0,\"Say \"hi\" now\",15", "IndNewUSSD(0|Say \"hi\" now|15)"},
        {"+CUSD: 0,\"5\" screen, \"A,B\" or \"C\",72",
         "IndNewUSSD(0|5\" screen, \"A,B\" or \"C|72)"},
        {"+CUSD: 1,\"It's \"on\"", "IndNewUSSD(1|It's \"on|)"},
        {"+CUSD: 2 , \"\" , 15", "IndNewUSSD(2||15)"},
    };
    for (const auto& c : cases) {
        owner->Clear();
        Say(c.line);
        EXPECT_EQ(owner->Reports(), Lines{c.report}) << c.line;
        EXPECT_FALSE(modem->IsUssdPending()) << c.line;
        // The next line is a line of its own, not part of the answer.
        Say("+CSQ: 12,0");
        EXPECT_EQ(modem->GetSignalStrength(), 12) << c.line;
        Say("+CSQ: 17,0");
    }
}

TEST_F(KGsmModemSmsTest, AUssdStringThatNeverClosesEndsAfterItsTimeOrSize) {
    Say("+CUSD: 1,\"never closed");
    Advance(19975);
    EXPECT_TRUE(modem->IsUssdPending());
    Advance(25);
    EXPECT_EQ(owner->Reports(), Lines{"IndNewUSSD(||)"});
    // Later lines are handled as lines again.
    Say("+CSQ: 17,0");
    EXPECT_EQ(modem->GetSignalStrength(), 17);

    owner->Clear();
    Say("+CUSD: 1,\"" + std::string(600, 'x'));
    Say(std::string(600, 'y'));
    EXPECT_EQ(owner->Reports(), Lines{"IndNewUSSD(||)"});
    EXPECT_FALSE(modem->IsUssdPending());
}

TEST_F(KGsmModemSmsTest, UssdRequestsAndTheirRefusals) {
    EXPECT_EQ(modem->SendUSSD({1, "*100#", 15}), 0);
    Deliver();
    EXPECT_EQ(Written(), Lines{"AT+CUSD=1,\"*100#\",15"});
    EXPECT_EQ(modem->SendUSSD({2, "", 15}), 0);
    Deliver();
    EXPECT_EQ(Written().back(), "AT+CUSD=2");
    EXPECT_EQ(owner->ReportCount("IndUSSDSendResult(32767)"), 2u);

    line->ClearWritten();
    for (const std::string& text :
         {std::string("*1\"#"), std::string("*1\r#"), std::string("*1\n#"),
          std::string("*1\x1A#"), std::string("*1\x01#"), std::string(183, '1')})
        EXPECT_EQ(modem->SendUSSD({1, text, 15}), 5) << text.size();
    EXPECT_EQ(modem->SendUSSD({3, "*100#", 15}), 5);
    EXPECT_EQ(modem->SendUSSD({1, "*100#", 256}), 5);
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(modem->SendUSSD({1, std::string(182, '1'), 15}), 0);
    modem->Halt();
    EXPECT_EQ(modem->SendUSSD({1, "*100#", 15}), 7);
}

TEST_F(KGsmModemSmsTest, ALineTheTransportRefusesEndsItsCommandAsError) {
    owner->refuseWrites = true;
    ASSERT_EQ(modem->SendUSSD({1, "*100#", 15}), 0);
    Advance(25);
    EXPECT_EQ(owner->ReportCount("IndUSSDSendResult(100)"), 1u);
    EXPECT_FALSE(modem->IsCommandPending());
}

}  // namespace
