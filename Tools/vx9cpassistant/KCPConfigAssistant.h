#pragma once
// The call-progress assistant: seizes one channel and runs the dial-tone,
// ringback, busy and fast-busy phases by test calls, each measured by the
// event handler, and keeps what each phase recognised.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <ostream>

#include "ROzozi/kstring.h"
#include "Tools/vx9cpassistant/KAssistantResults.h"

class KCPConfigAssistant {
public:
    static constexpr int32_t CM_SEIZE = 1;
    static constexpr int32_t CM_DIAL_DTMF = 4;
    static constexpr int32_t CM_DISCONNECT = 5;
    static constexpr int32_t CM_ENABLE_AUDIO_EVENTS = 50;
    static constexpr int32_t CM_DISABLE_AUDIO_EVENTS = 51;
    // The pause between seizing and dialling, and after each phase.
    static constexpr uint32_t DialPause = 2000;
    static constexpr uint32_t PhasePause = 2000;

    // A device number above 99 is a serial number; throws KBaseException
    // when no device answers to it.
    KCPConfigAssistant(int device, int channel, const rozozi::kstring& ringback,
                       const rozozi::kstring& busy, const rozozi::kstring& invalid);
    virtual ~KCPConfigAssistant();
    virtual void OnStep(const rozozi::kstring& text) = 0;

    void DoIt();
    void SetVerbose(bool on);
    void StopItNow();
    int SendCommand(int32_t code, const char* params);

    const KAssistantResults& Results() const { return results; }
    // The API's answer to the seize that ended the run early; 0 when every
    // seize was taken.
    int SeizeRefusal() const { return seizeRefusal; }
    int32_t DeviceIndex() const { return deviceIndex; }
    int32_t DeviceSerial() const { return deviceSerial; }
    int32_t Channel() const { return channel; }
    DetectionFase ActiveFase() const { return activeFase; }
    void SetActiveFase(DetectionFase fase) { activeFase = fase; }

protected:
    // False when the channel could not be seized: the run then ends.
    bool PrepareChannel(const char* number, DetectionFase fase);
    void DetectDialTone();
    void DetectRingbackTone();
    void DetectBusyTone();
    void DetectFastBusyTone();
    void SaveDetectedCadence(DetectionFase fase);
    void ClearDetectedCadence(DetectionFase fase);
    void ShowResult(DetectionFase fase);

private:
    void Detect(DetectionFase fase, const rozozi::kstring* number, uint32_t waitLimit,
                const char* failure, uint32_t pause);
    void Step(const char* format, ...) KPRINTF_FORMAT(2, 3);
    void ResolveDevice(int device);

    int32_t deviceIndex = -1;
    int32_t deviceSerial = 0;
    int32_t channel;
    rozozi::kstring ringbackBranch;
    rozozi::kstring busyBranch;
    rozozi::kstring invalidBranch;
    std::atomic<DetectionFase> activeFase{kdfStopped};
    std::atomic<bool> stop{false};
    int seizeRefusal = 0;
    bool verbose = false;
    KAssistantResults results;
};

// Writes every progress text as one line, with a prefix when it has one.
class MyAssistant : public KCPConfigAssistant {
public:
    MyAssistant(int device, int channel, const rozozi::kstring& ringback,
                const rozozi::kstring& busy, const rozozi::kstring& invalid,
                const rozozi::kstring& prefix, std::ostream& output);
    void OnStep(const rozozi::kstring& text) override;

private:
    rozozi::kstring prefix;
    std::ostream& output;
};
