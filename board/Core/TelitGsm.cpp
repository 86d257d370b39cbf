#include "board/Core/TelitGsm.h"

#include "ROzozi/TimerManager.h"
#include "board/Arch/DaVinci/FpgaGsmCommandSet.h"
#include "board/Arch/DaVinci/KGpioBridge.h"
#include "board/Core/BoardLoggers.h"
#include "board/Core/ModemHal.h"

namespace {

using Hold = std::lock_guard<std::recursive_mutex>;

void Cancel(uint32_t& timer) {
    if (timer != 0)
        TimerManager::instance()->stopTimer(timer);
    timer = 0;
}

}  // namespace

TelitGsm::~TelitGsm() {
    // Drivers live as long as the process; one that is deleted leaves no
    // timer behind that would call it.
    Hold hold(lock);
    retired = true;
    Cancel(monitorTimer);
    Cancel(stepTimer);
}

int TelitGsm::State() {
    Hold hold(lock);
    return state;
}

void TelitGsm::Queue(int operation) {
    Hold hold(lock);
    if (retired)
        return;
    requests.push_back(operation);
    if (state != Enabling && state != Disabling)
        StartFifoMonitor();
}

void TelitGsm::ArmMonitor(void (*callback)(void*), void* self) {
    if (monitorTimer == 0)
        monitorTimer = TimerManager::instance()->startTimer(MonitorMs, self, callback);
}

void TelitGsm::ArmStep(uint32_t ms, void (*callback)(void*), void* self) {
    stepTimer = TimerManager::instance()->startTimer(ms, self, callback);
}

void TelitGsm::OnMonitor() {
    Hold hold(lock);
    if (retired)
        return;
    Cancel(monitorTimer);
    if (requests.empty() || stepTimer != 0)
        return;
    ProcessNext();
    StartFifoMonitor();
}

void TelitGsm::ProcessNext() {
    const int operation = requests.front();
    requests.pop_front();
    if (requests.empty())
        Cancel(monitorTimer);
    if (operation == ModemDevice::PowerOn && state == Off)
        PowerOn();
    else if (operation == ModemDevice::Enable && state == On)
        EnableModem();
    else if (operation == ModemDevice::Disable && state == Enabled)
        DisableModem();
    else if (operation == ModemDevice::PowerOff && state != Off)
        PowerOff();
}

void TelitGsm::OnStepEnd(int newState) {
    Hold hold(lock);
    if (retired)
        return;
    state = newState;
    ReleaseStepLine();
    stepTimer = 0;
    StartFifoMonitor();
}

void TelitGsm::Retire() {
    Hold hold(lock);
    if (retired)
        return;
    Cancel(monitorTimer);
    if (stepTimer != 0) {
        Cancel(stepTimer);
        ReleaseStepLine();
    }
    requests.clear();
    if (state != Off)
        PowerOff();
    retired = true;
}

TelitGsm16::TelitGsm16(int modem, bool resetRate)
    : TelitDriver(modem, resetRate), modem(modem), fpga(&FpgaGsmCommandSet::Ref()) {
    Line(GsmCtrlLine0Low);
    Line(GsmCtrlLine1Low);
}

TelitGsm16::~TelitGsm16() {
    KGpioTxRx::Release(link);
}

void TelitGsm16::Line(int (*write)(KGpioTxRx*, int)) {
    KGpioTxRx::Acquire(link);
    write(link, modem);
}

void TelitGsm16::PowerOn() {
    Line(GsmCtrlLine0High);
    state = On;
}

void TelitGsm16::PowerOff() {
    Line(GsmCtrlLine0Low);
    state = Off;
}

void TelitGsm16::EnableModem() {
    state = Enabling;
    Line(GsmCtrlLine1High);
    ArmStep(EnableStepMs, EnableModemCallBack, this);
    fpga->EnableModem(modem);
}

void TelitGsm16::DisableModem() {
    state = Disabling;
    Line(GsmCtrlLine1High);
    ArmStep(DisableStepMs, DisableModemCallBack, this);
    if (resetRate)
        ResetModemUartRate(modem);
    fpga->DisableModem(modem);
}

void TelitGsm16::ReleaseStepLine() {
    Line(GsmCtrlLine1Low);
}

int TelitGsm16::Status() {
    return fpga->ModemStatus(modem);
}

TelitGsmModular::TelitGsmModular(int modem, bool resetRate)
    : TelitDriver(GsmSubDevice(modem), resetRate), modem(modem) {
    DeviceLogFormat(Monitor::Debug, "---- TelitModular with channel: %d", modem);
    InitTelitModularSlot(modem);
}

void TelitGsmModular::Set(int line, uint8_t value) {
    ModularCtrlSet(ModularDescriptor(KModularFamily::Telit, channel, line), value);
}

void TelitGsmModular::HighRegister(int line, uint8_t value) {
    ModularCtrlClear(ModularDescriptor(KModularFamily::Telit, channel, line), value);
}

void TelitGsmModular::PowerOn() {
    Set(2, 0);
    Set(4, 1);
    Set(3, 0);
    state = On;
}

void TelitGsmModular::PowerOff() {
    // Line 2 is the module's: its other modem goes off too.
    Set(2, 1);
    state = Off;
}

void TelitGsmModular::EnableModem() {
    state = Enabling;
    Set(0, 1);
    ArmStep(EnableStepMs, EnableModemCallBack, this);
    HighRegister(6, 1);
}

void TelitGsmModular::DisableModem() {
    state = Disabling;
    Set(0, 1);
    ArmStep(DisableStepMs, DisableModemCallBack, this);
    if (resetRate)
        ResetModemUartRate(modem);
    HighRegister(6, 0);
}

void TelitGsmModular::ReleaseStepLine() {
    Set(0, 0);
}

int TelitGsmModular::Status() {
    return TelitModularReadStatus(ModularDescriptor(KModularFamily::Telit, channel, 5));
}

void TelitGsmModular::SetLed(int ledState) {
    const uint8_t line4 = ledState == 2 || ledState == 3 ? 1 : 0;
    const uint8_t line3 = ledState == 1 || ledState == 3 ? 1 : 0;
    Set(4, line4);
    Set(3, line3);
}
