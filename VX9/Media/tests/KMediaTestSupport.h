#pragma once
// What the media tests share: the media-server stand-in of the whole
// program with the library's one connection to it, a device of real
// channels with players and recorders, a TDD feature that records what it
// is asked, and the wire form of the request payloads.

#include <algorithm>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ROzozi/KEnvelope.h"
#include "VX9/Channels/tests/KChannelTestSupport.h"
#include "VX9/Handlers/KNotImplementedHandler.h"
#include "VX9/KDeviceProps.h"
#include "VX9/Interface/ZAruConnection.h"
#include "platform/mediaserver/KMediaServerStandIn.h"
#include "tests/support/KTestEnvironment.h"

namespace vx9test {

constexpr uint32_t kMediaSerial = 5678;

inline mediaserver::KMediaServerStandIn& MediaServer() {
    static mediaserver::KMediaServerStandIn server;
    return server;
}

// The connection is made once per process: it lives for the whole program.
class KMediaServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const unsigned port = MediaServer().Up();
        rozozi::test::KTestEnvironment::WriteFile(
            rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
            "---\nNetwork:\n  MediaServerAddress: 127.0.0.1\n  MediaServerPort: " +
                std::to_string(port) + "\n---\nSystem:\n  ReportAnySingleFrequency: true\n");
        ZAruConnection::Connection();
        // The library's side of the handshake ends before the stand-in's:
        // an event pushed before the stand-in keeps the session reaches no
        // one.
        EXPECT_TRUE(MediaServer().WaitForChannels(1, std::chrono::seconds(60)))
            << "the media server stand-in never kept the library's session";
        // The library's last word of connecting, its wish for events, is
        // sent without an answer and recorded on the stand-in's own time: a
        // case counting what the stand-in received would count it as one of
        // its own requests.
        EXPECT_TRUE(MediaServer().WaitForEnvelope(comm::KEnvelope::CommModule,
                                                  comm::kcmReqBroadcasts, std::chrono::seconds(60)))
            << "the media server stand-in never received the library's wish for events";
    }
    void TearDown() override {
        ZAruConnection::Close();
        MediaServer().Down();
    }
};
inline ::testing::Environment* const mediaEnvironment =
    ::testing::AddGlobalTestEnvironment(new KMediaServerEnvironment);

// 120 ISDN channels, enough for both receive sides of two links; the
// interconnection channel comes last.
class KMediaDevice : public KChannelTestDevice {
public:
    static constexpr uint32_t MappedChannels = 120;
    static constexpr uint32_t InterconnectionChannel = MappedChannels;

    explicit KMediaDevice(uint32_t deviceType, int32_t players = 30, int32_t recorders = 30,
                          KEventQueue::Delivery delivery = {})
        : KChannelTestDevice(deviceType, kMediaSerial, std::move(delivery)) {
        AddGroup(ksigISDNUser, MappedChannels);
        AddGroup(ksigInterconnection, 1);
        KDeviceProps props;
        props.PlayChannels = players;
        props.RecordChannels = recorders;
        SetProps(props);
    }
    const char* GetDeviceFileName() const override { return "media.dat"; }
};

class KTddRecorder : public KNotImplementedHandler {
public:
    void ActivateTdd(const KChannelRef& channel, bool on) override {
        activations.emplace_back(channel->GetTimeSlot(), on);
    }
    void TddSendMessage(const KChannelRef& channel, const rozozi::kstring& text) override {
        messages.emplace_back(channel->GetTimeSlot(), text);
    }
    std::vector<std::pair<uint32_t, bool>> activations;
    std::vector<std::pair<uint32_t, std::string>> messages;
};

// Wire forms, little-endian.
using KBytes = std::vector<uint8_t>;
inline KBytes operator+(KBytes a, const KBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline KBytes U8(uint8_t v) {
    return {v};
}
inline KBytes U32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
inline KBytes Text(const std::string& text) {
    const KBytes length = U32(static_cast<uint32_t>(text.size() + 1));
    KBytes bytes(length.size() + text.size() + 1, 0);
    std::copy(length.begin(), length.end(), bytes.begin());
    std::copy(text.begin(), text.end(), bytes.begin() + long(length.size()));
    return bytes;
}
inline KBytes PayloadOf(const comm::KEnvelope& envelope) {
    const uint8_t* data = envelope.payload.GetData();
    return KBytes(data, data + envelope.payload.GetSize());
}

}  // namespace vx9test
