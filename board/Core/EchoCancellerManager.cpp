/*
 * Picks one canceller per kind of channel from the board description on the first request and
 * returns the same pointer afterwards. Activate turns a channel number into a kind and an index
 * through the hardware set and calls the canceller's Mode, while Retrieve reports states through
 * the replaceable SendInfo. Install overrides the choice until Choose, and its flag makes a null
 * pointer mean "none" instead of "not chosen yet". Created cancellers stay owned by the manager,
 * so pointers handed out earlier survive a new choice.
 */
#include "board/Core/EchoCancellerManager.h"

#include "ROzozi/KContextMutex.h"
#include "board/Arch/DaVinci/HardwareSet.h"
#include "board/Core/EchoCancellers.h"
#include "board/Core/EventSenders.h"
#include "board/Core/SystemInfo.h"

const KLogChannel EchoCancellerManager::note{&Monitor::MonitorLogger, klNotice};
const KLogChannel EchoCancellerManager::error{&Monitor::MonitorLogger, klError};

namespace {

uint32_t ChannelsPerLink() {
    return KEmbeddedBoard::TType == 1 ? 30 : 24;
}

// The working state as the host reads it: 0 working, 1 not (or none).
uint32_t InfoState(EchoCancellerInterface* canceller, int working) {
    return canceller && working != 0 ? 0 : 1;
}

}  // namespace

EchoCancellerManager::EchoCancellerManager() : SendInfo(&NotifyEchoCancellerInfo) {}

EchoCancellerManager::~EchoCancellerManager() = default;

EchoCancellerInterface* EchoCancellerManager::Keep(EchoCancellerInterface* canceller) {
    // The vector holds owning pointers, so the canceller itself stays at its address when the
    // vector grows.
    created.emplace_back(canceller);
    return canceller;
}

EchoCancellerManager& EchoCancellerManager::Ref() {
    static EchoCancellerManager me;
    return me;
}

EchoCancellerInterface* EchoCancellerManager::GetE1Canceller() {
    // The flag must be tested too: an installed null has to come back as null and not lead to a
    // canceller of the board's own.
    if (e1 || installed)
        return e1;
    const SystemInfo& info = SystemInfo::Ref();
    // The CPU-side choice comes first: vendor 2 with 60 channels takes it even with TrunkVersion
    // 1. With more channels, or no hardware set yet, TrunkVersion decides.
    HardwareSet* hardware = KEmbeddedBoard::Hardware;
    // The TI generation with at most 60 channels shares the CPU-side DSP
    // between the trunks and the analog lines.
    if (info.EchoCancellerVendor == 2 && hardware && hardware->CpuChannelCount() <= 60) {
        DeviceLog(note, "Using Texas E1 echo canceller (cpu)");
        e1 = Keep(new EchoCancellerTexasE1Cpu());
    } else if (info.TrunkVersion == 1) {
        DeviceLog(note, "Using Zarlink E1 echo canceller");
        e1 = Keep(new EchoCancellerZarlinkE1());
    } else if (info.TrunkVersion == 2) {
        DeviceLog(note, "Using Texas E1 echo canceller (slot)");
        e1 = Keep(new EchoCancellerTexasE1Slot());
    }
    return e1;
}

EchoCancellerInterface* EchoCancellerManager::GetFxoCanceller() {
    if (fxo || installed)
        return fxo;
    const uint32_t vendor = SystemInfo::Ref().EchoCancellerVendor;
    if (vendor == 1) {
        DeviceLog(note, "Using Zarlink FXO echo canceller");
        fxo = Keep(new EchoCancellerZarlinkFXO(KZarlinkFxoRegisters::Fpga()));
    } else if (vendor == 2) {
        DeviceLog(note, "Using Texas FXO echo canceller");
        fxo = Keep(new EchoCancellerTexasFXO());
    }
    return fxo;
}

EchoCancellerInterface* EchoCancellerManager::GetFxsCanceller() {
    if (fxs || installed)
        return fxs;
    const uint32_t vendor = SystemInfo::Ref().EchoCancellerVendor;
    if (vendor == 1) {
        DeviceLog(note, "Using Zarlink FXS echo canceller");
        fxs = Keep(new EchoCancellerZarlinkFXS());
    } else if (vendor == 2) {
        DeviceLog(note, "Using Texas FXS echo canceller");
        fxs = Keep(new EchoCancellerTexasFXS());
    }
    return fxs;
}

bool EchoCancellerManager::HasFxsCanceller() {
    EchoCancellerInterface* canceller = GetFxsCanceller();
    return canceller && canceller->IsActive() != 0;
}

bool EchoCancellerManager::HasFxoCanceller(uint32_t group) {
    EchoCancellerInterface* canceller = GetFxoCanceller();
    return canceller && canceller->IsDeviceActive(group) != 0;
}

bool EchoCancellerManager::HasE1Canceller(uint32_t link) {
    EchoCancellerInterface* canceller = GetE1Canceller();
    return canceller && canceller->IsDeviceActive(link) != 0;
}

void EchoCancellerManager::Install(EchoCancellerInterface* e1Canceller,
                                   EchoCancellerInterface* fxoCanceller,
                                   EchoCancellerInterface* fxsCanceller) {
    installed = true;
    e1 = e1Canceller;
    fxo = fxoCanceller;
    fxs = fxsCanceller;
}

void EchoCancellerManager::Choose() {
    // Cancellers created earlier stay in the created list, and the next request builds a new one
    // from the board description.
    installed = false;
    e1 = fxo = fxs = nullptr;
}

void EchoCancellerManager::Activate(uint32_t channel, bool enable) {
    // Held over both the choice and the Mode call, so a hardware model that initialises a
    // canceller under the same mutex cannot run in between.
    rozozi::KContextMutex hold(mutex);
    HardwareSet* hardware = KEmbeddedBoard::Hardware;
    if (!hardware)
        return;
    const int kind = hardware->ChannelType(int(channel));
    const int index = hardware->ChannelIndexInType(int(channel));
    if (index < 0)
        return;
    EchoCancellerInterface* canceller = nullptr;
    switch (kind) {
    case 0:
        // A trunk canceller wants link and channel, so the flat index is split: index 65 is link
        // 2, channel 5 with 30 channels a link, and link 2, channel 17 with 24.
        if ((canceller = GetE1Canceller()) != nullptr)
            canceller->Mode(uint32_t(index) / ChannelsPerLink(), uint32_t(index) % ChannelsPerLink(),
                            enable);
        break;
    case 1:
        if ((canceller = GetFxoCanceller()) != nullptr)
            canceller->Mode(uint32_t(index), enable);
        break;
    case 2:
        if ((canceller = GetFxsCanceller()) != nullptr)
            canceller->Mode(uint32_t(index), enable);
        break;
    default:
        break;
    }
}

void EchoCancellerManager::Retrieve() {
    const SystemInfo& info = SystemInfo::Ref();
    // Asking for a state can itself create the canceller, since the getters choose on first use.
    // Without one, each link is still reported, with state 1.
    EchoCancellerInterface* trunks = GetE1Canceller();
    for (uint32_t link = 0; link < info.LinkCount; ++link)
        SendInfo(link, 0, ChannelsPerLink(),
                 InfoState(trunks, trunks ? trunks->IsDeviceActive(link) : 0));
    if (info.FxsCount != 0) {
        EchoCancellerInterface* lines = GetFxsCanceller();
        SendInfo(0, 2, info.FxsCount, InfoState(lines, lines ? lines->IsActive() : 0));
    }
    EchoCancellerInterface* modules = GetFxoCanceller();
    // FXO lines come in modules of 4, so FxoCount 8 reports modules 0 and 1.
    for (uint32_t module = 0; module < info.FxoCount / 4; ++module)
        SendInfo(module, 1, 4, InfoState(modules, modules ? modules->IsDeviceActive(module) : 0));
}

void EchoCancellerManager::DownloadFirmware(uint32_t kind) {
    const uint32_t board = SystemInfo::Ref().BaseBoard;
    if (board != 1 && board != 3)
        return;
    // An unknown kind gives null and ends like a board without that canceller: nothing is fetched.
    EchoCancellerInterface* canceller = kind == 0   ? GetE1Canceller()
                                        : kind == 1 ? GetFxoCanceller()
                                        : kind == 2 ? GetFxsCanceller()
                                                    : nullptr;
    if (canceller)
        canceller->DownloadFirmware();
}
