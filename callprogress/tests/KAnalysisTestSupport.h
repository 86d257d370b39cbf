#pragma once
// What the call-analysis tests share: the channel fixture of the mixer
// tests (virtual time, recording DSP handler and services, event recorder),
// every trace option on, the sections the analysers read, and tone reports.

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "ROzozi/KHostSystem.h"
#include "ROzozi/KLogger.h"
#include "VX9/Channels/MixerFeatures/tests/KMixerFeaturesTestSupport.h"
#include "callprogress/Config/CallProgressConfig.h"
#include "callprogress/Config/ZARUAnalyticsConfig.h"
#include "callprogress/KFreqDetectedData.h"
#include "callprogress/KPattern.h"

namespace vx9test {

// Trace lines of every option of the library's log source.
inline void TraceEverything() {
    KLogger::OverwriteOption(klsVX9, 0xFFFFFFFFu);
}

inline KFreqDetectedData Report(KDetectionTone kind, bool begin, uint32_t duration = 0,
                                uint32_t frequency = 0) {
    KFreqDetectedData report;
    report.frequency0 = frequency;
    report.tone = kind;
    report.duration = duration;
    report.begin = begin;
    return report;
}

inline KTone ToneOf(KDetectionTone kind, uint32_t duration, int32_t frequency = 0) {
    KTone tone;
    tone.kind = kind;
    tone.duration = duration;
    tone.frequency = frequency;
    tone.secondFrequency = 0;
    return tone;
}

inline KPattern PatternOf(const char* yaml) {
    KPattern pattern;
    YAML::Load(yaml) >> pattern;
    return pattern;
}

// The ringback pattern of the sample files.
inline const char* const kRingbackPattern =
    "{Name: Ringback, State: Ringing, Classification: Ringback Signal, Pattern: ["
    "{Tone: Call Progress, Min: 900, Max: 1100}, {Tone: Silence, Min: 3800, Max: 4200},"
    "{Tone: Call Progress, Min: 900, Max: 1100}]}";

class KAnalysisFixture : public KMixerFeaturesFixture {
protected:
    void SetUp() override {
        KMixerFeaturesFixture::SetUp();
        TraceEverything();
        for (const char* log : {"analytics.recognizer", "call_control", "hmp_analytics"})
            logStart[log] = rozozi::test::LogLines(log).size();
        LoadSection<config::ZARUAnalyticsConfig>("{}");
        LoadSection<config::CallProgressConfig>(
            "{Version: 3, TimeForAutomaticSeizeSuccess: 0, Cadences: ["
            "{A: {Name: Dial, Type: 0, Cadence: [1000, 4000]},"
            " B: {Name: Busy, Type: 2, Repetitions: 2, Cadence: [250, 250]}}]}");
    }
    // Virtual time, one channel tick every 50 ms.
    void Run(KMixerChannel& channel, uint32_t ms) {
        for (uint32_t step = 0; step < ms; step += 50) {
            ChannelClock().Advance(50);
            channel.SoftTickTimer(KHostSystem::GetTick());
        }
    }
    // The lines of a log written since the test began that hold the text.
    size_t Logged(const std::string& log, const std::string& text) {
        const auto lines = rozozi::test::LogLines(log);
        size_t n = 0;
        for (size_t i = logStart[log]; i < lines.size(); ++i)
            n += lines[i].find(text) != std::string::npos;
        return n;
    }
    // The events of a code, as "addInfo/params".
    std::vector<std::string> EventsOf(int code) {
        std::vector<std::string> found;
        for (const KRecordedEvent& e : events.Taken())
            if (e.code == code)
                found.push_back(std::to_string(e.addInfo) + "/" + e.params);
        return found;
    }
    // The events of a code once at least one has come (the device queue
    // delivers them on its own thread), waiting a bounded time.
    std::vector<std::string> Await(int code) { return AwaitCount(code, 1); }
    // The same once at least count have come.
    std::vector<std::string> AwaitCount(int code, size_t count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (EventsOf(code).size() < count && std::chrono::steady_clock::now() < end)
            events.Await(events.Taken().size() + 1);
        return EventsOf(code);
    }

    std::map<std::string, size_t> logStart;
};

}  // namespace vx9test
