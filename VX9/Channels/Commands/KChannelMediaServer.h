#pragma once
// The requests with which a channel asks the media server to switch its
// audio, detect tones and send or receive faxes: one synchronous envelope of
// module 2 each, addressed by the device's serial number (group) and the
// channel's number (id); the answer's result code is the result.

#include <cstdint>
#include <functional>

#include "ROzozi/KEnvelope.h"
#include "VX9/Channels/Commands/KCommandChannel.h"

class KChannelMediaServer {
public:
    static constexpr uint8_t DeviceModule = 2;
    // HMP detection in the channel's enabled features.
    static constexpr uint32_t HmpDetectionFeature = 0x200;

    // Where the requests go: the process's media-server connection unless
    // another sender was set (null goes back to the connection).
    using Sender = std::function<int(comm::KEnvelope& request)>;
    static void SetSender(Sender sender);

    static int HmpCmd(KCommandChannel& channel, uint16_t code,
                      const rozozi::KSerializable& payload);
    static int HmpCmd(KCommandChannel& channel, uint16_t code);
    // A request already addressed (any module), through the same sender.
    static int Send(comm::KEnvelope& request);

    // The common forms of the channel's media-server operations.
    static int HmpDetection(KCommandChannel& channel, bool enable);
    // A rate other than 4800 or 9600 throws before anything is sent.
    static int StartFaxTx(KCommandChannel& channel, const rozozi::kstring& params);
    static int StartFaxRx(KCommandChannel& channel, const rozozi::kstring& params);
    static int StopFaxTx(KCommandChannel& channel);
    static int StopFaxRx(KCommandChannel& channel);
    static int AddFaxFile(KCommandChannel& channel, const rozozi::kstring& params);

private:
    // Direction as KStopFaxMsgData has it.
    static int StopFax(KCommandChannel& channel, uint32_t direction);
};
