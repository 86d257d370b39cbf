#include "board/Arch/DaVinci/FpgaGsmCommandSet.h"
#include "board/Arch/DaVinci/HardwareSet.h"
#include "board/Arch/DaVinci/KGpioBridge.h"
#include "board/Core/BoardLoggers.h"
#include "board/Core/ModemDevice.h"

namespace {

constexpr int kGsmChannelType = 3;

// The line writes of the control link, by line and level.
int WriteLine(KGpioTxRx* link, int modem, const KModemLineStep& step) {
    using Write = int (*)(KGpioTxRx*, int);
    static constexpr Write kWrites[3][2] = {{GsmCtrlLine0Low, GsmCtrlLine0High},
                                            {GsmCtrlLine1Low, GsmCtrlLine1High},
                                            {GsmCtrlLine2Low, GsmCtrlLine2High}};
    return kWrites[step.line][step.high ? 1 : 0](link, modem);
}

constexpr int kFpga = KModemLineStep::FpgaEnable;
const KGsm16Profile kG24{
    {{1, false}, {0, false}},   {{0, false}}, {{0, true}}, {{kFpga, false}, {1, false}},
    {{kFpga, true}, {1, true}}, false};
const KGsm16Profile kG30{
    {{2, false}, {0, false}},   {{0, false}}, {{0, true}}, {{kFpga, false}, {2, false}},
    {{kFpga, true}, {2, true}}, false};
const KGsm16Profile kLeon{
    {{1, true}, {2, false}, {0, false}}, {{1, true}, {0, false}},    {{1, false}, {0, true}},
    {{kFpga, false}, {2, false}},        {{kFpga, true}, {2, true}}, true};

// The steps of a control operation in a driver's profile; null for the
// operations that have none.
template <typename Profile>
const auto* StepsOf(const Profile& profile, int operation) {
    switch (operation) {
        case ModemDevice::PowerOff:
            return &profile.powerOff;
        case ModemDevice::PowerOn:
            return &profile.powerOn;
        case ModemDevice::Disable:
            return &profile.disable;
        case ModemDevice::Enable:
            return &profile.enable;
        default:
            return static_cast<decltype(&profile.enable)>(nullptr);
    }
}

const KModularProfile kG30Modular{KModularFamily::G30,
                                  "G30Modular",
                                  {{false, 0, 0}, {false, 7, 0}},
                                  {{false, 7, 0}},
                                  {{false, 7, 1}},
                                  {{true, 6, 0}, {false, 0, 0}},
                                  {{true, 6, 1}, {false, 0, 1}},
                                  -1,
                                  InitG30ModularSlot};
const KModularProfile kLeonModular{KModularFamily::Leon,
                                   "LeonModular",
                                   {},
                                   {{false, 1, 1}, {false, 2, 0}, {false, 3, 0}},
                                   {{false, 1, 0}, {false, 2, 1}, {false, 3, 1}},
                                   {{true, 6, 0}, {false, 0, 0}, {false, 4, 0}},
                                   {{true, 6, 1}, {false, 0, 1}, {false, 4, 1}},
                                   5,
                                   InitLeonModularSlot};

}  // namespace

int ModemOnUart::Write(int length, const uint8_t* bytes) {
    return int(GsmWriteData(channel, uint32_t(length > 0 ? length : 0), bytes));
}

int ModemOnUart::Read(int& count, uint8_t* buffer) {
    count = GsmReadUartStatus(channel);
    return int(GsmReadData(channel, uint32_t(count), buffer));
}

Gsm16Modem::Gsm16Modem(int modem, const KGsm16Profile& profile)
    : ModemOnUart(modem), modem(modem), profile(profile), fpga(&FpgaGsmCommandSet::Ref()) {
    Steps(profile.construct);
    if (profile.selectsSim)
        fpga->SimSelect(modem, 0);
}

Gsm16Modem::~Gsm16Modem() {
    KGpioTxRx::Release(link);
}

// The link is taken again for every sequence: the device set's release
// deletes the shared link, and a later build makes a new one.
void Gsm16Modem::Steps(const std::vector<KModemLineStep>& steps) {
    KGpioTxRx::Acquire(link);
    for (const KModemLineStep& step : steps) {
        if (step.line != KModemLineStep::FpgaEnable)
            WriteLine(link, modem, step);
        else if (step.high)
            fpga->EnableModem(modem);
        else
            fpga->DisableModem(modem);
    }
}

int Gsm16Modem::Control(int operation) {
    if (operation == ReadStatus)
        return fpga->ModemStatus(modem);
    if (const auto* steps = StepsOf(profile, operation))
        Steps(*steps);
    return 0;
}

G24Gsm16::G24Gsm16(int modem) : Gsm16Modem(modem, kG24) {}
G30Gsm16::G30Gsm16(int modem) : Gsm16Modem(modem, kG30) {}
LeonGsm16::LeonGsm16(int modem) : Gsm16Modem(modem, kLeon) {}

int GsmSubDevice(int modem) {
    return BoardHardware().SubDeviceAddrOf(kGsmChannelType, modem);
}

uint8_t ModularDescriptor(KModularFamily family, int subDevice, int line) {
    const bool odd = (subDevice & 1) != 0;
    const bool picked = family == KModularFamily::G30 ? !odd : odd;
    const bool shared = (family == KModularFamily::G30 && line == 7) ||
                        (family == KModularFamily::Telit && line == 2);
    return uint8_t(line + (picked && !shared ? 8 : 0) + ((subDevice >> 1) & 3) * 16);
}

// G30 modules cross their UART channels over.
ModularModem::ModularModem(int modem, const KModularProfile& profile)
    : ModemOnUart(profile.family == KModularFamily::G30 ? GsmSubDevice(modem) ^ 1
                                                        : GsmSubDevice(modem)),
      modem(modem),
      profile(profile),
      subDevice(GsmSubDevice(modem)) {
    DeviceLogFormat(Monitor::Debug, "---- %s with channel: %d", profile.name, modem);
    Steps(profile.construct);
    profile.initSlot(modem);
}

void ModularModem::Steps(const std::vector<KModularStep>& steps) {
    for (const KModularStep& step : steps) {
        const uint8_t descriptor = ModularDescriptor(profile.family, subDevice, step.line);
        if (step.highRegister)
            ModularCtrlClear(descriptor, step.value);
        else
            ModularCtrlSet(descriptor, step.value);
    }
}

int ModularModem::Control(int operation) {
    if (operation == ReadStatus)
        return profile.statusLine < 0 ? 0
                                      : LeonModularReadStatus(ModularDescriptor(
                                            profile.family, subDevice, profile.statusLine));
    if (const auto* steps = StepsOf(profile, operation))
        Steps(*steps);
    return 0;
}

G30GsmModular::G30GsmModular(int modem) : ModularModem(modem, kG30Modular) {}
LeonGsmModular::LeonGsmModular(int modem) : ModularModem(modem, kLeonModular) {}
