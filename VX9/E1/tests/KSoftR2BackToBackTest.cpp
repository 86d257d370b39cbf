// Two host-run R2 channels cabled back to back: channel 0 calls channel 1,
// the line bits and MFC tones of each reach the other as its board would
// report them, and both registers run the whole exchange.

#include <gtest/gtest.h>

#include <algorithm>

#include "ROzozi/KClock.h"

#include "VX9/E1/tests/KSoftR2TestSupport.h"

using namespace r2test;
using State = KSoftR2Channel::LineStates;

namespace {

constexpr int kSeizeSuccess = 9;

class KSoftR2BackToBack : public KSoftR2Fixture {
protected:
    void Cabled(uint32_t country) {
        cable.cabled = true;
        Start(KR2Setup::In(country));
    }
    // The event codes of one channel among those raised since the last call.
    static std::vector<int> Of(const std::vector<KSeen>& events, int channel) {
        std::vector<int> codes;
        for (const KSeen& e : events)
            if (e.object == channel)
                codes.push_back(e.code);
        return codes;
    }
    // A call of channel 0 to channel 1, answered.
    void Answered(const KR2Setup& setup) {
        cable.cabled = true;
        Start(setup);
        ASSERT_EQ(MakeCall("dest_addr=\"1234\""), ksSuccess);
        cable.Pump();
        Advance(100);
        cable.Pump();
        ASSERT_EQ(Channel(1).Connect(nullptr), ksSuccess);
        cable.Pump();
        Events();
    }
    // Pulses are timed on the answered calling end: what it received settles.
    void SettleCaller() {
        const auto now = static_cast<uint32_t>(rozozi::KClock::Current().NowMs());
        Channel(0).SoftTickTimer(now + 1000);
        cable.Pump();
    }
    // The caller clears forward: the called end confirms and both are free.
    void CallerReleases() {
        ASSERT_EQ(Disconnect("", 0), ksSuccess);
        cable.Pump();
        const auto events = Events();
        EXPECT_EQ(Of(events, 1), (std::vector<int>{kceDisconnect, kceChannelFree}));
        EXPECT_EQ(Of(events, 0), std::vector<int>{kceChannelFree});
        EXPECT_EQ(Channel(0).GetLineState(), State::Idle);
        EXPECT_EQ(Channel(1).GetLineState(), State::Idle);
    }
    // The backward signals the incoming register sent, tone starts only.
    Sent Backward() {
        Sent tones;
        for (const std::string& s : Take(1))
            if (s[0] == 'M' && s != "M0")
                tones.push_back(s);
        return tones;
    }
};

TEST_F(KSoftR2BackToBack, ACallIsOfferedAnsweredAndClearedInEachVariant) {
    const struct {
        uint32_t country;
        Sent backward;  // what the incoming register answers, in order
    } cases[] = {
        // digit 1, category, identity 5 6 7 8, I-15, digits 2 3 4, B
        {KR2Country::Brazil, {"M5", "M5", "M5", "M5", "M5", "M5", "M1", "M1", "M1", "M3", "M1"}},
        {KR2Country::Mexico, {"M6", "M1", "M1", "M1", "M1", "M1", "M1", "M1", "M1", "M3", "M1"}},
        {KR2Country::Argentina, {"M5", "M5", "M5", "M5", "M5", "M5", "M1", "M1", "M1", "M3", "M6"}},
        {KR2Country::Venezuela, {"M5", "M9", "M9", "M9", "M9", "M9", "M1", "M1", "M1", "M3", "M6"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(KR2Country::MfcCountryToString(c.country));
        Cabled(c.country);
        ASSERT_EQ(MakeCall("dest_addr=\"1234\" orig_addr=\"5678\" r2_categ_a=\"1\""), ksSuccess);
        cable.Pump();
        EXPECT_EQ(Backward(), c.backward);
        auto events = Events();
        EXPECT_EQ(Of(events, 1), (std::vector<int>{kceSeizureStart, kceNewCall}));
        EXPECT_EQ(Of(events, 0), (std::vector<int>{kSeizeSuccess, kceCallSuccess}));
        const auto offer = std::find_if(events.begin(), events.end(),
                                        [](const KSeen& e) { return e.code == kceNewCall; });
        ASSERT_NE(offer, events.end());
        EXPECT_EQ(offer->params, "dest_addr=\"1234\" orig_addr=\"5678\" r2_categ_a=1");

        // The incoming end answers before its register has finished.
        ASSERT_EQ(Channel(1).Connect(nullptr), ksSuccess);
        Advance(100);
        cable.Pump();
        events = Events();
        EXPECT_EQ(Of(events, 1), std::vector<int>{kceConnect});
        EXPECT_EQ(Of(events, 0), std::vector<int>{kceConnect});
        EXPECT_EQ(Channel(0).GetLineState(), State::Answered);
        EXPECT_EQ(Channel(1).GetLineState(), State::Answered);

        CallerReleases();
        EXPECT_EQ(Channel(0).GetCurrentCallStatus(), kcsFree);
        EXPECT_EQ(Channel(1).GetCurrentCallStatus(), kcsFree);
        Take(0);
        Take(1);
    }
}

TEST_F(KSoftR2BackToBack, EachEndSwitchesItsAudioPathOncePerChangeAndAgainAfterAStartUp) {
    cable.cabled = true;
    Start(KR2Setup());
    cable.TakeAudio(0);
    cable.TakeAudio(1);
    ASSERT_EQ(MakeCall("dest_addr=\"1234\""), ksSuccess);
    cable.Pump();
    Advance(100);
    cable.Pump();
    KPreConnectParams none(nullptr);
    ASSERT_EQ(Channel(1).PreConnect(&none), ksSuccess);
    ASSERT_EQ(Channel(1).Connect(nullptr), ksSuccess);
    cable.Pump();
    Events();
    CallerReleases();
    EXPECT_EQ(cable.TakeAudio(0), (Sent{"on", "off"}));
    EXPECT_EQ(cable.TakeAudio(1), (Sent{"on", "off"}));
    // A board configured anew is told the closed path again.
    Channel(1).StartUp();
    EXPECT_EQ(cable.TakeAudio(1), Sent{"off"});
}

TEST_F(KSoftR2BackToBack, TheCalledEndClearsBackAndTheCallerReleases) {
    Answered(KR2Setup());

    ASSERT_EQ(Disconnect("", 1), ksSuccess);
    cable.Pump();
    SettleCaller();
    auto events = Events();
    EXPECT_EQ(Of(events, 0), std::vector<int>{kceDisconnect});
    EXPECT_EQ(Channel(1).GetLineState(), State::ClearBack);

    CallerReleases();
}

TEST_F(KSoftR2BackToBack, WithDisconnectConfirmationTheCalledEndReleasesOnlyWhenItsApplicationSays) {
    Answered(KR2Setup().System("  DisconnectConfirmation: Both\n"));

    ASSERT_EQ(Disconnect("", 0), ksSuccess);
    cable.Pump();
    EXPECT_EQ(Of(Events(), 1), std::vector<int>{kceDisconnect});
    EXPECT_EQ(Channel(0).GetLineState(), State::ClearForward);
    EXPECT_EQ(Channel(1).GetLineState(), State::ClearForward);

    ASSERT_EQ(Disconnect("", 1), ksSuccess);
    cable.Pump();
    SettleCaller();
    const auto events = Events();
    EXPECT_EQ(Of(events, 1), std::vector<int>{kceChannelFree});
    EXPECT_EQ(Of(events, 0), std::vector<int>{kceChannelFree});
    EXPECT_EQ(Channel(0).GetLineState(), State::Idle);
    EXPECT_EQ(Channel(1).GetLineState(), State::Idle);
    Advance(90250);
    EXPECT_EQ(Codes(), std::vector<int>{}) << "no disconnect timer left running";
}

}  // namespace
