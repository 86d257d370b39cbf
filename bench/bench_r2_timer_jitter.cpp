// links: board_core
// The lateness of the board R2 engine's short timers on the process timer
// service (25 ms passes, real clock): the 150 ms MFC pulse (the A-3 that
// ends an incoming number), the 100 ms finalize after the caller's group II
// signal ends, and the 90 ms delayed blocking of a locked channel cleared
// forward. Every channel of a two-link module runs whole incoming calls at
// once: seizure, four digits, end of number, category, group B (B-1), lock,
// clear forward, unlock; the actions that start the timers come either
// right after a pass of the timer service or at random points between
// passes. A timer's start is taken at the channel's own action just before
// it arms the timer (the A-3, the silence of the group B signal,
// R2_DISCONNECT); its end at the debug log its handler writes first.
// Lateness = end - start - nominal duration, reported in ms as
// min/median/p99/max for each timer, all three from the same calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KEnvelope.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/TimerManager.h"
#include "board/Common/RivizRecords/KR2Records.h"
#include "board/Common/RivizRecords/KRivizCodes.h"
#include "board/Core/R2/KR2DebugCodes.h"
#include "board/Core/R2Manager.h"
#include "board/Core/SystemInfo.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace KRiviz;

constexpr uint32_t kLinks = 2;
constexpr uint32_t kChannels = kLinks * R2Manager::ChannelsPerLink;
constexpr uint8_t kIdle = 0x9, kSeize = 0x1;
// The group B signal of the calls: B-1 (subscriber free).
constexpr uint32_t kB1 = 1;

enum Timer { Pulse, Finalize, DelayedBlock, TimerCount };
constexpr uint32_t kNominalMs[TimerCount] = {150, 100, 90};
constexpr uint8_t kExpiryLog[TimerCount] = {R2Dbg::PulseEndExpired, R2Dbg::MfcFinalizeExpired,
                                            R2Dbg::SendBlockExpired};
const char* const kNames[TimerCount] = {"pulse150", "finalize100", "block90"};

// Stands for the framer, the DSP and the host: notes when each channel last
// started or silenced an MFC signal, sent R2_DISCONNECT, and when each
// timer's handler logged its expiry.
class KStampingPort : public KR2Port {
public:
    void SendEvent(const comm::KEnvelope& e) override {
        const Clock::time_point now = Clock::now();
        const uint32_t channel = e.group * R2Manager::ChannelsPerLink + e.id;
        if (channel >= kChannels)
            return;
        if (e.code == Evt::R2_NEW_CALL) {
            std::lock_guard<std::mutex> hold(lock);
            ++newCalls;
            return;
        }
        if (e.code == Evt::R2_DISCONNECT) {
            std::lock_guard<std::mutex> hold(lock);
            disconnectAt[channel] = now;
            return;
        }
        if (e.code != Evt::R2_DBG_LOG)
            return;
        comm::KEnvelope copy(ControlModule, e.code, e.group, e.id);
        copy.payload = e.payload;
        KR2DbgLog log;
        copy.GetPayload(log);
        for (int t = 0; t < TimerCount; ++t)
            if (log.text == kExpiryLog[t]) {
                std::lock_guard<std::mutex> hold(lock);
                expiredAt[t][channel] = now;
                ++expired[t];
                changed.notify_all();
            }
    }
    void SetCasBits(uint32_t, uint32_t, uint8_t) override {}
    void SwitchAudio(uint32_t, uint32_t, bool) override {}
    void SetMfcDetection(uint32_t, MfcDetection) override {}
    void SetInputVolume(uint32_t, int32_t) override {}
    void ClearTone(uint32_t) override {}
    void SendMfc(uint32_t channel, bool, uint32_t) override {
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> hold(lock);
        if (channel < kChannels)
            mfcAt[channel] = now;
    }
    void StartCadence(uint32_t, const KGenerateCadenceMsg&) override {}
    void StopCadence(uint32_t) override {}

    void Expect(Timer t) {
        std::lock_guard<std::mutex> hold(lock);
        expired[t] = 0;
    }
    // Until every channel's timer has expired (bounded).
    bool AwaitAll(Timer t) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(10),
                                [&] { return expired[t] == kChannels; });
    }
    Clock::time_point MfcAt(uint32_t channel) {
        std::lock_guard<std::mutex> hold(lock);
        return mfcAt[channel];
    }
    Clock::time_point DisconnectAt(uint32_t channel) {
        std::lock_guard<std::mutex> hold(lock);
        return disconnectAt[channel];
    }
    uint32_t NewCalls() {
        std::lock_guard<std::mutex> hold(lock);
        return newCalls;
    }
    Clock::time_point ExpiredAt(Timer t, uint32_t channel) {
        std::lock_guard<std::mutex> hold(lock);
        return expiredAt[t][channel];
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    Clock::time_point mfcAt[kChannels], disconnectAt[kChannels];
    Clock::time_point expiredAt[TimerCount][kChannels];
    uint32_t expired[TimerCount] = {};
    uint32_t newCalls = 0;
};

double Percentile(const std::vector<double>& sorted, double share) {
    const size_t at = std::min(sorted.size() - 1, size_t(share * double(sorted.size() - 1) + 0.5));
    return sorted[at];
}

void IncomingCallTimers(benchmark::State& state) {
    const uint32_t calls = uint32_t(state.range(0));
    KLogger::OverwriteOption(klsR2, klR2State);
    TimerManager::instance();
    SystemInfo::Ref().LinkCount = kLinks;
    KStampingPort port;
    KR2Port::Install(&port);
    auto* manager = new R2Manager(kChannels);
    MessageHandler::R2M = manager;
    // Numbers ended by the host (no digit count), no identity request.
    KRemoteR2Profile profile;
    profile.IncomingDigitsCount = 0;
    profile.IdentityRequestPosition = 30;
    for (uint32_t link = 0; link < kLinks; ++link) {
        rozozi::KBufferHolder bytes;
        bytes.Assign(profile.Encode().data(), KRemoteR2Profile::WireSize);
        comm::KEnvelope envelope(ControlModule, Cmd::R2_SET_LINK_PROFILE, 0, link, bytes);
        R2Manager::SetLinkProfile(nullptr, envelope);
        manager->EnableLink(link);
    }
    auto remote = [&](uint32_t c, uint8_t bits) {
        manager->CasLineStateChanged(c / R2Manager::ChannelsPerLink, c % R2Manager::ChannelsPerLink,
                                     bits);
    };
    // Lets each channel's line send guard run out between calls.
    auto settle = [] {
        const uint64_t pass = TimerManager::CompletedPasses();
        while (TimerManager::CompletedPasses() < pass + 12)
            TimerManager::WaitForPassAfter(TimerManager::CompletedPasses(), 5000);
    };
    for (uint32_t c = 0; c < kChannels; ++c)
        remote(c, kIdle);
    settle();

    std::vector<double> late[TimerCount];
    std::vector<Clock::time_point> armed(kChannels);
    auto collect = [&](Timer t) {
        if (!port.AwaitAll(t))
            return false;
        for (uint32_t c = 0; c < kChannels; ++c) {
            const auto took = port.ExpiredAt(t, c) - armed[c];
            late[t].push_back(std::chrono::duration<double, std::milli>(took).count() -
                              kNominalMs[t]);
        }
        return true;
    };

    // Where the actions that start the timers fall against the timer
    // service's passes. Aligned: all right after a pass, as when they run in
    // a timer handler of their own. Random: each channel's at its own
    // uniformly drawn point of the 25 ms period, as when they come from the
    // framer, the DSP or the host.
    const bool randomPhase = state.range(1) != 0;
    std::mt19937 draw(110);
    std::uniform_int_distribution<int> phaseUs(0, int(TimerManager::PassPeriodMs) * 1000 - 1);
    // Each channel's action starts the timer and says when it armed it;
    // false when not all of them expired.
    auto run = [&](Timer t, const std::function<Clock::time_point(uint32_t)>& action) {
        port.Expect(t);
        TimerManager::WaitForPassAfter(TimerManager::CompletedPasses(), 5000);
        std::vector<std::pair<int, uint32_t>> order;
        for (uint32_t c = 0; c < kChannels; ++c)
            order.emplace_back(randomPhase ? phaseUs(draw) : 0, c);
        std::sort(order.begin(), order.end());
        const Clock::time_point base = Clock::now();
        for (const auto& [us, c] : order) {
            if (randomPhase)
                std::this_thread::sleep_until(base + std::chrono::microseconds(us));
            armed[c] = action(c);
        }
        return collect(t);
    };

    bool failed = false;
    for (auto _ : state) {
        for (uint32_t done = 0; done < calls && !failed; done += kChannels) {
            for (uint32_t c = 0; c < kChannels; ++c) {
                remote(c, kSeize);
                for (uint32_t digit : {1u, 2u, 3u, 4u}) {
                    manager->MfcDetected(c, digit);
                    manager->MfcDetected(c, 0);
                }
            }
            failed = !run(Pulse, [&](uint32_t c) {
                manager->Channel(c)->SendEndOfNumber();
                return port.MfcAt(c);
            }) || !run(Finalize, [&](uint32_t c) {
                manager->MfcDetected(c, 1);  // the group II category
                manager->Channel(c)->Ringback(uint8_t(kB1));
                manager->MfcDetected(c, 0);
                return port.MfcAt(c);
            }) || !run(DelayedBlock, [&](uint32_t c) {
                manager->Channel(c)->Lock();
                remote(c, kIdle);
                return port.DisconnectAt(c);
            });
            for (uint32_t c = 0; c < kChannels; ++c)
                manager->Channel(c)->Unlock();
            settle();
        }
    }
    MessageHandler::R2M = nullptr;
    delete manager;
    KR2Port::Install(nullptr);
    if (failed) {
        state.SkipWithError("a timer did not expire within 10 s");
        return;
    }
    if (port.NewCalls() != late[Pulse].size()) {
        state.SkipWithError("not every call reached R2_NEW_CALL");
        return;
    }
    for (int t = 0; t < TimerCount; ++t) {
        std::sort(late[t].begin(), late[t].end());
        const std::string name = kNames[t];
        state.counters[name + "_min_ms"] = late[t].front();
        state.counters[name + "_median_ms"] = Percentile(late[t], 0.5);
        state.counters[name + "_p99_ms"] = Percentile(late[t], 0.99);
        state.counters[name + "_max_ms"] = late[t].back();
        state.counters[name + "_runs"] = double(late[t].size());
    }
}
// 1020 calls: 17 on each of the 60 channels; the actions aligned with the
// passes, then at random points of them.
BENCHMARK(IncomingCallTimers)
    ->ArgNames({"calls", "random_phase"})
    ->Args({1020, 0})
    ->Args({1020, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
