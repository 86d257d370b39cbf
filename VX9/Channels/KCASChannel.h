#pragma once
// An E1 timeslot whose line signalling travels in the CAS bits of the link.
// The line byte holds the bits last sent in its high nibble and the bits
// last received in its low nibble, A first (A is bit 3 of a nibble).

#include <cstdint>

#include "ROzozi/kstring.h"
#include "VX9/Channels/KBasicChannel.h"
#include "VX9/E1/KE1Channel.h"

class KCASChannel : public KBasicChannel<KE1Channel> {
public:
    // Returns the channel to idle line signalling.
    virtual void Reset() {}

    // Received ABCD bits, from the board's or the module's line-state
    // report; a change reaches OnLineReceived, a repeat changes nothing.
    void HandleLineStateChange(uint8_t bits);
    // A settled change of the received bits; each line signalling reads
    // them its own way, one without a reading refuses.
    virtual void OnLineReceived(uint8_t bits);

    uint8_t GetReceivedBits() const { return lineByte & 0x0F; }
    uint8_t GetSentBits() const { return lineByte >> 4; }
    // "0000" to "1111", A first.
    static rozozi::kstring GetLineStateStr(uint8_t bits);

protected:
    KCASChannel(KChannelGroup* group, KSignaling signaling)
        : KBasicChannel(group, signaling, "E1") {}

private:
    uint8_t lineByte = 0;
};
