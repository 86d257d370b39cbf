/*
 * Gives the DSP messages their names for error texts and their byte layout. The order of the Field
 * calls is the layout, so reordering them changes what the server reads.
 */
#include "VX9/Interface/ZAruDspMessages.h"

#include "ROzozi/DQ7/Basics/KSerializer.h"

namespace hmp {

const char* GetStringDspMsgCode(uint16_t code) {
    switch (code) {
        case kdmBeep: return "BEEP";
        case kdmVolume: return "VOLUME_CONTROL";
        case kdmAgc: return "AGC_CONTROL";
        case kdmTddSend: return "TDD_SEND_MESSAGE";
        case kdmTddActivate: return "TDD_ACTIVATE";
        case kdmTddReset: return "TDD_RESET";
        case kdmSendDtmf: return "SEND_DTMF";
        case kdmGenerateFrequency: return "GENERATE_FREQUENCY";
        case kdmClearFrequencies: return "CLEAR_FREQUENCIES";
        // Never null, so the result can go straight into a %s.
        default: return "unknown";
    }
}

void KBeepMsgData::Serialize(rozozi::KSerializer& s) {
    s.Field(tone);
    s.Field(duration);
}

void KVolumeControlMsgData::Serialize(rozozi::KSerializer& s) {
    // Fills the body to 4 + 2 + 2 = 8 bytes.
    uint16_t padding = 0;
    s.Field(location);
    s.Field(volume);
    s.Field(padding);
}

void KAgcControlMsgData::Serialize(rozozi::KSerializer& s) {
    // Zeroed, so no stray stack bytes are sent; 4 + 1 + 3 again makes 8 bytes.
    uint8_t padding[3] = {};
    s.Field(location);
    s.Field(on);
    s.Serialize(padding, sizeof padding);
}

}  // namespace hmp
