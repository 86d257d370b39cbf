#include "VX9/Channels/KCASChannel.h"

void KCASChannel::HandleLineStateChange(uint8_t bits) {
    bits &= 0x0F;
    if (bits == GetReceivedBits())
        return;
    lineByte = static_cast<uint8_t>((lineByte & 0xF0) | bits);
    Trace("RX_LIN: [%s]", GetLineStateStr(bits).c_str());
    OnLineReceived(bits);
}

void KCASChannel::OnLineReceived(uint8_t) {
    Refuse("KCASChannel::OnLineReceived");
}

rozozi::kstring KCASChannel::GetLineStateStr(uint8_t bits) {
    rozozi::kstring text;
    for (int bit = 3; bit >= 0; --bit)
        text += (bits >> bit) & 1 ? '1' : '0';
    return text;
}
