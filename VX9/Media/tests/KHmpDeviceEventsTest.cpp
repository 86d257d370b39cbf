#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "ROzozi/KEnvelope.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/KDevice.h"
#include "VX9/Media/KHmpDeviceEvents.h"
#include "VX9/Media/KHmpDeviceMessages.h"
#include "VX9/Media/tests/KMediaTestSupport.h"

using namespace vx9test;
using namespace std::chrono_literals;

namespace {

// Raw payload bytes, as the media server writes them.
class KRaw : public rozozi::KSerializable {
public:
    explicit KRaw(KBytes b) : bytes(std::move(b)) {}
    void Serialize(rozozi::KSerializer& s) override {
        s.Serialize(bytes.data(), static_cast<unsigned>(bytes.size()));
    }
    KBytes bytes;
};

class KHmpDeviceEventsTest : public KMonitorFixture {
protected:
    KEventRecorder events;
    KMediaDevice device{2, 30, 30, events.Delivery()};

    void Handle(uint16_t code, uint32_t id, const KBytes& payload = {},
                uint32_t group = kMediaSerial, uint8_t module = 2) {
        comm::KEnvelope envelope(module, code, group, id, KRaw(payload));
        device.OnHmpEvent(envelope);
    }
    // A TDD-sent message after the one under test: once its event is
    // delivered every earlier one is.
    std::vector<KRecordedEvent> Through(size_t expected) {
        Handle(hmp::kdeTddMsgSent, 9);
        std::vector<KRecordedEvent> seen = events.Await(expected + 1);
        EXPECT_EQ(seen.size(), expected + 1);
        if (!seen.empty()) {
            EXPECT_EQ(seen.back().code, KHmpDeviceEvents::EvTddMsgSent);
            EXPECT_EQ(seen.back().object, 9);
            seen.pop_back();
        }
        return seen;
    }
    static size_t ConnectionLogCount(const std::string& text) {
        return LogCount(ZAruConnection::Connection().Log().GetLogName(), text);
    }
};

TEST_F(KHmpDeviceEventsTest, MessagesBecomeEventsOfTheirChannel) {
    const struct {
        const char* what;
        uint16_t code;
        KBytes payload;
        int event;
        int addInfo;
        std::string params;
    } cases[] = {
        {"end of stream", 0, {}, 36, 0, ""},
        {"TDD character", 1, U32(1) + U8('A') + U8(0) + U8(0) + U8(0), 90, 'A', ""},
        {"TDD character past 127", 1, U32(2) + U8(0xE9) + U8(0) + U8(0) + U8(0), 90, -23, ""},
        {"fax event", 3, U32(81) + Text("pages=\"3\"") + U32(2), 81, 2,
         std::string("pages=\"3\"") + '\0'},
        {"fax event without text", 3, U32(82) + Text("") + U32(4), 82, 4, ""},
        {"fax channel free", 3, U32(80) + Text("ignored") + U32(3), 80, 3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        events.Clear();
        Handle(c.code, 4, c.payload);
        auto seen = Through(1);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].object, 4);
        EXPECT_EQ(seen[0].objectType, 1);
        EXPECT_EQ(seen[0].code, c.event);
        EXPECT_EQ(seen[0].addInfo, c.addInfo);
        EXPECT_EQ(seen[0].params, c.params);
    }
}

// Tone 3 is reported whatever detections the channel has enabled.
TEST_F(KHmpDeviceEventsTest, DetectedDigitsAndTonesTakeTheChannelsDetectionPath) {
    Handle(hmp::kdeCharDetected, 5, U32(0) + U8('7') + U8(0) + U8(0) + U8(0));
    Handle(hmp::kdeFreqDetected, 5,
           U32(425) + U32(0) + U32(3) + U32(0) + U8(1) + U8(0) + U8(0) + U8(0));
    Handle(hmp::kdeFreqDetected, 5,
           U32(425) + U32(0) + U32(3) + U32(180) + U8(0) + U8(0) + U8(0) + U8(0));
    auto seen = Through(3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].code, kceHmpDtmfDetected);
    EXPECT_EQ(seen[0].addInfo, '7');
    EXPECT_EQ(seen[1].code, kceHmpToneBegin);
    EXPECT_EQ(seen[1].addInfo, 3);
    EXPECT_EQ(seen[2].code, kceHmpToneEnd);
    EXPECT_EQ(seen[1].params, std::string("freq0=\"425\"") + '\0');
    EXPECT_EQ(seen[2].params, std::string("duration=\"180\"") + '\0');
    for (const auto& event : seen)
        EXPECT_EQ(event.object, 5);
}

TEST_F(KHmpDeviceEventsTest, MessagesItCannotUseAreLoggedAndDropped) {
    Handle(hmp::kdeEndOfStream, 4, {}, 1234);
    Handle(hmp::kdeEndOfStream, 4, {}, kMediaSerial, 3);
    Handle(4, 4);
    Handle(hmp::kdeFaxEvent, 4, U32(81));  // no text, no value
    Handle(hmp::kdeFaxEvent, 4, U32(81) + U32(0) + U32(2));  // a text of no bytes at all
    Handle(hmp::kdeFaxEvent, 4, U32(81) + U32(3000) + KBytes(3000, 'a') + U32(2));  // too long
    EXPECT_TRUE(Through(0).empty());
    EXPECT_EQ(ConnectionLogCount("Message to SN: 1234 cannot be handled at SN: 5678 [ENV(p"), 1u);
    EXPECT_EQ(ConnectionLogCount("Don't know how to handle msg ENV(p"), 1u);
    EXPECT_EQ(ConnectionLogCount(",m2,c4,g5678,i4 sz=0) not handled"), 1u);
    EXPECT_EQ(ConnectionLogCount(",m2,c3,g5678,i4 sz=4) not handled ["), 1u);
    EXPECT_EQ(ConnectionLogCount(",m2,c3,g5678,i4 sz=12) not handled ["), 1u);
    EXPECT_EQ(ConnectionLogCount(",m2,c3,g5678,i4 sz=3012) not handled ["), 1u);
    EXPECT_THROW(Handle(hmp::kdeEndOfStream, KMediaDevice::MappedChannels + 1), std::out_of_range);
}

// The media server's events reach the device through the connection's
// route of module 2.
TEST_F(KHmpDeviceEventsTest, EventsOfTheMediaServerArriveThroughTheConnection) {
    // The route runs on the connection's event thread, which goes on with
    // the call (releasing its channel reference) after the event is queued:
    // the device is destroyed only once the call has returned. The promise
    // is shared, so that setting it touches nothing of the test.
    auto returned = std::make_shared<std::promise<void>>();
    std::future<void> routeReturned = returned->get_future();
    ZAruConnection::SetRoute(2, [this, returned](comm::KEnvelope& envelope) {
        device.OnHmpEvent(envelope);
        returned->set_value();
    });
    MediaServer().InjectEvent(2, hmp::kdeEndOfStream, kMediaSerial, 8);
    auto seen = events.Await(1);
    ZAruConnection::SetRoute(2, nullptr);
    ASSERT_EQ(routeReturned.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].object, 8);
    EXPECT_EQ(seen[0].code, KHmpDeviceEvents::EvEndOfStream);
}

}  // namespace
