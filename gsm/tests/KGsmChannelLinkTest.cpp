// The GSM channel's modem link on a recording channel port and the scripted
// modem: line assembly, the lines written, reports as API events, the
// reset, watchdog and LED timers, and the model check.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gsm/KGsmChannelLink.h"
#include "gsm/PduCodec.h"
#include "gsm/tests/KGsmModemTestSupport.h"
#include "gsm/tests/SmsTestSupport.h"

namespace {

using gsmmodem::KScriptedModem;
using gsmtest::Advance;
using Lines = std::vector<std::string>;

// The block is kept byte for byte, with the NUL that closes a text. hasParams tells an event that
// came without a block from one that has text.
struct KEvent {
    int code;
    int addInfo;
    std::string params;  // the parameter block as it came
    bool hasParams;
};

// The channel as the link sees it: writes go to the scripted modem, and
// everything else is recorded.
class KRecordingPort : public KGsmChannelPort {
public:
    explicit KRecordingPort(KScriptedModem& scripted) : modemLine(scripted) {}

    // With refuse set, the line does not reach the modem and the exception has to be dealt with by
    // the link.
    void SendAtCommand(const char* line, bool eol) override {
        if (refuse)
            throw std::runtime_error("refused");
        modemLine.Write(line, eol);
    }
    void EnableModem() override { Record("EnableModem"); }
    void DisableModem() override { Record("DisableModem"); }
    // Throws before recording, so a refused control leaves no action behind.
    void SendModemControl(uint32_t value) override {
        if (refuseControls)
            throw std::runtime_error("no modem control here");
        Record("ModemControl(" + std::to_string(value) + ")");
    }
    void GsmLedControl(char state) override {
        Record("GsmLedControl(" + std::to_string(static_cast<int>(state)) + ")");
    }
    void QueueEvent(int code, int addInfo, const void* bytes, size_t size) override {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back({code, addInfo, std::string(static_cast<const char*>(bytes), size),
                          size > 0});
    }
    // Text is stored with its closing NUL, as QueueEvent gets it from the link, so "OK" has three
    // bytes in both cases. An empty text counts as no block.
    void QueueTextEvent(int code, int addInfo, const rozozi::kstring& text) override {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back({code, addInfo, text.empty() ? "" : std::string(text) + '\0',
                          !text.empty()});
    }
    void RaiseSeizureStart() override { Record("NotifySeizureStart"); }
    void RaiseNewCall(const char* dest, const char* orig) override {
        Record(std::string("NotifyNewCall(") + dest + "," + orig + ")");
    }
    void RaiseConnect() override { Record("NotifyConnect"); }
    void RaiseCallSuccess() override { Record("NotifyCallSuccess"); }
    void RaiseCallFail(int cause) override {
        Record("NotifyCallFail(" + std::to_string(cause) + ")");
    }
    void RaiseDisconnect(int cause) override {
        Record("NotifyDisconnect(" + std::to_string(cause) + ")");
    }
    void RaiseRelease() override { Record("NotifyRelease"); }
    void RaiseChannelFail(int cause) override {
        Record("NotifyChannelFail(" + std::to_string(cause) + ")");
    }
    void IncStatByCause(unsigned cause) override {
        Record("IncStatByCause(" + std::to_string(cause) + ")");
    }
    void StopAutoFeatures() override { Record("DisableAutoFeatures"); }
    bool IsBoard() override { return board; }
    // This serial and the channel index below appear in the log prefix "|D4711 C02|" that a test
    // looks for.
    unsigned DeviceSerial() override { return 4711; }
    unsigned ChannelIndex() override { return 2; }
    const KGsmProfile& GetProfile() override { return profile; }
    rozozi::kstring GetPin() override { return pin; }
    unsigned GetDtmfGenTime() override { return 100; }
    void ChannelLog(KLogLevel level, const rozozi::kstring& text) override { Log(level, text); }
    void GsmLog(KLogLevel level, const rozozi::kstring& text) override { Log(level, text); }
    void ModemLog(KLogLevel level, const rozozi::kstring& text) override { Log(level, text); }
    // With every level active the link also logs its trace lines, which many tests count.
    bool IsLogActive(KLogLevel) override { return true; }
    void MonitorNotice(const rozozi::kstring& text) override { Log(klNotice, text); }

    Lines Actions() {
        std::lock_guard<std::mutex> hold(lock);
        return actions;
    }
    std::vector<KEvent> Events() {
        std::lock_guard<std::mutex> hold(lock);
        return events;
    }
    // The events of one code.
    std::vector<KEvent> Events(int code) {
        // Events() takes the lock itself. Holding it here as well would deadlock, because
        // std::mutex is not recursive.
        std::vector<KEvent> all = Events();
        std::erase_if(all, [&](const KEvent& e) { return e.code != code; });
        return all;
    }
    // Counts the lines that contain the text anywhere, so a short text also counts longer lines. A
    // negative level accepts lines of any level.
    size_t LogCount(const std::string& text, int level = -1) {
        std::lock_guard<std::mutex> hold(lock);
        return static_cast<size_t>(std::count_if(logs.begin(), logs.end(), [&](const auto& l) {
            return l.second.find(text) != std::string::npos && (level < 0 || l.first == level);
        }));
    }
    Lines LogLines() {
        std::lock_guard<std::mutex> hold(lock);
        Lines texts;
        for (const auto& l : logs)
            texts.push_back(l.second);
        return texts;
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(lock);
        actions.clear();
        events.clear();
        logs.clear();
    }

    // Tells the link whether it drives a board or a module, which decides between ModemControl and
    // GsmLedControl in the LED test.
    bool board = true;
    bool refuse = false;
    bool refuseControls = false;
    rozozi::kstring pin;
    KGsmProfile profile;

private:
    void Record(const std::string& action) {
        std::lock_guard<std::mutex> hold(lock);
        actions.push_back(action);
    }
    void Log(KLogLevel level, const std::string& text) {
        std::lock_guard<std::mutex> hold(lock);
        logs.emplace_back(level, text);
    }

    // Not owned: the scripted modem has to outlive the port.
    KScriptedModem& modemLine;
    // Timer callbacks may reach the port on another thread than the test's. The three lists are
    // therefore written under this lock, and the readers return copies.
    std::mutex lock;
    Lines actions;
    std::vector<KEvent> events;
    std::vector<std::pair<int, std::string>> logs;
};

class KGsmChannelLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        Monitor = gsmtest::ProgramMonitor();
        // Tests start with the generic dialect; one that needs another calls Cable again.
        Cable(KScriptedModem::Dialect::Generic);
    }
    // The link refers to the port and the port to the modem, so they are destroyed in the reverse
    // order of their creation.
    void TearDown() override {
        link.reset();
        port.reset();
        line.reset();
    }
    // Builds a new chain of modem, port and link. It first takes down the old one, users before
    // what they use, so a test may change the dialect midway.
    void Cable(KScriptedModem::Dialect dialect) {
        link.reset();
        port.reset();
        line = std::make_unique<KScriptedModem>(dialect);
        port = std::make_unique<KRecordingPort>(*line);
        link = std::make_unique<KGsmChannelLink>(*port);
        // Attached last, because Feed passes the modem's bytes to the link, which has to exist by
        // then.
        line->Attach([this](const std::string& bytes) { Feed(bytes); });
    }
    // Hands the bytes over one at a time. The cast keeps those from 0x80 up from arriving as
    // negative numbers.
    void Feed(const std::string& bytes) {
        for (char byte : bytes)
            link->HandleRecvByteFromModem(static_cast<unsigned char>(byte));
    }
    // The modem started through the link's own start-up timers, up to Ready.
    void ToReady() {
        // A failed ASSERT in this helper returns from the helper alone. The calling test goes on,
        // so its later failures may have their cause here.
        link->StartUp();
        Advance(14500);
        ASSERT_FALSE(link->IsResetting());
        line->Deliver();
        Advance(1000);
        line->Deliver();
        ASSERT_EQ(link->Modem().GetState(), mdsReady);
        // What the start-up recorded is dropped, so that the tests count from zero.
        port->Clear();
        line->ClearWritten();
    }
    // The power switching of the modem, without the LED.
    Lines Power() {
        Lines power = port->Actions();
        std::erase_if(power, [](const std::string& a) { return a != "EnableModem" && a != "DisableModem"; });
        return power;
    }
    void Say(const std::string& text) {
        line->Unsolicited(text);
        line->Deliver();
    }

    std::unique_ptr<KScriptedModem> line;
    std::unique_ptr<KRecordingPort> port;
    std::unique_ptr<KGsmChannelLink> link;
};

// Goes through the ways a line can end: at a line end, after the length limit, after a raw byte
// count and at the SMS prompt.
TEST_F(KGsmChannelLinkTest, BytesBecomeLinesAndEachLineAnEvent) {
    Feed("OK\r\n");
    std::vector<KEvent> events = port->Events(kgeRecvFromModem);
    ASSERT_EQ(events.size(), 1u);
    // The explicit length of 3 takes in the NUL, which the constructor without a length would stop
    // at.
    EXPECT_EQ(events[0].params, std::string("OK\0", 3));
    EXPECT_EQ(events[0].addInfo, 0);
    EXPECT_EQ(port->LogCount("|D4711 C02| RX : OK", klTrace), 1u);

    port->Clear();
    // Empty lines have to vanish without an event.
    Feed("\r\n\r\n");
    EXPECT_TRUE(port->Events().empty());

    // An over-long line keeps 1022 bytes.
    Feed(std::string(1500, 'x') + "\n");
    events = port->Events(kgeRecvFromModem);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].params, std::string(1022, 'x') + '\0');

    // A raw byte count takes line ends verbatim.
    port->Clear();
    // The five raw bytes are "ab", the line end and "c". The "d" is then read in the ordinary way,
    // and the next line end closes the line, so the event holds six bytes and a NUL.
    link->SetRawByteCount(5);
    Feed("ab\r\ncd\r\n");
    events = port->Events(kgeRecvFromModem);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].params, std::string("ab\r\ncd\0", 7));

    // While an SMS is written the prompt ends a line of its own.
    port->Clear();
    // In this state ">" completes a line although no line end follows it, and the blank after it
    // adds no event.
    link->Modem().SmsWriteState(mswSending);
    Feed("\r\n> ");
    events = port->Events(kgeRecvFromModem);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].params, std::string(">\0", 2));
}

TEST_F(KGsmChannelLinkTest, ControlCharactersOfTheModemAreEscapedInEveryLogLine) {
    ToReady();
    port->Clear();
    // A terminal sequence, a bell and DEL in an unknown line, a raw block
    // with its own line ends, and a USSD text over two lines.
    Feed("\x1b[2J+XYZ\x07!\x7f\r\n");
    // Six raw bytes cover "ab", the line end and "cd", so the inner line end is part of the text
    // and has to be escaped in the log.
    link->SetRawByteCount(6);
    Feed("ab\r\ncd\r\n");
    // The quote is still open at the end of this line, so the next line continues the text; the
    // line feed between them shows as \x0A in the trace.
    Say("+CUSD: 0,\"two\x1b[31m");
    Say("lines\",15");
    // C1 controls, as single bytes and in UTF-8; other UTF-8 text and
    // Latin-1 letters stay.
    Feed(
        "+C1:\x9b"
        "2J\x85|\xC2\x9B|\xE2\x82\xAC|\xC3\xA9|\xE9\r\n");
    EXPECT_EQ(port->LogCount("RX : \\x1B[2J+XYZ\\x07!\\x7F", klTrace), 1u);
    EXPECT_EQ(port->LogCount("Modem event \"\\x1B[2J+XYZ\\x07!\\x7F\" not handled."), 1u);
    EXPECT_EQ(port->LogCount("RX : ab\\x0D\\x0Acd"), 1u);
    EXPECT_EQ(port->LogCount("two\\x1B[31m\\x0Alines"), 1u) << "the USSD trace";
    // The lone bytes 9B and 85 and the pair C2 9B, which is U+009B, are escaped. The euro sign E2
    // 82 AC stays, although its 82 has a value in the same range, because there it is part of a
    // printable character.
    EXPECT_EQ(port->LogCount("RX : +C1:\\x9B2J\\x85|\\xC2\\x9B|\xE2\x82\xAC|\xC3\xA9|\xE9"), 1u);
    EXPECT_EQ(port->LogCount("Modem event \"+C1:\\x9B2J\\x85|\\xC2\\x9B|\xE2\x82\xAC"), 1u);
    for (const std::string& text : port->LogLines())
        for (size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            EXPECT_FALSE(c < 0x20 || c == 0x7F) << text;
            // A byte 80-9F only inside the UTF-8 of a character above U+009F.
            if (c >= 0x80 && c <= 0x9F) {
                // The 82 of the euro sign passes because E2 stands before it; a 9B left after C2
                // would fail.
                EXPECT_TRUE(i > 0 && static_cast<unsigned char>(text[i - 1]) >= 0xE0) << text;
            }
        }
}

TEST_F(KGsmChannelLinkTest, LinesLeaveThroughThePortAndThePinIsNeverShown) {
    port->Clear();
    EXPECT_TRUE(link->DispatchATCommand("AT", true, false));
    EXPECT_TRUE(link->DispatchATCommand("0011", false, false));
    EXPECT_TRUE(link->DispatchATCommand("AT+CPIN=8642", true, true));
    // The modem gets the real PIN. Masking concerns the log and the events.
    EXPECT_EQ(line->Written(), (Lines{"AT", "0011 <no EOL>", "AT+CPIN=8642"}));
    // Two, because the masked AT+CPIN line also contains "TX : AT".
    EXPECT_EQ(port->LogCount("TX : AT", klTrace), 2u);
    EXPECT_EQ(port->LogCount("TX : 0011 <no EOL>"), 1u);
    EXPECT_EQ(port->LogCount("TX : AT+CPIN=****"), 1u);
    // The modem echoes the line.
    Feed("AT+CPIN=8642\r\n");
    EXPECT_EQ(port->LogCount("RX : AT+CPIN=****"), 1u);
    const std::vector<KEvent> events = port->Events(kgeRecvFromModem);
    ASSERT_EQ(events.size(), 1u);
    // 12 visible characters and the NUL. The echo is masked in the event as well, not just in the
    // log.
    EXPECT_EQ(events[0].params, std::string("AT+CPIN=****\0", 13));
    for (const std::string& text : port->LogLines())
        EXPECT_EQ(text.find("8642"), std::string::npos) << text;

    // The passwords of the other SIM commands, written and echoed.
    const struct {
        const char* line;
        const char* shown;
    } secrets[] = {
        {"AT+CLCK=\"SC\",1,\"4321\"", "AT+CLCK=\"SC\",1,****"},
        {"at+clck=\"SC\",0,\"4321\";+CLCK=\"SC\",2", "at+clck=\"SC\",0,****;+CLCK=\"SC\",2"},
        {"AT+CPWD=\"SC\",\"4321\",\"9753\"", "AT+CPWD=****"},
        {"AT+CPIN=\"43218642\",\"4321\";+CPIN?", "AT+CPIN=****;+CPIN?"},
    };
    // The cases show how far the mask reaches. For +CLCK the facility and the mode stay readable,
    // for +CPWD and +CPIN the whole list is hidden, and a command after a semicolon is shown
    // again. Small letters are recognised too.
    for (const auto& c : secrets) {
        port->Clear();
        // The third argument is false here, unlike for the PIN above, and the password has to be
        // masked all the same.
        EXPECT_TRUE(link->DispatchATCommand(c.line, true, false));
        Feed(std::string(c.line) + "\r\n");
        EXPECT_EQ(port->LogCount(std::string("TX : ") + c.shown), 1u) << c.line;
        EXPECT_EQ(port->LogCount(std::string("RX : ") + c.shown), 1u) << c.line;
        for (const std::string& text : port->LogLines())
            EXPECT_EQ(text.find("4321"), std::string::npos) << text;
        for (const KEvent& e : port->Events(kgeRecvFromModem))
            EXPECT_EQ(e.params.find("4321"), std::string::npos) << e.params;
    }

    // The exception of the port must not leave DispatchATCommand; the caller sees false instead.
    port->refuse = true;
    EXPECT_FALSE(link->DispatchATCommand("AT", true, false));
}

TEST_F(KGsmChannelLinkTest, AResetPowerCyclesTheModemAndRefusesASecondOne) {
    // 7 is the refusal while the link is starting or resetting, and 0 means that the reset has
    // begun.
    EXPECT_EQ(link->ResetModem(), 7);  // still starting
    ToReady();
    EXPECT_EQ(link->ResetModem(), 0);
    EXPECT_EQ(Power(), Lines{"DisableModem"});
    EXPECT_EQ(link->ResetModem(), 7);
    // Virtual time moves to each expiry, as the timer thread passes once a
    // step.
    Advance(4500);
    // 4500 + 4475 = 8975 ms, one step of 25 ms before the power comes back.
    Advance(4475);
    EXPECT_EQ(Power(), Lines{"DisableModem"});
    Advance(25);  // 9000 ms
    EXPECT_EQ(Power(), (Lines{"DisableModem", "EnableModem"}));
    EXPECT_TRUE(line->Written().empty());
    // 9000 + 9975 = 18975 ms: the power is on again, but nothing may be written to the modem yet.
    Advance(9975);
    EXPECT_TRUE(line->Written().empty());
    Advance(25);  // 19000 ms: the state machine starts again
    EXPECT_FALSE(line->Written().empty());
    EXPECT_FALSE(link->IsResetting());
}

TEST_F(KGsmChannelLinkTest, ASilentModemIsResetByTheWatchdog) {
    ToReady();
    Feed("OK\r\n");
    line->SetSilent(true);
    // 299975 + 25 = 300000 ms, five minutes of silence. Checking one step earlier shows that the
    // reset does not come too soon.
    Advance(299975);
    EXPECT_EQ(port->LogCount("Modem reseted by watchdog timer."), 0u);
    Advance(25);
    EXPECT_EQ(port->LogCount("Modem reseted by watchdog timer.", klWarning), 1u);
    EXPECT_EQ(Power(), Lines{"DisableModem"});
}

TEST_F(KGsmChannelLinkTest, TheLedFollowsTheModem) {
    // A board: an idle Ready channel is lit once.
    link->Modem().State(mdsReady);
    link->StartUp();
    Advance(250);
    // A second timer period with the same state must not send the control again, hence the count
    // of 1 below.
    Advance(250);
    Lines actions = port->Actions();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "ModemControl(3)"), 1);
    link->Modem().State(mdsModemError);
    Advance(250);
    actions = port->Actions();
    // Lighting and switching off are recorded with the same value, so the change shows as a second
    // entry and not as a different one.
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "ModemControl(3)"), 2);  // off

    // A module: Ready and idle is state 3, sent once.
    port->board = false;
    port->Clear();
    link->Modem().State(mdsReady);
    link->StartUp();
    Advance(250);
    Advance(250);
    // Comparing the whole list also proves that a module gets no ModemControl.
    EXPECT_EQ(port->Actions(), Lines{"GsmLedControl(3)"});
    link->Modem().State(mdsRegistryError);
    Advance(250);
    EXPECT_EQ(port->Actions().back(), "GsmLedControl(1)");

    // A device that refuses the LED command only logs it.
    port->board = true;
    // The link has to catch the exception inside its timer and put the exception's text into the
    // warning.
    port->refuseControls = true;
    link->Modem().State(mdsInitModem);
    link->StartUp();
    Advance(250);
    EXPECT_EQ(port->LogCount("SendModemControl exception: no modem control here", klWarning), 1u);
}

TEST_F(KGsmChannelLinkTest, TheModemModelIsCheckedAgainstTheModuleStatement) {
    Cable(KScriptedModem::Dialect::HE910);
    ToReady();
    // A modem of the HE910 dialect is taken as type 5, so a statement of 5 agrees and 6 is logged
    // as an error.
    link->SetObxModemDevice(5);
    EXPECT_EQ(port->LogCount("not equal to factory device type"), 0u);
    link->SetObxModemDevice(6);
    EXPECT_EQ(port->LogCount("Modem device type (5) not equal to factory device type (6), system "
                             "will not work properly on this channel!",
                             klError),
              1u);

    // LISA and LEON modules are one family.
    Cable(KScriptedModem::Dialect::Lisa);
    // Cable has made a new port with an empty log, so the error counted for the first modem does
    // not carry over.
    ToReady();
    link->SetObxModemDevice(3);
    EXPECT_EQ(port->LogCount("not equal to factory device type"), 0u);
    link->SetObxModemDevice(2);
    EXPECT_EQ(port->LogCount("Modem device type (3) not equal to factory device type (2)"), 1u);
}

TEST_F(KGsmChannelLinkTest, ReportsBecomeEvents) {
    SmsRecvInfo info;
    info.type = 1;
    // The quote inside the number would end the value early in the event text, so a backslash is
    // expected before it.
    strcpy(info.from, "+55\"11");
    strcpy(info.date, "24/01/02");
    info.size = 3;
    info.coding = 7;
    info.dataHeader = true;
    info.concatParts = 2;
    info.concatPartId = 1;
    info.concatRef = 9;
    info.alert = true;
    info.textCoding = "utf-8";
    strcpy(info.text, "abc");
    link->IndSMSInfo(info);
    // Types 0 and 4 are neither a message nor a report the link passes on, so these two calls must
    // add no event.
    info.type = 0;
    link->IndSMSInfo(info);
    info.type = 4;
    link->IndSMSInfo(info);
    link->IndCallWaitingState(0, true);
    link->IndCallWaitingState(1, true);
    link->IndSMSSendResult();
    link->IndSIMSelectionFinished(false);
    link->IndMissedCall("555\"1");
    const std::vector<KEvent> events = port->Events();
    // Two for the message, its description and its text, two for call waiting, and one each for
    // the send result, the SIM selection and the missed call.
    ASSERT_EQ(events.size(), 7u);
    // Drops the closing NUL, so that the blocks can be compared with plain literals.
    auto text = [](const KEvent& e) { return e.params.substr(0, e.params.size() - 1); };
    EXPECT_EQ(events[0].code, kgeSmsInfo);
    EXPECT_EQ(text(events[0]),
              "sms_type=\"message\" sms_from=\"+55\\\"11\" sms_date=\"24/01/02\" sms_size=\"3\" "
              "sms_coding=\"gsm0338\" sms_data_header=\"TRUE\" sms_concat=\"TRUE\" "
              "sms_concat_ref=\"9\" sms_concat_part_id=\"1\" sms_concat_parts=\"2\" "
              "sms_alert=\"TRUE\" sms_text_coding=\"utf-8\" sms_pdu_coding=\"gsm0338\"");
    EXPECT_EQ(events[1].code, kgeSmsData);
    EXPECT_EQ(text(events[1]), "abc");
    EXPECT_EQ(text(events[2]), "enabled=\"0\" notify_mode=\"disabled\"");
    EXPECT_EQ(text(events[3]), "enabled=\"1\" notify_mode=\"missed_call\"");
    EXPECT_EQ(events[4].code, kgeSmsSendResult);
    // Without message references there is nothing to describe, so the event comes without a block.
    EXPECT_FALSE(events[4].hasParams);
    EXPECT_EQ(text(events[5]), "registry=\"fail\"");
    EXPECT_EQ(text(events[6]), "orig_address=\"555\\\"1\"");
}

TEST_F(KGsmChannelLinkTest, ASmsSentEndToEndIsReportedWithItsReferences) {
    ToReady();
    // One letter more than the 160 septets of a single SMS, which forces a second part.
    const std::string text(161, 'a');
    SmsSendInfo info = smstest::SendInfo("5551234", text, 7);
    // Encode writes into its record, so a copy serves to learn the lengths and SendSMS gets the
    // original.
    SmsSendInfo copy = info;
    for (const std::string& pdu : PDU::PduCodec("iso8859-1", true).Encode(copy))
        line->OnRaw("AT+CMGS=" + std::to_string(pdu.size() / 2 - 1), "\r\n> ");
    ASSERT_EQ(link->Modem().SendSMS(info), 0);
    line->Deliver();
    // One round of steps is enough here, since the second part carries just the few letters left
    // over.
    for (uint64_t step : {25, 75})
        Advance(step);
    line->Deliver();
    const std::vector<KEvent> results = port->Events(kgeSmsSendResult);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].addInfo, 0);
    // The references of both parts are joined by a semicolon in sending order. The length of 20 is
    // 19 characters and the NUL.
    EXPECT_EQ(results[0].params, std::string("sms_reference=\"1;2\"\0", 20));
    EXPECT_EQ(port->LogCount("More Messages to Send. Sending part(2) of (2)"), 1u);
}

TEST_F(KGsmChannelLinkTest, ListedMessagesAndUssdAnswersBecomeEvents) {
    ToReady();
    // The scripted answer to the listing: a header line, the PDU and the final OK. The link has to
    // turn it into one description event and one text event.
    line->On("AT+CMGL=0",
             {"+CMGL: 1,0,,23",
              "07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07",
              "OK"});
    ASSERT_EQ(link->Modem().ListUnreadSMS(""), 0);
    line->Deliver();
    const std::vector<KEvent> infos = port->Events(kgeSmsInfo);
    ASSERT_EQ(infos.size(), 1u);
    // The size of 12 is the length of "How are you?". Fields that do not apply, such as those for
    // a data header, concatenation or alert, are left out rather than sent as false.
    EXPECT_EQ(infos[0].params,
              std::string("sms_type=\"message\" sms_from=\"+31641600986\" "
                          "sms_date=\"02/08/26,19:37:41-00\" sms_size=\"12\" "
                          "sms_coding=\"gsm0338\" sms_text_coding=\"iso8859-1\" "
                          "sms_pdu_coding=\"gsm0338\"") +
                  '\0');
    const std::vector<KEvent> data = port->Events(kgeSmsData);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].params, std::string("How are you?") + '\0');
    // Asked again with no time having passed, the modem returns 11 and not 0.
    EXPECT_EQ(link->Modem().ListUnreadSMS(""), 11);

    port->Clear();
    // The quote opened here is closed in the third line, so the three lines make one event, with
    // line feeds where they were joined.
    Say("+CUSD: 0,\"Saldo: 10");
    Say("Bonus: 5");
    Say("Fim\",15");
    const std::vector<KEvent> ussd = port->Events(kgeNewUssd);
    ASSERT_EQ(ussd.size(), 1u);
    EXPECT_EQ(ussd[0].params,
              std::string("ussd_status=\"0\" ussd_string=\"Saldo: 10\nBonus: 5\nFim\" "
                          "ussd_coding=\"15\"") +
                  '\0');
    // A network that ends the session sends the status alone: the event
    // follows at once, no time having passed.
    port->Clear();
    Say("+CUSD: 4");
    const std::vector<KEvent> ended = port->Events(kgeNewUssd);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].params,
              std::string("ussd_status=\"4\" ussd_string=\"\" ussd_coding=\"\"") + '\0');
    // Code 2 ends the session, so no text is given, and the result is expected as a bare number
    // without a block.
    ASSERT_EQ(link->Modem().SendUSSD({2, "", 15}), 0);
    line->Deliver();
    const std::vector<KEvent> sent = port->Events(kgeUssdSendResult);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].addInfo, 32767);
    EXPECT_FALSE(sent[0].hasParams);
}

}  // namespace
