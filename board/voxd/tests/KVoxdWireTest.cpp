// The session's datagrams on the wire, as tshark sees them on loopback: a
// media server that is not on this host's loopback name gets UDP.
#include <gtest/gtest.h>

#include "board/voxd/tests/KVoxdTestSupport.h"
#include "ROzozi/DQ7/KIPC/KUdpIpcChannel.h"
#include "tests/support/KTsharkCapture.h"

namespace voxd::test {
namespace {

constexpr const char* kRemote = "127.0.0.2";

class KVoxdWireTest : public KControllerTest {
protected:
    KVoxdWireTest() {
        server.Down();
        server.SetAddress(kRemote);
        server.ServeTdmSessions(kRemote);
        server.Up();
        // No ip= on the command line: the session takes the address that
        // routes to the media server.
        WriteCommandLine("console=ttyS0");
    }
    // Every session of the process takes the next local audio port: a probe
    // shows which that is, so the base is set for a port that is free now.
    // Called right before the session starts: a port found free before the
    // capture's seconds of start-up may be another test's by then.
    void ChooseFreeAudioPort() {
        WriteNetwork(server.Port(), kRemote);
        riviz::KTdmClientSession probe(false);
        const uint32_t next = probe.GetFastestConn("").port + 1 - 14200;
        const uint16_t free = rozozi::test::KLoopbackServer::FreePort(SOCK_DGRAM);
        WriteNetwork(server.Port(), kRemote, uint16_t(free - next));
    }
};

TEST_F(KVoxdWireTest, At128ChannelsTheDaemonSendsFourDatagramsOf1032BytesEachBlock) {
    if (!rozozi::test::KTsharkCapture::Available())
        GTEST_SKIP() << "capturing needs root and tshark";
    rozozi::test::KTsharkCapture capture("udp and dst host 127.0.0.2",
                                         Environment().RunDir() + "/voxd.pcapng");
    ASSERT_TRUE(capture.ready) << capture.Log();
    ChooseFreeAudioPort();
    KACtrl& ctrl = Make(128);
    ctrl.Start();
    // The media server's end of the session: other tests of the machine
    // may send to the same address, the port is this one's.
    auto* end = dynamic_cast<rozozi::KUdpIpcChannel*>(&ServerEnd());
    ASSERT_NE(end, nullptr) << "not a UDP session";
    const std::string port =
        "udp.dstport == " + std::to_string(end->GetSocket().Receiving().GetLocalPort());
    // The port's 4 ms blocks for about two seconds.
    ASSERT_TRUE(nodes.Await([&] { return nodes.reads >= 500; }));
    ctrl.Stop();
    const std::vector<double> all = capture.Times(port);
    const std::vector<double> audio = capture.Times(port + " && udp.length == 1040");
    ASSERT_GE(audio.size(), 1000u);
    // Every datagram to the media server is one packet: 8 header bytes and
    // 1 ms of 128 channels.
    EXPECT_EQ(all.size(), audio.size());
    // One second in the middle: at most four datagrams per 4 ms block.
    const double from = audio[audio.size() / 4];
    size_t second = 0;
    for (double t : audio)
        second += t >= from && t < from + 1.0;
    EXPECT_LE(second, 1004u);
    EXPECT_GE(second, 100u) << "far below the port's 1000 a second";
}

}  // namespace
}  // namespace voxd::test
