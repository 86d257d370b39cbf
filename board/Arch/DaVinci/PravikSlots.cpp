// The modules in the three slots of the modular board, the echo
// cancellers' vendor, and the check of the slot layout.
#include <cstdio>
#include <optional>

#include "board/Arch/DaVinci/FpgaCore.h"
#include "board/Arch/DaVinci/FpgaGsmCommandSet.h"
#include "board/Arch/DaVinci/GetPacket.h"
#include "board/Arch/DaVinci/KGpioBridge.h"
#include "board/Arch/DaVinci/SlotLayout.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/PravikEnv.h"
#include "board/Core/SystemInfo.h"

namespace {

constexpr int kSlots = 3;
constexpr uint32_t kGsm = 1, kFxs = 2, kFxo = 3, kE1 = 4, kE1Hi = 5;

bool Modular() {
    const SystemInfo& info = SystemInfo::Ref();
    return info.FpgaType == 1 && info.BaseBoard == 1;
}

bool Bit(uint32_t word, int bit) {
    return (word >> bit & 1) != 0;
}

// A trunk module: its record and the name's tail, the connector by flag.
SlotModule Trunk(uint32_t sub, bool bnc, const char* family, rozozi::kstring& name) {
    const char* connector = bnc ? "BNC" : "RJ45";
    if (!Bit(sub, 1)) {
        name.Format("(E1 %s HI %s)", family, connector);
        return {kE1Hi, 2, 0, 1, 0};
    }
    const uint32_t links = Bit(sub, 2) ? 2 : 1;
    name.Format("(%uE1 %s %s)", links, family, connector);
    return {kE1, links, 0, bnc ? 1u : 2u, 0};
}

// The module of a slot identifier and its name; none for a slot the board
// does not know (the name may still say what it saw).
std::optional<SlotModule> Classify(uint32_t id, rozozi::kstring& name) {
    const uint32_t kind = (Bit(id, 14) ? 4 : 0) | (id >> 10 & 3);
    const uint32_t sub = (Bit(id, 9) ? 4 : 0) | (id >> 6 & 3);
    SystemInfo& info = SystemInfo::Ref();
    switch (kind) {
        case 0:
            if ((sub & 5) == 5) {
                name = "(4FXO ZAR)";
                return SlotModule{kFxo, 4, 0, 0, 1};
            }
            if ((sub & 5) == 4) {
                name = "(4FXO SIL)";
                return SlotModule{kFxo, 4, 0, 0, 2};
            }
            return std::nullopt;
        case 1: {
            struct Modem {
                uint32_t sub, device;
                const char* model;
            };
            static const Modem kModems[] = {
                {7, 2, "G30"}, {0, 3, "Leon"}, {2, 5, "Telit"}, {4, 6, "Telit"}};
            for (const Modem& modem : kModems)
                if (modem.sub == sub) {
                    name.Format("(2GSM %s)", modem.model);
                    return SlotModule{kGsm, 2, modem.device, 0, 0};
                }
            name.Format("(2GSM modem:%d)", int(sub));
            return SlotModule{kGsm, 2, 0, 0, 0};
        }
        case 2:
            info.TrunkVersion = 1;
            return Trunk(sub, Bit(id, 23), "ZAR", name);
        case 3:
            info.TrunkVersion = 2;
            return Trunk(sub, Bit(sub, 0), "TEX60", name);
        case 6:
            name = "(8FXS)";
            return SlotModule{kFxs, 8, 0, 0, 0};
        case 7:
            name = "(EMPTY)";
            return SlotModule{};
    }
    name = "(UNKNOWN)";
    return std::nullopt;
}

const char* TypeName(uint32_t type) {
    static const char* const kNames[] = {"EMPTY", "GSM", "FXS", "FXO", "E1", "E1HI"};
    return type < std::size(kNames) ? kNames[type] : "EMPTY";
}

void RefuseLayout(const std::list<SlotInfo>& slots, int reason) {
    auto slot = slots.begin();
    const char* names[kSlots];
    for (const char*& name : names)
        name = slot != slots.end() ? TypeName((slot++)->type) : "EMPTY";
    char text[96];
    if (reason == 0)
        snprintf(text, sizeof text, "Slot layout not supported: %s/%s/%s", names[0], names[1],
                 names[2]);
    else
        snprintf(text, sizeof text, "Slot layout not supported: %s/%s/%s (reason %d)", names[0],
                 names[1], names[2], reason);
    RebootOnFatalError(text);
}

}  // namespace

void PravikEnv::DetectSlots() {
    if (!Modular())
        return;
    GetPacket("obx_id_reader.bin");
    FpgaCore reader;
    reader.LoadFpga("obx_id_reader.bin");
    SystemInfo& info = SystemInfo::Ref();
    info.Slots.clear();
    // The generation is the plugged modules' own: the identification data's
    // (1 whenever it declares links) would otherwise count as a module of
    // the first generation beside a Texas one.
    info.TrunkVersion = 0;
    bool first = false, second = false;
    for (int slot = 1; slot <= kSlots; ++slot) {
        const uint32_t id = ReadSlotId(slot);
        rozozi::kstring name;
        if (const std::optional<SlotModule> module = Classify(id, name))
            info.Slots.push_back(*module);
        DeviceLogFormat(HardwareInit::note, "Slot %d ID: 0x%08X %s", slot, id, name.c_str());
        first = first || info.TrunkVersion == 1;
        second = second || info.TrunkVersion == 2;
    }
    if (first && second) {
        RebootOnFatalError("There are plugged boards different versions");
        return;
    }
    while (info.Slots.size() < kSlots)
        info.Slots.push_back(SlotModule{});
    ReleaseMcaspHardware(reader);
}

void PravikEnv::DetectEchoCancellerVendor() {
    SystemInfo& info = SystemInfo::Ref();
    if (info.BaseBoard != 1 && info.BaseBoard != 3)
        return;
    uint32_t level = 0;
    {
        KGpioBasic pin(KGpioBasic::Cpu_Vec_ID);
        level = pin.Read() != 0 ? 1 : 0;
    }
    info.EchoCancellerVendor = level ? 1 : 2;
    DeviceLogFormat(HardwareInit::note, "Vec ID: 0x%02X (%s)", level, level ? "ZAR" : "TEX60");
}

void PravikEnv::CheckSlotLayout() {
    if (!Modular())
        return;
    SystemInfo& info = SystemInfo::Ref();
    SupportedLayouts table;
    if (!IsLayoutSupported(table, info.Slots))
        return RefuseLayout(info.Slots, 0);
    if (const int reason = SlotLayout(info.Slots).TrunkKind())
        return RefuseLayout(info.Slots, reason);
    DeviceLog(HardwareInit::trace, "Using slot IDs");
    info.ModemDevice = info.LinkCount = info.FxoCount = info.FxoHiCount = info.FxsCount =
        info.ModemCount = 0;
    info.SlotTypes.clear();
    for (const SlotInfo& slot : info.Slots) {
        switch (slot.type) {
            case kGsm:
                info.ModemCount += slot.count;
                break;
            case kFxs:
                info.FxsCount += slot.count;
                break;
            case kFxo:
                info.FxoCount += slot.count;
                break;
            case kE1:
            case kE1Hi:
                info.LinkCount += slot.count;
                break;
        }
        if (slot.modem != 0)
            info.ModemDevice = slot.modem;
        info.SlotTypes.push_back(slot.type);
    }
}
