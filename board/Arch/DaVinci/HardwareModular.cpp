#include "board/Arch/DaVinci/HardwareModular.h"

#include <mutex>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "board/Common/RivizRecords/KDeviceDescriptor.h"
#include "board/Core/EchoCancellerManager.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/SystemInfo.h"

namespace {
constexpr uint32_t kGsm = 1, kFxs = 2, kFxo = 3, kE1 = 4, kE1Hi = 5;
constexpr int kSlots = 3;
constexpr int kBlockTimeslots = 32;
constexpr int kGsmTimeslotBase = 448;
constexpr int kE1Channels = 30, kT1Channels = 24;
constexpr int kFxsLines = 8, kFxoLines = 4, kGsmModems = 2;
constexpr int kFxoVecSlotOffset = 12;
constexpr int kGsmDeviceSlot = 3;
// The modem code of a G30 module, whose two modems sit the other way round.
constexpr uint32_t kSwappedModems = 2;

using KTypeError = KTemplateException<KInterfaceTypeError>;

[[noreturn]] void InvalidType(int type, const char* operation) {
    throw KTypeError("Invalid channel type '%d'(%s) at %s", type,
                     KRiviz::KChannelType::NameOf(uint32_t(type)), operation);
}

ModuleGroup Configured(int slot, int channels, int tdmBase, int first) {
    return {
        1, slot, channels, tdmBase, kNoVecTimeslot, kNoVecTimeslot, first, first + channels - 1};
}

EchoCancellerManager& Cancellers() {
    return EchoCancellerManager::Ref();
}

// The canceller of a channel type's lines; GSM modems have none.
EchoCancellerInterface* CancellerOf(int type) {
    switch (type) {
        case 0:
            return Cancellers().GetE1Canceller();
        case 1:
            return Cancellers().GetFxoCanceller();
        case 2:
            return Cancellers().GetFxsCanceller();
    }
    return nullptr;
}
}  // namespace

HardwareModular::HardwareModular() : HardwareSet(6) {
    BuildChannelMap(1);
    fpgaFileName = SelectFpgaFileName();
    if (Monitor::Debug.logger->IsActive(Monitor::Debug.level))
        LogModInfo();
}

rozozi::kstring HardwareModular::SelectFpgaFileName() {
    const SystemInfo& info = SystemInfo::Ref();
    rozozi::kstring name;
    if (info.FpgaType == 1) {
        name = info.TrunkVersion == 2 ? "obx_modular.bin" : "obx_mod_e1old.bin";
    } else if (info.FpgaType == 2) {
        if (groups.trunkCount > 0 && groups.gsmCount > 0) {
            RebootOnFatalError("No bitstream available for E1 together with GSM on LX4 fpga");
            return name;
        }
        name = groups.gsmCount > 0 ? "obx_mod_gsm_lx4.bin" : "obx_mod_e1old_lx4.bin";
    }
    if (name.empty()) {
        char text[96];
        snprintf(text, sizeof text, "fpga.empty() at %s:%d", "Arch/DaVinci/HardwareModular", 207);
        RebootOnFatalError(text);
    }
    return name;
}

void HardwareModular::BuildChannelMap(int lineType) {
    const int perLink = lineType == 1 ? kE1Channels : kT1Channels;
    const SystemInfo& info = SystemInfo::Ref();
    const std::vector<SlotInfo> records(info.Slots.begin(), info.Slots.end());
    const int links = int(info.LinkCount);
    // Counts start again too: a count left from an earlier map would name
    // groups that are no longer there.
    KGroups built;
    int block = 0, next = 0, last = -1, g = 0, gsmBase = kGsmTimeslotBase, k = 0;
    for (auto type = info.SlotTypes.begin(); type != info.SlotTypes.end() && k < kSlots;
         ++type, ++k, gsmBase += 2, next = last + 1) {
        switch (*type) {
            case kGsm: {
                if (!built.gsm[0].configured)
                    g = 0;
                const uint32_t modem =
                    size_t(k) < records.size() ? records[k].modem : info.ModemDevice;
                GsmModuleGroup& group = built.gsm[g];
                static_cast<ModuleGroup&>(group) = Configured(k, kGsmModems, gsmBase, next);
                group.swapped = modem == kSwappedModems ? 1 : 0;
                built.gsmCount = ++g;
                last = next + kGsmModems - 1;
                break;
            }
            case kFxs:
            case kFxo: {
                const bool fxs = *type == kFxs;
                ModuleGroup* kind = fxs ? built.fxs : built.fxo;
                if (!kind[0].configured)
                    g = 0;
                const int lines = fxs ? kFxsLines : kFxoLines;
                kind[g] = Configured(k, lines, kBlockTimeslots * block, next);
                (fxs ? built.fxsCount : built.fxoCount) = ++g;
                block += 2;
                last = next + lines - 1;
                break;
            }
            case kE1:
            case kE1Hi:
                if (!built.trunk[0].configured)
                    g = 0;
                // Two link positions per trunk module, filled up to the
                // board's link count.
                for (int m = 0; m < 2 && g < kTrunkGroups; ++m) {
                    const int tdmBase = kBlockTimeslots * (block + m);
                    if (g < links) {
                        built.trunk[g] = Configured(k, perLink, tdmBase, next);
                        built.trunkCount = ++g;
                        last = next + perLink - 1;
                        next = last + 1;
                    } else {
                        built.trunk[g] = {0, k, 0, tdmBase, kNoVecTimeslot, kNoVecTimeslot, 0, 0};
                    }
                }
                block += 2;
                break;
        }
    }
    built.channelCount = last + 1;
    std::unique_lock hold(lock);
    groups = built;
}

HardwareModular::KGroups HardwareModular::Groups() const {
    std::shared_lock hold(lock);
    return groups;
}

const ModuleGroup& HardwareModular::Group(int type, int index, const char* operation) const {
    const int size = type == 0 ? kTrunkGroups : kModuleGroups;
    if (type < 0 || type > 3)
        InvalidType(type, operation);
    if (index < 0 || index >= size)
        throw KTypeError("Invalid group %d of channel type '%d'(%s) at %s", index, type,
                         KRiviz::KChannelType::NameOf(uint32_t(type)), operation);
    switch (type) {
        case 0:
            return groups.trunk[index];
        case 1:
            return groups.fxo[index];
        case 2:
            return groups.fxs[index];
    }
    return groups.gsm[index];
}

ModuleGroup& HardwareModular::Bases(int type, int index) {
    return const_cast<ModuleGroup&>(Group(type, index, "ConfigureFpga"));
}

int HardwareModular::ChanToGroup(int type, int group, int channel) {
    switch (type) {
        case 0:
            return group;
        case 1:
            return channel / kFxoLines;
        case 2:
            return channel / kFxsLines;
        case 3:
            return channel / kGsmModems;
    }
    InvalidType(type, "ChanToGroup");
}

int HardwareModular::DevToGroup(int type, int device) {
    int fxsGroups;
    {
        std::shared_lock hold(lock);
        fxsGroups = groups.fxsCount;
    }
    switch (type) {
        case 0:
            return device;
        case 1:
            // FXO devices are numbered after the four of every FXS group.
            return (device - fxsGroups * 4) / 4;
        case 2:
            return device / 4;
        case 3:
            return device / 2;
    }
    InvalidType(type, "DevToGroup");
}

rozozi::kstring HardwareModular::FpgaFileName() {
    return fpgaFileName;
}

int HardwareModular::LineHasVec(int type, int index) {
    switch (type) {
        case 0:
            return LinkHasVec(0);
        case 1:
            return Cancellers().HasFxoCanceller(uint32_t(index / 4)) ? 1 : 0;
        case 2:
            return Cancellers().HasFxsCanceller() ? 1 : 0;
    }
    return 0;
}

int HardwareModular::TypeHasVec(int type) {
    return type == 1 ? LineHasVec(1, 0) : LineHasVec(type, 0);
}

int HardwareModular::LinkHasVec(int link) {
    return Cancellers().HasE1Canceller(uint32_t(link)) ? 1 : 0;
}

int HardwareModular::SlotAddrOfDev(int type, int device) {
    const int g = DevToGroup(type, device);
    if (type == 3)
        return kGsmDeviceSlot;
    if (type != 0)
        return 0;
    std::shared_lock hold(lock);
    return Group(0, g, "DevToGroup").slot;
}

int HardwareModular::SlotAddrOfVec(int type, int group) {
    if (type < 0 || type > 3)
        InvalidType(type, "SlotAddrOfVec");
    if (type > 1)
        return 0;
    std::shared_lock hold(lock);
    const int slot = Group(type, group, "SlotAddrOfVec").slot;
    return type == 1 ? slot + kFxoVecSlotOffset : slot;
}

int HardwareModular::SubDeviceAddrOf(int type, int device) {
    const int g = DevToGroup(type, device);
    if (type == 0)
        return device & 1;
    std::shared_lock hold(lock);
    const int slot = Group(type, g, "DevToGroup").slot;
    if (type == 3)
        return (slot * 2 + (device & 1)) & 0xFF;
    return (slot * 4 + (device & 3)) & 0xFF;
}

int HardwareModular::TdmChanToTS(int type, int group, int channel) {
    const int g = ChanToGroup(type, group, channel);
    std::shared_lock hold(lock);
    const int base = Group(type, g, "ChanToGroup").tdmBase;
    switch (type) {
        case 0:
            // E1 keeps timeslot 0 for framing and 16 for signalling.
            if (KEmbeddedBoard::TType == 1)
                return base + 1 + channel + channel / 15;
            return base + channel;
        case 1:
            return base + (channel & 3);
        case 2:
            return base + (channel & 7);
    }
    return (base + (channel & 1)) ^ groups.gsm[g].swapped;
}

int HardwareModular::VecSChanToTS(int type, int group, int channel) {
    const int g = ChanToGroup(type, group, channel);
    EchoCancellerInterface* canceller = CancellerOf(type);
    if (!canceller)
        return kNoVecTimeslot;
    if (type == 2)
        return int(canceller->SendTimeslot(uint32_t(channel)));
    return int(canceller->DeviceSendTimeslot(uint32_t(g), uint32_t(channel)));
}

int HardwareModular::VecRChanToTS(int type, int group, int channel) {
    const int g = ChanToGroup(type, group, channel);
    EchoCancellerInterface* canceller = CancellerOf(type);
    if (!canceller)
        return kNoVecTimeslot;
    if (type == 2)
        return int(canceller->ReceiveTimeslot(uint32_t(channel)));
    return int(canceller->DeviceReceiveTimeslot(uint32_t(g), uint32_t(channel)));
}

int HardwareModular::CpuChannelCount() {
    std::shared_lock hold(lock);
    return groups.channelCount;
}

int HardwareModular::TdmCount(int type) {
    std::shared_lock hold(lock);
    switch (type) {
        case 0:
            // The switch keeps 30 timeslots a link also for T1.
            return groups.trunkCount * kE1Channels;
        case 1:
            return groups.fxoCount * kFxoLines;
        case 2:
            return groups.fxsCount * kFxsLines;
        case 3:
            return groups.gsmCount * kGsmModems;
    }
    InvalidType(type, "TdmCount");
}

int HardwareModular::LinkChannelCount(int link) {
    std::shared_lock hold(lock);
    return link >= 0 && link < kTrunkGroups ? groups.trunk[link].channels : 0;
}

int HardwareModular::ChannelType(int channel) {
    std::shared_lock hold(lock);
    const auto holds = [channel](const auto& kind) {
        for (const ModuleGroup& group : kind)
            if (group.configured && group.firstChannel <= channel && channel <= group.lastChannel)
                return true;
        return false;
    };
    if (holds(groups.trunk))
        return 0;
    if (holds(groups.fxs))
        return 2;
    if (holds(groups.fxo))
        return 1;
    if (holds(groups.gsm))
        return 3;
    throw KTypeError("No channel type for channel index: %d", channel);
}

int HardwareModular::ChannelTypeOffset(int type) {
    if (type < 0 || type > 3)
        InvalidType(type, "ChannelTypeOffset");
    std::shared_lock hold(lock);
    return Group(type, 0, "ChannelTypeOffset").firstChannel;
}

int HardwareModular::ChannelOffset(int, int index) {
    std::shared_lock hold(lock);
    if (index < 0 || index >= groups.trunkCount)
        return kNoVecTimeslot;
    return groups.trunk[index].firstChannel;
}
