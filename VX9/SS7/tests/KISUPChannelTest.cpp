// ISUP channels on the SS7 server of a stack loaded from ss7.yaml text:
// what the far end sends reaches the circuit's channel as API events, what
// the application asks leaves as ISUP messages (recorded as ISUP hands them
// to level 3). ISUP's own timers are fired by hand; the
// channel's limits run on the process timers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VX9/Channels/Commands/KChannelCommands.h"
#include "tests/support/KTestEnvironment.h"
#include "ROzozi/KConfig.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/KApiGlobals.h"
#include "VX9/SS7/KSS7Server.h"
#include "VX9/SS7/tests/KIsupChannelSupport.h"
#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/procedures/CircuitSupervisionControl.h"
#include "ss7/isup/procedures/ISUPCircuitGroup.h"
#include "ss7/isup/procedures/tests/KIsupTestSupport.h"

using namespace isupchannel;

namespace {

std::string Config(const char* timers) {
    return isuptest::GroupsOf(
               "    - G1: {Origin: A, Destination: B, Address: 127.0.0.1, Device: 100, Link: 0, "
               "BaseCIC: 1, TimeslotMap: 0xFFFEFFFE}\n"
               "    - GP: {Origin: A, Destination: B, Address: 127.0.0.1, Device: 101, Link: 0, "
               "BaseCIC: 33, Passive: true, TimeslotMap: 0xFFFEFFFE}\n") +
           "  Timers: " + timers + "\n";
}

class KISUPChannelTest : public isuptest::KIsupFixture {
protected:
    explicit KISUPChannelTest(const char* timers = "{T7: 30000}") : KIsupFixture(Config(timers)) {
        // The channels' features read the system document.
        LoadChannelDocuments();
        KHDLCManager::Install(std::make_unique<KCabledHdlc>());
        server = std::make_unique<KSS7Server>(stack, manager);
        KSS7Manager::Instance = server.get();
        board = std::make_unique<KIsupDevice>(100, 1);
        monitor = std::make_unique<KIsupDevice>(101, 2, ksigISUPPassive);
        devices.devices = {board.get(), monitor.get()};
        DeviceManager = &devices;
        server->AddLink(board.get(), 0, ksigISUP);
        server->AddLink(monitor.get(), 0, ksigISUPPassive);
        {
            // The destination is accessible: maintenance messages go out.
            rozozi::KReaderMutex reader(stack.Lock());
            Group("G1").mtpResumed = true;
        }
        // Every circuit idle: the channels are free.
        const std::vector<unsigned char> idle(30, 0);
        server->ChannelStatus(100, 0, idle.data(), 30);
        server->ChannelStatus(101, 0, idle.data(), 30);
    }
    ~KISUPChannelTest() override {
        if (HasFailure())
            for (const char* log : {"ss7_vx9", "ss7", "call_control"})
                for (const std::string& line : rozozi::test::LogLines(log))
                    printf("%s\n", line.c_str());
        // The board side first, then the server (no indication reaches a
        // channel after it), then the channels.
        KHDLCManager::Install(nullptr);
        KSS7Manager::Instance = nullptr;
        server.reset();
        DeviceManager = nullptr;
        board.reset();
        monitor.reset();
    }

    // ISUP and the request thread hand work to each other (an indication
    // makes the channel ask, its request makes ISUP indicate): each round
    // lets one hand-over finish.
    void Flush() {
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(Settle());
            ASSERT_TRUE(server->WaitQueueEmpty(isuptest::kPatienceMs));
        }
        ASSERT_TRUE(Settle());
    }
    // A command of the application through the channel's command handler.
    int Command(KIsupDevice& device, int chn, int code, std::string params = "") {
        const int result = ChannelCommand(device, chn, code, std::move(params));
        Flush();
        return result;
    }
    // A message of the far end on the circuit of a channel of device 100.
    void Far(SS7Message type, int chn, std::unique_ptr<ISUPParameter> parameter = nullptr,
             uint32_t firstCircuit = 0) {
        ISUPMessage message(type, Circuit(firstCircuit + KSS7Server::CircuitOffset(chn)));
        if (parameter)
            message.AddParameter(std::move(parameter));
        if (type == SS7Message::ACM)
            message.AddParameter(std::make_unique<ISUPBackwardCallInd>());
        FromFarEnd(message);
        Flush();
    }
    static std::unique_ptr<ISUPParameter> Cause(uint8_t value) {
        auto cause = std::make_unique<ISUPCauseInd>();
        cause->causeValue = value;
        return cause;
    }
    static std::unique_ptr<ISUPParameter> Event(uint8_t indicator) {
        auto event = std::make_unique<ISUPEventInf>();
        event->eventIndicator = indicator;
        return event;
    }
    // What a monitor sees on the line: the message as a passive transfer.
    void Observed(const ISUPMessage& message) {
        auto msg = isuptest::FarEndMsg(message);
        SS7_DATA data;
        data.operation = SS7OP_MTP_TRANSFER_IND_PASSIVE;
        data.source = SS7_MODULE_MTP3;
        data.destination = SS7_MODULE_ISUP;
        data.data = msg.get();
        data.length = sizeof *msg;
        manager.ReceiveMessage(data);
        Flush();
    }
    void FarIam(int chn, const std::string& called, const std::string& calling,
                uint32_t firstCircuit = 0) {
        FromFarEnd(*IamOn(firstCircuit + KSS7Server::CircuitOffset(chn), called, calling));
        Flush();
    }
    std::unique_ptr<ISUPMessage> IamOn(uint32_t id, const std::string& called,
                                       const std::string& calling) {
        auto message = std::make_unique<ISUPMessage>(SS7Message::IAM, Circuit(id));
        ISUPMessage& iam = *message;
        iam.AddParameter(std::make_unique<ISUPNatureOfConnectionInd>());
        iam.AddParameter(std::make_unique<ISUPForwardCallInd>());
        auto category = std::make_unique<ISUPCallingPartyCategory>();
        category->category = 10;
        iam.AddParameter(std::move(category));
        iam.AddParameter(std::make_unique<ISUPTransmissionMediumRequirement>());
        auto to = std::make_unique<ISUPCalledPartyNumber>();
        to->natureOfAddress = 3;
        to->digits = called;
        iam.AddParameter(std::move(to));
        auto from = std::make_unique<ISUPCallingPartyNumber>();
        from->natureOfAddress = 3;
        from->digits = calling;
        iam.AddParameter(std::move(from));
        return message;
    }
    // The messages that went out to level 3.
    int Outgoing() { return int(manager.Transfers().size()); }
    // Those of that type on the circuit of a channel of device 100.
    int SentOn(int chn, SS7Message type) { return Transfers(type, KSS7Server::CircuitOffset(chn)); }
    ISUPCircuit& CircuitOf(int chn) { return Circuit(KSS7Server::CircuitOffset(chn)); }

    std::unique_ptr<KSS7Server> server;
    KIsupDevices devices;
    std::unique_ptr<KIsupDevice> board;
    std::unique_ptr<KIsupDevice> monitor;
};

TEST_F(KISUPChannelTest, ChannelsStartFailedAndTheIdleCircuitStatusFreesThem) {
    // Construction: ISUP channels failed, passive ones free; the status
    // block of idle circuits released each ISUP channel once.
    ASSERT_TRUE(board->Events().WaitFor(7, EV_CHANNEL_FREE));
    EXPECT_EQ(board->Events().CountOf(7, EV_CHANNEL_FREE), 1u);
    EXPECT_EQ(monitor->Events().CountOf(7, EV_CHANNEL_FREE), 0u);
    EXPECT_EQ(board->Channel(7)->GetCurrentCallStatus(), kcsFree);
    EXPECT_EQ(monitor->Channel(7)->GetCurrentCallStatus(), kcsFree);
    // A remote blocking bit (0x16) fails an idle channel; 0x46 (local
    // maintenance blocking only) frees it again.
    const unsigned char blocked = 0x16, local = 0x46;
    server->ChannelStatus(100, 3, &blocked, 1);
    EXPECT_EQ(board->Channel(3)->GetCurrentCallStatus(), kcsFail);
    VX9_CHANNEL_STATUS status{};
    board->Channel(3)->GetStatus(&status);
    EXPECT_EQ(status.AddInfo, 33u);
    server->ChannelStatus(100, 3, &local, 1);
    EXPECT_EQ(board->Channel(3)->GetCurrentCallStatus(), kcsFree);
    ASSERT_TRUE(board->Events().WaitFor(3, EV_CHANNEL_FREE, 2));
    EXPECT_EQ(board->Events().Codes(3),
              (std::vector<int>{EV_CHANNEL_FREE, EV_CHANNEL_FAIL, EV_CHANNEL_FREE}));
}

TEST_F(KISUPChannelTest, AnIncomingCallIsAnnouncedAnsweredAndClearedByTheFarEnd) {
    FarIam(4, "1234", "5678");
    ASSERT_TRUE(board->Events().WaitFor(4, EV_NEW_CALL));
    const KEvent call = board->Events().Last(4, EV_NEW_CALL);
    EXPECT_EQ(call.text,
              "dest_addr=\"1234\" orig_addr=\"5678\" isup_orig_category=\"10\" "
              "isup_orig_nature=\"3\" isup_orig_presentation=\"0\" isup_orig_screening=\"0\" "
              "isup_dest_nature=\"3\"");
    EXPECT_EQ(SentOn(4, SS7Message::ACM), 1);

    VX9_CHANNEL_STATUS status{};
    board->Channel(4)->GetStatus(&status);
    EXPECT_EQ(status.AddInfo, 5u);
    // Ringback and answer: CPG (alerting), ANM.
    EXPECT_EQ(Command(*board, 4, 14), ksSuccess);
    const std::string cpg = SentHex(SS7Message::CPG, KSS7Server::CircuitOffset(4));
    EXPECT_EQ(cpg.substr(0, 11), "05 00 2C 01") << cpg;  // event information: alerting
    EXPECT_EQ(Command(*board, 4, 6), ksSuccess);
    EXPECT_EQ(SentOn(4, SS7Message::ANM), 1);
    EXPECT_EQ(Command(*board, 4, 6), ksInvalidState);  // answered already
    // The far end clears: the channel answers RLC by itself and is free.
    Far(SS7Message::REL, 4, Cause(16));
    ASSERT_TRUE(board->Events().WaitFor(4, EV_CHANNEL_FREE, 2));
    EXPECT_EQ(SentOn(4, SS7Message::RLC), 1);
    EXPECT_EQ(board->Events().Codes(4),
              (std::vector<int>{EV_CHANNEL_FREE, EV_SEIZURE_START, EV_NEW_CALL, EV_CONNECT,
                                EV_DISCONNECT, EV_CHANNEL_FREE}));
    EXPECT_EQ(board->Events().Last(4, EV_CHANNEL_FREE).addInfo, 0);
    EXPECT_TRUE(server->GetChannels(100, 4).IsEmpty());
}

// The library's stop deletes the SS7 manager before the devices and their
// channels: a channel with a call asks for the manager at every use, finds
// none and refuses, instead of reaching the deleted one. The server's
// destructor itself withdraws it as the process's manager.
TEST_F(KISUPChannelTest, AChannelOutlivingItsManagerRefusesWhatNeedsIt) {
    FarIam(4, "1234", "5678");
    ASSERT_TRUE(board->Events().WaitFor(4, EV_NEW_CALL));
    ASSERT_EQ(Command(*board, 4, 6), ksSuccess);
    KHDLCManager::Install(nullptr);
    server.reset();
    EXPECT_EQ(KSS7Manager::Instance.load(), nullptr);
    EXPECT_NE(ChannelCommand(*board, 4, 5), ksSuccess);
    EXPECT_NE(ChannelCommand(*board, 7, 13, "dest_addr=\"1234\""), ksSuccess);
    // A release the channel makes on its own (an ended call, the device's
    // stop) touches no manager either.
    board->Channel(4)->IndRelease(0);
    EXPECT_EQ(board->Channel(4)->GetCurrentCallStatus(), kcsFree);
}

TEST_F(KISUPChannelTest, APassiveChannelReportsTheCallAndSendsNothing) {
    // The passive group's circuits follow G1's.
    Observed(*IamOn(31 + KSS7Server::CircuitOffset(2), "99", "1"));
    ASSERT_TRUE(monitor->Events().WaitFor(2, EV_NEW_CALL));
    EXPECT_EQ(Transfers(SS7Message::ACM), 0);
    // Its release is only reported.
    ISUPMessage rel(SS7Message::REL, Circuit(31 + KSS7Server::CircuitOffset(2)));
    rel.AddParameter(Cause(16));
    Observed(rel);
    ASSERT_TRUE(monitor->Events().WaitFor(2, EV_DISCONNECT));
    EXPECT_EQ(Transfers(SS7Message::RLC), 0);
    EXPECT_EQ(Outgoing(), 0);
}

TEST_F(KISUPChannelTest, NumbersFromTheLineKeepOnlyWhatANumberHolds) {
    // libss7 ends a number with ST (digit 15), which reads as '?'; the
    // other codes that are no digit read as punctuation.
    FarIam(5, "4321?", "55=5>1");
    ASSERT_TRUE(board->Events().WaitFor(5, EV_NEW_CALL));
    const std::string text = board->Events().Last(5, EV_NEW_CALL).text;
    EXPECT_EQ(text.rfind("dest_addr=\"4321\" orig_addr=\"5551\" ", 0), 0u) << text;
}

TEST_F(KISUPChannelTest, AnOutgoingCallIsSentAlertedAnsweredAndCleared) {
    board->Link(0).SetCentralOfficePrefix("0");
    ASSERT_EQ(Command(*board, 6, 13, "dest_addr=\"1234\" orig_addr=\"1234\""), ksSuccess);
    VX9_CHANNEL_STATUS status{};
    board->Channel(6)->GetStatus(&status);
    EXPECT_EQ(status.AddInfo, 3u);
    // Calling party category 0A after the nature of connection and the
    // forward call indicators; calling party number (0A) 01234 with the
    // prefix.
    const std::string iam = SentHex(SS7Message::IAM, KSS7Server::CircuitOffset(6));
    ASSERT_GT(iam.size(), 20u);
    EXPECT_EQ(iam.substr(18, 2), "0A") << iam;
    EXPECT_NE(iam.find(" 0A 05 83 10 10 32 04"), std::string::npos) << iam;
    EXPECT_EQ(Command(*board, 6, 13, "dest_addr=\"1234\""), ksBusy);
    Far(SS7Message::ACM, 6);
    Far(SS7Message::CPG, 6, Event(1));
    ASSERT_TRUE(board->Events().WaitFor(6, EV_CALL_SUCCESS));
    Far(SS7Message::ANM, 6);
    ASSERT_TRUE(board->Events().WaitFor(6, EV_CONNECT));
    // The application's cause is not sent: REL carries normal clearing.
    ASSERT_EQ(Command(*board, 6, 5, "isdn_cause=\"17\""), ksSuccess);
    // Its cause indicators: 80 90.
    const std::string rel = SentHex(SS7Message::REL, KSS7Server::CircuitOffset(6));
    EXPECT_NE(rel.find(" 02 80 90"), std::string::npos) << rel;
    EXPECT_EQ(board->Channel(6)->GetCurrentCallStatus(), kcsOutgoing);  // until the RLC
    Far(SS7Message::RLC, 6);
    ASSERT_TRUE(board->Events().WaitFor(6, EV_CHANNEL_FREE, 2));
    EXPECT_EQ(board->Events().Last(6, EV_CHANNEL_FREE).addInfo, 0);
    EXPECT_EQ(board->Events().Codes(6),
              (std::vector<int>{EV_CHANNEL_FREE, EV_CALL_SUCCESS, EV_CONNECT, EV_CHANNEL_FREE}));
    EXPECT_EQ(board->Channel(6)->GetCurrentCallStatus(), kcsFree);
}

TEST_F(KISUPChannelTest, AnOutgoingCallEndsFailedOrUnansweredBeforeTheAnswer) {
    const struct {
        bool alerted;
        bool farEndReleases;  // else the application
        int cause;            // of EV_CALL_FAIL
        std::vector<int> events;
    } cases[] = {
        {false, true, 17, {EV_CHANNEL_FREE, EV_CALL_FAIL, EV_CHANNEL_FREE}},
        {false, false, 0, {EV_CHANNEL_FREE, EV_CALL_FAIL, EV_CHANNEL_FREE}},
        {true, false, 0, {EV_CHANNEL_FREE, EV_CALL_SUCCESS, EV_NO_ANSWER, EV_CHANNEL_FREE}},
        {true, true, 0, {EV_CHANNEL_FREE, EV_CALL_SUCCESS, EV_DISCONNECT, EV_CHANNEL_FREE}},
    };
    int chn = 10;
    for (const auto& c : cases) {
        ASSERT_EQ(Command(*board, chn, 13, "dest_addr=\"55*12#\""), ksSuccess);
        Far(SS7Message::ACM, chn);
        if (c.alerted)
            Far(SS7Message::CPG, chn, Event(1));
        if (c.farEndReleases) {
            Far(SS7Message::REL, chn, Cause(17));
            EXPECT_EQ(SentOn(chn, SS7Message::RLC), 1) << chn;
        } else {
            ASSERT_EQ(Command(*board, chn, 5), ksSuccess);
            Far(SS7Message::RLC, chn);
        }
        ASSERT_TRUE(board->Events().WaitFor(chn, EV_CHANNEL_FREE, 2)) << chn;
        EXPECT_EQ(board->Events().Codes(chn), c.events) << chn;
        if (!c.alerted) {
            EXPECT_EQ(board->Events().Last(chn, EV_CALL_FAIL).addInfo, c.cause) << chn;
        }
        EXPECT_EQ(board->Events().Last(chn, EV_CHANNEL_FREE).addInfo, 0) << chn;
        EXPECT_TRUE(server->GetChannels(100, chn).IsEmpty()) << chn;
        ++chn;
    }
}

TEST_F(KISUPChannelTest, MakeCallRefusesBadNumbersAndBusyChannels) {
    const struct {
        const char* params;
        int result;
    } cases[] = {
        {"dest_addr=\"123456789012345678901\"", ksInvalidParams},  // 21 digits
        {"dest_addr=\"12a4\"", ksInvalidParams},
        {"dest_addr=\"\"", ksInvalidParams},
        {"orig_addr=\"1234\"", ksInvalidParams},
        {"dest_addr=\"1234\" orig_addr=\"12b\"", ksInvalidParams},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Command(*board, 8, 13, c.params), c.result) << c.params;
    EXPECT_EQ(Transfers(SS7Message::IAM), 0);
    // A failed channel is busy for a call.
    const unsigned char blocked = 0x16;
    server->ChannelStatus(100, 9, &blocked, 1);
    EXPECT_EQ(Command(*board, 9, 13, "dest_addr=\"1234\""), ksBusy);
    EXPECT_EQ(Transfers(SS7Message::IAM), 0);
}

TEST_F(KISUPChannelTest, LockUnlockAndResetOfTheCircuit) {
    ASSERT_EQ(Command(*board, 12, 16), ksSuccess);
    EXPECT_EQ(SentOn(12, SS7Message::BLO), 1);
    Far(SS7Message::BLA, 12);
    EXPECT_EQ(CircuitOf(12).GetCSC()->bls.GetState(),
              BlockingUnblockingMessageSending::LocallyBlocked);
    ASSERT_EQ(Command(*board, 12, 17), ksSuccess);
    EXPECT_EQ(SentOn(12, SS7Message::UBL), 1);
    const int before = Outgoing();
    EXPECT_EQ(Command(*board, 12, 18), ksNotAvailable);
    EXPECT_EQ(Command(*board, 12, 19), ksNotAvailable);
    EXPECT_EQ(Outgoing(), before);
    // A reset of a failed channel (its MTP pause timer expired): the far
    // end's RLC leaves it free.
    board->Channel(13)->EvBlockingInd(false, true);
    ASSERT_EQ(board->Channel(13)->GetCurrentCallStatus(), kcsFail);
    ASSERT_EQ(Command(*board, 13, 179), ksSuccess);
    EXPECT_EQ(SentOn(13, SS7Message::RSC), 1);
    Far(SS7Message::RLC, 13);
    ASSERT_TRUE(board->Events().WaitFor(13, EV_CHANNEL_FREE, 2));
    EXPECT_EQ(board->Channel(13)->GetCurrentCallStatus(), kcsFree);
    char state[64] = "";
    CircuitOf(13).QueryCircuit("callStatus", state, sizeof state);
    EXPECT_STREQ(state, "Free");
}

TEST_F(KISUPChannelTest, TheFarEndsBlockingFailsAnIdleChannelAndSparesACall) {
    Far(SS7Message::BLO, 14);
    ASSERT_TRUE(board->Events().WaitFor(14, EV_CHANNEL_FAIL));
    EXPECT_EQ(SentOn(14, SS7Message::BLA), 1);
    Far(SS7Message::UBL, 14);
    ASSERT_TRUE(board->Events().WaitFor(14, EV_CHANNEL_FREE, 2));
    // During a call the blocking only marks the channel; the call's
    // release then fails it.
    FarIam(15, "1234", "5678");
    ASSERT_TRUE(board->Events().WaitFor(15, EV_NEW_CALL));
    Far(SS7Message::BLO, 15);
    EXPECT_TRUE(board->Channel(15)->IsBlocked());
    EXPECT_EQ(board->Events().CountOf(15, EV_CHANNEL_FAIL), 0u);
    Far(SS7Message::REL, 15, Cause(16));
    ASSERT_TRUE(board->Events().WaitFor(15, EV_CHANNEL_FAIL));
    EXPECT_EQ(board->Events().Codes(15),
              (std::vector<int>{EV_CHANNEL_FREE, EV_SEIZURE_START, EV_NEW_CALL, EV_DISCONNECT,
                                EV_CHANNEL_FREE, EV_CHANNEL_FAIL}));
}

TEST_F(KISUPChannelTest, IndicationsOnTimeslot16OrUnknownCircuitsReachNoChannel) {
    Far(SS7Message::BLO, 0, nullptr, 0);
    // The circuit of timeslot 16 (CIC 16) has no channel.
    ISUPMessage blo(SS7Message::BLO, Circuit(15));
    FromFarEnd(blo);
    Flush();
    EXPECT_EQ(rozozi::test::LogLines("ss7_vx9").end() !=
                  std::find_if(rozozi::test::LogLines("ss7_vx9").begin(),
                               rozozi::test::LogLines("ss7_vx9").end(),
                               [](const std::string& l) {
                                   return l.find("ReceiveTimeslot16:MessageId[0x13]-CID[15]") !=
                                          std::string::npos;
                               }),
              true);
}

// A status block that the circuit does not match clears the channel's
// call: a busy circuit of the other direction is released towards the far
// end. An idle circuit ends no call at the channel (where the far end has
// none, the stack resets the circuit and the channel hears of that), but
// frees a channel that has no call, one a pause failed.
TEST_F(KISUPChannelTest, TheCircuitStatusClearsACallTheCircuitDoesNotHold) {
    ASSERT_EQ(Command(*board, 25, 13, "dest_addr=\"1234\""), ksSuccess);
    ASSERT_EQ(Command(*board, 26, 13, "dest_addr=\"1234\""), ksSuccess);
    const unsigned char outgoing = 0x03, incoming = 0x05, idle = 0x00;
    server->ChannelStatus(100, 25, &outgoing, 1);  // matches: nothing
    Flush();
    EXPECT_EQ(SentOn(25, SS7Message::REL), 0);
    server->ChannelStatus(100, 25, &incoming, 1);
    Flush();
    EXPECT_EQ(SentOn(25, SS7Message::REL), 1);
    const std::vector<int> calling = board->Events().Codes(26);
    server->ChannelStatus(100, 26, &idle, 1);
    Flush();
    EXPECT_EQ(board->Events().Codes(26), calling);
    EXPECT_EQ(board->Channel(26)->GetCurrentCallStatus(), kcsOutgoing);
    EXPECT_FALSE(server->GetChannels(100, 26).IsEmpty());
    ASSERT_EQ(Primitive(SS7OP_MTP_PAUSE, pointB), 0);
    Flush();
    ASSERT_TRUE(board->Events().WaitFor(27, EV_CHANNEL_FAIL));
    server->ChannelStatus(100, 27, &idle, 1);
    ASSERT_TRUE(board->Events().WaitFor(27, EV_CHANNEL_FREE, 2));
    EXPECT_EQ(board->Channel(27)->GetCurrentCallStatus(), kcsFree);
    // A block for a link the manager does not hold is refused.
    EXPECT_THROW(server->ChannelStatus(100, 30, &idle, 1), KBaseException);
}

// The group blockings ISUP raises itself reach every local channel of the
// group: an MTP pause fails the idle channels and spares the calls, the
// expiry of its timer fails the calls too.
TEST_F(KISUPChannelTest, AnMtpPauseFailsIdleChannelsAndItsTimerTheCalls) {
    FarIam(16, "1234", "5678");
    ASSERT_TRUE(board->Events().WaitFor(16, EV_NEW_CALL));
    ASSERT_EQ(Primitive(SS7OP_MTP_PAUSE, pointB), 0);
    Flush();
    ASSERT_TRUE(board->Events().WaitFor(17, EV_CHANNEL_FAIL));
    EXPECT_EQ(board->Channel(17)->GetCurrentCallStatus(), kcsFail);
    EXPECT_FALSE(board->Channel(17)->IsBlocked());  // a pause is no blocking
    EXPECT_EQ(board->Channel(16)->GetCurrentCallStatus(), kcsIncoming);
    EXPECT_EQ(board->Events().CountOf(16, EV_CHANNEL_FAIL), 0u);
    ASSERT_TRUE(Fire(Group("G1").TimerHandle(isupcgPause)));
    Flush();
    ASSERT_TRUE(board->Events().WaitFor(16, EV_CHANNEL_FAIL));
    EXPECT_EQ(board->Channel(16)->GetCurrentCallStatus(), kcsFail);
}

// The channel's limits: ISUP's timers are fired by hand here, so only the
// channel's own limit ends a wait; it runs on the process timers, in
// virtual time.
class KISUPChannelLimitTest : public KISUPChannelTest {
protected:
    KISUPChannelLimitTest() : KISUPChannelTest("{T7: 20000, T5: 60000}") {}
    void Elapse(uint64_t ms) { ASSERT_TRUE(ss7test::AdvanceTimers(ms)); }
};

TEST_F(KISUPChannelLimitTest, AChannelNeverStaysSeizedWhenTheAnswerNeverComes) {
    // No ACM after the IAM (T7).
    ASSERT_EQ(Command(*board, 20, 13, "dest_addr=\"1234\""), ksSuccess);
    Elapse(19000);
    EXPECT_EQ(board->Channel(20)->GetCurrentCallStatus(), kcsOutgoing);
    Elapse(1100);
    ASSERT_TRUE(board->Events().WaitFor(20, EV_CHANNEL_FREE, 2));
    EXPECT_EQ(board->Events().Codes(20),
              (std::vector<int>{EV_CHANNEL_FREE, EV_CALL_FAIL, EV_CHANNEL_FREE}));
    EXPECT_EQ(board->Events().Last(20, EV_CALL_FAIL).addInfo, 102);
    EXPECT_TRUE(server->GetChannels(100, 20).IsEmpty());
    // The release complete that may still come confirms nothing.
    Far(SS7Message::RLC, 20);
    EXPECT_EQ(board->Events().CountOf(20, EV_CHANNEL_FREE), 2u);
    // No RLC after the REL (T5).
    FarIam(21, "1", "2");
    ASSERT_EQ(Command(*board, 21, 6), ksSuccess);
    ASSERT_EQ(Command(*board, 21, 5), ksSuccess);
    Elapse(60100);
    ASSERT_TRUE(board->Events().WaitFor(21, EV_CHANNEL_FREE, 2));
    EXPECT_EQ(board->Channel(21)->GetCurrentCallStatus(), kcsFree);
    EXPECT_EQ(board->Events().Codes(21),
              (std::vector<int>{EV_CHANNEL_FREE, EV_SEIZURE_START, EV_NEW_CALL, EV_CONNECT,
                                EV_CHANNEL_FREE}));
    // An alerted call that is never answered (T9) ends unanswered.
    ASSERT_EQ(Command(*board, 22, 13, "dest_addr=\"1234\""), ksSuccess);
    Far(SS7Message::ACM, 22);
    Far(SS7Message::CPG, 22, Event(1));
    Elapse(manager.TimerValue(isupT9) + 100);
    ASSERT_TRUE(board->Events().WaitFor(22, EV_CHANNEL_FREE, 2));
    EXPECT_EQ(board->Events().Codes(22),
              (std::vector<int>{EV_CHANNEL_FREE, EV_CALL_SUCCESS, EV_NO_ANSWER, EV_CHANNEL_FREE}));
}

}  // namespace
