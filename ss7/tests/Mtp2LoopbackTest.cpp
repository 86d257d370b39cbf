#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "ROzozi/tests/KTestClock.h"
#include "ss7/mtp2/LinkStateControl.h"
#include "KMtp2Pcap.h"
#include "KSs7LoopbackPair.h"
#include "KSs7TestLogging.h"
#include "KSs7TestSupport.h"

using namespace ss7test;

namespace {

// Two links cabled back to back, their indications recorded.
class Mtp2LoopbackTest : public KSs7LoopbackPair {
protected:
    Mtp2LoopbackTest()
        : KSs7LoopbackPair("Mtp2:\n  - a: {Device: 1, Link: 0}\n  - b: {Device: 1, Link: 1}\n") {
        link(0).SetMtp3(&level3[0]);
        link(1).SetMtp3(&level3[1]);
    }
    KLevel3Recorder level3[2];
};

}  // namespace

TEST_F(Mtp2LoopbackTest, TwoLinksAlignAndGoInService) {
    Align();
    EXPECT_EQ(loopback.Wire().front().bytes, (Bytes{0xFF, 0xFF, 0x02, 0x03, 0x00}));
    EXPECT_EQ(CountLines("Link State: Initial Alignment -> Aligned Ready"), 2);
    EXPECT_EQ(CountLines("Link State: Aligned Ready -> In Service"), 2);
    EXPECT_EQ(level3[0].Indications(), std::vector<int>{18});
    EXPECT_EQ(level3[1].Indications(), std::vector<int>{18});
}

TEST_F(Mtp2LoopbackTest, DroppedMsuIsRetransmittedAndMsusArriveInOrder) {
    Align();
    bool dropped = false;
    loopback.SetImpairment([&](unsigned from, const Bytes& unit) {
        if (from == 0 && unit.size() > 5 && !dropped) {
            dropped = true;
            return KSs7Loopback::Fate::Drop;
        }
        return KSs7Loopback::Fate::Deliver;
    });
    loopback.ClearWire();
    const Bytes first = Payload(30, 1), second = Payload(40, 2);
    ASSERT_EQ(Primitive(SS7OP_MESSAGE_FOR_TRANSMISSION, 0, first), 0);
    ASSERT_EQ(Primitive(SS7OP_MESSAGE_FOR_TRANSMISSION, 0, second), 0);
    ASSERT_TRUE(RunUntil([&] { return level3[1].Messages().size() == 2; }, 2000));
    EXPECT_TRUE(dropped);
    EXPECT_EQ(level3[1].Messages(), (std::vector<Bytes>{first, second}));
    // The receiver answered the gap with an inverted BIB.
    bool inverted = false;
    for (const auto& unit : loopback.Wire())
        inverted |= unit.from == 1 && BibOf(unit.bytes) == 0;
    EXPECT_TRUE(inverted);
    EXPECT_TRUE(InService(0) && InService(1));
}

TEST_F(Mtp2LoopbackTest, PacedLineCarriesMsusAtLineRate) {
    Align();
    loopback.SetLineRate(64000);
    const uint64_t start = clock.NowMs();
    for (int i = 0; i < 40; ++i)
        Primitive(SS7OP_MESSAGE_FOR_TRANSMISSION, 0, Payload(50, uint8_t(i)));
    ASSERT_TRUE(RunUntil([&] { return level3[1].Messages().size() == 40; }, 2000));
    const uint64_t elapsed = clock.NowMs() - start;
    // 40 frames of 56 octets at 64 kbit/s take 280 ms.
    EXPECT_GE(elapsed, 280u);
    EXPECT_LE(elapsed, 280u + 100u);
}

TEST_F(Mtp2LoopbackTest, ErroredUnitsInServiceFailTheLink) {
    Align();
    loopback.SetImpairment([](unsigned from, const Bytes&) {
        return from == 0 ? KSs7Loopback::Fate::Corrupt : KSs7Loopback::Fate::Deliver;
    });
    ASSERT_TRUE(RunUntil([&] { return !InService(1); }, 10000));
    EXPECT_EQ(level3[1].Count(15), 1);
}

TEST_F(Mtp2LoopbackTest, WireDecodesInTshark) {
    if (Shell("command -v tshark").empty())
        GTEST_SKIP() << "tshark is not installed";
    Align();
    bool dropped = false;
    loopback.SetImpairment([&](unsigned from, const Bytes& unit) {
        bool drop = from == 0 && unit.size() > 5 && !dropped;
        dropped |= drop;
        return drop ? KSs7Loopback::Fate::Drop : KSs7Loopback::Fate::Deliver;
    });
    for (int i = 0; i < 3; ++i) {
        Bytes payload = Payload(70, uint8_t(i));
        payload[0] = 0x8A;  // national network, spare service indicator
        Primitive(SS7OP_MESSAGE_FOR_TRANSMISSION, 0, payload);
    }
    ASSERT_TRUE(RunUntil([&] { return level3[1].Messages().size() == 3; }, 2000));
    const std::string path = rozozi::test::KTestEnvironment::Get().Root() + "/mtp2.pcap";
    KMtp2Pcap pcap(path);
    std::ostringstream expected;
    for (const auto& unit : loopback.Wire()) {
        pcap.Add(unit.ms, unit.bytes);
        const Bytes& u = unit.bytes;
        expected << BsnOf(u) << "," << BibOf(u) << "," << FsnOf(u) << "," << FibOf(u) << ","
                 << (u[2] & 0x3F) << ",\n";
    }
    ASSERT_TRUE(pcap.Close());
    const std::string decoded =
        Shell("tshark -r " + path +
              " -T fields -E separator=, -e mtp2.bsn -e mtp2.bib -e mtp2.fsn -e mtp2.fib -e mtp2.li"
              " -e _ws.malformed 2>/dev/null");
    EXPECT_EQ(decoded, expected.str());
    EXPECT_NE(decoded.find(",63,\n"), std::string::npos);  // the MSUs are in the capture
}
