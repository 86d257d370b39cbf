#pragma once
// The media server's events for the channels of one device (module 2,
// group = the device's serial, id = the channel number): the end of a
// played stream, detected digits, TDD characters and tones, fax events and
// sent TDD messages become API events or channel notifications. Messages
// that cannot be used are logged on the media-server connection's log.

#include <cstdint>

class KDevice;
namespace comm {
class KEnvelope;
}

class KHmpDeviceEvents {
public:
    static constexpr int EvEndOfStream = 36;
    static constexpr int EvFaxChannelFree = 80;
    static constexpr int EvTddCharDetected = 90;
    static constexpr int EvTddMsgSent = 91;

    // A channel number past the device's channel map throws
    // std::out_of_range to the connection's event callback.
    static void Handle(KDevice& device, comm::KEnvelope& envelope);
};
