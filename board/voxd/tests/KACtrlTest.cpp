// The audio controller on the test's port and packet engine, with the
// media-server stand-in at the far end of its TDM session.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "ROzozi/KHostSystem.h"
#include "board/voxd/tests/KVoxdTestSupport.h"

namespace voxd::test {
namespace {

TEST(KAudioGeometry, TheChannelCountFixesSlotsBlocksAndPackets) {
    struct Case {
        int asked, width, slots, channels, block, packets, sampleBytes, ms;
    };
    const Case cases[] = {{1, 8, 1, 1, 32, 1, 32, 4},          {24, 8, 24, 24, 768, 1, 768, 4},
                          {32, 8, 32, 32, 1024, 1, 1024, 4},   {33, 16, 17, 34, 1088, 2, 544, 2},
                          {64, 16, 32, 64, 2048, 2, 1024, 2},  {65, 32, 17, 68, 2176, 4, 544, 1},
                          {67, 32, 17, 68, 2176, 4, 544, 1},   {100, 32, 25, 100, 3200, 4, 800, 1},
                          {128, 32, 32, 128, 4096, 4, 1024, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        const KAudioGeometry g = KAudioGeometry::ForChannels(c.asked);
        EXPECT_EQ(g.slotWidth, c.width);
        EXPECT_EQ(g.slotCount, c.slots);
        EXPECT_EQ(g.channels, c.channels);
        EXPECT_EQ(g.blockSize, c.block);
        EXPECT_EQ(g.packetsPerBlock, c.packets);
        EXPECT_EQ(g.packetSampleBytes, c.sampleBytes);
        EXPECT_EQ(g.packetDuration, c.ms);
        EXPECT_EQ(g.packetsPerBlock * g.packetSampleBytes, g.blockSize);
    }
}

using KControllerBuild = KControllerTest;

TEST_F(KControllerBuild, ThePortIsConfiguredAndBigPacketsApplyOnlyWithoutThePacketEngine) {
    struct Case {
        int channels;
        bool big, engine;
        int packets, sampleBytes;
        KmcaspConfig config;
        Bytes header;  // empty: no packet engine
    };
    const Case cases[] = {{32, false, false, 1, 1024, {32, 8, 32, 0}, {}},
                          {33, false, false, 2, 544, {17, 16, 32, 0}, {}},
                          {128, false, false, 4, 1024, {32, 32, 32, 0}, {}},
                          {128, true, false, 1, 4096, {32, 32, 32, 0}, {}},
                          {100, true, false, 1, 3200, {25, 32, 32, 0}, {}},
                          {128, true, true, 4, 1024, {32, 32, 32, 0}, {0x80, 0, 1, 0, 0, 4, 0, 0}},
                          {24, false, true, 1, 768, {24, 8, 32, 0}, {0x18, 0, 4, 0, 0, 3, 0, 0}},
                          {64, true, true, 2, 1024, {32, 16, 32, 0}, {0x40, 0, 2, 0, 0, 4, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.channels << " big " << c.big << " engine " << c.engine);
        nodes.hasEngine = c.engine;
        KACtrl& ctrl = Make(c.channels, c.big);
        EXPECT_EQ(ctrl.Geometry().packetsPerBlock, c.packets);
        EXPECT_EQ(ctrl.Geometry().packetSampleBytes, c.sampleBytes);
        EXPECT_EQ(ctrl.PacketEngine(), c.engine);
        EXPECT_EQ(ctrl.BigPackets(), c.big);
        EXPECT_EQ(Bytes(reinterpret_cast<const uint8_t*>(&nodes.config),
                        reinterpret_cast<const uint8_t*>(&nodes.config) + 16),
                  Bytes(reinterpret_cast<const uint8_t*>(&c.config),
                        reinterpret_cast<const uint8_t*>(&c.config) + 16));
        if (!c.header.empty()) {
            EXPECT_EQ(Bytes(ctrl.PacketHeader(), ctrl.PacketHeader() + 8), c.header);
        }
        KACtrl::_Instance = nullptr;
        controller.reset();
    }
}

TEST_F(KControllerBuild, AMissingOrUnconfigurablePortEndsTheConstruction) {
    struct Case {
        bool port;
        long configResult;
        const char* text;
    };
    const Case cases[] = {{false, 0, "Error openning audio device"},
                          {true, -EINVAL, "Error configuring audio device"}};
    for (const Case& c : cases) {
        nodes.hasPort = c.port;
        nodes.configResult = c.configResult;
        try {
            KACtrl ctrl(Serial(), 32, false);
            ADD_FAILURE() << "built without " << c.text;
        } catch (const rozozi::KException& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_TRUE(log.Await(Device() + c.text)) << log.New();
    }
    // The port that could not be configured was closed.
    EXPECT_EQ(nodes.closed, (std::vector<int>{KFakeAudioNodes::Port}));
}

// The block's samples split into the packets the media server receives.
TEST_F(KControllerTest, EachBlockReachesTheMediaServerAsItsPackets) {
    struct Case {
        int channels;
        bool big;
        int packets;
        Bytes header;
    };
    const Case cases[] = {{24, false, 1, {0x18, 0, 4, 0, 0, 3, 0, 0}},
                          {100, false, 4, {0x64, 0, 1, 0, 0x20, 3, 0, 0}},
                          {100, true, 1, {0x64, 0, 4, 0, 0x80, 0x0C, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " big " << c.big);
        KACtrl& ctrl = Make(c.channels, c.big);
        ctrl.Start();
        const Bytes block = PatternBlock(c.channels, 7);
        nodes.Push({block});
        // Filler blocks go first while the session starts: the pattern's
        // packets follow in order.
        const size_t size = block.size() / size_t(c.packets);
        riviz::KClientTdmBuffer packet;
        int seen = 0;
        while (seen < c.packets && ReceiveAtServer(packet)) {
            ASSERT_EQ(packet.samples.GetSize(), size);
            rozozi::KBufferHolder wire;
            wire.Build(packet);
            ASSERT_EQ(Bytes(wire.GetData(), wire.GetData() + 8), c.header);
            const Bytes part(block.begin() + seen * long(size),
                             block.begin() + (seen + 1) * long(size));
            if (Bytes(packet.samples.GetData(), packet.samples.GetData() + size) == part)
                ++seen;
            else
                ASSERT_EQ(seen, 0) << "the block's packets came apart";
        }
        EXPECT_EQ(seen, c.packets);
        ctrl.Stop();
        KACtrl::_Instance = nullptr;
        controller.reset();
        ++sessionIndex;
    }
}

// Whether a block written to the port holds the values, one per packet
// slot of the block.
bool BlockOf(const Bytes& block, const Bytes& values) {
    const size_t part = block.size() / values.size();
    for (size_t i = 0; i < block.size(); ++i)
        if (block[i] != values[i / part])
            return false;
    return true;
}

// The packet slots of the blocks written, in order: each slot's value when
// the whole slot holds one, else -1.
std::vector<int> Slots(const std::vector<Bytes>& blocks, int packets) {
    std::vector<int> slots;
    for (const Bytes& block : blocks) {
        const size_t part = block.size() / size_t(packets);
        for (size_t at = 0; at < block.size(); at += part) {
            const bool uniform =
                std::all_of(block.begin() + long(at), block.begin() + long(at + part),
                            [&](uint8_t b) { return b == block[at]; });
            slots.push_back(uniform ? block[at] : -1);
        }
    }
    return slots;
}

TEST_F(KControllerTest, PacketsFromTheMediaServerAreWrittenToThePortBlockByBlock) {
    struct Case {
        int channels;
        bool engine;
        int packets;
    };
    // SerialLoop, MultiBlockLoop and TxOffloadLoop.
    const Case cases[] = {{24, false, 1}, {100, false, 4}, {128, true, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " engine " << c.engine);
        nodes.hasEngine = c.engine;
        {
            std::lock_guard<std::mutex> hold(nodes.lock);
            nodes.written.clear();
        }
        KACtrl& ctrl = Make(c.channels);
        ctrl.Start();
        const uint16_t ms = uint16_t(ctrl.Geometry().packetDuration);
        Bytes values;
        for (int k = 0; k < c.packets; ++k)
            values.push_back(uint8_t(0x31 + k));
        // Packets of one more block behind them, so that the block holding
        // the last of them fills up.
        Bytes sent = values;
        sent.insert(sent.end(), size_t(c.packets), 0x3F);
        for (uint8_t v : sent) {
            riviz::KClientTdmBuffer packet = Packet(uint16_t(c.channels), ms, v);
            ServerEnd().Send(packet);
        }
        // The cushion's silent packets go first and need not fill whole
        // blocks: the packets follow in the slots of consecutive blocks.
        EXPECT_TRUE(nodes.Await([&] {
            const std::vector<int> slots = Slots(nodes.written, c.packets);
            return std::search(slots.begin(), slots.end(), values.begin(), values.end()) !=
                   slots.end();
        }));
        // Before them the session's cushion played silence.
        {
            std::lock_guard<std::mutex> hold(nodes.lock);
            ASSERT_FALSE(nodes.written.empty());
            EXPECT_TRUE(BlockOf(nodes.written.front(), {KACtrl::Silence}));
            EXPECT_EQ(nodes.written.front().size(), size_t(ctrl.Geometry().blockSize));
        }
        ctrl.Stop();
        KACtrl::_Instance = nullptr;
        controller.reset();
        ++sessionIndex;
    }
}

TEST_F(KControllerTest, WithThePacketEngineTheBlocksPacketsGoToTheEngine) {
    nodes.hasEngine = true;
    KACtrl& ctrl = Make(128);
    ctrl.Start();
    EXPECT_TRUE(ctrl.PacketEngine());
    EXPECT_FALSE(ctrl.FullOffload());
    const KPolConfig& pol = nodes.pol;
    EXPECT_EQ(Bytes(pol.stream.localMac, pol.stream.localMac + 6),
              Bytes(resolver.localMac, resolver.localMac + 6));
    EXPECT_EQ(Bytes(pol.stream.serverMac, pol.stream.serverMac + 6),
              Bytes(resolver.serverMac, resolver.serverMac + 6));
    EXPECT_EQ(pol.stream.localIp, inet_addr("10.0.0.7"));
    EXPECT_EQ(pol.stream.serverIp, inet_addr("127.0.0.1"));
    EXPECT_EQ(ntohs(pol.stream.localPort), 14200);
    EXPECT_EQ(pol.packetSize, 1032u);
    EXPECT_EQ(pol.packetsPerBuffer, 4u);
    EXPECT_EQ(pol.headerLength, 8u);
    EXPECT_EQ(pol.headerData, ctrl.PacketHeader());
    EXPECT_EQ(resolver.asked,
              (std::vector<std::string>{"eth0 " + std::to_string(inet_addr("10.0.0.7")) + " " +
                                        std::to_string(inet_addr("127.0.0.1"))}));
    const Bytes block = PatternBlock(128, 3);
    nodes.Push({block});
    ASSERT_TRUE(nodes.Await([&] {
        for (size_t i = 0; i + 4 <= nodes.sentPackets.size(); ++i)
            if (nodes.sentPackets[i] == Bytes(block.begin(), block.begin() + 1024))
                return true;
        return false;
    }));
    std::lock_guard<std::mutex> hold(nodes.lock);
    size_t at = 0;
    while (nodes.sentPackets[at] != Bytes(block.begin(), block.begin() + 1024))
        ++at;
    for (size_t k = 1; k < 4; ++k)
        EXPECT_EQ(nodes.sentPackets[at + k],
                  Bytes(block.begin() + long(k) * 1024, block.begin() + long(k + 1) * 1024));
}

TEST_F(KControllerTest, ThePacketEngineFallsBackToPlainUdpUnlessTheDriverOffloadsEverything) {
    struct Case {
        long polResult;
        bool resolves;
        bool engine, full;
        const char* line;  // null: none
    };
    const Case cases[] = {
        {KPOL_OFFLOAD_IN_KMCASP, true, true, true, nullptr},
        {-EINVAL, true, false, false,
         "Error configuring PRU offloader! Proceeding with normal network packet TX"},
        // Without the media server's MAC the engine is not configured at all.
        {0, false, false, false, "Proceeding with normal network packet TX"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.polResult);
        nodes.hasEngine = true;
        nodes.polResult = c.polResult;
        resolver.resolves = c.resolves;
        {
            std::lock_guard<std::mutex> hold(nodes.lock);
            nodes.requests.clear();
            nodes.statuses = {KmcaspPruStatus{}};
        }
        KACtrl& ctrl = Make(128, true);
        ctrl.Start();
        EXPECT_EQ(ctrl.PacketEngine(), c.engine);
        EXPECT_EQ(ctrl.FullOffload(), c.full);
        EXPECT_EQ(ctrl.BigPackets(), c.engine);
        if (c.line) {
            EXPECT_TRUE(log.Await(c.line)) << log.New();
        }
        {
            std::lock_guard<std::mutex> hold(nodes.lock);
            const bool configured = std::count(nodes.requests.begin(), nodes.requests.end(),
                                               (unsigned long)KPOL_CONFIG) == 1;
            EXPECT_EQ(configured, c.resolves);
        }
        if (c.full) {
            const KmcaspPruConfig& offload = nodes.offload;
            EXPECT_EQ(offload.channels, 128);
            EXPECT_EQ(offload.groups, 1);
            EXPECT_EQ(offload.packetSize, 1032u);
            EXPECT_EQ(offload.packetsPerPeriod, 4u);
            EXPECT_EQ(Bytes(offload.stream.serverMac, offload.stream.serverMac + 6),
                      Bytes(resolver.serverMac, resolver.serverMac + 6));
            // The thread only watches the engine's counters.
            EXPECT_TRUE(nodes.Await([&] { return nodes.statusReads >= 2; }));
        } else {
            // Plain UDP: the block's packets reach the media server.
            riviz::KClientTdmBuffer packet;
            EXPECT_TRUE(ReceiveAtServer(packet));
            EXPECT_EQ(packet.samples.GetSize(), 1024u);
        }
        ctrl.Stop();
        KACtrl::_Instance = nullptr;
        controller.reset();
        ++sessionIndex;
    }
}

TEST_F(KControllerTest, TheFullOffloadsStartFailuresEndTheStart) {
    struct Case {
        long result;
        const char* text;
    };
    const Case cases[] = {{-ESRCH, "FPGA CLOCK NOT PRESENT"},
                          {-ENOENT, "Error starting serial audio port"},
                          {-EIO, "Error configuring PRU tx/rx offloader! FATAL ERROR"}};
    nodes.hasEngine = true;
    nodes.polResult = KPOL_OFFLOAD_IN_KMCASP;
    for (const Case& c : cases) {
        nodes.pruStartResult = c.result;
        KACtrl& ctrl = Make(32);
        try {
            ctrl.Start();
            ADD_FAILURE() << "started without " << c.text;
        } catch (const rozozi::KException& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_FALSE(ctrl.AudioThreadRunning());
        ctrl.Stop();
        KACtrl::_Instance = nullptr;
        controller.reset();
        ++sessionIndex;
    }
}

TEST_F(KControllerTest, PortReadFailures) {
    struct Case {
        int error;
        bool fatal;
        const char* line;
    };
    const Case cases[] = {
        {ESRCH, true, "Audio thread error: [FPGA CLOCK NOT PRESENT]"},
        {ENOENT, true, "Audio thread error: [Error starting serial audio port]"},
        {EPERM, true, "Audio thread error: [Error reading serial audio port data, invalid size]"},
        {EIO, false, "Error reading serial audio port [-5]"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const KVoxdLog caseLog;
        {
            std::lock_guard<std::mutex> hold(nodes.lock);
            nodes.script.clear();
            nodes.reads = 0;
        }
        VOXD_FinishEvent = KHostSystem::CreateSystemEvent(nullptr);
        KACtrl& ctrl = Make(32);
        ctrl.Start();
        // Two failures in a row: a non-fatal one is logged once.
        nodes.Push({{}, c.error});
        nodes.Push({{}, c.error});
        nodes.Push({PatternBlock(32, 1)});
        if (c.fatal) {
            EXPECT_EQ(KHostSystem::WaitEvent(VOXD_FinishEvent, 10000), 0);
            EXPECT_TRUE(nodes.Await([&] { return !ctrl.AudioThreadRunning(); }));
            EXPECT_TRUE(ctrl.FatalError());
        } else {
            EXPECT_TRUE(nodes.Await([&] { return nodes.script.empty() && nodes.reads > 8; }));
            EXPECT_TRUE(ctrl.AudioThreadRunning());
            EXPECT_FALSE(ctrl.FatalError());
        }
        EXPECT_TRUE(caseLog.Await(c.line)) << caseLog.New();
        EXPECT_EQ(caseLog.Count(c.line), 1u) << caseLog.New();
        ctrl.Stop();
        KACtrl::_Instance = nullptr;
        controller.reset();
        KHostSystem::CloseSystemEvent(VOXD_FinishEvent);
        VOXD_FinishEvent = nullptr;
        ++sessionIndex;
    }
}

TEST_F(KControllerTest, AReceivedPacketIsTakenOnlyWithThisGeometryAndNeverReadPastItsEnd) {
    KACtrl& ctrl = Make(24);
    ctrl.Start();
    // Another channel count, another duration: dropped. A short packet:
    // its bytes, then silence.
    const riviz::KClientTdmBuffer sent[] = {Packet(30, 4, 0x55), Packet(24, 2, 0x56),
                                            Packet(24, 4, 0x44, 100), Packet(24, 4, 0x66)};
    for (riviz::KClientTdmBuffer packet : sent)
        ServerEnd().Send(packet);
    ASSERT_TRUE(
        nodes.Await([&] { return !nodes.written.empty() && nodes.written.back()[0] == 0x66; }));
    std::lock_guard<std::mutex> hold(nodes.lock);
    std::vector<int> firsts;
    for (const Bytes& block : nodes.written)
        if (block[0] != KACtrl::Silence)
            firsts.push_back(block[0]);
    EXPECT_EQ(firsts, (std::vector<int>{0x44, 0x66}));
    for (const Bytes& block : nodes.written)
        if (block[0] == 0x44) {
            EXPECT_EQ(Bytes(block.begin(), block.begin() + 100), Bytes(100, 0x44));
            EXPECT_EQ(Bytes(block.begin() + 100, block.end()), Bytes(768 - 100, KACtrl::Silence));
        }
    EXPECT_TRUE(log.Await("Dropping network audio packet of 30 channels, 4 ms")) << log.New();
}

TEST_F(KControllerTest, TheClientsControlEventsPauseAndRebuildTheSession) {
    nodes.hasEngine = true;
    nodes.polResult = KPOL_OFFLOAD_IN_KMCASP;
    nodes.statuses = {KmcaspPruStatus{}};
    KACtrl& ctrl = Make(64);
    ctrl.Start();
    ASSERT_TRUE(ctrl.FullOffload());
    auto requests = [&](unsigned long request) {
        std::lock_guard<std::mutex> hold(nodes.lock);
        return std::count(nodes.requests.begin(), nodes.requests.end(), request);
    };
    // Other modules' envelopes and other codes change nothing.
    for (auto [module, code] : {std::pair{2, 8}, {1, 7}, {4, 9}}) {
        comm::KEnvelope other(uint8_t(module), uint16_t(code), 0, 0);
        KACtrl::EventCallback(nullptr, other, 0);
        EXPECT_FALSE(ctrl.Paused());
    }
    EXPECT_EQ(requests(KMCASP_PRU_PAUSE), 0);
    comm::KEnvelope lost(KACtrl::ControlModule, KACtrl::ConnectionLost, 0, 0);
    KACtrl::EventCallback(nullptr, lost, 0);
    EXPECT_TRUE(ctrl.Paused());
    EXPECT_EQ(requests(KMCASP_PRU_PAUSE), 1);
    comm::KEnvelope back(KACtrl::ControlModule, KACtrl::Reconnected, 0, 0);
    KACtrl::EventCallback(nullptr, back, 0);
    EXPECT_FALSE(ctrl.Paused());
    EXPECT_NE(server.WaitForTdmSession(1, kWait), nullptr) << "the session was asked for again";
    EXPECT_EQ(requests(KMCASP_PRU_START), 2);
    EXPECT_EQ(resolver.asked.size(), 2u);
    // Without the MAC the reconnection cannot restart the engine on the new
    // session: engine and daemon stay paused, until a reconnection that
    // resolves it.
    KACtrl::EventCallback(nullptr, lost, 0);
    resolver.resolves = false;
    KACtrl::EventCallback(nullptr, back, 0);
    EXPECT_EQ(requests(KMCASP_PRU_START), 2);
    EXPECT_TRUE(log.Await("Error configuring PRU full offloader in reconnection!")) << log.New();
    EXPECT_TRUE(ctrl.Paused());
    EXPECT_EQ(requests(KMCASP_PRU_PAUSE), 3);
    resolver.resolves = true;
    KACtrl::EventCallback(nullptr, back, 0);
    EXPECT_EQ(requests(KMCASP_PRU_START), 3);
    EXPECT_FALSE(ctrl.Paused());
    // Nothing reaches a controller that is gone.
    KACtrl::_Instance = nullptr;
    KACtrl::EventCallback(nullptr, lost, 0);
    EXPECT_EQ(requests(KMCASP_PRU_PAUSE), 3);
    KACtrl::_Instance = controller.get();
}

TEST_F(KControllerTest, AStopWhileTheMediaServerIsAwayEndsTheStartWithoutASession) {
    WriteNetwork(rozozi::test::KLoopbackServer::FreePort());
    KACtrl& ctrl = Make(32);
    auto started = std::async(std::launch::async, [&] { ctrl.Start(); });
    // Stopped before, during or after the first attempts: Start returns.
    ctrl.Stop();
    ASSERT_EQ(started.wait_for(kWait), std::future_status::ready);
    started.get();
    EXPECT_FALSE(ctrl.AudioThreadRunning());
    EXPECT_EQ(server.WaitForTdmSession(0, 0ms), nullptr);
}

}  // namespace
}  // namespace voxd::test
