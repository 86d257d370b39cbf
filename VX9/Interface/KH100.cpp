#include "VX9/Interface/KH100.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "VX9/KApiGlobals.h"
#include "VX9/KCommandParams.h"
#include "VX9/KMonitor.h"
#include "VX9/Mixer/KMixerDevice.h"

namespace {
constexpr const char* FunctionNames[] = {"Slave", "Master", "Sec. master", "Diagnostic",
                                         "Not connected"};

// One status field: the bits [shift, shift + width) of a status byte.
struct KStatusField {
    int byte;
    int shift;
    int width;
};
// In the order of the API record: PLL mode, two flags, PLL state; two bits,
// three flags, bus clock selection; the third byte whole.
constexpr KStatusField StatusFields[] = {
    {0, 6, 2}, {0, 5, 1}, {0, 4, 1}, {0, 0, 4}, {1, 6, 2},
    {1, 5, 1}, {1, 4, 1}, {1, 3, 1}, {1, 0, 3}, {2, 0, 8},
};
static_assert(sizeof StatusFields / sizeof StatusFields[0] == 10);
}  // namespace

const char* KCtbusFunctionName(KCtbusFunction function) {
    return function >= kcfSlave && function <= kcfNotConnected ? FunctionNames[function]
                                                               : "Invalid";
}

void KH100::SetH100Status(const uint8_t (&reported)[StatusSize]) {
    for (int i = 0; i < StatusSize; ++i)
        status[i] = reported[i];
}

int KH100::GetH100Status(VX9_H100_STATUS* out) const {
    int n = 0;
    for (const KStatusField& field : StatusFields)
        out->Fields[n++] = (status[field.byte] >> field.shift) & ((1 << field.width) - 1);
    return status[2];
}

void KH100::CheckIndex(int index) {
    if (index < 0 || index >= ConfigCount)
        throw KH100Exception("Invalid H100 configuration index %d", index);
}

void KH100::Configure(int index, int32_t value) {
    CheckIndex(index);
    config[static_cast<size_t>(index)] = value;
}

int32_t KH100::GetConfig(int index) const {
    CheckIndex(index);
    return config[static_cast<size_t>(index)];
}

int KH100::TimeslotPosition(int code, int stream, int timeslot) const {
    const int t = timeslot & 0x7F;
    const int bank = RateSettings + stream / 16;
    const int32_t rate = stream >= 0 && bank < ConfigCount ? config[static_cast<size_t>(bank)] : Unset;
    // 2 MHz and 4 MHz streams carry each timeslot over 4 and 2 positions.
    const int m = rate == 0 ? 4 : rate == 1 ? 2 : 0;
    if (m == 0)
        return t;
    return code == CmSendToCtbus ? t * m : t * m + m - 1;
}

int KH100::RouteChannel(KMixerDevice& device, int code, int channel, int stream, int timeslot,
                        bool enable) {
    const bool wide = device.GetDeviceType() == 2;
    const uint32_t limit = wide ? device.GetMixerCount()
                                : static_cast<uint32_t>(device.GetChannelCount());
    if (channel < 0 || static_cast<uint32_t>(channel) >= limit)
        return ksInvalidParams;
    uint8_t bytes[6];
    bytes[0] = 0x40;
    bytes[1] = code == CmSendToCtbus ? 0x20 : 0x30;
    if (wide) {
        if (channel > 187)
            bytes[1] += 1;
        bytes[2] = static_cast<uint8_t>(channel <= 187 ? channel + 1 : channel + 190);
    } else {
        bytes[2] = static_cast<uint8_t>(channel - 67);
    }
    bytes[3] = 0;
    bytes[4] = static_cast<uint8_t>(stream + (enable ? 0x80 : 0));
    const KH100* bus = device.GetBoardH100();
    const int position = bus ? bus->TimeslotPosition(code, stream, timeslot) : (timeslot & 0x7F);
    bytes[5] = static_cast<uint8_t>(position);
    return device.SendBoardCommand(kcgFirst, bytes, sizeof bytes);
}

int KH100::CmdCtbus(KDevice* device, VX9_COMMAND* command, VX9_CMD_DEF*) {
    auto* board = dynamic_cast<KMixerDevice*>(device);
    if (!board)
        return ksNotAvailable;
    if (!command || !command->Params)
        return ksInvalidParams;
    int32_t values[3];
    std::memcpy(values, command->Params, sizeof values);
    return RouteChannel(*board, command->Code, command->Object, values[0], values[1],
                        values[2] != 0);
}

namespace {
// A required decimal value of the range command.
bool Decimal(const char* text, int& value) {
    if (!text || !*text)
        return false;
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (*end != '\0')
        return false;
    value = static_cast<int>(parsed);
    return true;
}
}  // namespace

int KH100::CmdCtbusRange(KDevice* device, VX9_COMMAND* command, VX9_CMD_DEF*) {
    auto* board = dynamic_cast<KMixerDevice*>(device);
    if (!board)
        return ksNotAvailable;
    // The range of a GSM board is one GSM block, routed by the GSM command.
    if (board->GetDeviceType() == 11)
        return ksNotAvailable;
    if (!command || !command->Params)
        return ksInvalidParams;
    int count = 0, stream = 0, first = 0;
    bool enabled = true;
    try {
        std::vector<char> text(static_cast<const char*>(command->Params),
                               static_cast<const char*>(command->Params) +
                                   std::strlen(static_cast<const char*>(command->Params)) + 1);
        KCtBusBlockParams params(text.data());
        if (!Decimal(params.ValueOf("range_count"), count) ||
            !Decimal(params.ValueOf("stream"), stream) ||
            !Decimal(params.ValueOf("first_timeslot"), first))
            return ksInvalidParams;
        if (const char* on = params.ValueOf("enabled"))
            enabled = strcasecmp(on, "false") != 0;
    } catch (const std::exception& e) {
        if (Monitor)
            Monitor->Warning(board->GetSerial(), "CM_SEND_RANGE_TO_CTBUS: %s", e.what());
        return ksInvalidParams;
    }
    const int object = command->Object;
    const auto reach = static_cast<int64_t>(object) + count;
    if (count <= 0 || stream < 0 || stream > 31 || first < 0 || first + count >= 128 ||
        object < 0 || reach > board->GetChannelCount() ||
        reach > static_cast<int64_t>(board->GetMixerCount()))
        return ksInvalidParams;
    for (int i = 0; i < count; ++i)
        if (RouteChannel(*board, CmSendToCtbus, object + i, stream, first + i, enabled) !=
            ksSuccess)
            return ksFail;
    return ksSuccess;
}

int KH100::CmdGsmCtbus(KDevice*, VX9_COMMAND*, VX9_CMD_DEF*) {
    return ksNotAvailable;
}
