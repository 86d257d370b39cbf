// The asynchronous-commands thread: MAKE_CALL released by its STUN result,
// a command that throws, codes outside the table, and the STUN packets that
// ride on the queue.

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <stdexcept>

#include "ROzozi/KConfig.h"
#include "ROzozi/KContextMutex.h"
#include "gw/KGwSdp.h"
#include "gw/KGwStun.h"
#include "gw/tests/KGwEventScript.h"
#include "gw/tests/KGwTestSupport.h"
#include "voip/Config/VoIPConfig.h"
#include "voip/Records/KVoIPEventRecords.h"
#include "voip/Records/KVoIPMediaRecords.h"

using namespace voip;
using namespace gwtest;

namespace {

// Its first INVITE throws, as a broken stack operation would.
class KThrowingStack : public KRecordingStack {
public:
    int SendInviteRequest(KGwCall& call, KGwCmdId::Code code, const char* headers) override {
        if (throws && throws--)
            throw std::runtime_error("no transport");
        return KRecordingStack::SendInviteRequest(call, code, headers);
    }
    int throws = 0;
};

class KGwAsynchronousTest : public KGwManagerTest {
protected:
    void SetUp() override {
        KGwManagerTest::SetUp();
        manager.SetSipStack(&throwing);
        config::KConfig<config::VoIPConfig>::instance()->LoadConfig(
            YAML::Load("{Codecs: [G711A], EnableRtcp: true}"));
        Ready();
        userAgent = manager.AddUserAgent(Address("192.0.2.1"));
    }
    void TearDown() override {
        ASSERT_TRUE(manager.AsynchronousQueue().WaitIdle(10000));
        KGwManagerTest::TearDown();
    }
    KGwCall* NewCall(uint32_t channel, uint32_t state) {
        KGwCall* c = userAgent->AddCall(userAgent->AddProfile("192.0.2.1"), 0xFFFF);
        c->Sdp = std::make_unique<KGwSdp>(c);
        manager.GetChannel(channel)->SetCall(c);
        c->State = state;
        return c;
    }
    void Idle() { ASSERT_TRUE(manager.AsynchronousQueue().WaitIdle(10000)); }
    static std::string Ids(int channel, const KGwCall* c) {
        return "(channel=" + std::to_string(channel) + ", callid=" + std::to_string(c->UniqueCallId);
    }

    KThrowingStack throwing;
    KGwUserAgent* userAgent = nullptr;
};

}  // namespace

TEST_F(KGwAsynchronousTest, MakeCallWaitsForItsStunResultInState3) {
    struct Case {
        const char* name;
        uint32_t state;
        bool success;
        std::vector<std::string> operations;
        uint32_t stateAfter;
        std::string trace;
    };
    const Case cases[] = {
        {"success", CALL_STATE_OUTGOING_STUN, true, {"SendInviteRequest"}, CALL_STATE_OUTGOING_SENT,
         "MAKE_CALL (ASYNCHRONOUS) - Success "},
        {"not waiting any more", CALL_STATE_CLOSING, true, {}, CALL_STATE_CLOSING,
         "MAKE_CALL (ASYNCHRONOUS) - Invalid call state "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        throwing.entries.clear();
        KGwCall* call = NewCall(0, c.state);
        KLogMark mark;
        KGwEventScript events;
        manager.AddAsynchronousGeneralCommand(KGwAsynCmdId::MAKE_CALL, call->UniqueCallId, c.success,
                                              0, 0, false, false);
        Idle();
        EXPECT_EQ(throwing.Operations(), c.operations);
        EXPECT_EQ(call->State, c.stateAfter);
        EXPECT_EQ(mark.Count(c.trace + Ids(0, call)), 1u);
        EXPECT_TRUE(events.Codes().empty());
        manager.IndCallClosed(*call);
    }
}

TEST_F(KGwAsynchronousTest, FailedMakeCallRaisesCallFail500ThenChannelFreeAndRemovesTheCall) {
    KGwCall* call = NewCall(1, CALL_STATE_OUTGOING_STUN);
    const uint32_t id = call->UniqueCallId;
    KGwEventScript events;
    manager.AddAsynchronousGeneralCommand(KGwAsynCmdId::MAKE_CALL, id, false, 1, 0, false, false);
    ASSERT_TRUE(events.WaitForCount(2));
    Idle();
    EXPECT_EQ(events.Codes(), (std::vector<int>{KGwEvtId::CALL_FAIL, KGwEvtId::CHANNEL_FREE}));
    uint32_t channel = 0;
    const auto fail = events.Next<KVoIPStatusEventMsg>(KGwEvtId::CALL_FAIL, &channel);
    EXPECT_EQ(fail.status_code, 500);
    EXPECT_EQ(channel, 1u);
    EXPECT_EQ(manager.GetCallByUniqueCallId(id), nullptr);
    EXPECT_TRUE(throwing.Operations().empty()) << "no SIP message";
    // A command that comes after the call went does nothing.
    manager.AddAsynchronousGeneralCommand(KGwAsynCmdId::MAKE_CALL, id, true, 1, 0, false, false);
    Idle();
    EXPECT_TRUE(throwing.Operations().empty());
}

TEST_F(KGwAsynchronousTest, ACommandThatThrowsIsLoggedAndTheNextOneRuns) {
    KGwCall* first = NewCall(0, CALL_STATE_OUTGOING_STUN);
    KGwCall* second = NewCall(1, CALL_STATE_OUTGOING_STUN);
    throwing.throws = 1;
    KLogMark mark;
    manager.AddAsynchronousGeneralCommand(KGwAsynCmdId::MAKE_CALL, first->UniqueCallId, true, 0, 0,
                                          false, false);
    manager.AddAsynchronousGeneralCommand(KGwAsynCmdId::MAKE_CALL, second->UniqueCallId, true, 1, 0,
                                          false, false);
    // Two codes outside the table are logged and dropped.
    manager.AddAsynchronousCommand(15, second->UniqueCallId, true);
    manager.AddAsynchronousCommand(0, second->UniqueCallId, true);
    Idle();
    EXPECT_EQ(mark.Count("Asynchronous command 1 failed (callid=" + std::to_string(first->UniqueCallId) +
                         ") [no transport]"),
              1u);
    EXPECT_EQ(throwing.Operations(), std::vector<std::string>{"SendInviteRequest"});
    EXPECT_EQ(second->State, CALL_STATE_OUTGOING_SENT);
    EXPECT_EQ(mark.Count("Invalid asynchronous command 15 (callid=" +
                         std::to_string(second->UniqueCallId) + ")"),
              1u);
    EXPECT_EQ(mark.Count("Invalid asynchronous command 0 (callid="), 1u);
    // The manager lock was given back after the throw.
    rozozi::KContextMutex hold(manager.ManagerLock);
    manager.IndCallClosed(*first);
    manager.IndCallClosed(*second);
}

TEST_F(KGwAsynchronousTest, AStunSendTravelsAsItsFirst2000Bytes) {
    KGwRtpAddress rtp;
    rtp.Address = "192.0.2.1";
    rtp.MinRtp = rtp.NextPort = 10000, rtp.MaxRtp = 10100;
    manager.RtpAddresses.push_back(rtp);
    KGwCall* call = NewCall(0, CALL_STATE_OUTGOING_SENT);
    KGwSdpMedia& media = *call->Sdp->CreateSdpMediaDefault();
    media.RtpStun = std::make_unique<KGwStun>(call);
    KGwPJManager::Instance().StunCreated(media.RtpStun.get());
    media.RtpStun->Open = true;
    std::vector<uint8_t> packet(2500);
    for (size_t i = 0; i < packet.size(); ++i)
        packet[i] = uint8_t(i * 7);
    KGwEventScript events;
    manager.AddAsynchronousOnStunSendMessageCommand(call->UniqueCallId, media.RtpStun->Id,
                                                    "198.51.100.9", 3478, packet.data(), packet.size());
    const auto sent = events.Next<KVoipStunMessageMsg>(KGwEvtId::STUN_MESSAGE_TX);
    EXPECT_EQ(sent.packet, KBytes(packet.begin(), packet.begin() + 2000));
    EXPECT_EQ(sent.remote_port, 3478);
    Idle();
    KGwPJManager::Instance().StunRemoved(media.RtpStun.get());
    manager.IndCallClosed(*call);
}
