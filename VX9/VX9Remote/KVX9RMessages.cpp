/*
 * Maps a command or event code to the byte count of its binary parameter block, so that FillParams
 * and ReceivedParams, given that count, settle on the same form for a code at both ends of the
 * link.
 */
#include "VX9/VX9Remote/KVX9RMessages.h"

namespace vx9rcomm {

unsigned KCommand::GetFixedSize(unsigned code, unsigned) {
    switch (code) {
        case 8:
        case 9:
        case 11:
        case 125:
        case 128:
        case 129:
        case 130:
        case 209:
        case 210:
            return 1;
        case 96:
        case 115:
        case 144:
        case 145:
            return 12;
        case 15:  // CM_USER_INFORMATION
            return 40;
        case 30:  // CM_ISDN_SEND_SUBADDRESSES
            return 64;
        case 23:  // CM_SEND_SIP_DATA
            return 252;
        // Zero selects the text form: code 13, for example, carries key="value" text.
        default:
            return 0;
    }
}

unsigned KEvent::GetFixedSize(unsigned code) {
    switch (code) {
        case 15:  // EV_USER_INFORMATION
            return 40;
        case 19:  // EV_ISDN_SUBADDRESSES
            return 64;
        case 42:  // EV_SIP_DATA
            return 252;
        default:
            return 0;
    }
}

}  // namespace vx9rcomm
