// The board R2 manager: its channels and link profiles, the host's profile
// and log commands, and the roads by which the framer, the DSP and the
// host's volume reach its channels.
#include <gtest/gtest.h>

#include <algorithm>

#include "board/Core/EventSenders.h"
#include "board/Core/R2/tests/KR2TestSupport.h"

namespace board::test {
namespace {

using namespace KRiviz;

class R2ManagerTest : public KR2Test {
protected:
    // Picks the logged texts that contain the given part. Reading does not use them up: a later
    // call finds the earlier texts again, so tests either choose a part that is distinct or count
    // on from the last size.
    Strings Lines(const std::string& part) const {
        Strings picked;
        for (const std::string& text : NewTexts())
            if (text.find(part) != std::string::npos)
                picked.push_back(text);
        return picked;
    }
};

TEST_F(R2ManagerTest, TheProfileIsReadFieldByFieldInWireOrder) {
    KRemoteR2Profile::Wire wire{};
    // Writes a 32-bit field with its low byte first: 2100 is 0x0834, so wire[4] becomes 0x34,
    // wire[5] 0x08 and the next two 0.
    auto put = [&](size_t at, uint32_t value) {
        for (unsigned i = 0; i < 4; ++i)
            wire[at + i] = uint8_t(value >> (8 * i));
    };
    wire[1] = 0;  // OrigEoNStandard
    wire[2] = 2;  // DestEoNStandard
    put(4, 2100);
    put(24, 300);         // BillingPulseMaxTime
    put(40, 120);         // MfcPulseTime
    put(52, 2);           // Channels[0]
    // The last of the 30 channel entries: 52 + 29 * 4 = 168, so it ends just before
    // MfcPatternCountry at 172. Checking the first, second and last entries catches a wrong start
    // or stride.
    put(52 + 29 * 4, 1);  // Channels[29]
    put(172, 4);          // MfcPatternCountry
    put(176, 3);
    put(180, 0);
    put(184, 2);
    const KRemoteR2Profile p = KRemoteR2Profile::Decode(wire.data());
    EXPECT_EQ(p.OrigEoNStandard, 0);
    EXPECT_EQ(p.DestEoNStandard, 2);
    EXPECT_EQ(p.SeizeConfirmationTimeout, 2100);
    EXPECT_EQ(p.BillingPulseMaxTime, 300);
    EXPECT_EQ(p.MfcPulseTime, 120);
    EXPECT_EQ(p.Channels[0], 2);
    EXPECT_EQ(p.Channels[1], 0);
    EXPECT_EQ(p.Channels[29], 1);
    EXPECT_EQ(p.MfcPatternCountry, 4);
    EXPECT_EQ(p.DisconnectConfirmation, 3);
    EXPECT_EQ(p.IncomingDigitsCount, 0);
    EXPECT_EQ(p.IdentityRequestPosition, 2);
    // The way back covers every byte of the wire form, including the fields left at zero that are
    // not checked one by one.
    EXPECT_EQ(p.Encode(), wire);
    // The defaults as the host's configuration gives them.
    const KRemoteR2Profile::Wire defaults = KRemoteR2Profile().Encode();
    EXPECT_EQ(defaults[1], 1);
    // Joins the two low bytes, as the shift binds tighter than the OR: 0xD0 | 0x07 << 8 is 2000.
    // The checks after it read one byte each, enough for values below 256.
    EXPECT_EQ(defaults[4] | defaults[5] << 8, 2000);
    EXPECT_EQ(defaults[52], 3);
    EXPECT_EQ(defaults[180], 4);
    EXPECT_EQ(defaults[184], 1);
}

TEST_F(R2ManagerTest, ProfilesOutOfRangeOrOfTheWrongSizeChangeNothing) {
    EXPECT_EQ(manager->ChannelCount(), 60u);
    EXPECT_EQ(manager->LinkCount(), 2u);
    const auto billing = [](KRemoteR2Profile& p) { p.BillingPulseMaxTime = 500; };
    // With two links the valid indexes are 0 and 1, so 2 is the first one out of range.
    ApplyProfile(2, billing);
    EXPECT_EQ(Lines("R2Profile"),
              Strings{"R2Profile could not be applied, received index out of range: 2"});

    const KRemoteR2Profile::Wire wire = [] {
        KRemoteR2Profile p;
        p.BillingPulseMaxTime = 500;
        return p.Encode();
    }();
    // One byte short of the 188 expected. The size is checked as a whole, so the billing time is
    // not taken over even though its bytes are all there. The refusal logs two texts, one for the
    // sizes and one for the link.
    SendProfileBytes(0, wire.data(), 187);
    EXPECT_EQ(Lines("Incompatibility"),
              Strings{"SetLinkProfile(trunk=0): Incompatibility of 'KRemoteR2Profile' with "
                      "different sizes (received=187, expected=188)"});
    EXPECT_EQ(Lines("could not be applied for"),
              Strings{"R2Profile could not be applied for link 0"});
    for (uint32_t link : {0u, 1u})
        EXPECT_EQ(manager->ProfileOf(link).BillingPulseMaxTime, 200) << link;

    // The counterpart to the refusals: the same change in a full-sized profile applies, and to the
    // addressed link alone.
    ApplyProfile(1, billing);
    EXPECT_EQ(manager->ProfileOf(1).BillingPulseMaxTime, 500);
    EXPECT_EQ(manager->ProfileOf(0).BillingPulseMaxTime, 200);
}

// The country is one static value shared by all links, so the profile for link 1 overrides what
// link 0 asked for. The first expected text relies on that value being 0 when the test starts.
TEST_F(R2ManagerTest, TheLastAppliedProfileDecidesTheCountryAndAnUnknownOneIsRefused) {
    ApplyProfile(0, [](KRemoteR2Profile& p) { p.MfcPatternCountry = 2; });
    ApplyProfile(1, [](KRemoteR2Profile& p) { p.MfcPatternCountry = 5; });
    EXPECT_EQ(R2Manager::Country.load(), 5);
    EXPECT_EQ(Lines("country config"),
              (Strings{"Current R2 country config (0), will be updated to (2). Link (0)",
                       "Current R2 country config (2), will be updated to (5). Link (1)"}));

    ApplyProfile(0, [](KRemoteR2Profile& p) {
        p.MfcPatternCountry = 6;
        p.IncomingDigitsCount = 7;
    });
    EXPECT_EQ(Lines("MfcPatternCoutry"), Strings{"MfcPatternCoutry value(6) is invalid"});
    EXPECT_EQ(R2Manager::Country.load(), 5) << "the variant in use is kept";
    // The refused 6 is replaced by the variant in use, which is 5 from link 1, not by the 2 that
    // link 0 was given before.
    EXPECT_EQ(manager->ProfileOf(0).MfcPatternCountry, 5);
    EXPECT_EQ(manager->ProfileOf(0).IncomingDigitsCount, 7) << "the rest applies";
    ApplyProfile(1, [](KRemoteR2Profile& p) { p.MfcPatternCountry = -1; });
    EXPECT_EQ(R2Manager::Country.load(), 5);
}

TEST_F(R2ManagerTest, LogCommandsSwitchTheirChannelOrRangeWithinTheModule) {
    auto signaling = [&] {
        std::vector<uint32_t> on;
        for (uint32_t i = 0; i < 60; ++i)
            if (Channel(i).SignalingLog())
                on.push_back(i);
        return on;
    };
    auto debug = [&] {
        std::vector<uint32_t> on;
        for (uint32_t i = 0; i < 60; ++i)
            if (Channel(i).DebugLog())
                on.push_back(i);
        return on;
    };
    // The payload is a count from the given channel: 55 with 10 would reach 64 and is cut at 59,
    // the module's last channel.
    Command(Cmd::R2_ENABLE_SIGLOG_RANGE, 55, rozozi::KPlainData<uint8_t>(10));
    EXPECT_EQ(signaling(), (std::vector<uint32_t>{55, 56, 57, 58, 59}));
    EXPECT_TRUE(debug().empty());
    Command(Cmd::R2_DISABLE_SIGLOG_RANGE, 56, rozozi::KPlainData<uint8_t>(2));
    EXPECT_EQ(signaling(), (std::vector<uint32_t>{55, 58, 59}));
    Command(Cmd::R2_ENABLE_DBGLOG_RANGE, 3, rozozi::KPlainData<uint8_t>(2));
    Command(Cmd::R2_ENABLE_DBGLOG_CHANNEL, 40);
    EXPECT_EQ(debug(), (std::vector<uint32_t>{3, 4, 40}));
    Command(Cmd::R2_DISABLE_DBGLOG_CHANNEL, 3);
    // Covers 39 and 40, of which only 40 was on; switching off a channel that is already off does
    // no harm to the rest of the range.
    Command(Cmd::R2_DISABLE_DBGLOG_RANGE, 39, rozozi::KPlainData<uint8_t>(2));
    EXPECT_EQ(debug(), (std::vector<uint32_t>{4}));
    Command(Cmd::R2_ENABLE_SIGLOG_CHANNEL, 7);
    Command(Cmd::R2_DISABLE_SIGLOG_CHANNEL, 55);
    EXPECT_EQ(signaling(), (std::vector<uint32_t>{7, 58, 59}));
    // Beyond the module's channels and links: ignored.
    Command(Cmd::R2_ENABLE_SIGLOG_CHANNEL, 60);
    Command(Cmd::R2_ENABLE_SIGLOG_RANGE, 90, rozozi::KPlainData<uint8_t>(5));
    // A group whose channel number wraps round to 6 is no link either.
    comm::KEnvelope wrapping(ControlModule, Cmd::R2_ENABLE_SIGLOG_RANGE, 0x08888889u, 0,
                             rozozi::KPlainData<uint8_t>(5));
    Command(wrapping);
    // The same list as before the three requests, so none of them reached a channel, neither by
    // running past the end nor by wrapping round to a low number.
    EXPECT_EQ(signaling(), (std::vector<uint32_t>{7, 58, 59}));

    // Enabling a link switches both logs of its channels on, and the logs
    // go out while the board's settings ask for them.
    manager->EnableLink(1);
    EXPECT_EQ(signaling().size(), 31u) << "7 and link 1";
    // The second override replaces the first instead of adding to it: channel 31 is heard with
    // signalling logs asked for, while channel 32, heard with only state logs asked for, yields no
    // line log.
    KLogger::OverwriteOption(klsR2, klR2Signaling);
    Remote(31, Idle);
    KLogger::OverwriteOption(klsR2, klR2State);
    Remote(32, Idle);
    // The override is set on the logger itself, not on this fixture, so it is released before the
    // checks. The logs are already recorded by then.
    KLogger::ReleaseOverwrittenOption(klsR2);
    Strings logs;
    for (const auto& e : port.TakeEvents())
        if (e.code == Evt::R2_LINE_LOG)
            logs.push_back(EventText(e));
    // Received 1001 with no call, then the idle answer sent.
    EXPECT_EQ(logs, (Strings{"LINE_LOG 1/1 19", "LINE_LOG 1/1 09"}));
    // Disabling the link clears the logs of channels 30 to 59, including 58 and 59, which the host
    // had switched on by command. Channel 7 belongs to link 0 and keeps its own.
    manager->SetLinkEnabled(1, 0);
    EXPECT_EQ(signaling(), (std::vector<uint32_t>{7}));
}

TEST_F(R2ManagerTest, ChangeLineConditionChangesNothing) {
    BringUp(0);
    MakeCall(0, "12", "", 1);
    port.Forget();
    Command(Cmd::R2_CHANGE_LINE_CONDITION, 0, rozozi::KPlainData<uint32_t>(3));
    Command(Cmd::R2_CHANGE_LINE_CONDITION, 1);
    // Long enough for a signal held by the send guard to come out, and short enough that the
    // seizure's own timeout cannot change the state.
    Elapse(200);
    EXPECT_EQ(port.TakeActions(), Strings{});
    EXPECT_EQ(Events(), Strings{});
    EXPECT_EQ(Channel(0).State(), R2Channel::Seizing);
    EXPECT_EQ(Channel(1).State(), R2Channel::Failed);
}

// The last non-zero volume wins: after 300, 120 and 0 the channel restores 120. Negative values
// are kept too, and with nothing usable it stays at 256.
TEST_F(R2ManagerTest, AZeroInputVolumeIsNotKept) {
    manager->EnableLink(0);
    const struct {
        std::vector<int16_t> volumes;
        const char* restored;
    } cases[] = {
        {{}, "volume 5 256"},       {{0}, "volume 5 256"},           {{300}, "volume 5 300"},
        {{300, 0}, "volume 5 300"}, {{300, 120, 0}, "volume 5 120"}, {{-40}, "volume 5 -40"},
    };
    for (const auto& c : cases) {
        manager->SetLinkEnabled(0, 1);  // reset: back to 256
        for (int16_t v : c.volumes)
            Command(Cmd::DSP_INPUT_VOLUME, 5, rozozi::KPlainData<int16_t>(v));
        BringUp(5);
        // An incoming seizure takes the volume to 0; the release restores it.
        Remote(5, Seize);
        Remote(5, Idle);
        Strings volumes = Actions("volume");
        // Stops the test before back() is called on an empty list. The last volume action is the
        // restoring one, after the 0 set by the seizure; Actions leaves out the leading word, so
        // it is put back for the comparison.
        ASSERT_FALSE(volumes.empty());
        EXPECT_EQ("volume " + volumes.back(), c.restored) << c.volumes.size();
    }
    // A channel of a link that does not run R2 keeps nothing.
    Command(Cmd::DSP_INPUT_VOLUME, 35, rozozi::KPlainData<int16_t>(300));
    EXPECT_EQ(Channel(35).InputVolume(), 256);
}

TEST_F(R2ManagerTest, TheFramerAndTheDspReachOnlyChannelsOfEnabledLinks) {
    manager->EnableLink(0);
    // CAS bits and MFC of a link without board R2 never reach its channels.
    OnCasLineState(1, 2, Idle);
    OnDspMfcDetected(32, 0x2205);
    EXPECT_EQ(Channel(32).State(), R2Channel::Failed);
    EXPECT_EQ(port.TakeEvents().size(), 0u);
    EXPECT_EQ(port.TakeActions(), Strings{});

    OnCasLineState(0, 2, Idle);
    EXPECT_EQ(Channel(2).State(), R2Channel::Idle);
    EXPECT_EQ(Events(), Strings{"RELEASE 0/2"});
    OnCasLineState(0, 2, Seize);
    EXPECT_EQ(Events(), Strings{"SEIZURE_START 0/2"});
    // The DSP's signal word: the low byte is the signal.
    OnDspMfcDetected(2, 0x2201);
    EXPECT_EQ(Actions("mfc"), Strings{"2 back 5"}) << "first digit asks for the category";

    OnCasLineState(0, 2, Idle);
    EXPECT_EQ(Events(), (Strings{"DISCONNECT 0/2", "RELEASE 0/2"}));

    // The link going down fails every channel of the link; up again with the
    // remote idle releases them.
    OnLinkDown(0);
    // Channel 2 fails from idle and channel 29 without having been heard at all: the link's state
    // overrides the channel's own.
    EXPECT_EQ(Channel(2).State(), R2Channel::Failed);
    EXPECT_EQ(Channel(29).State(), R2Channel::Failed);
    Strings events = Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "CHANNEL_FAIL 0/2 2"), 1);
    OnLinkUp(0);
    // The Idle heard before the link went down is remembered and releases channel 2 without a new
    // report. Channel 3 has no such bits and fails with reason 1.
    EXPECT_EQ(Channel(2).State(), R2Channel::Idle);
    EXPECT_EQ(Channel(3).State(), R2Channel::Failed) << "never heard idle from the remote";
    events = Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "RELEASE 0/2"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "CHANNEL_FAIL 0/3 1"), 1);
}

// A string field as it comes on the wire: its count (text and terminator,
// little-endian) and then the bytes there are.
std::vector<uint8_t> CountedString(uint32_t count, const std::string& bytes) {
    // The count is written as given and not checked against the bytes, so that a test can build
    // fields that lie about their length.
    std::vector<uint8_t> wire;
    for (unsigned i = 0; i < 4; ++i)
        wire.push_back(uint8_t(count >> (8 * i)));
    wire.insert(wire.end(), bytes.begin(), bytes.end());
    return wire;
}

// Lets payloads be put together field by field. The left side is taken by value, so the named
// parts stay unchanged and can be used in several cases.
std::vector<uint8_t> operator+(std::vector<uint8_t> first, const std::vector<uint8_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST_F(R2ManagerTest, AStringPayloadTheReaderRefusesIsAnInvalidObjectAndChangesNothing) {
    BringUp(0);
    // The length is passed because a plain literal would end at the zero byte. The field becomes
    // 2, 0, 0, 0, '5', 0: a valid one, so that the called number after it is what gets refused.
    const std::vector<uint8_t> calling = CountedString(2, std::string("5\0", 2));
    const std::vector<uint8_t> category{1};
    // Each case breaks one rule: a count of 0 leaves no room for the terminator, 2049 is above the
    // limit although all its bytes are there, and 10 claims more than the 2 bytes that follow.
    const struct {
        const char* name;
        uint16_t code;
        std::vector<uint8_t> payload;
    } cases[] = {
        {"calling without terminator", Cmd::R2_MAKE_CALL, CountedString(0, "") + category},
        {"called without terminator", Cmd::R2_MAKE_CALL, calling + CountedString(0, "") + category},
        {"called above the string limit", Cmd::R2_MAKE_CALL,
         calling + CountedString(2049, std::string(2049, '1')) + category},
        {"called longer than the payload", Cmd::R2_MAKE_CALL, calling + CountedString(10, "12")},
        {"mode without terminator", Cmd::R2_DISCONNECT, CountedString(0, "")},
    };
    const std::string refusal = "Invalid object, ignoring KEnvelope: ";
    size_t refused = 0;
    for (const auto& c : cases) {
        comm::KEnvelope envelope(ControlModule, c.code, 0, 0);
        envelope.payload.Assign(c.payload.data(), uint32_t(c.payload.size()));
        EXPECT_NO_THROW(Command(envelope)) << c.name;
        const Strings lines = Lines(refusal);
        // Texts add up over the rounds, so each refusal must add exactly one. Being fatal, the
        // check also guards the back() calls below against an empty list.
        ASSERT_EQ(lines.size(), ++refused) << c.name;
        // The refusal names the command code, the address and the payload size; for the disconnect
        // case that is sz=4, the bare count field.
        EXPECT_NE(lines.back().find(",c" + std::to_string(c.code) + ",g0,i0 sz=" +
                                    std::to_string(c.payload.size()) + ")"),
                  std::string::npos)
            << c.name << ": " << lines.back();
        EXPECT_EQ(Actions("cas"), Strings{}) << c.name;
        EXPECT_EQ(Events(), Strings{}) << c.name;
        EXPECT_EQ(Channel(0).State(), R2Channel::Idle) << c.name;
    }
    // The channel still takes the host's next call.
    MakeCall(0, "1", "", 1);
    EXPECT_EQ(Actions("cas"), Strings{"0/0 0001"});
    EXPECT_EQ(Lines(refusal).size(), refused);
}

}  // namespace
}  // namespace board::test
