#pragma once
// The channel handlers of the API's call-control commands, and the DTMF and
// seize entry points behind them. Each handler takes the channel (under the
// counted reference that the device's command routing holds for the call)
// and the command, and answers an API result code; parameter errors of the
// call-control commands answer 5 with a Warning line on the channel.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "ROzozi/kstring.h"
#include "VX9/Channels/Commands/KCommandChannel.h"
#include "VX9/vx9api.h"

class KChannelCommands {
public:
    using Handler = int (*)(KCommandChannel& channel, VX9_COMMAND* command);
    struct Binding {
        int32_t code;
        const char* name;
        Handler handler;
    };
    // Every command these handlers serve, with its API name.
    static constexpr size_t BindingCount = 19;
    static const Binding Bindings[BindingCount];
    static const Binding* Find(int32_t code);

    // 0 for a text of DTMF digits (0-9, *, #, A-D in any case), else 5.
    static int TestDtmf(const char* digits);
    static int DialDtmf(KCommandChannel& channel, const char* digits);
    static int DialDtmf(KCommandChannel& channel, const rozozi::kstring& digits, uint32_t toneMs,
                        uint32_t pauseMs);
    static int Seize(KCommandChannel& channel, const char* data);
    static int SyncSeize(KCommandChannel& channel, const char* data);

    static int CmdSeize(KCommandChannel& channel, VX9_COMMAND* command);
    static int CmdSyncSeize(KCommandChannel& channel, VX9_COMMAND* command);
    static int CmdDialDtmf(KCommandChannel& channel, VX9_COMMAND* command);
    static int CmdSendDtmf(KCommandChannel& channel, VX9_COMMAND* command);
    static int CmdDisconnect(KCommandChannel& channel, VX9_COMMAND* command);
    static int CmdConnect(KCommandChannel& channel, VX9_COMMAND* command);
    static int CmdPreConnect(KCommandChannel& channel, VX9_COMMAND* command);
    static int CmdMakeCall(KCommandChannel& channel, VX9_COMMAND* command);
    static int CmdRingBack(KCommandChannel& channel, VX9_COMMAND* command);
    static int CmdLock(KCommandChannel& channel, VX9_COMMAND* command);
    static int CmdFlash(KCommandChannel& channel, VX9_COMMAND* command);
    static int CmdSwitch(KCommandChannel& channel, VX9_COMMAND* command);
    static int CmdClearSwitch(KCommandChannel& channel, VX9_COMMAND* command);
    static int CmdHmpDetection(KCommandChannel& channel, VX9_COMMAND* command);
    static int ClearCallStats(KCommandChannel& channel, VX9_COMMAND* command);

    // The serial number of a device by its API number (below 99 a list
    // index, otherwise a serial number); an unknown device throws. The API's
    // device manager unless another lookup was set (null goes back to it).
    using DeviceSerialLookup = std::function<uint32_t(uint32_t device)>;
    static void SetDeviceSerialLookup(DeviceSerialLookup lookup);
};
