/*
 * Checks the requests ZAruDspHandler makes, without a media server: the fixture replaces the
 * handler's static Sink with a recorder. A call on the handler takes a channel of device 77, turns
 * the operation into an envelope and passes it to Sink, where the test compares code, addressing
 * and payload. Operations that are not supported must throw and send nothing. Sink is shared by
 * the whole process, so the former one is put back after each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Devices/ZAruDevice.h"
#include "VX9/Devices/tests/ZAruDeviceTestSupport.h"
#include "VX9/Handlers/FSKGenParams.h"
#include "VX9/Interface/ZAruDspHandler.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "VX9/KProtocolDefs.h"

namespace {

using Bytes = std::vector<uint8_t>;

class ZAruDspRequests : public zarutest::KSipDeviceBench {
protected:
    void SetUp() override {
        KSipDeviceBench::SetUp();
        // A skipped bench leaves device null, which TearDown reads as the sign that Sink was never
        // replaced.
        if (IsSkipped())
            return;
        Counts(4, 0);
        device = std::make_unique<ZAruDevice>(77);
        device->Initialize();
        // Replaced only after Initialize, so that sent starts without anything the device may send
        // while it is being set up.
        kept = ZAruDspHandler::Sink;
        ZAruDspHandler::Sink = [this](const comm::KEnvelope& e) { sent.push_back(e); };
    }
    void TearDown() override {
        // Without the check, a skipped test would overwrite Sink with the empty kept. The recorder
        // captures this fixture, so it must be gone before the fixture is.
        if (device)
            ZAruDspHandler::Sink = kept;
        device.reset();
        KSipDeviceBench::TearDown();
    }
    KChannelRef Channel(uint32_t n) { return device->GetChannelList().GetChannel(n); }
    static Bytes Payload(const comm::KEnvelope& e) {
        return Bytes(e.payload.GetData(), e.payload.GetData() + e.payload.GetSize());
    }

    std::unique_ptr<ZAruDevice> device;
    ZAruDspHandler::KMediaSink kept;
    std::vector<comm::KEnvelope> sent;
    ZAruDspHandler& handler = ZAruDspHandler::Instance;
};

// Each operation: one one-way request of module 2 to the channel's device
// and number, its payload byte for byte.
TEST_F(ZAruDspRequests, EachOperationIsOneRequestOfItsCode) {
    struct Case {
        const char* name;
        std::function<void(ZAruDspHandler&, const KChannelRef&)> call;
        uint16_t code;
        // Numbers travel as four bytes, low byte first: 300 is 0x12C and becomes 2C 01 00 00. A
        // text is preceded by its length including the closing zero, so "hi" counts 3.
        // ActivateTdd's flag is a single byte, while ActivateAgc's takes four. A DTMF digit is
        // widened with its sign: B0 is -80 as a signed char, hence the three FF bytes.
        Bytes payload;
    } cases[] = {
        {"Beep", [](auto& h, auto& c) { h.Beep(c, 2, 300); }, 30, {2, 0, 0, 0, 0x2C, 1, 0, 0}},
        {"SetVolume Player",
         [](auto& h, auto& c) { h.SetVolume(c, KFeatureLocation::Player, 0x1234); },
         31,
         {2, 0, 0, 0, 0x34, 0x12, 0, 0}},
        {"SetVolume Input", [](auto& h, auto& c) { h.SetVolume(c, KFeatureLocation::Input, 5); },
         31,
         {0, 0, 0, 0, 5, 0, 0, 0}},
        {"ActivateAgc", [](auto& h, auto& c) { h.ActivateAgc(c, KFeatureLocation::Output, true); },
         35,
         {1, 0, 0, 0, 1, 0, 0, 0}},
        {"TddSendMessage", [](auto& h, auto& c) { h.TddSendMessage(c, "hi"); }, 36,
         {3, 0, 0, 0, 'h', 'i', 0}},
        {"ActivateTdd", [](auto& h, auto& c) { h.ActivateTdd(c, true); }, 37, {1}},
        {"TddReset", [](auto& h, auto& c) { h.TddReset(c); }, 38, {}},
        {"SendDtmf", [](auto& h, auto& c) { bool f = false; h.SendDtmf(c, '5', f); }, 39,
         {'5', 0, 0, 0}},
        {"SendDtmf high", [](auto& h, auto& c) { bool f = false; h.SendDtmf(c, '\xB0', f); }, 39,
         {0xB0, 0xFF, 0xFF, 0xFF}},
        {"GenerateFrequency",
         [](auto& h, auto& c) {
             // The cast passes a plain number as the enumeration: 425 is 0x1A9, sent as A9 01 00
             // 00. The last argument, 9, does not appear in the payload.
             h.GenerateFrequency(c, static_cast<KGeneratingFrequency::Frequency>(425), 9);
         },
         40,
         {0xA9, 1, 0, 0}},
        {"ClearFrequencies", [](auto& h, auto& c) { h.ClearFrequencies(c); }, 41, {}},
    };
    for (const Case& c : cases) {
        sent.clear();
        c.call(handler, Channel(3));
        // An ASSERT, because the checks below read sent[0], which must exist.
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_TRUE(sent[0].Is(ZAruDspHandler::DeviceModule, c.code)) << c.name;
        EXPECT_FALSE(sent[0].sync) << c.name;
        EXPECT_EQ(sent[0].group, 77u) << c.name;
        EXPECT_EQ(sent[0].id, 3u) << c.name;
        EXPECT_EQ(Payload(sent[0]), c.payload) << c.name;
    }
}

TEST_F(ZAruDspRequests, DtmfIsFinishedAtOnce) {
    bool finished = false;
    // The flag starts false, so true can only come from the call itself; the caller has no later
    // completion to wait for.
    handler.SendDtmf(Channel(0), '#', finished);
    EXPECT_TRUE(finished);
    ASSERT_EQ(sent.size(), 1u);
}

TEST_F(ZAruDspRequests, FeaturesTheMediaServerLacksAreRefusedByName) {
    KChannelRef c = Channel(1);
    FSKGenParams fsk{};
    // SendDtmfBuffer is listed twice because both overloads must refuse under the same name.
    struct Case {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"ActivateEchoCanceller", [&] { handler.ActivateEchoCanceller(c, true); }},
        {"RetrieveEchoCanceller", [&] { handler.RetrieveEchoCanceller(); }},
        {"ActivateDtmfSuppression", [&] { handler.ActivateDtmfSuppression(c, true); }},
        {"ActivateFskDetection",
         [&] { handler.ActivateFskDetection(c, true, KDemodFSKFrequencies::Frequency{}, 0); }},
        {"SendDtmfBuffer", [&] { handler.SendDtmfBuffer(c, "12", 2); }},
        {"SendDtmfBuffer", [&] { handler.SendDtmfBuffer(c, rozozi::kstring("12"), 80, 80); }},
        {"SendFSK", [&] { handler.SendFSK(c, fsk); }},
        {"GenerateCadence", [&] { handler.GenerateCadence(c, nullptr, 0, 0); }},
        {"ClearCadence", [&] { handler.ClearCadence(c); }},
    };
    for (const Case& k : cases) {
        try {
            k.call();
            // Does not end the test, so one run reports each operation that was wrongly accepted.
            // An exception of another type is not caught here and ends the loop.
            ADD_FAILURE() << k.name << " accepted";
        } catch (const KNotImplementedException& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("Function ") + k.name + " not implemented");
        }
    }
    // Unlike the operations above, this one is accepted without a throw, but it must send nothing
    // either.
    handler.SetDetectionTones(c, 1);  // the media server detects on its own
    EXPECT_TRUE(sent.empty());
}

// The device's channels reach the media server through this handler.
TEST_F(ZAruDspRequests, SipChannelsUseTheSharedInstance) {
    // Compares addresses: the channel must hold the static Instance itself, since a separate
    // handler object would fail here.
    EXPECT_EQ(Channel(0)->DspHandlers().Get(KDspFeatures::Tdd), &ZAruDspHandler::Instance);
}

}  // namespace
