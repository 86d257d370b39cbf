/*
 * Gathers a connection's bytes and hands on each complete SIP message, keeping an unfinished one
 * for the next read.
 */
#include "sipkit/KSipStreamInput.h"

#include "sipkit/KSipText.h"

namespace sipkit {

bool KSipStreamInput::Take(const uint8_t* data, size_t size, size_t limit, const Deliver& deliver) {
    input.insert(input.end(), data, data + size);
    size_t at = 0;  // what is handed on, dropped at the end
    bool ok = true;
    while (true) {
        size_t lead = at;
        while (lead < input.size() && (input[lead] == '\r' || input[lead] == '\n'))
            ++lead;
        // A run of line ends, whatever its length, is handed on as one CR LF.
        if (lead != at) {
            static const uint8_t kKeepAlive[] = {'\r', '\n'};
            deliver(kKeepAlive, sizeof kKeepAlive);
            at = lead;
        }
        const long frame = SipFrameLength(input.data() + at, input.size() - at, limit);
        if (frame < 0) {
            ok = false;
            at = input.size();
            break;
        }
        if (frame == 0)
            break;
        // The pointer leads into the buffer: it holds only during the call, which must not enter
        // Take again.
        deliver(input.data() + at, size_t(frame));
        at += size_t(frame);
    }
    input.erase(input.begin(), input.begin() + long(at));
    return ok;
}

}  // namespace sipkit
