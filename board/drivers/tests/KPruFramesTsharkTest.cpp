// What the packet engine of a started audio port puts on the wire, read
// back by tshark: every frame a well-formed IPv4/UDP datagram of the
// stream the interface block describes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ROzozi/KExec.h"
#include "ROzozi/tests/KTempDir.h"
#include "board/drivers/tests/KMcaspDriverTestSupport.h"
#include "ss7/tests/KMtp2Pcap.h"

namespace drivers::test {
namespace {

constexpr uint32_t kLinkTypeEthernet = 1;
constexpr size_t kHeaders = 14 + 20 + 8;

bool HaveTshark() {
    int status = 0;
    rozozi::Exec(std::vector<rozozi::kstring>{"tshark", "--version"}, &status);
    return status == 0;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

class KPruFramesTest : public KMcaspFixture {
protected:
    // Starts the audio port with 32 channels of 8 bits, one 1032-byte
    // packet per period, and runs the given periods.
    std::vector<Bytes> Frames(unsigned periods) {
        Load(kmcasp_offload);
        EXPECT_EQ(kmcasp_open(kAudio), 0);
        KmcaspPruConfig c{};
        const uint8_t local[6] = {0x0A, 0x5C, 0x71, 0x00, 0x04, 0xD2};
        const uint8_t server[6] = {0x02, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5};
        memcpy(c.stream.localMac, local, 6);
        memcpy(c.stream.serverMac, server, 6);
        c.stream.localIp = 0x0700090A;   // 10.9.0.7
        c.stream.serverIp = 0x0100090A;  // 10.9.0.1
        c.stream.localPort = 0x2C4F;     // 20268
        c.stream.serverPort = 0x1027;    // 10000
        c.packetSize = 1032;
        c.packetsPerPeriod = 1;
        c.channels = 32;
        c.groups = 4;
        EXPECT_EQ(Ioctl(kAudio, KMCASP_PRU_START, c), 0);
        EXPECT_TRUE(chip.mcasp.RunFrames(32 * periods));
        return chip.mcasp.PruFrames();
    }
};

TEST_F(KPruFramesTest, EachReceivedPeriodBecomesOnePacketOfTheStream) {
    const std::vector<Bytes> frames = Frames(3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(chip.ArmRam(0x50), 3u) << "TxP counts the packets";
    for (size_t k = 0; k < frames.size(); ++k) {
        ASSERT_EQ(frames[k].size(), kHeaders + 1032);
        // The media session's packet header: 32 channels, 4 groups, 1024
        // sample bytes.
        EXPECT_EQ(Bytes(frames[k].begin() + kHeaders, frames[k].begin() + kHeaders + 8),
                  (Bytes{0x20, 0x00, 0x04, 0x00, 0x00, 0x04, 0x00, 0x00}));
        // The samples of period k, frame by frame, after the 8-byte header.
        for (size_t i = 0; i < 1024; ++i)
            ASSERT_EQ(frames[k][kHeaders + 8 + i], uint8_t((k * 32 + i / 32) * 7 + i % 32)) << i;
    }
    // Paused, the engine sends nothing more.
    ASSERT_EQ(Ioctl(kAudio, KMCASP_PRU_PAUSE, KmcaspPruConfig{}), 0);
    ASSERT_TRUE(chip.mcasp.RunFrames(64));
    EXPECT_EQ(chip.mcasp.PruFrames().size(), 3u);
}

// The receive program: a packet of the stream that came is what the port
// sends in the next period it loads; a period for which none came is sent
// as silence.
TEST_F(KPruFramesTest, TheReceiveProgramFillsThePeriodsThePortSendsNext) {
    Frames(1);
    Bytes packet{0x20, 0x00, 0x04, 0x00, 0x00, 0x04, 0x00, 0x00};
    packet.resize(8 + 1024, 0x11);
    const size_t before = chip.mcasp.Sent(1).size();
    ASSERT_TRUE(chip.mcasp.RunFrames(32));
    chip.mcasp.PruReceive(packet.data(), packet.size());
    ASSERT_TRUE(chip.mcasp.RunFrames(64));
    const Bytes sent = chip.mcasp.Sent(1);
    ASSERT_EQ(sent.size(), before + 3 * 1024);
    EXPECT_EQ(Bytes(sent.begin() + before, sent.begin() + before + 1024), Bytes(1024, 0xD5));
    EXPECT_EQ(Bytes(sent.begin() + before + 1024, sent.begin() + before + 2048), Bytes(1024, 0xD5));
    EXPECT_EQ(Bytes(sent.begin() + before + 2048, sent.end()), Bytes(1024, 0x11));
}

TEST_F(KPruFramesTest, TsharkDecodesTheFramesAsTheStream) {
    if (!HaveTshark())
        GTEST_SKIP() << "tshark is not installed (Debian package tshark)";
    const std::vector<Bytes> frames = Frames(4);
    ASSERT_EQ(frames.size(), 4u);
    KTempDir dir;
    const std::string capture = dir / "pru.pcap";
    ss7test::KMtp2Pcap pcap(capture, kLinkTypeEthernet);
    for (size_t k = 0; k < frames.size(); ++k)
        pcap.Add(4 * k, frames[k]);
    ASSERT_TRUE(pcap.Close());
    int status = -1;
    const std::string fields =
        rozozi::Exec(std::vector<rozozi::kstring>{"tshark", "-n",
                                                  "-r",     capture,
                                                  "-o",     "ip.check_checksum:TRUE",
                                                  "-o",     "udp.check_checksum:TRUE",
                                                  "-T",     "fields",
                                                  "-E",     "separator=,",
                                                  "-e",     "eth.src",
                                                  "-e",     "eth.dst",
                                                  "-e",     "ip.src",
                                                  "-e",     "ip.dst",
                                                  "-e",     "ip.checksum.status",
                                                  "-e",     "udp.srcport",
                                                  "-e",     "udp.dstport",
                                                  "-e",     "udp.length",
                                                  "-e",     "udp.checksum.status"},
                     &status);
    ASSERT_EQ(status, 0) << fields;
    const std::vector<std::string> lines = Lines(fields);
    ASSERT_EQ(lines.size(), 4u) << fields;
    // Both checksums verified good (status 1).
    for (const std::string& line : lines)
        EXPECT_EQ(line,
                  "0a:5c:71:00:04:d2,02:a1:b2:c3:d4:e5,10.9.0.7,10.9.0.1,1,20268,10000,1040,1");
    const std::string malformed = rozozi::Exec(
        std::vector<rozozi::kstring>{"tshark", "-n", "-r", capture, "-Y", "_ws.malformed"},
        &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Lines(malformed).empty()) << malformed;
}

}  // namespace
}  // namespace drivers::test
