/*
 * Checks two promises of the analyser slot: an action deferred under nested holds waits for the
 * outermost one, and a swap leaves one live analyser. A counting analyser is the probe, its ticks
 * proving that a second thread got in and its shared count telling how many objects exist.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "callprogress/KAnalyzerSlot.h"

namespace {

class KCountingAnalyzer : public IAnalyzer {
public:
    explicit KCountingAnalyzer(int& alive) : alive(alive) { ++alive; }
    ~KCountingAnalyzer() override { --alive; }
    void Reset() override {}
    void Tick() override { ++ticks; }
    void AnalyzeTone(const KFreqDetectedData&) override {}
    void SetCurrentState(ZARUAnalyticsState) override {}
    void NotifyCallSuccess() override {}
    int SetEnable(bool) override { return 0; }
    int ticks = 0;

private:
    int& alive;
};

TEST(KAnalyzerSlot, ADeferredActionRunsOnceTheOutermostHoldHasReleasedTheLock) {
    int alive = 0;
    KAnalyzerSlot slot(std::make_unique<KCountingAnalyzer>(alive));
    std::future_status other = std::future_status::deferred;
    int ticksSeen = -1;
    slot.With([&](IAnalyzer&) {
        slot.With([&](IAnalyzer&) {
            slot.Defer([&] {
                // Another thread gets in: the lock is free while this runs.
                auto use = std::async(std::launch::async, [&] {
                    return slot.With([](IAnalyzer& a) { a.Tick(); return 1; });
                });
                other = use.wait_for(std::chrono::seconds(5));
                ticksSeen = static_cast<KCountingAnalyzer&>(slot.Current()).ticks;
            });
        });
        // Still the initial -1, so the end of the inner hold did not run the action.
        EXPECT_EQ(ticksSeen, -1);  // not yet: the outer hold still has the lock
    });
    EXPECT_EQ(other, std::future_status::ready);
    EXPECT_EQ(ticksSeen, 1);
    // A swap destroys the analyser it replaces.
    slot.Replace(std::make_unique<KCountingAnalyzer>(alive));
    // The second construction raised the count to 2, and the destruction of the first brings it
    // back to 1.
    EXPECT_EQ(alive, 1);
}

}  // namespace
