// The GSM channel as the application sees it, on a device whose message
// handler writes the modem lines to the scripted modem: the GSM commands
// and their parameter checks, the call operations end to end, the channel
// status, the GSM status record, the queries and the call statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/Commands/KChannelCommands.h"
#include "VX9/Channels/KChannelEvent.h"
#include <yaml-cpp/yaml.h>

#include "ROzozi/KConfig.h"
#include "ROzozi/KConfigReloader.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/Channels/KGsmChannel.h"
#include "VX9/Config/DeviceConfigs.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/Channels/tests/KChannelTestSupport.h"
#include "VX9/Handlers/KNotImplementedHandler.h"
#include "VX9/KCommandParams.h"
#include "VX9/tests/KBareDevice.h"
#include "platform/gsmmodem/KScriptedModem.h"

namespace {

using gsmmodem::KScriptedModem;
using vx9test::AdvanceTimers;
using Lines = std::vector<std::string>;

// The channel's hardware: modem lines to the scripted modem, the power
// switching recorded.
class KModemLineHandler : public KNotImplementedHandler {
public:
    // The modem is held by reference and must outlive the handler, so the fixture declares it
    // first.
    explicit KModemLineHandler(KScriptedModem& scripted) : modem(scripted) {}
    // What the channel sends ends up in the modem's Written() list, where the tests read it. The
    // channel argument is not needed, as the device has a single channel.
    void SendAtCommand(const KChannelRef&, const char* command, bool eol) override {
        modem.Write(command, eol);
    }
    // Power and control requests are accepted and dropped, so a test sees the channel's effect on
    // the modem through its written lines alone.
    void EnableModem(const KChannelRef&) override {}
    void DisableModem(const KChannelRef&) override {}
    void SendModemControl(const KChannelRef&, uint32_t) override {}

private:
    KScriptedModem& modem;
};

class KGsmTestDevice : public vx9test::KBareDevice {
public:
    KGsmTestDevice(KMessageHandler& handler, KEventQueue::Delivery delivery)
        : KBareDevice(handler, std::move(delivery)) {
        // The same serial stands in the fixture's devices.yaml and in the '7400.GSM' generation
        // entry; the settings are found by it, so the three change together.
        serial = 7400;
        type = 11;
        GetChannelList().AddChannels(ksigGSM, 1);
        // Set by hand to the number of channels just added to the list; the two must agree.
        channelCount = 1;
        GetChannelList().Initialize();
    }
    bool IsMixerDevice() const override { return true; }
};

// Closes the loop between a channel and a scripted modem. The channel's lines go through the
// handler to the modem, and the modem's answers come back byte by byte through the function
// attached in SetUp. Nothing comes back until a test calls Deliver, so a test decides when the
// channel sees an answer. The events take a third way, through the device's queue into the
// recorder.
class KGsmChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        Monitor = vx9test::ProgramMonitor();
        using rozozi::test::KTestEnvironment;
        const std::string folder = KTestEnvironment::Get().WorkDir() + "/config/";
        KTestEnvironment::WriteFile(folder + "profiles.yaml",
                                    "ChannelGroupProfiles:\n- Modems: {Type: GSM}\n");
        // The entry covers channels 0 to 3, of which this device has just channel 0.
        KTestEnvironment::WriteFile(folder + "devices.yaml",
                                    "Devices:\n- 7400: {Type: QGSM40, ChannelGroups: [{0-3: "
                                    "{Type: GSM, Profile: Modems}}]}\n");
        // A call that ends before its answer reads the system's settings.
        KTestEnvironment::WriteFile(folder + "system.yaml", "System: {}\n---\nFeatures: {}\n");
        // The files have to be written before this point, because these calls load the settings
        // from them.
        config::KConfig<config::KChannelGroupProfiles>::instance(true);
        config::KConfig<config::DeviceConfigs>::instance(true);
        config::KConfig<config::SystemConfig>::instance(true);
        config::KConfig<config::FeaturesConfig>::instance(true);
        // Dialect() is virtual and is called here rather than in a constructor, where a derived
        // fixture's choice would not yet be in effect.
        line = std::make_unique<KScriptedModem>(Dialect());
        handler = std::make_unique<KModemLineHandler>(*line);
        device = std::make_unique<KGsmTestDevice>(*handler, events.Delivery());
        channel = std::make_unique<KChannelRef>(device->GetChannelList().GetChannel(0));
        // The channel gets single bytes, as it does from a board, and has to find the line ends
        // itself.
        line->Attach([this](const std::string& bytes) {
            for (char byte : bytes)
                Gsm().HandleRecvByteFromModem(static_cast<unsigned char>(byte));
        });
        // The queries name a device by number, and here just number 1 exists. The exception for
        // another number passes out through QueryInformation, which a test relies on.
        KGsmChannel::SetLookup([this](uint32_t number, uint32_t index) {
            if (number != 1)
                throw KBaseException("Invalid device %u", number);
            return device->GetChannelList().GetChannel(index);
        });
    }
    void TearDown() override {
        // The lookup and the attached function both point into this fixture, so they are removed
        // before anything they use is destroyed. The channel reference is then dropped ahead of
        // its device.
        KGsmChannel::SetLookup(nullptr);
        line->Attach(nullptr);
        channel.reset();
        device.reset();
    }
    virtual KScriptedModem::Dialect Dialect() const { return KScriptedModem::Dialect::Generic; }
    KGsmChannel& Gsm() { return channel->Get<KGsmChannel>(); }
    // Through the channel's start-up timers up to a ready modem.
    void ToReady() {
        Gsm().StartUp();
        // Time and answers take turns: advancing lets the start-up timers expire and the channel
        // write its commands, and Deliver brings the modem's answers back. The later steps of the
        // start-up need a second round.
        AdvanceTimers(14500);
        line->Deliver();
        AdvanceTimers(1000);
        line->Deliver();
        // A failed ASSERT in a helper leaves the helper, not the test that called it.
        ASSERT_EQ(Gsm().Modem().GetState(), mdsReady);
        // The channel's release when the modem came up is delivered by the
        // event thread, maybe after this point: it is taken before the
        // test looks at its own events.
        ASSERT_EQ(CallEventsUntil(kceChannelFree).back(), kceChannelFree);
        line->ClearWritten();
        events.Clear();
    }
    void Say(const std::string& text) {
        // The channel has handled the text when this returns, but the events it raised may still
        // be on their way, so tests wait for them separately.
        line->Unsolicited(text);
        line->Deliver();
    }
    int Command(int (*handler)(const KChannelRef&, VX9_COMMAND*), const char* text) {
        // The command record wants a writable pointer while the tests pass literals, so a handler
        // used here must not change its parameter text. The text may be null, as for an empty
        // prepared SMS.
        VX9_COMMAND command{0, 0, const_cast<char*>(text)};
        return handler(*channel, &command);
    }
    int SendSms(const char* text) { return Command(&KGsmChannel::CmdSendSMS, text); }
    // A call-control command through the framework's handler.
    int CallCommand(int (*handler)(KCommandChannel&, VX9_COMMAND*), int code, const char* text) {
        VX9_COMMAND command{0, code, const_cast<char*>(text)};
        return handler(Gsm().Binding(), &command);
    }
    // Not the modem's lines, nor the call-waiting state that the channel
    // asks 2 s after its start-up.
    static bool IsCallEvent(int code) {
        return code != kgeRecvFromModem && code != kgeGsmCallWaitingStatus;
    }
    // The call events delivered, waiting a bounded time until the last one
    // expected has come.
    std::vector<int> CallEventsUntil(int last) {
        // Each turn waits for one event more and looks at the newest. Modem lines count as events
        // here, though they are left out of the result. The search stops at the first event with
        // the wanted code, so a test that expects the same code again must clear the recorder in
        // between.
        for (size_t n = 1; n < 200; ++n) {
            const auto got = events.Await(n);
            // Fewer than n events means that the wait ran out, and what has come so far is
            // returned.
            if (got.size() < n || got[n - 1].code == last)
                break;
        }
        std::vector<int> codes;
        // The list is read afresh, so call events that followed the last expected one are returned
        // too and make an exact comparison fail.
        for (const auto& e : events.Taken())
            if (IsCallEvent(e.code))
                codes.push_back(e.code);
        return codes;
    }

    // Members are destroyed in reverse order, so the recorder, the modem and the handler outlive
    // the device that uses them.
    vx9test::KEventRecorder events;
    std::unique_ptr<KScriptedModem> line;
    std::unique_ptr<KModemLineHandler> handler;
    std::unique_ptr<KGsmTestDevice> device;
    std::unique_ptr<KChannelRef> channel;
};

TEST_F(KGsmChannelTest, SmsParametersAreCheckedBeforeAnythingIsStored) {
    // Rows that differ in one parameter show its rule. An sms_to of 21 digits is refused, while a
    // plus and 19 digits are accepted. A service centre may have a plus and 20 digits, as its plus
    // is not stored, but not 21 digits. Hex text needs a binary PDU coding beside it, and sms_to
    // may be missing when the PDU coding is "pdu".
    const struct {
        const char* params;
        int result;  // 5 refused; 7 accepted (the modem is not ready)
        // Compared for accepted rows only; the 0 in a refused row has no meaning. Without any
        // coding parameter 7 is stored, and 8-bit or binary data stores 8.
        int coding;
    } cases[] = {
        {"sms_to=\"5551234\"", 7, 7},
        {"sms_to=\"5551234\" sms_coding=\"ucs2\" sms_pdu_coding=\"pdu\"", 5, 0},
        {"sms_to=\"5551234\" sms_coding=\"8-bits\"", 7, 8},
        {"sms_to=\"5551234\" sms_pdu_coding=\"8-bits\"", 5, 0},
        {"sms_pdu_coding=\"pdu\"", 7, 0},
        {"sms_coding=\"gsm0338\"", 5, 0},
        {"sms_to=\"5551234\" sms_text_coding=\"hex\"", 5, 0},
        {"sms_to=\"5551234\" sms_text_coding=\"hex\" sms_pdu_coding=\"binary\"", 7, 8},
        {"sms_to=\"5551234\" sms_text_coding=\"latin\"", 5, 0},
        {"sms_to=\"555 1234\"", 5, 0},
        {"sms_to=\"5551234;H\"", 5, 0},
        {"sms_to=\"123456789012345678901\"", 5, 0},
        {"sms_to=\"+1234567890123456789\"", 7, 7},
        {"sms_to=\"5551234\" sms_sc_addr=\"55 11\"", 5, 0},
        {"sms_to=\"5551234\" sms_sc_addr=\"+12345678901234567890\"", 7, 7},
        {"sms_to=\"5551234\" sms_sc_addr=\"123456789012345678901\"", 5, 0},
        {"sms_to=\"5551234\" sms_user_port=\"65536\"", 5, 0},
        {"sms_to=\"5551234\" sms_user_port=\"-1\"", 5, 0},
    };
    for (const auto& c : cases) {
        // A refusal leaves the record of the last accepted send.
        SendSms("sms_to=\"999\"");
        EXPECT_EQ(SendSms(c.params), c.result) << c.params;
        // A refused send must not have touched the record, so the number 999 from the send before
        // is still there.
        const SmsSendInfo stored = Gsm().GetSmsSend();
        if (c.result == 5) {
            EXPECT_STREQ(stored.to, "999") << c.params;
        } else {
            EXPECT_EQ(stored.coding, c.coding) << c.params;
        }
    }
    const struct {
        const char* port;
        // The port is read with C's number prefixes: "0x10" is 16 and "010" is octal 8. A text
        // without digits gives 0 and is still accepted. The highest port is 65535, and 65536 is
        // among the refused rows above.
        int stored;
    } ports[] = {{"0x10", 16}, {"65535", 65535}, {"abc", 0}, {"010", 8}};
    for (const auto& p : ports) {
        const std::string params = std::string("sms_to=\"1\" sms_user_port=\"") + p.port + "\"";
        EXPECT_EQ(SendSms(params.c_str()), 7) << p.port;
        EXPECT_EQ(Gsm().GetSmsSend().port, p.stored) << p.port;
    }
    SendSms("sms_to=\"1\" sms_sc_addr=\"+5511\" sms_alert=\"true\" sms_confirm=\"no\"");
    const SmsSendInfo stored = Gsm().GetSmsSend();
    // The plus of the service centre is taken off before the number is stored.
    EXPECT_STREQ(stored.sc, "5511");
    EXPECT_TRUE(stored.alert);
    EXPECT_FALSE(stored.confirm);
    // A send without a port stores -1, which cannot be mistaken for a real port such as 0.
    EXPECT_EQ(stored.port, -1);
}

TEST_F(KGsmChannelTest, PreparedTextsAndTheirLimit) {
    const std::string longest(KGsmChannel::MaxSmsText, 'a');
    EXPECT_EQ(Command(&KGsmChannel::CmdPrepareSMS, longest.c_str()), 0);
    // One character over the limit is refused and the text prepared before stays, which the next
    // send shows with its full length.
    EXPECT_EQ(Command(&KGsmChannel::CmdPrepareSMS, (longest + "a").c_str()), 5);
    SendSms("sms_to=\"1\"");
    EXPECT_EQ(Gsm().GetSmsSend().length, static_cast<int>(KGsmChannel::MaxSmsText));
    // While an SMS is written neither a text nor a send is taken.
    Gsm().Modem().SmsWriteState(mswSending);
    EXPECT_EQ(Command(&KGsmChannel::CmdPrepareSMS, "hello"), 3);
    EXPECT_EQ(SendSms("sms_to=\"1\""), 3);
    Gsm().Modem().SmsWriteState(mswIdle);
    // A null text clears the prepared one, so the next send has length 0.
    EXPECT_EQ(Command(&KGsmChannel::CmdPrepareSMS, nullptr), 0);
    SendSms("sms_to=\"1\"");
    EXPECT_EQ(Gsm().GetSmsSend().length, 0);
}

TEST_F(KGsmChannelTest, CommandRefusals) {
    const struct {
        int (*handler)(const KChannelRef&, VX9_COMMAND*);
        const char* params;
        // The first three USSD rows have one bad or missing value each and give 5. The fourth is
        // complete and gives 7, which shows that the parameters are checked before the modem's
        // state.
        int result;
    } cases[] = {
        {&KGsmChannel::CmdSendUSSD, "ussd_code=\"3\" ussd_string=\"*100#\" ussd_coding=\"15\"", 5},
        {&KGsmChannel::CmdSendUSSD, "ussd_code=\"1\" ussd_string=\"*100#\" ussd_coding=\"256\"", 5},
        {&KGsmChannel::CmdSendUSSD, "ussd_code=\"1\" ussd_string=\"*100#\"", 5},
        {&KGsmChannel::CmdSendUSSD, "ussd_code=\"1\" ussd_string=\"*100#\" ussd_coding=\"15\"", 7},
        {&KGsmChannel::CmdSetPhoneBook, "own_number=\"55 1\"", 5},
        {&KGsmChannel::CmdSetCallWaiting, "notify_mode=\"ring\"", 5},
        {&KGsmChannel::CmdSetCallWaiting, "", 5},
        {&KGsmChannel::CmdGetSMS, "sms_text_coding=\"hex\"", 1},  // failed channel first
        {&KGsmChannel::CmdSendToModem, "", 5},
        {&KGsmChannel::CmdSelectSIMCard, "1", 12},  // one SIM
        {&KGsmChannel::CmdSendSMS, "sms_to=\"1", 5},  // unterminated value
    };
    for (const auto& c : cases)
        EXPECT_EQ(Command(c.handler, c.params), c.result) << c.params;

    // One raw command stays one line.
    const std::string longest(KGsmChannel::MaxModemCommand, 'A');
    EXPECT_EQ(Command(&KGsmChannel::CmdSendToModem, (longest + "T").c_str()), 5);
    // A carriage return or line feed would end the line and let a second command follow, and 0x1A
    // ends a text entry on a modem. A tab is refused as well.
    for (const char* bad : {"AT\rATD123;", "AT\nATH", "AT\x1A", "AT\tI"})
        EXPECT_EQ(Command(&KGsmChannel::CmdSendToModem, bad), 5);
    EXPECT_EQ(Command(&KGsmChannel::CmdSendToModem, longest.c_str()), 0);
    line->Deliver();
    // The written lines were never cleared in this test, so this also proves that the refused
    // commands sent nothing.
    EXPECT_EQ(line->Written(), Lines{longest});

    // The slots of a two-SIM channel, and what the dialect can select.
    Gsm().SetSimCardCount(2);
    // Slots count from 0, so with two cards the highest is 1. The number must also stand without a
    // leading space.
    EXPECT_EQ(Command(&KGsmChannel::CmdSelectSIMCard, "2"), 5);
    EXPECT_EQ(Command(&KGsmChannel::CmdSelectSIMCard, " 1"), 5);
    EXPECT_EQ(Command(&KGsmChannel::CmdSelectSIMCard, "1"), 1);  // the modem is not ready
    Gsm().SetSimCardCount(4);
    // The low byte alone selects the slot: 259 is 256 + 3, and slot 3 exists on a channel with
    // four cards. Result 1 means that the slot was accepted and the modem's state stopped the
    // command.
    EXPECT_EQ(Command(&KGsmChannel::CmdSelectSIMCard, "259"), 1);  // slot 3
}

TEST_F(KGsmChannelTest, TheDtmfToneTimeComesFromTheGenerationEntry) {
    config::DSPConfig dsp;
    // Asking for the instance can throw, since SetUp writes no DSP settings. The settings object
    // itself is then used, so that the reload below has a target either way.
    auto* live = [] {
        try {
            return config::KConfig<config::DSPConfig>::instance();
        } catch (const std::exception&) {
            return config::KConfig<config::DSPConfig>::object;
        }
    }();
    config::KConfigReloader::Reload(
        *live, false, YAML::Load("{Generation: {'*.*': {DtmfGenTime: 80}, '7400.GSM': {DtmfGenTime: 300}}}"));
    // The entry for this device and channel type wins over '*.*'. After the second reload that
    // entry is gone and the general 80 applies, so the channel must not keep the first value.
    EXPECT_EQ(Gsm().GetDtmfGenTime(), 300u);
    config::KConfigReloader::Reload(*live, false, YAML::Load("{Generation: {'*.*': {DtmfGenTime: 80}}}"));
    EXPECT_EQ(Gsm().GetDtmfGenTime(), 80u);
}

TEST_F(KGsmChannelTest, TheStatusFollowsTheModem) {
    const struct {
        ModemState state;
        ModemCallState call;
        ModemSmsWriteState sms;
        // Calls and SMS count only while the modem is ready: an active call on a modem that is not
        // ready still gives 6. The SIM states share 4 and the network states share 5.
        uint32_t addInfo;
    } cases[] = {
        {mdsReady, mcsIdle, mswIdle, 0},         {mdsReady, mcsCalling, mswIdle, 1},
        {mdsReady, mcsIdle, mswSending, 2},      {mdsModemError, mcsIdle, mswIdle, 3},
        {mdsSIMCardError, mcsIdle, mswIdle, 4},  {mdsSimCardOff, mcsIdle, mswIdle, 4},
        {mdsNetworkError, mcsIdle, mswIdle, 5},  {mdsRegistryError, mcsIdle, mswIdle, 5},
        {mdsInitModem, mcsIdle, mswIdle, 6},     {mdsNotReady, mcsSingleActive, mswIdle, 6},
    };
    for (const auto& c : cases) {
        // The same modem is used for all rows, so each row sets all three states and nothing is
        // left over from the row before.
        Gsm().Modem().State(c.state);
        Gsm().Modem().CallState(c.call);
        Gsm().Modem().SmsWriteState(c.sms);
        VX9_CHANNEL_STATUS status{};
        Gsm().GetStatus(&status);
        EXPECT_EQ(status.AddInfo, c.addInfo) << ModemStateName(c.state);
        // Setting the modem's states directly does not change the channel's own call status, which
        // is still failed because the channel was never started.
        EXPECT_EQ(status.CallStatus, static_cast<uint32_t>(kcsFail));
    }
}

TEST_F(KGsmChannelTest, TheStatusRecordAndTheQueries) {
    ToReady();
    line->On("AT+CIMI", {"+CIMI: 724059876543210", "OK"});
    // The IMSI is picked up from the answer to this raw command, and the first two queries below
    // read it back without the +CIMI prefix.
    ASSERT_EQ(Command(&KGsmChannel::CmdSendToModem, "AT+CIMI"), 0);
    line->Deliver();
    Gsm().SetSimCardCount(2);
    VX9_GSM_CHANNEL_STATUS record;
    // The filler shows which bytes GetGsmStatus leaves alone. Call entries are 32 bytes long, from
    // 40 to 72, and with no second call the entry at 72 keeps its 0xEE.
    std::memset(&record, 0xEE, sizeof record);
    Gsm().GetGsmStatus(&record);
    // Applications see this record as plain memory, so the checks use byte offsets; a moved field
    // would go unnoticed if they used its name.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    ASSERT_EQ(sizeof record, 272u);
    EXPECT_EQ(bytes[0], Gsm().Modem().GetRelativeSignalStrength());
    // Without this, 255 on both sides would pass the comparison above.
    EXPECT_NE(bytes[0], 255);
    EXPECT_EQ(bytes[4], 1);  // registered at home
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 8), "Operadora");
    EXPECT_EQ(bytes[40], 6);  // call entry 0: no call
    EXPECT_EQ(bytes[232], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 240), 15), "490154203237518");
    EXPECT_EQ(bytes[256], 0);
    EXPECT_EQ(bytes[72], 0xEE);  // entry 1 is not written

    char answer[64];
    // Kept in a variable because the table below stores a pointer into it.
    const std::string iccid = Gsm().GetICCID();
    // A query is device, channel and item, separated by dots. Spaces, hexadecimal and leading
    // zeros are accepted in the numbers. An item goes by name or by number, so 10 gives the IMSI
    // and 14 the card count, and further parts are ignored.
    const struct {
        const char* query;
        const char* answer;
    } queries[] = {
        {" 0x1 . 0 . IMSI", "724059876543210"},  {"1.0.10", "724059876543210"},
        {"1.0.ICCID", iccid.c_str()}, {"01.0.MSISDN", "5550000"},
        {"1.0.SimCardCount", "2"},               {"1.0.14.ignored", "2"},
    };
    for (const auto& q : queries) {
        // The buffer is filled without a NUL, so an answer that was not written or not terminated
        // cannot match.
        std::memset(answer, 'x', sizeof answer);
        EXPECT_EQ(KGsmChannel::QueryInformation(q.query, answer, sizeof answer), 0) << q.query;
        EXPECT_STREQ(answer, q.answer) << q.query;
    }
    EXPECT_FALSE(iccid.empty());
    std::memset(answer, 'x', sizeof answer);
    EXPECT_EQ(KGsmChannel::QueryInformation("1.0.Unknown", answer, sizeof answer), 0);
    // An unknown item is no error: the result is 0 and the buffer stays as it was.
    EXPECT_EQ(answer[0], 'x');
    EXPECT_EQ(KGsmChannel::QueryInformation("1.0", answer, sizeof answer), 5);
    EXPECT_EQ(KGsmChannel::QueryInformation("x.0.IMSI", answer, sizeof answer), 5);
    // A device number at the top of the 32-bit range is refused as a bad query, whereas 2 is well
    // formed and fails later, in the lookup.
    EXPECT_EQ(KGsmChannel::QueryInformation("4294967295.0.IMSI", answer, sizeof answer), 5);
    EXPECT_THROW(KGsmChannel::QueryInformation("2.0.IMSI", answer, sizeof answer),
                 KBaseException);
    // The answer is cut to the buffer.
    EXPECT_EQ(KGsmChannel::QueryInformation("1.0.IMSI", answer, 4), 0);
    // A buffer of 4 holds three characters and the NUL.
    EXPECT_STREQ(answer, "724");
    // The call-waiting query asks the network again.
    line->ClearWritten();
    EXPECT_EQ(KGsmChannel::QueryInformation("1.0.CallWaiting", answer, sizeof answer), 0);
    line->Deliver();
    EXPECT_EQ(line->Written(), Lines{"AT+CCWA=1,2"});
}

TEST_F(KGsmChannelTest, AnOutgoingCallEndToEnd) {
    // Before the modem is up the channel is failed.
    KMakeCallParams early(const_cast<char*>("dest_addr=\"5551234\""));
    EXPECT_EQ(Gsm().MakeCall(&early), 1);
    ToReady();
    EXPECT_EQ(Gsm().GetCurrentCallStatus(), kcsFree);

    // A destination is required, and it may not hold a semicolon: in a dial command that ends the
    // number, and the H after it would be run as a command of its own.
    for (const char* bad : {"orig_addr=\"restricted\"", "dest_addr=\"5551234\" orig_addr=\"Restricted\"",
                            "dest_addr=\"555;H\"", "dest_addr=\"\""}) {
        KMakeCallParams params(const_cast<char*>(bad));
        EXPECT_EQ(Gsm().MakeCall(&params), 5) << bad;
    }
    // With no call on the channel there is nothing to answer or to clear, and both give 7.
    EXPECT_EQ(CallCommand(&KChannelCommands::CmdConnect, 6, nullptr), 7);
    EXPECT_EQ(CallCommand(&KChannelCommands::CmdDisconnect, 5, nullptr), 7);

    KMakeCallParams params(const_cast<char*>("dest_addr=\"5551234\""));
    line->On("AT+CLIR=2;D5551234;", {"OK"});
    EXPECT_EQ(CallCommand(&KChannelCommands::CmdMakeCall, 13, "dest_addr=\"5551234\""), 0);
    line->Deliver();
    EXPECT_EQ(line->Written(), Lines{"AT+CLIR=2;D5551234;"});
    EXPECT_EQ(Gsm().GetCurrentCallStatus(), kcsOutgoing);
    // The channel carries one outgoing call at a time; the second attempt is refused without
    // touching the first.
    EXPECT_EQ(Gsm().MakeCall(&params), 7);

    // In a +CLCC line the second value is the direction, 0 for outgoing, and the third the call's
    // state. Dialling (2) raises no call event, alerting (3) raises the call success, and active
    // (0) raises the connect.
    Say("+CLCC: 1,0,2,0,0,\"5551234\",129");
    Say("+CLCC: 1,0,3,0,0,\"5551234\",129");
    EXPECT_EQ(CallEventsUntil(kceCallSuccess), std::vector<int>{kceCallSuccess});
    events.Clear();
    Say("+CLCC: 1,0,0,0,0,\"5551234\",129");
    EXPECT_EQ(CallEventsUntil(kceConnect), std::vector<int>{kceConnect});
    EXPECT_TRUE(Gsm().Connected());
    VX9_GSM_CHANNEL_STATUS record{};
    Gsm().GetGsmStatus(&record);
    EXPECT_EQ(record.Calls[0].Status, 0);
    EXPECT_STREQ(record.Calls[0].Number, "5551234");

    line->ClearWritten();
    EXPECT_EQ(CallCommand(&KChannelCommands::CmdDisconnect, 5, nullptr), 0);
    line->Deliver();
    // The disconnect command just sends the hang-up. The channel becomes free when the modem
    // reports the end of the call, with state 6 below.
    EXPECT_EQ(line->Written(), Lines{"ATH"});
    events.Clear();
    // The cause has to be scripted before the call ends, because the channel asks for it when it
    // learns of the end.
    line->On("AT+CEER", {"+CEER: 16", "OK"});
    Say("+CLCC: 1,0,6,0,0,\"\",0");
    EXPECT_EQ(CallEventsUntil(kceChannelFree), (std::vector<int>{kceDisconnect, kceChannelFree}));
    EXPECT_EQ(Gsm().GetCurrentCallStatus(), kcsFree);
    // An answered call cleared normally is no failure.
    EXPECT_EQ(Gsm().GetStatistic(KChannel::kstOutgoingFailed), 0u);
    EXPECT_EQ(Gsm().GetStatistic(KChannel::kstAnswered), 1u);
}

TEST_F(KGsmChannelTest, ACallClearedByTheNetworkCountsItsCause) {
    ToReady();
    const struct {
        const char* cause;
        // The loops below stop at StatisticCount, so the value 16 matches no counter and the row
        // expects none of them to move.
        unsigned counter;  // 16: none
    } cases[] = {{"17", 7}, {"16", 16}, {"1", 11}, {"42", 13}, {"99", 15}};
    for (const auto& c : cases) {
        // The channel and its counters are kept across the rows, so each row compares with its own
        // starting values. Index 0 of the copy is statistic 7, hence n - 7 below.
        std::vector<uint32_t> before;
        for (unsigned n = 7; n < KChannel::StatisticCount; ++n)
            before.push_back(Gsm().GetStatistic(n));
        KMakeCallParams params(const_cast<char*>("dest_addr=\"5551234\""));
        ASSERT_EQ(Gsm().MakeCall(&params), 0);
        line->Deliver();
        Say("+CLCC: 1,0,2,0,0,\"5551234\",129");
        // Replace, not On, because every row gives a different answer to the same command.
        line->Replace("AT+CEER", {std::string("+CEER: ") + c.cause, "OK"});
        Say("+CLCC: 1,0,6,0,0,\"\",0");
        // The next row can only dial on a free channel, so a call that is stuck stops the test
        // here.
        ASSERT_EQ(Gsm().GetCurrentCallStatus(), kcsFree) << c.cause;
        for (unsigned n = 7; n < KChannel::StatisticCount; ++n)
            EXPECT_EQ(Gsm().GetStatistic(n) - before[n - 7], n == c.counter ? 1u : 0u)
                << "cause " << c.cause << " counter " << n;
    }
    // Each call ended before it was answered: a failed outgoing call.
    EXPECT_EQ(Gsm().GetStatistic(KChannel::kstOutgoingFailed), 5u);
}

TEST_F(KGsmChannelTest, AnIncomingCallIsAnsweredOnlyWhileItWaits) {
    ToReady();
    EXPECT_EQ(Gsm().Connect(nullptr), 7);
    Say("+CLCC: 1,1,4,0,0,\"5559876\",129");
    // The repeated listing of a waiting call changes nothing: the channel is still in the incoming
    // state and can be answered.
    Say("+CLCC: 1,1,4,0,0,\"5559876\",129");
    EXPECT_EQ(Gsm().GetCurrentCallStatus(), kcsIncoming);
    line->ClearWritten();
    line->On("ATA", {"OK"});
    EXPECT_EQ(Gsm().Connect(nullptr), 0);
    line->Deliver();
    EXPECT_EQ(line->Written(), Lines{"ATA"});
}

TEST_F(KGsmChannelTest, AnIncomingCallAbandonedBeforeTheAnswerFreesTheChannel) {
    ToReady();
    Say("RING");
    Say("+CLCC: 1,1,4,0,0,\"5559876\",129");
    EXPECT_EQ(CallEventsUntil(kceNewCall).back(), kceNewCall);
    events.Clear();
    line->On("AT+CEER", {"+CEER: 16", "OK"});
    Say("NO CARRIER");
    // The channel asks the modem about the call after the result code, and this brings it the
    // answers that are still due.
    line->Deliver();
    EXPECT_EQ(CallEventsUntil(kceChannelFree), (std::vector<int>{kceDisconnect, kceChannelFree}));
    EXPECT_EQ(Gsm().GetCurrentCallStatus(), kcsFree);
    line->ClearWritten();
    EXPECT_EQ(Gsm().Connect(nullptr), 7);
    line->Deliver();
    // The refused answer must not reach the modem, where an ATA without a call would have nothing
    // to pick up.
    EXPECT_EQ(line->Written(), Lines{});
}

// Every way the far end ends a call, told only by a result code: the call
// list read after it says the call is gone, whatever the dialect.
class KGsmFarEndTest : public KGsmChannelTest,
                       public ::testing::WithParamInterface<KScriptedModem::Dialect> {
protected:
    KScriptedModem::Dialect Dialect() const override { return GetParam(); }
    // The call events and the cause of the first, up to the channel's release.
    std::pair<std::vector<int>, int> EndEvents() {
        // Waiting for the release first makes sure that the event before it, which carries the
        // cause, has been recorded.
        const std::vector<int> codes = CallEventsUntil(kceChannelFree);
        for (const auto& e : events.Taken())
            if (IsCallEvent(e.code))
                return {codes, e.addInfo};
        // No call event came at all; -1 matches no expected cause.
        return {codes, -1};
    }
    // An outgoing call shown by the list with each status in turn.
    void Dial(const std::vector<int>& stats) {
        KMakeCallParams params(const_cast<char*>("dest_addr=\"5551234\""));
        ASSERT_EQ(Gsm().MakeCall(&params), 0);
        line->Deliver();
        // For {2, 3, 0} the call is listed as dialling, alerting and connected. An empty list
        // leaves it dialled but never listed.
        for (int stat : stats)
            Say("+CLCC: 1,0," + std::to_string(stat) + ",0,0,\"5551234\",129");
        // The events of the call so far are taken before the test clears them.
        const auto has = [&](int stat) { return std::count(stats.begin(), stats.end(), stat) > 0; };
        // A call that was at most dialling has raised no event, and waiting for one would just use
        // up the time limit. With both states listed the connect is the later one, so it is the
        // one to wait for.
        if (has(0) || has(3)) {
            const int last = has(0) ? kceConnect : kceCallSuccess;
            ASSERT_EQ(CallEventsUntil(last).back(), last);
        }
    }
};

TEST_P(KGsmFarEndTest, EachEndingRaisesItsEventAndFreesTheChannel) {
    const struct {
        const char* name;
        bool incoming;           // answered incoming, else outgoing with the stats
        std::vector<int> stats;  // listed before the end
        const char* result;
        // A bare OK is an empty list, so the call is gone. A list that cannot be read is taken the
        // same way, since the result code has already told of the end.
        Lines callList;  // the answer of AT+CLCC after the result
        Lines endCause;  // the answer of AT+CEER
        // A call that alerted or was connected ends with a disconnect. One that never got that far
        // ends with a call failure.
        int event;
        // Taken from the end cause if that can be understood, as a number or as a known text:
        // "User alerting, no answer" is 19. Otherwise the result code decides, with 17 for BUSY
        // and 16 for NO CARRIER.
        int cause;
    } cases[] = {
        {"answered incoming",
         true,
         {},
         "NO CARRIER",
         {"OK"},
         {"+CEER: 16", "OK"},
         kceDisconnect,
         16},
        {"connected outgoing",
         false,
         {2, 3, 0},
         "NO CARRIER",
         {"OK"},
         {"+CEER: Normal call clearing", "OK"},
         kceDisconnect,
         16},
        {"alerting outgoing", false, {2, 3}, "NO CARRIER", {"OK"}, {"OK"}, kceDisconnect, 16},
        {"dialling, busy", false, {2}, "BUSY", {"OK"}, {"+CEER: 17", "OK"}, kceCallFail, 17},
        {"alerting, no answer",
         false,
         {2, 3},
         "NO ANSWER",
         {"OK"},
         {"+CEER: \"User alerting, no answer\"", "OK"},
         kceDisconnect,
         19},
        {"dialled, never listed, unreadable list",
         false,
         {},
         "BUSY",
         {"ERROR"},
         {"+CEER: Unknown cause text", "OK"},
         kceCallFail,
         17},
        {"connected, unreadable list",
         false,
         {2, 0},
         "NO CARRIER",
         {"+CME ERROR: 100"},
         {"ERROR"},
         kceDisconnect,
         16},
    };
    ToReady();
    // All rows use one channel, so a row that does not leave it free spoils the next one.
    for (const auto& c : cases) {
        if (c.incoming) {
            Say("+CLCC: 1,1,4,0,0,\"5559876\",129");
            ASSERT_EQ(CallEventsUntil(kceNewCall).back(), kceNewCall) << c.name;
            ASSERT_EQ(Gsm().Connect(nullptr), 0) << c.name;
            line->Deliver();
            Say("+CLCC: 1,1,0,0,0,\"5559876\",129");
            ASSERT_EQ(CallEventsUntil(kceConnect).back(), kceConnect) << c.name;
        } else {
            Dial(c.stats);
        }
        events.Clear();
        // Both answers must be in place before the result code, which is what makes the channel
        // ask for them.
        line->Replace("AT+CLCC", c.callList);
        line->Replace("AT+CEER", c.endCause);
        Say(c.result);
        line->Deliver();
        const auto [codes, cause] = EndEvents();
        // The exact list also shows that neither the ending nor the release is reported twice.
        EXPECT_EQ(codes, (std::vector<int>{c.event, kceChannelFree})) << c.name;
        EXPECT_EQ(cause, c.cause) << c.name;
        EXPECT_EQ(Gsm().GetCurrentCallStatus(), kcsFree) << c.name;
        EXPECT_EQ(Gsm().Modem().GetCallState(), mcsIdle) << c.name;

        // The next call on the channel works.
        events.Clear();
        Dial({2, 0});
        EXPECT_EQ(CallEventsUntil(kceConnect).back(), kceConnect) << c.name;
        events.Clear();
        line->Replace("AT+CEER", {"+CEER: 16", "OK"});
        // This second call ends by its entry in the call list, with state 6, and not by a result
        // code.
        Say("+CLCC: 1,0,6,0,0,\"\",0");
        EXPECT_EQ(CallEventsUntil(kceChannelFree),
                  (std::vector<int>{kceDisconnect, kceChannelFree}))
            << c.name;
        events.Clear();
    }
}

TEST_P(KGsmFarEndTest, AnAbandonedIncomingCallIsReleasedOnce) {
    ToReady();
    const struct {
        const char* name;
        bool answering;  // the NO CARRIER answers ATA
        Lines callList;  // the answer of AT+CLCC after it
    } cases[] = {
        {"NO CARRIER answering ATA", true, {"OK"}},
        {"call list answering ERROR", false, {"ERROR"}},
        {"NO CARRIER answering ATA, list ERROR", true, {"ERROR"}},
    };
    for (const auto& c : cases) {
        Say("RING");
        Say("+CLCC: 1,1,4,0,0,\"5559876\",129");
        ASSERT_EQ(CallEventsUntil(kceNewCall).back(), kceNewCall) << c.name;
        events.Clear();
        line->ClearWritten();
        line->Replace("AT+CLCC", c.callList);
        line->Replace("AT+CEER", {"+CEER: Normal call clearing", "OK"});
        // In the answering rows the caller has gone just as the application answers, so the modem
        // replies NO CARRIER to the ATA itself and there is no separate result line.
        line->Replace("ATA", c.answering ? Lines{"NO CARRIER"} : Lines{"OK"});
        if (c.answering) {
            ASSERT_EQ(Gsm().Connect(nullptr), 0) << c.name;
            line->Deliver();
        } else {
            Say("NO CARRIER");
        }
        line->Deliver();
        EXPECT_EQ(CallEventsUntil(kceChannelFree),
                  (std::vector<int>{kceDisconnect, kceChannelFree}))
            << c.name;
        for (const auto& e : events.Taken()) {
            if (e.code == kceDisconnect) {
                EXPECT_EQ(e.addInfo, 16) << c.name;
            }
        }
        EXPECT_EQ(Gsm().GetCurrentCallStatus(), kcsFree) << c.name;
        // Nothing is left to answer, and the rings of the old call are gone.
        EXPECT_EQ(Gsm().Connect(nullptr), 7) << c.name;
        // Longer than the ring period of 6000 ms, so a ring timer left over from the old call
        // would expire here and act on the free channel.
        AdvanceTimers(7000);
        line->Deliver();
        const Lines written = line->Written();
        // The one ATA is that of the row's own Connect; the refused Connect after the release adds
        // none.
        EXPECT_EQ(std::count(written.begin(), written.end(), "ATA"), c.answering ? 1 : 0) << c.name;
        events.Clear();
    }
}

TEST_P(KGsmFarEndTest, RingsThatStopReleaseTheCallAfterTheRingPeriod) {
    ToReady();
    // Counts since the last ClearWritten, so the result covers both steps that follow it.
    const auto listReads = [&] {
        const Lines written = line->Written();
        return std::count(written.begin(), written.end(), "AT+CLCC");
    };
    // The list read once the rings stopped: without the call, or unreadable.
    for (const Lines& gone : {Lines{"OK"}, Lines{"ERROR"}}) {
        Say("RING");
        Say("+CLCC: 1,1,4,0,0,\"5559876\",129");
        ASSERT_EQ(CallEventsUntil(kceNewCall).back(), kceNewCall);
        line->ClearWritten();
        // The network repeats RING while the call rings: a call still listed
        // stays.
        line->Replace("AT+CLCC", {"+CLCC: 1,1,4,0,0,\"5559876\",129", "OK"});
        AdvanceTimers(5000);
        Say("RING");
        AdvanceTimers(5000);
        line->Deliver();
        // Ten seconds have passed since the first RING but five since the second. Each RING starts
        // the period again, so nothing is asked yet.
        EXPECT_EQ(listReads(), 0);
        AdvanceTimers(1000);
        line->Deliver();
        // Now it is 6000 ms since the last RING. The list is read once, and as it still shows the
        // call, the channel stays incoming.
        EXPECT_EQ(listReads(), 1);
        EXPECT_EQ(Gsm().GetCurrentCallStatus(), kcsIncoming);
        // The rings stop; after the ring period the call is taken as gone.
        events.Clear();
        line->Replace("AT+CLCC", gone);
        line->Replace("AT+CEER", {"+CEER: 16", "OK"});
        // A new RING starts another period; the list read at its end no longer shows the call, or
        // cannot be read, and both release the channel.
        Say("RING");
        AdvanceTimers(6000);
        line->Deliver();
        EXPECT_EQ(CallEventsUntil(kceChannelFree),
                  (std::vector<int>{kceDisconnect, kceChannelFree}))
            << gone[0];
        EXPECT_EQ(Gsm().GetCurrentCallStatus(), kcsFree) << gone[0];
        events.Clear();
    }
}

// Runs the three parameterised tests with seven dialects, 21 in all. A new dialect is covered by
// them once it is added here.
INSTANTIATE_TEST_SUITE_P(
    Dialects, KGsmFarEndTest,
    ::testing::Values(KScriptedModem::Dialect::Generic, KScriptedModem::Dialect::G24,
                      KScriptedModem::Dialect::G30, KScriptedModem::Dialect::HE910,
                      KScriptedModem::Dialect::GE910, KScriptedModem::Dialect::Lisa,
                      KScriptedModem::Dialect::Leon));

TEST_F(KGsmChannelTest, BareIdentitiesOfAGenericModemReachTheStatusAndTheQueries) {
    // These modems answer with the bare value and no prefix. The answers must be replaced before
    // ToReady, as the channel reads the identities while it starts up.
    line->Replace("AT+CGSN", {"490154203237519", "OK"});
    line->Replace("AT+CIMI", {"724059876543219", "OK"});
    line->Replace("AT+CCID", {"8955010098765432119F", "OK"});
    ToReady();
    VX9_GSM_CHANNEL_STATUS record{};
    Gsm().GetGsmStatus(&record);
    EXPECT_STREQ(record.Imei, "490154203237519");
    char answer[64];
    const struct {
        const char* query;
        const char* answer;
    } queries[] = {{"1.0.IMSI", "724059876543219"}, {"1.0.ICCID", "8955010098765432119"}};
    // The F that pads the card number to 20 characters is no digit and is dropped, which leaves
    // 19.
    for (const auto& q : queries) {
        ASSERT_EQ(KGsmChannel::QueryInformation(q.query, answer, sizeof answer), 0) << q.query;
        EXPECT_STREQ(answer, q.answer) << q.query;
    }
}

// The switch lines of a dialect reach fewer slots than a board may have.
class KGsmTelitChannelTest : public KGsmChannelTest {
protected:
    KScriptedModem::Dialect Dialect() const override { return KScriptedModem::Dialect::HE910; }
};

TEST_F(KGsmTelitChannelTest, ASlotTheModemCannotSelectIsRefused) {
    ToReady();
    // Four cards let slot 2 pass the channel's own range check, so the refusal below comes from
    // what this dialect can select.
    Gsm().SetSimCardCount(4);
    EXPECT_EQ(Command(&KGsmChannel::CmdSelectSIMCard, "2"), 5);
    // ToReady cleared the written lines, so an empty list means that the refusal came before
    // anything was sent.
    EXPECT_TRUE(line->Written().empty());
    EXPECT_EQ(Command(&KGsmChannel::CmdSelectSIMCard, "1"), 0);
    line->Deliver();
    EXPECT_FALSE(line->Written().empty());
    EXPECT_EQ(Gsm().Modem().GetSelectedSim(), 1);
}

}  // namespace
