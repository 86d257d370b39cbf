#include "VX9/Interface/KH100.h"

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

int KH100::CmdCtbus(KDevice*, VX9_COMMAND*, VX9_CMD_DEF*) {
    return ksNotAvailable;
}

int KH100::CmdCtbusRange(KDevice*, VX9_COMMAND*, VX9_CMD_DEF*) {
    return ksNotAvailable;
}

int KH100::CmdGsmCtbus(KDevice*, VX9_COMMAND*, VX9_CMD_DEF*) {
    return ksNotAvailable;
}
