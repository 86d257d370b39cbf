#pragma once
// The decoder of a module DSP's event stream. The module forwards its DSP's
// 16-bit event words in batches (DSP_EVENT_DATA_RECV); each item of a batch
// reaches the same device handler that a single control-protocol event of
// its kind would reach, so a detection behaves alike whichever way it came.
// The decoder keeps no state: one object per batch.

#include <cstdint>
#include <vector>

namespace comm {
class KEnvelope;
}
class KRivizDevice;

class KRivizDspEventHandler {
public:
    // Words past this many in one batch are never read.
    static constexpr uint32_t MaxWords = 2047;
    // The raw-event parameter of a batch.
    static constexpr int EvRawData = 512;

    void DspEventDataRecvHdlr(KRivizDevice& device, comm::KEnvelope& envelope);

    // The word at position into out, and the position past it; false at the
    // end of the words or of the readable part of the batch.
    static bool GetNextData(const std::vector<uint16_t>& words, uint32_t& position, uint16_t& out);
    // Tone kind of a single frequency (Hz, low 12 bits).
    static int32_t ConvertFreqToTone(uint32_t value);
    // The key of a DTMF detection value (its low 4 bits).
    static char ConvertDtmfToAscii(uint32_t value);

private:
    struct KBatch {
        KRivizDevice& device;
        const std::vector<uint16_t>& words;
        uint32_t position = 0;
        bool Next(uint16_t& out) { return GetNextData(words, position, out); }
    };
    // One item from its code word on; false ends the batch.
    bool HandleItem(KBatch& batch, uint16_t code);
    bool HandleDetection(KBatch& batch, uint16_t code);
    void DeliverDetection(KRivizDevice& device, uint16_t channel, uint16_t value, uint32_t duration,
                          bool continuous);
    void RaiseRawEvent(KRivizDevice& device, const std::vector<uint16_t>& words);
};
