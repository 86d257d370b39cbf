#include "board/Core/ModemHal.h"

#include <atomic>
#include <map>
#include <string>

#include "ROzozi/KContextMutex.h"
#include "ROzozi/KHostSystem.h"
#include "board/Arch/DaVinci/FpgaGsmCommandSet.h"
#include "board/Arch/DaVinci/KGpioBridge.h"
#include "board/Core/BoardLoggers.h"
#include "board/Core/KSecretMask.h"
#include "board/Core/ModemDevice.h"
#include "board/Core/SystemInfo.h"
#include "board/Core/TelitGsm.h"

std::vector<ModemDevice*> DeviceSet;

namespace ModemHal {
rozozi::KThreadMutex Mutex;
}  // namespace ModemHal

namespace {

constexpr uint32_t kGsm16Board = 2, kModularBoard = 1;
constexpr uint32_t kGsmModule = 1;
constexpr uint8_t kRateAdjusted = 0xBF, kRateReset = 0x0F;

// Set by the release: the drivers' control link is gone.
std::atomic<bool> released{false};

ModemDevice* At(uint32_t index) {
    return index < DeviceSet.size() ? DeviceSet[index] : nullptr;
}

// The driver of a model code on the 16-modem board, and the set-up the
// modem-control logic needs for the model.
struct KGsm16Model {
    uint32_t code;
    ModemDevice* (*make)(int modem);
    int (*setup)(KGpioTxRx* link);
};

const KGsm16Model kGsm16Models[] = {
    {1, [](int m) -> ModemDevice* { return new G24Gsm16(m); }, GsmCtrlSetup4},
    {2, [](int m) -> ModemDevice* { return new G30Gsm16(m); }, GsmCtrlSetup3},
    {3, [](int m) -> ModemDevice* { return new LeonGsm16(m); }, GsmCtrlSetup2},
    {5, [](int m) -> ModemDevice* { return new TelitGsm16(m, true); }, GsmCtrlSetup1},
    {6, [](int m) -> ModemDevice* { return new TelitGsm16(m, false); }, GsmCtrlSetup1},
};

ModemDevice* MakeModular(uint32_t code, int modem) {
    switch (code) {
        case 2:
            return new G30GsmModular(modem);
        case 3:
            return new LeonGsmModular(modem);
        case 5:
            return new TelitGsmModular(modem, true);
        case 6:
            return new TelitGsmModular(modem, false);
        default:
            return nullptr;
    }
}

void BuildGsm16(const SystemInfo& info) {
    KGpioTxRx* link = nullptr;
    KGpioTxRx::Acquire(link);
    for (const KGsm16Model& model : kGsm16Models) {
        if (model.code != info.ModemDevice)
            continue;
        for (uint32_t modem = 0; modem < info.ModemCount; ++modem)
            DeviceSet.push_back(model.make(int(modem)));
        model.setup(link);
    }
    KGpioTxRx::Release(link);
}

void BuildModular(const SystemInfo& info) {
    std::vector<uint32_t> codes;
    for (const SlotModule& slot : info.Slots)
        if (slot.type == kGsmModule)
            codes.insert(codes.end(), 2, slot.modem);
    if (info.Slots.empty())
        codes.assign(info.ModemCount, info.ModemDevice);
    for (size_t modem = 0; modem < codes.size(); ++modem)
        if (ModemDevice* driver = MakeModular(codes[modem], int(modem)))
            DeviceSet.push_back(driver);
}

// Both directions' masks of each modem; used under ModemHal::Mutex.
std::map<uint32_t, KSecretMask> txMasks, rxMasks;

void Trace(const char* direction, KSecretMask& mask, uint32_t index, uint32_t count,
           const uint8_t* bytes) {
    if (!KLogger::IsOptionActive(klsRIViZ, klRivizMobileControl))
        return;
    std::string text = rozozi::fstring("%s[%02d]<%3d>{", direction, int(index), int(count)).c_str();
    for (uint32_t i = 0; i < count; ++i)
        text += mask.Hides(bytes[i]) ? std::string(" **")
                                     : std::string(rozozi::fstring(" %02X", bytes[i]).c_str());
    DeviceLogFormat({&Monitor::MobileLogger, klTrace}, "%s }", text.c_str());
}

}  // namespace

void BuildDeviceSet() {
    const SystemInfo& info = SystemInfo::Ref();
    released = false;
    const size_t before = DeviceSet.size();
    if (info.BaseBoard == kGsm16Board)
        BuildGsm16(info);
    else if (info.BaseBoard == kModularBoard)
        BuildModular(info);
    const size_t built = DeviceSet.size() - before;
    if (built != info.ModemCount)
        DeviceLogFormat(Monitor::Debug, "OBX DeviceSet not completed ( %u, %u, %zu, %u, %zu )",
                        info.ModemDevice, info.BaseBoard, info.Slots.size(), info.ModemCount,
                        DeviceSet.size());
}

int ModemControl(uint32_t index, int operation) {
    ModemDevice* driver = At(index);
    if (!driver || (released && operation != ModemDevice::ReadStatus))
        return 0;
    return driver->Control(operation);
}

void ModemSetLed(uint32_t index, int state) {
    if (ModemDevice* driver = At(index); driver && !released)
        driver->SetLed(state);
}

void ModemWrite(uint32_t index, uint32_t length, const uint8_t* bytes) {
    rozozi::KContextMutex hold(ModemHal::Mutex);
    ModemDevice* driver = At(index);
    if (!driver)
        return;
    Trace("ModemTx", txMasks[index], index, length, bytes);
    driver->Write(int(length), bytes);
}

void ModemRead(uint32_t index, uint32_t& count, uint8_t* buffer) {
    rozozi::KContextMutex hold(ModemHal::Mutex);
    count = 0;
    ModemDevice* driver = At(index);
    if (driver) {
        int read = 0;
        driver->Read(read, buffer);
        count = uint32_t(read);
    }
    buffer[count] = 0;
    if (count != 0)
        Trace("ModemRx", rxMasks[index], index, count, buffer);
}

void ModemsPowerOn() {
    for (uint32_t i = 0; i < DeviceSet.size(); ++i) {
        ModemControl(i, ModemDevice::Disable);
        ModemControl(i, ModemDevice::PowerOn);
        if (i % 2 == 1)
            KHostSystem::Delay(1);
    }
}

void ModemsPowerOff() {
    for (uint32_t i = 0; i < DeviceSet.size(); ++i) {
        ModemControl(i, ModemDevice::Disable);
        ModemControl(i, ModemDevice::PowerOff);
    }
}

void ReleaseDeviceSet() {
    ModemsPowerOff();
    for (ModemDevice* driver : DeviceSet)
        if (auto* telit = dynamic_cast<TelitGsm*>(driver))
            telit->Retire();
    released = true;
    if (KGpioTxRx::SharedExists())
        KGpioTxRx::DeleteShared();
}

void AdjustModemUartRate(uint32_t index) {
    FpgaFillRegisters(kRateAdjusted, int(index), 1);
}

void ResetModemUartRate(uint32_t index) {
    FpgaFillRegisters(kRateReset, int(index), 1);
}
