#pragma once
// A device of E1 channels on a transport that records what the channels
// ask of it (MFC signals, tones, B-channel audio, HDLC activation and
// frames), for the tests of the E1 signalling classes.

#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "VX9/Channels/KChannelInstance.h"
#include "VX9/Channels/KChannelList.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/Handlers/KNotImplementedHandler.h"
#include "VX9/KDevice.h"

namespace e1test {

class KRecordingTransport : public KNotImplementedHandler {
public:
    void SendMfc(const KChannelRef&, uint8_t digit) override { Note("mfc " + std::to_string(digit)); }
    void GenerateFrequency(const KChannelRef&, KGeneratingFrequency::Frequency tone,
                           uint32_t track) override {
        Note("tone " + std::to_string(tone) + " track " + std::to_string(track));
    }
    void ClearFrequencies(const KChannelRef&) override { Note("silence"); }
    void SetAudioCCS(const KChannelRef&, int16_t channel, bool on) override {
        Note("audio " + std::to_string(channel) + (on ? " on" : " off"));
    }
    void HdlcLinkActivateRequest(KDevice*, uint32_t link) override {
        Note("activate " + std::to_string(link));
    }
    void HdlcPhysicalDataRequest(KDevice*, uint32_t link, const void* data,
                                 uint32_t length) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        std::lock_guard<std::mutex> hold(mutex);
        frames.push_back({link, std::vector<uint8_t>(bytes, bytes + length)});
    }

    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> hold(mutex);
        return calls;
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(mutex);
        calls.clear();
        frames.clear();
    }
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> frames;

private:
    void Note(std::string what) {
        std::lock_guard<std::mutex> hold(mutex);
        calls.push_back(std::move(what));
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

class KE1LineDevice : public KDevice {
public:
    explicit KE1LineDevice(KRecordingTransport& transport, uint32_t serialNumber = 7400,
                           KEventQueue::Delivery delivery = {})
        : KDevice(transport, std::move(delivery)), transport(transport) {
        serial = serialNumber;
        type = 2;
    }
    // Events wait in the device's list until the test flushes them.
    KE1LineDevice(KRecordingTransport& transport, uint32_t serialNumber, KEventQueue::Mode mode)
        : KDevice(transport, mode), transport(transport) {
        serial = serialNumber;
        type = 2;
    }
    // A group after the others, its channels' DSP features on the transport.
    KChannelGroup* AddGroup(KSignaling signaling, uint32_t count) {
        KChannelGroup* group = GetChannelList().AddChannels(signaling, count);
        channelCount += count;
        GetChannelList().Initialize();
        for (uint32_t n = 0; n < channelCount; ++n)
            for (uint32_t f = 0; f < KDspFeatures::Count; ++f)
                Ref(n)->DspHandlers().Set(f, &transport);
        return group;
    }
    KChannelRef Ref(uint32_t channel) { return GetChannelList().GetChannel(channel); }

    const char* GetDeviceFileName() const override { return "e1line.dat"; }
    bool HasE1() const override { return true; }
    bool IsReady() const override { return true; }
    bool IsOBX() const override { return obx; }
    bool IsT1Link(uint32_t link) const override { return t1Links.count(link) != 0; }
    KDspHandler* GetDefaultDspHandler() override { return &transport; }
    int GetDeviceConfig(VX9_DEVICE_CONFIG*) override { return ksSuccess; }
    bool HasDspFeature(int, int) override { return true; }
    void GetChannelStatus(int, VX9_CHANNEL_STATUS*) override {}
    int GetChannelAutoEnableFeatures(int) override { return 0; }
    uint32_t GetChannelStatistic(int, unsigned) override { return 0; }
    void GetGsmStatus(int, VX9_GSM_CHANNEL_STATUS*) override {}
    int SendBoardCommand(int, const uint8_t*, int) override { return ksSuccess; }

    bool obx = false;
    std::set<uint32_t> t1Links;

private:
    KRecordingTransport& transport;
};

}  // namespace e1test
