/*
 * Checks how a mixer turns track requests into command bytes on board interface 1 and into a state
 * it keeps per track. Each test gets a new board from the fixture, calls the mixer, then compares
 * the result code, the bytes read through Sent() and the track states. In a track command the
 * bytes after 0x3F are a selector that depends on board type and CT-bus side, the mixer number,
 * the track (0xFF for every track), the source code and its value. Sent() reads the board made
 * last, so making another board redirects it.
 */
#include <gtest/gtest.h>

#include "VX9/Mixer/KMixer.h"
#include "VX9/Mixer/tests/KMixerTestSupport.h"

using namespace mixtest;

namespace {

class KMixerTracks : public KMixerFixture {
protected:
    // A board of `channels` channels and 4 mixers of 8 tracks, with 4 CT-bus
    // channels; the commands sent so far are forgotten.
    KMixer& Mixer(uint32_t type, uint32_t number, uint32_t channels = 2) {
        // Each call builds a new board, so tracks start free. References from earlier calls stay
        // valid because the fixture keeps every board until TearDown.
        KTestBoard& board = Board(type, channels);
        board.SetCtbus(4);
        return *board.GetMixer(number);
    }
    std::vector<Bytes> Sent() { return Intf(1).Commands(); }
};

TEST_F(KMixerTracks, TracksOutsideTheTableAnswerInvalidParamsAndSendNothing) {
    KMixer& mixer = Mixer(0, 1);
    // The descriptor gives 8 tracks, so 7 is the last valid number and 8 is refused. 255 passes
    // because it addresses all tracks at once, while -1 is refused rather than being cut down to
    // the same byte.
    struct Case {
        int32_t track;
        int result;
    } cases[] = {{8, ksInvalidParams}, {-1, ksInvalidParams}, {254, ksInvalidParams},
                 {7, ksSuccess},       {0, ksSuccess},        {255, ksSuccess}};
    for (const Case& c : cases) {
        // Empties the log first, so the count below covers this case's request alone.
        Intf(1).Commands();
        EXPECT_EQ(mixer.SetTrack({c.track, kmsChannel, 1}, false), c.result) << c.track;
        EXPECT_EQ(Sent().size(), c.result == ksSuccess ? 1u : 0u) << c.track;
    }
}

TEST_F(KMixerTracks, EachSourceBecomesItsBoardCodeValueAndTrackState) {
    // The limits come from the board built for each row: 2 channels allow values 0 and 1, and 4
    // mixers allow 0 to 3. With 4 CT-bus channels, kmsCtbus still takes 4, whereas a channel of
    // board type 2 stops at 3. Generator values 0, 1, 2 and 3 are translated to 15, 8, 13 and 9,
    // and 7 goes out unchanged; generator 0 leaves the track free because it means silence.
    struct Case {
        uint32_t type;
        uint32_t source;
        uint32_t value;
        bool ctbusSide;
        int result;
        Bytes command;  // empty: nothing sent
        KMixerTrackState state;
    } cases[] = {
        {0, kmsChannel, 1, false, ksSuccess, {0x3F, 0, 1, 3, 5, 1}, ktsChannel},
        {0, kmsChannel, 2, false, ksInvalidParams, {}, ktsFree},
        {0, kmsMixer, 3, false, ksSuccess, {0x3F, 0, 1, 3, 8, 3}, ktsMixer},
        {0, kmsMixer, 4, false, ksInvalidParams, {}, ktsFree},
        {0, kmsGenerator, 0, false, ksSuccess, {0x3F, 0, 1, 3, 9, 15}, ktsFree},
        {0, kmsGenerator, 1, false, ksSuccess, {0x3F, 0, 1, 3, 9, 8}, ktsTone},
        {0, kmsGenerator, 2, false, ksSuccess, {0x3F, 0, 1, 3, 9, 13}, ktsTone},
        {0, kmsGenerator, 3, false, ksSuccess, {0x3F, 0, 1, 3, 9, 9}, ktsTone},
        {0, kmsGenerator, 7, false, ksSuccess, {0x3F, 0, 1, 3, 9, 7}, ktsTone},
        {0, kmsCtbus, 4, false, ksSuccess, {0x3F, 0, 1, 3, 6, 4}, ktsChannel},
        {0, kmsCtbus, 5, false, ksInvalidParams, {}, ktsFree},
        {0, kmsChannelSecondPath, 0, false, ksSuccess, {0x3F, 0, 1, 3, 10, 0}, ktsChannel},
        {0, kmsCount, 0, false, ksInvalidParams, {}, ktsFree},
        {0, kmsChannel, 0, true, ksSuccess, {0x3F, 1, 1, 3, 5, 0}, ktsChannel},
        {3, kmsChannel, 0, false, ksSuccess, {0x3F, 3, 1, 3, 5, 0}, ktsChannel},
        {24, kmsChannel, 0, false, ksSuccess, {0x3F, 3, 1, 3, 5, 0}, ktsChannel},
        // The conference board takes its channels from the CT bus.
        {2, kmsChannel, 3, false, ksSuccess, {0x3F, 1, 1, 3, 6, 3}, ktsChannel},
        {2, kmsChannel, 4, false, ksInvalidParams, {}, ktsFree},
        {2, kmsMixer, 0, false, ksNotAvailable, {}, ktsFree},
        {2, kmsGenerator, 0, false, ksNotAvailable, {}, ktsFree},
        {2, kmsChannelSecondPath, 0, false, ksNotAvailable, {}, ktsFree},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " source " << c.source << " value "
                                        << c.value << " ctbus " << c.ctbusSide);
        KMixer& mixer = Mixer(c.type, 1);
        EXPECT_EQ(mixer.SetTrack({3, c.source, c.value}, c.ctbusSide), c.result);
        const std::vector<Bytes> sent = Sent();
        if (c.command.empty()) {
            EXPECT_TRUE(sent.empty());
        } else {
            // Must be an ASSERT: with nothing sent, sent[0] below would read past the end of an
            // empty vector.
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], c.command);
        }
        // A refused request must leave the track as it was, which on a new board is ktsFree.
        EXPECT_EQ(mixer.GetTrackState(3), c.state);
    }
}

TEST_F(KMixerTracks, TheCtbusSideRefusesAMixerBeyondTheCtbusChannels) {
    // Built without Mixer(), which would set 4 CT-bus channels. With 0 channels, mixer 1 is beyond
    // the count and refused, while mixer 0 equals it and is accepted.
    KTestBoard& board = Board(0, 2);
    board.SetCtbus(0);
    EXPECT_EQ(board.GetMixer(1)->SetTrack({0, kmsChannel, 0}, true), ksInvalidParams);
    EXPECT_EQ(board.GetMixer(0)->SetTrack({0, kmsChannel, 0}, true), ksSuccess);
}

TEST_F(KMixerTracks, AMixerBeyondTheChannelsDrivesTheDspChannelBelowThem) {
    // The board has 2 channels, so mixer 3 maps to 3 - 2 = 1, while mixer 1 is below the count and
    // keeps its own number.
    EXPECT_EQ(Mixer(0, 3).GetDspChannel(), 1u);
    EXPECT_EQ(Mixer(0, 1).GetDspChannel(), 1u);
}

TEST_F(KMixerTracks, EveryTrackRequestChangesEveryTrackWithinTheTable) {
    KMixer& mixer = Mixer(0, 0);
    ASSERT_EQ(mixer.SetTrack({KMixer::AllTracks, kmsGenerator, 2}, false), ksSuccess);
    // One command with track byte 0xFF covers the whole table, yet the state of each track has to
    // be updated separately, as the loop verifies.
    EXPECT_EQ(Sent().back(), (Bytes{0x3F, 0, 0, 0xFF, 9, 13}));
    for (uint32_t track = 0; track < mixer.GetTrackCount(); ++track)
        EXPECT_EQ(mixer.GetTrackState(track), ktsTone) << track;
    // The tone now also runs on the tracks used for dialling, so DTMF is refused.
    EXPECT_EQ(mixer.OnSendDtmf(), ksBusy);
}

TEST_F(KMixerTracks, ClearFrequenciesSilencesOnlyTheTracksRunningATone) {
    KMixer& mixer = Mixer(0, 1);
    mixer.SetTrack({2, kmsGenerator, 2}, false);
    mixer.SetTrack({5, kmsChannel, 0}, false);
    // Drops the two set-up commands, leaving only what ClearFrequencies sends.
    Intf(1).Commands();
    EXPECT_EQ(mixer.ClearFrequencies(), ksSuccess);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x3F, 0, 1, 2, 9, 15}}));
    EXPECT_EQ(mixer.GetTrackState(2), ktsFree);
    EXPECT_EQ(mixer.GetTrackState(5), ktsChannel);
}

TEST_F(KMixerTracks, DtmfWaitsWhileADiallingTrackIsInUse) {
    KMixer& mixer = Mixer(0, 1);
    EXPECT_EQ(mixer.OnSendDtmf(), ksSuccess);
    // A tone on track 5 does not block DTMF, but use of track 7 or track 6 does, whether the
    // source is a tone or a mixer. Silencing track 7 first shows that track 6 alone is enough for
    // ksBusy.
    mixer.SetTrack({5, kmsGenerator, 1}, false);
    EXPECT_EQ(mixer.OnSendDtmf(), ksSuccess);
    mixer.SetTrack({7, kmsGenerator, 1}, false);
    EXPECT_EQ(mixer.OnSendDtmf(), ksBusy);
    mixer.SetTrack({7, kmsGenerator, 0}, false);
    mixer.SetTrack({6, kmsMixer, 0}, false);
    EXPECT_EQ(mixer.OnSendDtmf(), ksBusy);
}

TEST_F(KMixerTracks, ResetSilencesEveryTrackAndGivesTrackOneItsOwnSource) {
    // On type 0, silence for all tracks comes first and then track 1 is connected to source code 8
    // with the mixer's own number; in the opposite order the silence would undo the connection.
    // Type 2 sends the silence only, and types 3 and 24 refuse without sending.
    struct Case {
        uint32_t type;
        int result;
        std::vector<Bytes> sent;
    } cases[] = {
        {0, ksSuccess, {{0x3F, 0, 1, 0xFF, 9, 15}, {0x3F, 0, 1, 1, 8, 1}}},
        {2, ksSuccess, {{0x3F, 1, 1, 0xFF, 9, 15}}},
        {3, ksInvalidParams, {}},
        {24, ksInvalidParams, {}},
    };
    for (const Case& c : cases) {
        KMixer& mixer = Mixer(c.type, 1);
        // Puts track 4 in use, so that finding it free afterwards proves that Reset changed it.
        if (c.type != 2)
            mixer.SetTrack({4, kmsChannel, 0}, false);
        Intf(1).Commands();
        EXPECT_EQ(mixer.Reset(), c.result) << c.type;
        EXPECT_EQ(Sent(), c.sent) << c.type;
        if (c.result == ksSuccess) {
            EXPECT_EQ(mixer.GetTrackState(4), ktsFree);
        }
    }
    KMixer& ctbus = Mixer(0, 0);
    // Clear on the CT-bus side sends the silence with selector 1 and, unlike Reset on this board
    // type, no connection for track 1.
    EXPECT_EQ(ctbus.Clear(true), ksSuccess);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x3F, 1, 0, 0xFF, 9, 15}}));
}

}  // namespace

namespace {

void WriteSystem(const std::string& text) {
    // The path is joined without a separator, so the work directory has to end with one.
    rozozi::test::KTestEnvironment::WriteFile(
        std::string(KHostSystem::GetWorkDirectory()) + "config/system.yaml", text);
}

TEST_F(KMixerTracks, TheConferenceBeepTakesToneAndDurationOfTheGenerationEntry) {
    // The second key names serial 4711, which KTestBoard gives every board, and object 1; object 0
    // falls back to the wildcard entry.
    WriteSystem(
        "DSP:\n  Generation:\n"
        "    '*.*': {BeepFrequency: 1209, BeepDuration: 2048}\n"
        "    '4711.1': {BeepFrequency: 425, BeepDuration: 100}\n");
    KMixer& first = Mixer(2, 0);
    VX9_COMMAND beep{0, 123, nullptr};
    EXPECT_EQ(first.SendBeep(&beep), ksSuccess);
    // The last two bytes hold the duration times 8, high byte first: 2048 * 8 = 0x4000 here, and
    // 100 * 8 = 800 = 0x0320 for the second beep. The byte before them is the tone code, 4 for
    // 1209 and 8 for 425.
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x46, 1, 0, 4, 0x40, 0x00}}));
    KMixer& second = Mixer(2, 1);
    VX9_COMMAND conference{1, 124, nullptr};
    EXPECT_EQ(second.SendBeep(&conference), ksSuccess);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x46, 4, 1, 8, 0x03, 0x20}}));
    // A type 0 board refuses the beep; the check after it reads this new board's log, not that of
    // the earlier ones.
    EXPECT_EQ(Mixer(0, 0).SendBeep(&beep), ksFail);
    EXPECT_TRUE(Sent().empty());
}

}  // namespace
