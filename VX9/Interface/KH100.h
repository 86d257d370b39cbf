#pragma once
// The CT bus (H.100) of one board: the status bytes the board last
// reported, the board's role on the bus and the bus settings the device
// sends to the board.

#include <array>
#include <atomic>
#include <cstdint>

#include "ROzozi/KBaseException.h"
#include "VX9/vx9api.h"

class KDevice;
class KMixerDevice;
class KH100;
using KH100Exception = KTemplateException<KH100>;

enum KCtbusFunction : int {
    kcfSlave = 0,
    kcfMaster = 1,
    kcfSecondaryMaster = 2,
    kcfDiagnostic = 3,
    kcfNotConnected = 4
};
const char* KCtbusFunctionName(KCtbusFunction function);

class KH100 {
public:
    static constexpr int StatusSize = 3;
    static constexpr int ConfigCount = 15;
    static constexpr int32_t Unset = -1;

    void SetH100Status(const uint8_t (&status)[StatusSize]);
    // The ten status fields decoded from the status bytes; answers the third.
    int GetH100Status(VX9_H100_STATUS* status) const;

    KCtbusFunction GetFunction() const { return function; }
    void SetFunction(KCtbusFunction f) { function = f; }
    // An index past the settings throws KH100Exception.
    void Configure(int index, int32_t value);
    int32_t GetConfig(int index) const;

    // The device numbers of the clock master, the secondary master and the
    // network reference's board; -1 when none.
    static inline std::atomic<int> MasterDevId{-1};
    static inline std::atomic<int> SecMasterDevId{-1};
    static inline std::atomic<int> CtNetrefDevId{-1};

    static constexpr int CmSendToCtbus = 144;
    static constexpr int CmRecvFromCtbus = 145;
    static constexpr int CmSendRangeToCtbus = 146;
    // The first setting of the stream banks' rate codes (4 banks of 16).
    static constexpr int RateSettings = 10;

    // The handlers of CM_SEND_TO_CTBUS and CM_RECV_FROM_CTBUS (binary
    // parameters: stream, timeslot, enable flag, 32 bits each) and of
    // CM_SEND_RANGE_TO_CTBUS (keys "range_count", "stream",
    // "first_timeslot", "enabled"); the command's object is the channel.
    static int CmdCtbus(KDevice* device, VX9_COMMAND* command, VX9_CMD_DEF* row);
    static int CmdCtbusRange(KDevice* device, VX9_COMMAND* command, VX9_CMD_DEF* row);
    // The six bytes that route a channel to (144) or from (145) a timeslot.
    static int RouteChannel(KMixerDevice& device, int code, int channel, int stream, int timeslot,
                            bool enable);
    // CM_RECV_FROM_CTBUS of the GSM boards.
    static int CmdGsmCtbus(KDevice* device, VX9_COMMAND* command, VX9_CMD_DEF* row);

    // The timeslot's position in the stream's frame, by the bank's rate.
    int TimeslotPosition(int code, int stream, int timeslot) const;

private:
    static void CheckIndex(int index);

    uint8_t status[StatusSize] = {0, 0, 0};
    KCtbusFunction function = kcfNotConnected;
    std::array<int32_t, ConfigCount> config{Unset, Unset, Unset, Unset, Unset, Unset, Unset, Unset,
                                            Unset, Unset, Unset, Unset, Unset, Unset, Unset};
};
