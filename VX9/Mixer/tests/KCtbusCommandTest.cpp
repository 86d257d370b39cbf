#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VX9/Interface/KCTbusConfig.h"
#include "VX9/Interface/KH100.h"
#include "VX9/Mixer/tests/KMixerTestSupport.h"

using namespace mixtest;

namespace {

const std::string kManyMixers =
    "MaxIntfStatusSize=10\nMixerCount=C8\nMixerCapacity=8\nAudioBufferSize=4\n"
    "AudioChannelCount=3\n";

class KCtbusCommand : public KMixerFixture {
protected:
    KTestBoard& BusBoard(uint32_t type, uint32_t channels) {
        KTestBoard& board = Board(type, channels, kManyMixers);
        board.h100 = true;
        board.bus.Configure(KH100::RateSettings, 0);  // streams 0-15 at 2 MHz
        return board;
    }
    static int Route(KDevice* device, int code, int channel, std::vector<int32_t> values) {
        VX9_COMMAND command{channel, code, values.data()};
        return KH100::CmdCtbus(device, &command, nullptr);
    }
    static int Range(KDevice* device, int object, std::string text) {
        VX9_COMMAND command{object, KH100::CmSendRangeToCtbus, text.data()};
        return KH100::CmdCtbusRange(device, &command, nullptr);
    }
};

}  // namespace

TEST_F(KCtbusCommand, AChannelIsRoutedToAndFromATimeslotByTheStreamsRate) {
    struct KCase {
        uint32_t type;
        int code, channel;
        std::vector<int32_t> values;  // stream, timeslot, enable
        Bytes bytes;
    };
    const std::vector<KCase> cases = {
        {1, 144, 10, {3, 5, 1}, {0x40, 0x20, 0xC7, 0x00, 0x83, 0x14}},
        {1, 145, 10, {3, 5, 1}, {0x40, 0x30, 0xC7, 0x00, 0x83, 0x17}},
        // Streams of the second bank have no rate set: the timeslot as given.
        {1, 144, 10, {17, 0x85, 0}, {0x40, 0x20, 0xC7, 0x00, 0x11, 0x05}},
        {2, 144, 188, {0, 1, 0}, {0x40, 0x21, 0x7A, 0x00, 0x00, 0x04}},
        {2, 145, 4, {0, 1, 0}, {0x40, 0x30, 0x05, 0x00, 0x00, 0x07}},
    };
    for (const KCase& c : cases) {
        KTestBoard& board = BusBoard(c.type, 12);
        EXPECT_EQ(Route(&board, c.code, c.channel, c.values), ksSuccess) << c.channel;
        EXPECT_EQ(Intf(0).Commands(), (std::vector<Bytes>{c.bytes})) << c.type << " " << c.code;
    }
}

TEST_F(KCtbusCommand, RefusalsOfTheRouteCommand) {
    KTestBoard& board = BusBoard(1, 12);
    EXPECT_EQ(Route(&board, 144, 12, {0, 0, 1}), ksInvalidParams) << "past the channel count";
    EXPECT_EQ(Route(&board, 144, -1, {0, 0, 1}), ksInvalidParams);
    EXPECT_EQ(Route(nullptr, 144, 0, {0, 0, 1}), ksNotAvailable) << "not a DSP board";
    KTestBoard& wide = BusBoard(2, 12);
    EXPECT_EQ(Route(&wide, 144, 200, {0, 0, 1}), ksInvalidParams) << "past the mixer count";
    EXPECT_TRUE(Intf(0).Commands().empty());
}

TEST_F(KCtbusCommand, ARangeSendsConsecutiveChannelsToConsecutiveTimeslots) {
    KTestBoard& board = BusBoard(1, 12);
    EXPECT_EQ(Range(&board, 1, "range_count=2 stream=1 first_timeslot=3"), ksSuccess);
    EXPECT_EQ(Intf(0).Commands(), (std::vector<Bytes>{{0x40, 0x20, 0xBE, 0x00, 0x81, 0x0C},
                                                      {0x40, 0x20, 0xBF, 0x00, 0x81, 0x10}}));
    EXPECT_EQ(Range(&board, 0, "range_count=1 stream=2 first_timeslot=0 enabled=FALSE"), ksSuccess);
    EXPECT_EQ(Intf(0).Commands(), (std::vector<Bytes>{{0x40, 0x20, 0xBD, 0x00, 0x02, 0x00}}));
}

TEST_F(KCtbusCommand, RangesOutsideTheBusOrTheBoardAreRefused) {
    KTestBoard& board = BusBoard(1, 12);
    const std::vector<std::pair<int, std::string>> refused = {
        {0, "range_count=0 stream=1 first_timeslot=3"},
        {0, "range_count=2 stream=32 first_timeslot=3"},
        {0, "range_count=2 stream=1 first_timeslot=126"},
        {11, "range_count=2 stream=1 first_timeslot=3"},
        {0, "stream=1 first_timeslot=3"},
        {0, "range_count=2x stream=1 first_timeslot=3"},
    };
    for (const auto& [object, text] : refused)
        EXPECT_EQ(Range(&board, object, text), ksInvalidParams) << text;
    EXPECT_TRUE(Intf(0).Commands().empty());
}

TEST_F(KCtbusCommand, TheBoardsOwnBusConfigurationIsThereWithoutInstalling) {
    KCTbusConfig::Install(nullptr);
    KTestBoard& board = BusBoard(1, 12);
    KCTbusConfig::Instance().ConfigDevice(&board, true);
    const std::vector<Bytes> commands = Intf(0).Commands();
    ASSERT_EQ(commands.size(), 15u);
    EXPECT_EQ(commands[0], (Bytes{0x50, 0x00, 0x01}));
    EXPECT_EQ(commands[5], (Bytes{0x50, 0x05, 0x08}));
    EXPECT_EQ(commands[14], (Bytes{0x50, 0x0E, 0x00}));
    EXPECT_EQ(board.bus.GetFunction(), kcfNotConnected);
    KCTbusConfig::Instance().AddDevice(&board, true);
    EXPECT_EQ(board.bus.GetFunction(), kcfSlave);
    board.h100 = false;
    EXPECT_THROW(KCTbusConfig::Instance().ConfigDevice(&board, true), KDeviceException);
    KCTbusConfig::Install(nullptr);
}
