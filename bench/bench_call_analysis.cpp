// links: vx9_core
// The call analysis of mixer channels. BM_ToneReport: one tone report of a
// media-server channel through the channel's report path into its
// analytics, whose recognisers follow 10 or 50 tone patterns of the locale
// (a call in progress, the patterns never complete); against the same
// report with the analytics switched off ("off"). Both include the tone
// event that the channel raises for every report of the media server. BM_ProgressTick: the
// 50 ms tick of 1000 channels whose call progress is on, with a call in
// progress; the counter "share" is the time of one tick of all channels
// over the 50 ms between ticks. Virtual time stands still during the
// reports (their durations are in the reports; moving the clock wakes the
// timer thread, which would be measured instead) and moves 50 ms per tick
// of the 1000 channels. BM_AnswerTone and BM_AnswerTick: one report, and one
// tick, of the answer analyser of a connected call whose analysis runs (a
// stream of call-progress tones and silence that decides nothing);
// BM_AnswerTick1000: the 50 ms tick of 1000 other channels with the answer
// analyser on during such a call, "share" as above. Trace lines are off,
// as in service.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "ROzozi/KClock.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KLogFilter.h"
#include "ROzozi/KLogManager.h"
#include "VX9/Channels/MixerFeatures/KMixerChannelServices.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/Handlers/KNotImplementedHandler.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "VX9/tests/KTestChannels.h"
#include "callprogress/KCallAnalyzer.h"
#include "callprogress/KFreqDetectedData.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using rozozi::test::KTestEnvironment;

// The media server and the DSP accept every request.
class KAcceptingServices : public KMixerChannelServices {
public:
    int DetectionTones(KMixerChannel&, bool, KSystemLocale) override { return ksSuccess; }
};
class KAcceptingDsp : public KNotImplementedHandler {
public:
    void SetDetectionTones(const KChannelRef&, uint32_t) override {}
};

// n patterns of three tones that a stream of voice and silence never completes.
std::string Patterns(int n, bool versioned) {
    std::string text = versioned ? "Version: 1\nPatterns:\n" : "Patterns:\n";
    for (int i = 0; i < n; ++i)
        text += "  - {Name: P" + std::to_string(i) +
                ", State: Any, Classification: Human, Pattern: [{Tone: Voice, Min: 800, Max: " +
                std::to_string(900 + i) +
                "}, {Tone: Silence, Min: 300, Max: 400}, {Tone: " + std::to_string(1000 + i) +
                ", Min: 100, Max: 200}]}\n";
    return text;
}

struct KWorld {
    KWorld() {
        rozozi::KClock::Install(&clock);
        const std::string work = KTestEnvironment::Get().WorkDir();
        KTestEnvironment::Get().WriteKlogCfg("[VX9]\nValue=never\n");
        if (KLogManager* manager = KLogManager::GetMe(false))  // read before the file was there
            if (KLogFilter* filter = manager->GetFilter())
                filter->LoadConfig();
        KTestEnvironment::WriteFile(
            work + "/config/system.yaml",
            "CallProgress: {Version: 3, TimeForAutomaticSeizeSuccess: 0, Cadences: ["
            "{A: {Name: Ringback, Type: 1, Cadence: [1000, 4000]},"
            " B: {Name: Busy, Type: 2, Repetitions: 2, Cadence: [250, 250]}}]}\n"
            "---\nHMPAnalytics: {}\n---\nDSP: {}\n"
            "---\nCallAnalyzer: {AnalysisTimeOutOutgoing: 2000000000}\n");
        // Locale 0 holds 10 patterns, locale 1 holds 50.
        std::vector<std::string> folders{work + "/config"};
        for (int32_t locale = 0; locale < config::SystemConfig::LocaleCount; ++locale)
            folders.push_back(work + "/data/locale/" + config::SystemConfig::LocaleName(locale));
        for (size_t i = 0; i < folders.size(); ++i) {
            const int n = i == 2 ? 50 : 10;
            KTestEnvironment::WriteFile(folders[i] + "/hmp_patterns.yaml", Patterns(n, true));
            KTestEnvironment::WriteFile(folders[i] + "/hmp_patterns_incoming.yaml",
                                        Patterns(n, false));
        }
        Monitor = new KMonitor();
        KMixerChannelServices::Install(&services);
        device.AddGroup(ksigE1LC, 1000);
        device.AddGroup(ksigE1LC, 1000);  // the answer analysis
        for (uint32_t n = 0; n < 2000; ++n)
            for (uint32_t f = 0; f < KDspFeatures::Count; ++f)
                device.Ref(n)->DspHandlers().Set(f, &dsp);
    }
    rozozi::KVirtualClock clock{1000000};
    KAcceptingServices services;
    KAcceptingDsp dsp;
    vx9test::KChannelTestDevice device{2, 4711};
};
KWorld& World() {
    static KWorld* world = new KWorld();  // the timer thread outlives the run
    return *world;
}

// Voice, silence and a single frequency, begin and end, in turn.
void ReportTones(benchmark::State& state, KMixerChannel& channel) {
    static const struct {
        int32_t tone;
        uint32_t frequency;
        uint32_t duration;
    } stream[] = {{4, 0, 850}, {0, 0, 350}, {6, 1500, 150}, {0, 0, 500}};
    size_t i = 0;
    for (auto _ : state) {
        const auto& tone = stream[(i / 2) % std::size(stream)];
        KFreqDetectedData report;
        report.tone = tone.tone;
        report.frequency0 = tone.frequency;
        report.begin = i % 2 == 0;
        report.duration = report.begin ? 0 : tone.duration;
        channel.HandleFrequencyDetection(report, true);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ToneReport(benchmark::State& state) {
    KMixerChannel& channel = *World().device.Ref(static_cast<uint32_t>(state.range(0)));
    const int patterns = static_cast<int>(state.range(1));
    if (channel.EnableHMPAnalytics(true, patterns == 50 ? 1 : 0) != ksSuccess) {
        state.SkipWithError("analytics not enabled");
        return;
    }
    channel.OnCallBegin(kcsOutgoing);
    // Off: the analytics stay in place, disabled, and the media server's
    // detection stays on, so both runs raise the same tone events.
    if (patterns == 0)
        channel.GetAnalyzerSlot().With([](IAnalyzer& analytics) { analytics.SetEnable(false); });
    ReportTones(state, channel);
    state.SetLabel(patterns == 0 ? "off" : std::to_string(patterns) + " patterns");
}
BENCHMARK(BM_ToneReport)->Args({10, 10})->Args({11, 50})->Args({12, 0});

// The 50 ms tick of the 1000 channels from `first` on; "share" is the time
// of one tick of all of them over the 50 ms between ticks.
void TickChannels(benchmark::State& state, uint32_t first) {
    KWorld& world = World();
    for (auto _ : state) {
        world.clock.Advance(50);
        const uint32_t tick = KHostSystem::GetTick();
        for (uint32_t n = first; n < first + 1000; ++n)
            world.device.Ref(n)->SoftTickTimer(tick);
    }
    state.counters["share"] = benchmark::Counter(
        0.05, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ProgressTick(benchmark::State& state) {
    KWorld& world = World();
    for (uint32_t n = 0; n < 1000; ++n) {
        KMixerChannel& channel = *world.device.Ref(n);
        channel.AddEnabledFeatures(kcfCallProgress);
        channel.OnCallBegin(kcsOutgoing);
    }
    TickChannels(state, 0);
}
BENCHMARK(BM_ProgressTick)->UseRealTime();

// A connected outgoing call whose answer analysis is on.
KCallAnalyzer& AnsweredCall(KMixerChannel& channel) {
    channel.GetAnalyzerSlot().With([](IAnalyzer& analyzer) { analyzer.SetEnable(true); });
    channel.OnCallBegin(kcsOutgoing);
    channel.NotifyConnect("", 0, 0);
    return dynamic_cast<KCallAnalyzer&>(channel.GetAnalyzer());
}

void BM_AnswerTone(benchmark::State& state) {
    KCallAnalyzer& analyzer = AnsweredCall(*World().device.Ref(1000));
    size_t i = 0;
    for (auto _ : state) {
        KFreqDetectedData report;
        const bool tone = (i / 2) % 2 == 0;
        report.tone = tone ? 1 : 0;
        report.frequency0 = tone ? 425 : 0;
        report.begin = i % 2 == 0;
        report.duration = report.begin ? 0 : 250;
        analyzer.AnalyzeTone(report);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnswerTone);

void BM_AnswerTick(benchmark::State& state) {
    KCallAnalyzer& analyzer = AnsweredCall(*World().device.Ref(1001));
    KFreqDetectedData silence;
    silence.begin = true;
    analyzer.AnalyzeTone(silence);
    for (auto _ : state)
        analyzer.Tick();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnswerTick);

void BM_AnswerTick1000(benchmark::State& state) {
    KWorld& world = World();
    for (uint32_t n = 1000; n < 2000; ++n) {
        KCallAnalyzer& analyzer = AnsweredCall(*world.device.Ref(n));
        KFreqDetectedData silence;
        silence.begin = true;
        analyzer.AnalyzeTone(silence);
    }
    TickChannels(state, 1000);
}
BENCHMARK(BM_AnswerTick1000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
