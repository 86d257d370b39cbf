/*
 * Renders DSP words as one hexadecimal trace line and fills the lookup tables of command and event
 * codes. Log decides whether a line is wanted, Format builds it and DeviceLog receives it. The
 * tables play no part in the trace: the constructor fills them, and the shared const object at the
 * end makes them reachable.
 */
#include "board/Arch/DaVinci/DspRawBufferLogger.h"

#include <cstdio>

DspRawBufferLogger::DspRawBufferLogger()
    : commands{{273, {4, "CM_GEN_1FREQ"}},        {289, {5, "CM_GEN_2FREQ"}},
               {305, {9, "CM_GEN_FSK"}},          {368, {3, "CM_SET_OUTPUT_VOLUME"}},
               {369, {3, "CM_SET_INPUT_VOLUME"}}, {372, {2, "CM_DIS_OUTPUT_AGC"}},
               {373, {2, "CM_EN_OUTPUT_AGC"}},    {374, {2, "CM_DIS_INPUT_AGC"}},
               {375, {2, "CM_EN_INPUT_AGC"}},     {416, {2, "CM_DIS_DTMF_SUP"}},
               {417, {2, "CM_EN_DTMF_SUP"}},      {418, {2, "CM_DIS_DTMF_DET"}},
               {419, {2, "CM_EN_DTMF_DET"}},      {420, {2, "CM_DIS_MFC_LO_DET"}},
               {421, {2, "CM_EN_MFC_LO_DET"}},    {422, {2, "CM_DIS_MFC_HI_DET"}},
               {423, {2, "CM_EN_MFC_HI_DET"}},    {440, {2, "CM_DIS_PULSE_DET"}},
               {441, {2, "CM_EN_PULSE_DET"}},     {480, {2, "CM_DIS_CALLERID"}},
               {481, {2, "CM_EN_CALLERID"}},      {482, {4, "CM_EN_CALLERID_EXT"}},
               {609, {4, "CMD_DSP_MIXER"}},       {753, {3, "CM_SET_C_PROFILE"}},
               {754, {4, "CM_SET_R_PROFILE"}},    {759, {10, "CM_CONFIG_CUSTOM_TONE"}},
               {767, {82, "CM_CONFIG_PROFILE"}}},
      events{{0x11B9, {3, "EV_PULSE_DIGIT"}},      {0x9002, {3, "EV_CALLERID_OUT"}},
             {0x11B1, {3, "EV_SIGNAL_IN"}},        {0x11B0, {4, "EV_SIGNAL_OUT"}},
             {0x1130, {2, "EV_END_OF_SIG_GEN"}},   {0x1131, {2, "EV_END_OF_FSK_GEN"}},
             {0xDDDD, {2, "EV_FIRMWARE_DEBUG"}},   {0xEEEE, {2, "EV_INVALID_COMMAND"}},
             {0xFFFF, {1, "EV_BUFFER_OVER_FLOW"}}, {0x10FF, {4, "EV_FW_VERSION"}}} {}

// The header counts bytes, not words: 0x0111 and 0x00FF with direction T give "Tx<  4>: 011100FF".
// With a count of 0 the pointer is not read and just the header comes back.
rozozi::kstring DspRawBufferLogger::Format(char direction, const uint16_t* words, uint32_t count) {
    char head[32];
    snprintf(head, sizeof head, "%cx<%3d>: ", direction, int(count * 2));
    rozozi::kstring line(head);
    static const char digits[] = "0123456789ABCDEF";
    for (uint32_t i = 0; i < count; ++i)
        for (int shift = 12; shift >= 0; shift -= 4)
            line += digits[(words[i] >> shift) & 0xF];
    return line;
}

void DspRawBufferLogger::Log(char direction, const uint16_t* words, uint32_t count,
                             const KLogChannel& channel) const {
    // The level is checked before Format runs, so an inactive channel costs no string building.
    if (count == 0 || !channel.logger->IsActive(channel.level))
        return;
    DeviceLog(channel, Format(direction, words, count));
}

namespace DspCore {
// Because the object is const, its maps must be searched with find or at; operator[] would not
// compile.
const DspRawBufferLogger dspRawBufferLogger;
}
