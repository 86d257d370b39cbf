#pragma once
// The DSP features of a channel as one transport (a board, a module or the
// media server) performs them. A channel holds one handler per feature; an
// operation the handler cannot do throws KNotImplementedException.

#include <cstdint>

#include "ROzozi/KBaseException.h"
#include "ROzozi/kstring.h"
#include "VX9/Handlers/KDemodFSKFrequencies.h"
#include "VX9/Handlers/KFeatureLocation.h"
#include "VX9/Handlers/KGeneratingFrequency.h"

class KChannelRef;
struct FSKGenParams;

class KDspHandler {
public:
    virtual void Beep(const KChannelRef& channel, uint32_t tone, uint32_t time) = 0;
    virtual void SetVolume(const KChannelRef& channel, KFeatureLocation::Location side,
                           uint16_t volume) = 0;
    virtual void SetDetectionTones(const KChannelRef& channel, uint32_t value) = 0;
    virtual void ActivateEchoCanceller(const KChannelRef& channel, bool on) = 0;
    virtual void RetrieveEchoCanceller() = 0;
    virtual void ActivateDtmfSuppression(const KChannelRef& channel, bool on) = 0;
    virtual void ActivateAgc(const KChannelRef& channel, KFeatureLocation::Location side,
                             bool on) = 0;
    virtual void ActivateFskDetection(const KChannelRef& channel, bool on,
                                      KDemodFSKFrequencies::Frequency frequencies, char value) = 0;
    virtual void ActivateTdd(const KChannelRef& channel, bool on) = 0;
    virtual void TddSendMessage(const KChannelRef& channel, const rozozi::kstring& text) = 0;
    virtual void TddReset(const KChannelRef& channel) = 0;
    // timerWanted comes back true when the caller is to time the end of the
    // digit itself.
    virtual void SendDtmf(const KChannelRef& channel, char digit, bool& timerWanted) = 0;
    virtual void SendDtmfBuffer(const KChannelRef& channel, const char* digits,
                                uint32_t length) = 0;
    virtual void SendDtmfBuffer(const KChannelRef& channel, const rozozi::kstring& digits,
                                uint32_t toneTime, uint32_t pauseTime) = 0;
    virtual void SendFSK(const KChannelRef& channel, FSKGenParams& params) = 0;
    virtual void GenerateFrequency(const KChannelRef& channel,
                                   KGeneratingFrequency::Frequency frequency, uint32_t value) = 0;
    virtual void ClearFrequencies(const KChannelRef& channel) = 0;
    virtual void GenerateCadence(const KChannelRef& channel, const uint32_t* times, uint32_t count,
                                 uint32_t value) = 0;
    virtual void ClearCadence(const KChannelRef& channel) = 0;
    // The continuity-check equipment on the channel's timeslot, an
    // SS7_TEST_EQUIPMENT value: none, the check-tone transceiver (it sends
    // the tone and reports its return as a detected tone of that
    // frequency, its end as the tone's end), a loop (what the timeslot
    // receives goes back on it), the receiver (the transceiver stops
    // sending and keeps listening). A transport without such equipment
    // refuses, and the check fails on its timer.
    virtual void ConnectTestEquipment(const KChannelRef&, uint8_t) {
        throw KNotImplementedException("Function %s not implemented", "ConnectTestEquipment");
    }

    virtual ~KDspHandler() = default;
};
