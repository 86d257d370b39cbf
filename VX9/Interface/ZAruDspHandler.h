#pragma once
// The DSP features that the media server performs for a channel in place of
// a board's DSP: each operation becomes one one-way request of module 2 on
// the process's media-server connection, group the channel's device and id
// the channel's number on it. Nothing waits for an answer; the handler holds
// no state, so one instance serves every channel.

#include <functional>

#include "ROzozi/KEnvelope.h"
#include "VX9/Handlers/KDspHandler.h"

class ZAruDspHandler : public KDspHandler {
public:
    static constexpr uint8_t DeviceModule = 2;
    // Where the requests go: the media-server connection, made on first use.
    using KMediaSink = std::function<void(const comm::KEnvelope&)>;
    static KMediaSink Sink;
    static ZAruDspHandler Instance;

    ~ZAruDspHandler() override = default;

    void Beep(const KChannelRef& channel, uint32_t tone, uint32_t time) override;
    void SetVolume(const KChannelRef& channel, KFeatureLocation::Location side,
                   uint16_t volume) override;
    void SetDetectionTones(const KChannelRef& channel, uint32_t value) override;
    void ActivateEchoCanceller(const KChannelRef& channel, bool on) override;
    void RetrieveEchoCanceller() override;
    void ActivateDtmfSuppression(const KChannelRef& channel, bool on) override;
    void ActivateAgc(const KChannelRef& channel, KFeatureLocation::Location side, bool on) override;
    void ActivateFskDetection(const KChannelRef& channel, bool on,
                              KDemodFSKFrequencies::Frequency frequencies, char value) override;
    void ActivateTdd(const KChannelRef& channel, bool on) override;
    void TddSendMessage(const KChannelRef& channel, const rozozi::kstring& text) override;
    void TddReset(const KChannelRef& channel) override;
    // The media server plays the digit on its own: finished at once.
    void SendDtmf(const KChannelRef& channel, char digit, bool& finished) override;
    void SendDtmfBuffer(const KChannelRef& channel, const char* digits, uint32_t length) override;
    void SendDtmfBuffer(const KChannelRef& channel, const rozozi::kstring& digits,
                        uint32_t toneTime, uint32_t pauseTime) override;
    void SendFSK(const KChannelRef& channel, FSKGenParams& params) override;
    void GenerateFrequency(const KChannelRef& channel, KGeneratingFrequency::Frequency frequency,
                           uint32_t value) override;
    void ClearFrequencies(const KChannelRef& channel) override;
    void GenerateCadence(const KChannelRef& channel, const uint32_t* times, uint32_t count,
                         uint32_t value) override;
    void ClearCadence(const KChannelRef& channel) override;

private:
    static void Send(const KChannelRef& channel, uint16_t code, const rozozi::KSerializable& body);
};
