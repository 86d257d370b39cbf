// The modular board's FPGA set-up at every hardware start: the modules told
// to the FPGA, the analog and trunk modules powered up, each kind's line
// interfaces and echo cancellers set up, the canceller timeslots recorded in
// the groups, and the audio routed.
#include <vector>

#include "board/Arch/DaVinci/FpgaCommandBuffer.h"
#include "board/Arch/DaVinci/FpgaGsmCommandSet.h"
#include "board/Arch/DaVinci/FpgaTrunkCommandSet.h"
#include "board/Arch/DaVinci/HardwareModular.h"
#include "board/Common/ModuleSystem/KModuleSystem.h"
#include "board/Core/EchoCancellerManager.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/SystemInfo.h"

namespace {
constexpr uint32_t kGsm = 1, kFxs = 2, kFxo = 3, kE1 = 4, kE1Hi = 5;
constexpr uint8_t kModuleKind = 0x08, kControlWrite = 0x28, kEnableRegister = 0x80;
constexpr uint32_t kBatchBytes = 2048;
constexpr uint32_t kPowerUpSettleMs = 100, kModulePulseMs = 300;
constexpr int kModularTdmLimit = 240;
// The modem code of the Telit variant that the FPGA knows as kind 5, and
// of the one whose units take 0x0F.
constexpr uint32_t kTelitKindModem = 6, kTelitFillModem = 5;
constexpr uint32_t kRj45 = 2;

bool DebugOn() {
    return Monitor::Debug.logger->IsActive(Monitor::Debug.level);
}

// The slot records in slot order, as many as the detection gave.
std::vector<SlotInfo> Records() {
    const std::list<SlotInfo>& slots = SystemInfo::Ref().Slots;
    return {slots.begin(), slots.end()};
}

uint32_t ModemOf(const std::vector<SlotInfo>& records, size_t k) {
    return k < records.size() ? records[k].modem : 0;
}

// The FPGA's module kind of a slot's type, -1 for none.
int ModuleKind(uint32_t type, uint32_t modem) {
    switch (type) {
        case kGsm:
            return modem == kTelitKindModem ? 5 : 1;
        case kFxs:
            return 3;
        case kFxo:
            return 2;
        case kE1:
        case kE1Hi:
            return 0;
    }
    return -1;
}

// A batch sent again with more behind: its replies go to storage of their
// own, so that the commands stay as they were for the next transfer.
struct KRepeatedBatch {
    KRepeatedBatch() { batch.reply = replies; }
    uint8_t storage[kBatchBytes];
    uint8_t replies[kBatchBytes];
    FpgaCommandBuffer batch{storage, kBatchBytes};
};

bool TakesPower(uint32_t type) {
    return type == kFxs || type == kFxo || type == kE1Hi ||
           (type == kE1 && SystemInfo::Ref().TrunkVersion != 1);
}
}  // namespace

void HardwareModular::ConfigureFpga() {
    SendModuleKinds();
    PowerUpSlots();
    const KGroups now = Groups();
    if (now.trunk[0].configured)
        ConfigureTrunks();
    if (now.fxs[0].configured)
        ConfigureFxs();
    if (now.fxo[0].configured)
        ConfigureFxo();
    if (now.gsm[0].configured)
        ConfigureGsm();
    if (DebugOn())
        LogGroups();
    FpgaCommandSet& commands = FpgaCommandSet::Ref();
    commands.SwitchAllAudio();
    commands.SetTdmLimits(kModularTdmLimit);
}

void HardwareModular::SendModuleKinds() {
    const SystemInfo& info = SystemInfo::Ref();
    const std::vector<SlotInfo> records = Records();
    // Unused pairs stay zero: the FPGA takes the whole command.
    uint8_t command[8] = {};
    size_t at = 0;
    const auto pair = [&](uint8_t value) {
        if (at + 2 <= sizeof command) {
            command[at++] = kModuleKind;
            command[at++] = value;
        }
    };
    if (info.EchoCancellerVendor == 1)
        pair(0x30);
    else if (info.EchoCancellerVendor == 2)
        pair(0x31);
    int k = 0;
    for (uint32_t type : info.SlotTypes) {
        const int kind = ModuleKind(type, ModemOf(records, size_t(k)));
        if (kind >= 0)
            pair(uint8_t(kind | (k << 4)));
        ++k;
    }
    FpgaSendCommand(sizeof command, command, true);
}

void HardwareModular::PowerUpSlots() {
    KRepeatedBatch repeated;
    FpgaCommandBuffer& batch = repeated.batch;
    const std::list<uint32_t>& types = SystemInfo::Ref().SlotTypes;
    // Each pass goes out with those before it: the buffer is not emptied.
    const uint8_t passes[3][2] = {{kEnableRegister, 0x01}, {0x00, 0x00}, {0x00, 0x01}};
    for (int pass = 0; pass < 3; ++pass) {
        int k = 0;
        for (uint32_t type : types) {
            if (TakesPower(type))
                batch.Append({kControlWrite, uint8_t(passes[pass][0] | (k * 16)), passes[pass][1]});
            ++k;
        }
        if (batch.Length() == 0)
            continue;
        batch.Send();
        if (pass > 0)
            board::KModuleSystem::Current().Sleep(kPowerUpSettleMs);
    }
}

void HardwareModular::ConfigureTrunks() {
    FpgaTrunkCommandSet& trunks = FpgaTrunkV2CommandSet::Ref();
    trunks.InitializeLinks();
    int link = 0;
    for (const SlotInfo& record : Records()) {
        if (record.type != kE1 && record.type != kE1Hi)
            continue;
        // E1-HI modules have neither impedance bit set.
        const int impedance = record.type == kE1Hi ? 0 : record.connector == kRj45 ? 3 : 1;
        trunks.SetImpedance(link, impedance);
        trunks.SetImpedance(link + 1, impedance);
        link += 2;
    }
    const std::list<uint32_t>& types = SystemInfo::Ref().SlotTypes;
    if (!types.empty() && types.front() == kE1Hi)
        return;  // E1-HI trunks have no echo canceller
    EchoCancellerManager& manager = EchoCancellerManager::Ref();
    const int count = Groups().trunkCount;
    for (int j = 0; j < count; ++j)
        InitializeCanceller(manager.GetE1Canceller(), j);
    for (int j = 0; j < count; ++j) {
        if (!manager.HasE1Canceller(uint32_t(j))) {
            DeviceLogFormat(HardwareInit::warn, "there is no echo-canceller for trunk: %d", j);
            continue;
        }
        EchoCancellerInterface* canceller = manager.GetE1Canceller();
        const int send = int(canceller->DeviceSendTimeslot(uint32_t(j), 0));
        const int receive = int(canceller->DeviceReceiveTimeslot(uint32_t(j), 0));
        std::unique_lock hold(lock);
        Bases(0, j).vecSendBase = send;
        Bases(0, j).vecReceiveBase = receive;
    }
}

void HardwareModular::ConfigureFxs() {
    EchoCancellerManager& manager = EchoCancellerManager::Ref();
    InitializeCanceller(manager.GetFxsCanceller(), kWholeCanceller);
    if (!manager.HasFxsCanceller())
        return;
    EchoCancellerInterface* canceller = manager.GetFxsCanceller();
    const int send = int(canceller->SendTimeslot(0));
    const int receive = int(canceller->ReceiveTimeslot(0));
    std::unique_lock hold(lock);
    for (int g = 0; g < groups.fxsCount; ++g) {
        Bases(2, g).vecSendBase = send;
        Bases(2, g).vecReceiveBase = receive;
    }
}

void HardwareModular::ConfigureFxo() {
    EchoCancellerManager& manager = EchoCancellerManager::Ref();
    const int count = Groups().fxoCount;
    for (int g = 0; g < count; ++g)
        InitializeCanceller(manager.GetFxoCanceller(), g);
    for (int g = 0; g < count; ++g) {
        if (!manager.HasFxoCanceller(uint32_t(g)))
            continue;
        EchoCancellerInterface* canceller = manager.GetFxoCanceller();
        const int send = int(canceller->DeviceSendTimeslot(uint32_t(g), uint32_t(4 * g)));
        const int receive = int(canceller->DeviceReceiveTimeslot(uint32_t(g), uint32_t(4 * g)));
        std::unique_lock hold(lock);
        Bases(1, g).vecSendBase = send;
        Bases(1, g).vecReceiveBase = receive;
    }
}

void HardwareModular::ConfigureGsm() {
    FpgaGsmCommandSet::Ref();
    const std::vector<SlotInfo> records = Records();
    for (size_t k = 0; k < records.size(); ++k)
        FpgaFillRegisters(records[k].modem == kTelitFillModem ? 0x0F : 0xBF, int(2 * k), 2);
}

void HardwareModular::LogModInfo() {
    const KGroups now = Groups();
    DeviceLogFormat(Monitor::Debug,
                    "ModInfo: TrkGrps = %03d FxsGrps = %03d FxoGrps = %03d GsmGrps = %03d "
                    "ChanCnt = %03d",
                    now.trunkCount, now.fxsCount, now.fxoCount, now.gsmCount, now.channelCount);
    DeviceLogFormat(Monitor::Debug, "ModNames: FpgaFileName = %s ", fpgaFileName.c_str());
}

void HardwareModular::LogGroups() {
    const KGroups now = Groups();
    const auto log = [](const char* label, const auto& kind) {
        int index = 0;
        for (const ModuleGroup& g : kind) {
            if (g.configured)
                DeviceLogFormat(Monitor::Debug,
                                "%s %03d: CFG=%s SI=%03d CC=%03d TS=0x%03X VS=0x%03X VR=0x%03X "
                                "MIN=%03d MAX=%03d",
                                label, index, g.configured ? "true" : "false", g.slot, g.channels,
                                unsigned(g.tdmBase), unsigned(g.vecSendBase),
                                unsigned(g.vecReceiveBase), g.firstChannel, g.lastChannel);
            ++index;
        }
    };
    log("TRKG", now.trunk);
    log("FXSG", now.fxs);
    log("FXOG", now.fxo);
    log("GSMG", now.gsm);
}

void HardwareModular::PrepareTrunkModule(int trunk) {
    GetModularHardware(trunk);
}

void GetModularHardware(int trunk) {
    auto* modular = dynamic_cast<HardwareModular*>(&BoardHardware());
    if (!modular || trunk < 0 || trunk >= HardwareModular::kTrunkGroups) {
        DeviceLogFormat(HardwareInit::error,
                        "no module to restart for trunk %d: not a modular board's trunk", trunk);
        return;
    }
    const uint8_t reg = uint8_t(modular->Groups().trunk[trunk].slot * 16);
    KRepeatedBatch repeated;
    FpgaCommandBuffer& batch = repeated.batch;
    batch.Append({kControlWrite, reg, 0x00});
    batch.Send();
    board::KModuleSystem::Current().Sleep(kModulePulseMs);
    // The second transfer carries both writes.
    batch.Append({kControlWrite, reg, 0x01});
    batch.Send();
}
