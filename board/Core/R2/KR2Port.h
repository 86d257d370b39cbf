#pragma once
// What a board R2 channel drives: the host (events), the framer (CAS bits
// of its time slot, the trunk audio switch) and the DSP channel (MFC
// detection and generation, input volume, the cadence player). The board's
// own port calls the framer manager (on the timer thread, outside the
// channel's lock), the DSP channel operations and the control-protocol
// client; a test installs a recording one.

#include <cstdint>

namespace comm {
class KEnvelope;
}
namespace KRiviz {
class KGenerateCadenceMsg;
}

class KR2Port {
public:
    // MFC detection of a DSP channel: off, forward group (the incoming
    // register listens to the caller), backward group (the outgoing one).
    enum MfcDetection { DetectNone = 0, DetectForward = 1, DetectBackward = 2 };

    virtual ~KR2Port() = default;

    virtual void SendEvent(const comm::KEnvelope& envelope);
    virtual void SetCasBits(uint32_t link, uint32_t position, uint8_t abcd);
    virtual void SwitchAudio(uint32_t link, uint32_t position, bool connect);
    virtual void SetMfcDetection(uint32_t channel, MfcDetection detection);
    virtual void SetInputVolume(uint32_t channel, int32_t volume);
    virtual void ClearTone(uint32_t channel);
    // A forward (groups I and II) or backward (groups A and B) signal;
    // signal 0 is silence.
    virtual void SendMfc(uint32_t channel, bool forward, uint32_t signal);
    virtual void StartCadence(uint32_t channel, const KRiviz::KGenerateCadenceMsg& cadence);
    virtual void StopCadence(uint32_t channel);

    static KR2Port& Current();
    // A port of a test (null: back to the board's own).
    static void Install(KR2Port* port);
};
