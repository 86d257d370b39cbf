#pragma once
// The transport of a module device: every operation on the module becomes
// one or two control-protocol commands that the device sends through the
// module's control session (dropped while no module is connected). It keeps
// no connection state; only the names of the detection profiles already
// loaded into the module's eight profile slots, which the configuration
// reload empties before it assigns the profiles again.

#include <vector>

#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"
#include "VX9/Handlers/KNotImplementedHandler.h"

class KRivizDevice;
class KChannelRef;
class KDevice;

class KRivizMessageHandler : public KNotImplementedHandler {
public:
    static constexpr size_t MaxDspProfiles = 8;

    explicit KRivizMessageHandler(KRivizDevice& device);

    // ---- KMessageHandler
    // Only while the module is ready; the link's configuration is sent when
    // it changed or the link was marked for a resend, then the link starts.
    void SendLinkConfig(uint32_t link, const KChannelGroupProfile& profile) override;
    void ConfigureCRC4(uint32_t link, bool on) override;
    void StartLink(uint32_t link) override;
    void StopLink(uint32_t link) override;
    void RequestLineState(const KChannelRef& channel) override;
    void PreConnect(const KChannelRef&) override {}
    // Throws "Invalid CallStatus value ..." for a failed call status.
    void ConfigureMFC(const KChannelRef& channel, KCallStatus status) override;
    void EnableAudioCAS(const KChannelRef& channel, bool on) override;
    void SendMfc(const KChannelRef& channel, uint8_t digit) override;
    void SetLine(const KChannelRef& channel, uint8_t bits) override;
    void SetDetectionTrigger(const KChannelRef& channel) override;
    void SetHook(const KChannelRef& channel, KHook::Options option) override;
    void SetRing(const KChannelRef& channel, KRing::Options option) override;
    void Flash(const KChannelRef& channel, uint32_t time) override;
    void EnableHighImpedanceEvents(const KChannelRef& channel, bool on) override;
    void SendModemControl(const KChannelRef&, uint32_t) override {}
    void EnableModem(const KChannelRef& channel) override;
    void DisableModem(const KChannelRef& channel) override;
    void SendAtCommand(const KChannelRef& channel, const char* command, bool eol) override;
    void GsmLedControl(const KChannelRef& channel, char led) override;
    void SetAudioCCS(const KChannelRef& channel, int16_t timeslot, bool on) override;
    void HdlcLinkActivateRequest(KDevice* device, uint32_t link) override;
    void HdlcPhysicalDataRequest(KDevice* device, uint32_t link, const void* data,
                                 uint32_t length) override;
    void RequestLinkErrors(KDevice* device, uint32_t link) override;
    void ClearLinkErrors(KDevice* device, uint32_t link) override;

    // ---- KDspHandler
    void Beep(const KChannelRef& channel, uint32_t tone, uint32_t time) override;
    void SetVolume(const KChannelRef& channel, KFeatureLocation::Location side,
                   uint16_t volume) override;
    void SetDetectionTones(const KChannelRef& channel, uint32_t flags) override;
    void ActivateEchoCanceller(const KChannelRef& channel, bool on) override;
    // ECHOCANCELLER_RETRIEVE: the module answers with ECHOCANCELLER_INFO.
    void RetrieveEchoCanceller() override;
    void ActivateDtmfSuppression(const KChannelRef& channel, bool on) override;
    void ActivateAgc(const KChannelRef& channel, KFeatureLocation::Location side, bool on) override;
    void ActivateFskDetection(const KChannelRef& channel, bool on,
                              KDemodFSKFrequencies::Frequency frequencies, char value) override;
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

    // ---- Module operations beyond the two interfaces
    // FXO_GET_LINE_STATE for a channel of the module's FXO group.
    void GetFXOLineState(const KChannelRef& channel);
    void SetLineImpedance(const KChannelRef& channel, uint32_t value);
    void SetLineDistance(const KChannelRef& channel, uint32_t value);
    void SimClientControl(const KChannelRef& channel, bool on);
    void RetrieveLinkConfig(uint32_t link);
    // Forgets the slots; the module is not told.
    void ResetDspDetectionProfiles() { profileSlots.clear(); }
    // Loads the named profile of the custom set into the next free slot
    // when no slot holds it yet, then points the channel at its slot.
    // Throws for an unknown name and when all eight slots are taken.
    void SetChannelToDspProfile(const KChannelRef& channel, const rozozi::kstring& name);
    const std::vector<rozozi::kstring>& GetProfileSlots() const { return profileSlots; }
    // Throws "Bad attempt of converting KDevice in KRivizDevice (dev=%u)".
    static KRivizDevice& GetRivizDevice(KDevice* device);
    // The frequency of a beep tone code; 4000 Hz for an unknown code.
    static uint32_t BeepFrequency(uint32_t tone);

    KLogger& GetLogger() { return logger; }

private:
    void SendDtmfDigits(const KChannelRef& channel, const rozozi::kstring& digits);

    KRivizDevice& device;
    KLogger logger{klsRIViZ, -1, "DEV", "vx9", 16};
    std::vector<rozozi::kstring> profileSlots;
};
