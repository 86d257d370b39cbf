// STUN for SIP on the wire: a 'U' call's binding leaves from the stack
// kit's own SIP socket, coturn's answer comes back to that socket, the
// capture hook takes it out of the SIP traffic with the socket's port, and
// the INVITE follows. coturn's mapping is checked against what its own
// client, turnutils_stunclient, reports.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <regex>

#include "ROzozi/KContextMutex.h"
#include "gw/KGwCall.h"
#include "gw/KGwCapture.h"
#include "gw/KGwSdp.h"
#include "gw/KGwStun.h"
#include "gw/KGwUserAgent.h"
#include "gw/tests/KGwTestSupport.h"
#include "sipkit/tests/KScriptedSipApplication.h"
#include "tests/support/KCoturn.h"

using namespace voip;

namespace gwtest {
namespace {

// The recording stack that also tells when the INVITE went.
class KInviteSignal : public KRecordingStack {
public:
    int SendInviteRequest(KGwCall& call, KGwCmdId::Code code, const char* headers) override {
        const int result = KRecordingStack::SendInviteRequest(call, code, headers);
        std::lock_guard hold(lock);
        sent = true;
        changed.notify_all();
        return result;
    }
    bool Wait(std::chrono::seconds bound) {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, bound, [this] { return sent; });
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool sent = false;
};

// "host:port" of turnutils_stunclient's "UDP reflexive addr" line.
std::string StunClientMapping(uint16_t serverPort) {
    const std::string command =
        "timeout 20 turnutils_stunclient -p " + std::to_string(serverPort) + " 127.0.0.1 2>&1";
    std::string output;
    if (FILE* out = popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, out))
            output += line;
        pclose(out);
    }
    std::smatch found;
    static const std::regex kReflexive("UDP reflexive addr: ([0-9.]+):([0-9]+)");
    return std::regex_search(output, found, kReflexive) ? found[1].str() + ":" + found[2].str() : "";
}

class KGwStunSipWireTest : public KGwManagerTest {
protected:
    static sipkit::KSipHooks CaptureHooks() {
        sipkit::KSipHooks hooks;
        hooks.capture = &demo_msg_capture;
        return hooks;
    }
    void SetUp() override {
        KGwManagerTest::SetUp();
        manager.SetSipStack(&invite);
        ASSERT_EQ(KGwPJManager::Instance().Start(), 0);
        Ready();
        KGwCall::SetSipStunSender(nullptr);  // the kit's own transport
    }
    void TearDown() override {
        ASSERT_TRUE(manager.AsynchronousQueue().WaitIdle(10000));
        KGwPJManager::Instance().Shutdown();
        KGwManagerTest::TearDown();
    }
    KInviteSignal invite;
};

TEST_F(KGwStunSipWireTest, AUdpCallsBindingLeavesFromTheSipSocketAndItsAnswerComesBackThere) {
    if (!vx9test::KCoturn::Installed())
        GTEST_SKIP() << "coturn is not installed";
    sipkit::test::KScriptedSipApplication kit(CaptureHooks());
    ASSERT_TRUE(kit.Started());
    ASSERT_EQ(kit.ConfigureLoopback(), sipkit::kResultDone);
    const uint16_t sipPort = sipkit::test::KScriptedSipApplication::LocalPort('U');
    ASSERT_NE(sipPort, 0);
    // The SIP socket's port, not ListenPort, is what the answer is matched with.
    ASSERT_NE(sipPort, KGwManager::GetListenPort(kTransportUdp));

    vx9test::KCoturn coturn;
    ASSERT_TRUE(coturn.Ready());
    KGwCall* call = nullptr;
    {
        rozozi::KContextMutex hold(manager.ManagerLock);
        KGwUserAgent* userAgent = manager.AddUserAgent(Address("127.0.0.1"));
        call = userAgent->AddCall(userAgent->AddProfile("127.0.0.1"), 0xFFFF);
        call->Sdp = std::make_unique<KGwSdp>(call);
        call->Transport = kTransportUdp;
        call->LocalAddress.User = "alice";
        call->LocalAddress.Host = "127.0.0.1";
        call->LocalAddress.Port = sipPort;
        call->State = CALL_STATE_OUTGOING_STUN;
        call->PendingCommand = KGwAsynCmdId::MAKE_CALL;
        KGwAddress server;
        server.Host = "127.0.0.1";
        server.Port = coturn.port;
        ASSERT_FALSE(call->InitStunSip(server));
    }
    // A lost datagram is retransmitted; the whole run ends by 23.7 s.
    ASSERT_TRUE(invite.Wait(std::chrono::seconds(30)));
    ASSERT_TRUE(manager.AsynchronousQueue().WaitIdle(10000));
    const std::string reference = StunClientMapping(coturn.port);
    {
        rozozi::KContextMutex hold(manager.ManagerLock);
        EXPECT_TRUE(call->StunSipCompleted);
        EXPECT_EQ(call->State, CALL_STATE_OUTGOING_SENT);
        // coturn maps a loopback socket to itself: the host its own client
        // is shown, and the port the binding left from, the SIP socket's.
        ASSERT_FALSE(reference.empty()) << "turnutils_stunclient reported no mapping";
        EXPECT_EQ(call->ExternalAddress.Host + ":" + std::to_string(call->ExternalAddress.Port),
                  reference.substr(0, reference.find(':')) + ":" + std::to_string(sipPort));
        EXPECT_EQ(call->ExternalAddress.User, "alice");
        manager.IndCallClosed(*call);
    }
}

}  // namespace
}  // namespace gwtest
