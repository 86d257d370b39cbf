// links: board_core board_arch obxsim_core kmcasp_harness kgpio_harness soc
// The HDLC transport of the framer manager: frames from the host escaped and
// queued per controller, written into the controllers' transmit FIFOs by the
// HDLC thread's pass, carried by the simulated trunk modules' cable to the
// far link's controller, read back and unescaped on the same pass series.
//
// "FourLinks" runs one pass of the HDLC thread per iteration with four
// links (cabled 0-1 and 2-3) each offered its share of the given rate for
// the pass's 14 ms period: the delivered rate per link in the period's own
// time, the passes that left a frame waiting for FIFO room, and the CPU
// time of one pass (beside the 14 ms it must fit in).
//
// "Escape" against "PlainCopy": the per-byte cost of escaping a frame for
// the controller against copying the same bytes, for ordinary frames
// (random bytes) and for the worst case (every byte the escape byte).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "ROzozi/KLogger.h"
#include "bench/KFpgaBenchSupport.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/Framer/MtFramerHdlc.h"
#include "board/Core/MtFramerManager.h"
#include "platform/obxsim/KObxTrunk.h"

namespace {

constexpr uint32_t kLinks = 4;
constexpr double kPassSeconds = MtFramerManager::HdlcPassMs / 1000.0;

uint64_t delivered[kLinks] = {};

void Count(uint32_t link, uint32_t, const uint8_t*, uint32_t length) {
    if (link < kLinks)
        delivered[link] += length;
}

struct KBench : bench::KFpgaBench {
    KBench() {
        SystemInfo::Ref().TrunkVersion = 2;
        SystemInfo::Ref().LinkCount = kLinks;
        KEmbeddedBoard::TType = 1;
        KEmbeddedBoard::Hardware = &layout;
        HdlcHandler::HdlcCount = kLinks;
        trunk.Attach(fpga);
        trunk.Cable(0x00, 0x01);
        trunk.Cable(0x10, 0x11);
        trunk.hdlcCable.Cable(0, 1);
        trunk.hdlcCable.Cable(2, 3);
        // The controllers' records without the HDLC thread: the benchmark
        // runs the passes itself.
        for (uint32_t c = 0; c < MtFramerManager::HdlcControllers; ++c)
            MtFramerManager::HdlcInfo[c] = new MtFramerManager::FpgaHdlcInformation(c);
        for (uint32_t c = 0; c < kLinks; ++c)
            MtFramerManager::EnableHdlc(c, true);
        MtFramerManager::HdlcDelivery = &Count;
    }
    static KBench& Get() {
        static KBench* bench = new KBench;
        return *bench;
    }
    bench::KModularE1Layout layout;
    obxsim::KObxTrunk trunk;
};

std::vector<uint8_t> RandomFrame(size_t length, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> frame(length);
    for (uint8_t& b : frame)
        b = uint8_t(random());
    return frame;
}

// range(0): bytes per second offered on each link.
void FourLinks(benchmark::State& state) {
    KBench& bench = KBench::Get();
    KLogger::OverwriteOption(klsRIViZ, 0);
    const uint32_t perPass = uint32_t(double(state.range(0)) * kPassSeconds);
    // LAPD I frames carry at most 260 bytes: the pass's share goes out as
    // frames of that size and one remainder.
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t left = perPass, seed = 1; left > 0; ++seed) {
        const uint32_t n = left > 260 ? 260 : left;
        frames.push_back(RandomFrame(n, seed));
        left -= n;
    }
    std::memset(delivered, 0, sizeof delivered);
    uint64_t passes = 0, waits = 0, offered = 0;
    for (auto _ : state) {
        for (uint32_t link = 0; link < kLinks; ++link)
            for (const auto& f : frames) {
                MtFramerManager::SendHdlc(link, 0, f.data(), uint32_t(f.size()));
                offered += f.size();
            }
        MtFramerManager::HdlcPass();
        ++passes;
        for (uint32_t link = 0; link < kLinks; ++link)
            if (MtFramerManager::HdlcInfo[link]->TxRing.Stored() != 0)
                ++waits;
    }
    // What the last pass wrote arrives on the next one.
    MtFramerManager::HdlcPass();
    uint64_t total = 0;
    for (uint64_t d : delivered)
        total += d;
    for (uint32_t link = 0; link < kLinks; ++link) {
        auto& ring = MtFramerManager::HdlcInfo[link]->TxRing;
        ring.Consumed(ring.Stored());
    }
    state.counters["link_Bps"] = double(total) / kLinks / (double(passes) * kPassSeconds);
    state.counters["room_waits"] = double(waits);
    state.counters["lost_bytes"] = double(offered - total);
    state.SetBytesProcessed(int64_t(total));
    (void)bench;
}
BENCHMARK(FourLinks)->Arg(8000)->Arg(32000)->Arg(64000)->Unit(benchmark::kMicrosecond);

// range(0): 0 ordinary frames, 1 every byte the escape byte.
std::vector<uint8_t> FrameOf(const benchmark::State& state) {
    return state.range(0) == 0 ? RandomFrame(260, 7) : std::vector<uint8_t>(260, kHdlcEscape);
}

void Escape(benchmark::State& state) {
    const std::vector<uint8_t> frame = FrameOf(state);
    uint8_t out[kHdlcTxFifo];
    for (auto _ : state) {
        benchmark::DoNotOptimize(HdlcEscape(frame.data(), uint32_t(frame.size()), out));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}
BENCHMARK(Escape)->Arg(0)->Arg(1);

void PlainCopy(benchmark::State& state) {
    const std::vector<uint8_t> frame = FrameOf(state);
    uint8_t out[kHdlcTxFifo];
    for (auto _ : state) {
        std::memcpy(out, frame.data(), frame.size());
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}
BENCHMARK(PlainCopy)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
