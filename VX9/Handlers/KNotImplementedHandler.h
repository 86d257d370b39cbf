/*
 * Lets one object stand behind both the message interface and the DSP interface, so code that
 * holds either can call it and gets an exception in place of an effect. The overrides can be
 * replaced one at a time: KSipDtmfHandler replaces SendDtmf and inherits the refusals for the
 * rest. Refuse is protected and static, so a derived handler can give the same refusal without
 * needing any state.
 */
#pragma once
// A transport that can do nothing: every operation of both handler interfaces
// throws KNotImplementedException naming the operation, reads no argument and
// changes no state. The software SIP device, which has no board, uses one; a
// handler that implements a few operations derives from it and refuses the rest.

#include "VX9/Handlers/KDspHandler.h"
#include "VX9/Handlers/KMessageHandler.h"

// Overriding one overload of a name in a derived class hides the other overloads of that name when
// the call goes through the derived type. This matters for SendDtmfBuffer, which has two; calls
// through the base interfaces still reach both.
class KNotImplementedHandler : public KMessageHandler, public KDspHandler {
public:
    ~KNotImplementedHandler() override = default;

    void SendLinkConfig(uint32_t link, const KChannelGroupProfile& profile) override;
    void ConfigureCRC4(uint32_t link, bool on) override;
    void StartLink(uint32_t link) override;
    void StopLink(uint32_t link) override;
    void RequestLineState(const KChannelRef& channel) override;
    void PreConnect(const KChannelRef& channel) override;
    void ConfigureMFC(const KChannelRef& channel, KCallStatus status) override;
    void EnableAudioCAS(const KChannelRef& channel, bool on) override;
    void SendMfc(const KChannelRef& channel, uint8_t digit) override;
    void SetLine(const KChannelRef& channel, uint8_t bits) override;
    void SetDetectionTrigger(const KChannelRef& channel) override;
    void SetHook(const KChannelRef& channel, KHook::Options option) override;
    void SetRing(const KChannelRef& channel, KRing::Options option) override;
    void Flash(const KChannelRef& channel, uint32_t time) override;
    void EnableHighImpedanceEvents(const KChannelRef& channel, bool on) override;
    void SendModemControl(const KChannelRef& channel, uint32_t value) override;
    void EnableModem(const KChannelRef& channel) override;
    void DisableModem(const KChannelRef& channel) override;
    void SendAtCommand(const KChannelRef& channel, const char* command, bool eol) override;
    void GsmLedControl(const KChannelRef& channel, char led) override;
    void SetAudioCCS(const KChannelRef& channel, int16_t value, bool on) override;
    // Like the other operations that take a device, this one may be called with a null device
    // here, because the refusal comes without looking at it.
    void HdlcLinkActivateRequest(KDevice* device, uint32_t link) override;
    void HdlcPhysicalDataRequest(KDevice* device, uint32_t link, const void* data,
                                 uint32_t length) override;
    void RequestLinkErrors(KDevice* device, uint32_t link) override;
    void ClearLinkErrors(KDevice* device, uint32_t link) override;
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
    // The refusal leaves timerWanted as the caller set it. An override that really sends has to
    // give it a value itself, and before anything that can throw if callers are to rely on it
    // after an exception, as KSipDtmfHandler does.
    void SendDtmf(const KChannelRef& channel, char digit, bool& timerWanted) override;
    // Both overloads refuse under the same name, so the exception text does not tell which of them
    // was called.
    void SendDtmfBuffer(const KChannelRef& channel, const char* digits, uint32_t length) override;
    void SendDtmfBuffer(const KChannelRef& channel, const rozozi::kstring& digits,
                        uint32_t toneTime, uint32_t pauseTime) override;
    // params is a mutable reference, yet it comes back unchanged from the refusal.
    void SendFSK(const KChannelRef& channel, FSKGenParams& params) override;
    void GenerateFrequency(const KChannelRef& channel, KGeneratingFrequency::Frequency frequency,
                           uint32_t value) override;
    void ClearFrequencies(const KChannelRef& channel) override;
    void GenerateCadence(const KChannelRef& channel, const uint32_t* times, uint32_t count,
                         uint32_t value) override;
    void ClearCadence(const KChannelRef& channel) override;

protected:
    // Throws the refusal of the operation of that name.
    [[noreturn]] static void Refuse(const char* operation);
};
