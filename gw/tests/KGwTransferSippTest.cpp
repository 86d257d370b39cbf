// Call transfer end to end through the stack kit, with sipp as the far
// ends: the caller's REFER accepted by the application, the Refer-To
// target dialled and its progress reported back to the caller until the
// channel moves to the new call; and an INVITE that replaces a connected
// call (RFC 3891).

#include <yaml-cpp/yaml.h>

#include <string>

#include "ROzozi/KConfig.h"
#include "ROzozi/KContextMutex.h"
#include "gw/KGwChannel.h"
#include "gw/tests/KGwEventScript.h"
#include "gw/tests/KGwSippTest.h"
#include "gw/tests/KGwTestSupport.h"
#include "sipkit/tests/KScriptedSipApplication.h"
#include "sipkit/tests/KSippHarness.h"
#include "voip/Config/VoIPConfig.h"
#include "voip/Records/KVoIPCommandRecords.h"
#include "voip/Records/KVoIPEventRecords.h"
#include "vx9results.h"

namespace gwtest {
namespace {

using namespace voip;
using sipkit::test::KScriptedSipApplication;
using sipkit::test::KSipp;

class KGwTransferSippTest : public KGwSippTest {
protected:
    void SetUp() override {
        if (!OnTheKit())
            return;
        manager.SetAnswerCommandHandlers();
        manager.SetCallCommandHandlers();
        LoadVoIP("{Codecs: [G711A, G711U], EnableRtcp: true}");
        Ready();
        AddLoopbackRtp();
        userAgent = manager.AddUserAgent(Address("127.0.0.1"));
        userAgent->AddProfile("127.0.0.1");
        ForwardToGateway();
        // Every new call is answered by the application at once.
        events.On(KGwEvtId::NEW_CALL, [](comm::KEnvelope& event) {
            KVoIPConnectMsg connect;
            EXPECT_EQ(KGwEventScript::Command(KGwCmdId::CONNECT, event.id, connect), ksSuccess);
        });
    }
    void TearDown() override {
        app.Forward(nullptr);
        LoadVoIP("{}");
        KGwManagerTest::TearDown();
    }
    static void LoadVoIP(const char* yaml) {
        config::KConfig<config::VoIPConfig>::instance()->LoadConfig(YAML::Load(yaml));
    }
    static std::string Gateway() {
        return "127.0.0.1:" + std::to_string(KScriptedSipApplication::LocalPort('U'));
    }
    // How often each code was raised.
    size_t Raised(uint16_t code) const {
        size_t n = 0;
        for (int c : events.Codes())
            n += c == code;
        return n;
    }

};

TEST_F(KGwTransferSippTest, AcceptedReferDialsTheTargetRelaysItsProgressAndMovesTheChannel) {
    const uint16_t targetPort = KSipp::FreePort();
    KSipp target({"-sn", "uas", "-m", "1"}, targetPort, "127.0.0.2");
    ASSERT_TRUE(ListeningOn127002(targetPort)) << "sipp did not bind its socket";
    KSipp transferor({"-sf", KSipp::Scenario("uac_refer_accepted.xml"), "-key", "target_port",
                      std::to_string(targetPort), "-m", "1", Gateway()});
    uint32_t channel = 99;
    const auto received = events.Next<KVoIPTransferEventMsg>(KGwEvtId::TRANSFER_RECEIVED, &channel);
    ASSERT_EQ(channel, 0u) << transferor.Messages();
    EXPECT_EQ(received.dest_addr, "2000");
    EXPECT_EQ(received.network_dest_addr, "127.0.0.2");
    EXPECT_EQ(received.dest_port, targetPort);
    EXPECT_FALSE(received.attended);
    rozozi::KEmptyData none;
    EXPECT_EQ(KGwEventScript::Command(KGwCmdId::ACCEPT_TRANSFER_CALL, channel, none), ksSuccess);

    const auto result = events.Next<KVoIPTransferResultEventMsg>(KGwEvtId::TRANSFER_RESULT, &channel);
    EXPECT_TRUE(result.success) << transferor.Messages();
    EXPECT_EQ(channel, 0u);
    // The transferor ends the old call; the channel goes on with the target.
    EXPECT_EQ(transferor.Wait(), 0) << transferor.Messages();
    {
        rozozi::KContextMutex hold(manager.ManagerLock);
        KGwCall* now = manager.GetChannel(0)->Call;
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->RemoteParty.Host, "127.0.0.2");
        EXPECT_EQ(now->State, CALL_STATE_OUTGOING_CONNECTED);
    }
    KVoIPDisconnectMsg disconnect;
    EXPECT_EQ(KGwEventScript::Command(KGwCmdId::DISCONNECT, 0, disconnect), ksSuccess);
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CHANNEL_FREE));
    EXPECT_EQ(target.Wait(), 0) << target.Messages();
    Released();
    // The old call's end and the new call's answer are not the application's news.
    EXPECT_EQ(Raised(KGwEvtId::CONNECT), 1u);
    EXPECT_EQ(Raised(KGwEvtId::DISCONNECT), 0u);
    EXPECT_EQ(Raised(KGwEvtId::CHANNEL_FREE), 1u);
}

TEST_F(KGwTransferSippTest, InviteWithReplacesOfAConnectedCallIsAnsweredTakesTheChannelAndByesTheOldCall) {
    const std::string callId = "replaced-" + std::to_string(KSipp::FreePort());
    KSipp replaced({"-sf", KSipp::Scenario("uac_replaced.xml"), "-cid_str", callId, "-m", "1", Gateway()});
    ASSERT_TRUE(events.WaitFor(KGwEvtId::CONNECT)) << replaced.Messages();
    std::string gatewayTag;
    {
        rozozi::KContextMutex hold(manager.ManagerLock);
        KGwCall* first = manager.GetChannel(0)->Call;
        ASSERT_NE(first, nullptr);
        gatewayTag = first->LocalTag;
    }
    ASSERT_FALSE(gatewayTag.empty());
    KSipp replacing({"-sf", KSipp::Scenario("uac_replaces.xml"), "-key", "replaced_callid", callId, "-key",
                     "replaced_totag", gatewayTag, "-m", "1", Gateway()});
    EXPECT_EQ(replaced.Wait(), 0) << replaced.Messages();
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CHANNEL_FREE)) << replacing.Messages();
    EXPECT_EQ(replacing.Wait(), 0) << replacing.Messages();
    Released();
    // One call for the application: the replacing call is not offered
    // again, and the replaced one ends without a word to the channel.
    EXPECT_EQ(Raised(KGwEvtId::NEW_CALL), 1u);
    EXPECT_EQ(Raised(KGwEvtId::CONNECT), 1u);
    EXPECT_EQ(Raised(KGwEvtId::DISCONNECT), 1u) << "the replacing call's BYE";
    EXPECT_EQ(Raised(KGwEvtId::CHANNEL_FREE), 1u);
}

}  // namespace
}  // namespace gwtest
