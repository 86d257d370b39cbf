#pragma once
// The GSM channel's side that faces its modem: it assembles the modem's
// bytes into lines for the modem state machine, writes the modem's AT lines
// through the channel's message handler, turns every modem report into an
// API event, runs the start-up, reset, watchdog and LED timers that power-
// cycle the modem and drive the channel's LED, and checks the modem model
// against the one the module states.
//
// The channel reaches its hardware and the channel framework through the
// port; the link owns the modem.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"
#include "gsm/KGsmModem.h"
#include "gsm/KGsmModemOwner.h"
#include "gsm/KGsmTimer.h"
#include "gsm/KModemDescriptor.h"

// The API events of a GSM channel.
enum KGsmEvent : int32_t {
    kgeRecvFromModem = 66,
    kgeNewSms = 67,
    kgeSmsInfo = 68,
    kgeSmsData = 69,
    kgeSmsSendResult = 70,
    kgeSimSelectionFinished = 113,
    kgeNewUssd = 115,
    kgeUssdSendResult = 116,
    kgeGsmMissedCall = 120,
    kgeGsmCallWaitingStatus = 121,
};
const char* KGsmEventName(KGsmEvent event);

// What the link needs of its channel: the message handler's modem
// operations, the event queue, the framework's call notifications, and the
// channel's identity and settings.
class KGsmChannelPort {
public:
    virtual ~KGsmChannelPort() = default;
    // Throws when the line cannot be written.
    virtual void SendAtCommand(const char* line, bool eol) = 0;
    virtual void EnableModem() = 0;
    virtual void DisableModem() = 0;
    virtual void SendModemControl(uint32_t value) = 0;  // boards
    virtual void GsmLedControl(char state) = 0;         // modules
    // Events: the bytes as the parameter block, or the text with its NUL
    // (none for an empty text).
    virtual void QueueEvent(int code, int addInfo, const void* bytes, size_t size) = 0;
    virtual void QueueTextEvent(int code, int addInfo, const rozozi::kstring& text) = 0;
    virtual void RaiseSeizureStart() = 0;
    virtual void RaiseNewCall(const char* dest, const char* orig) = 0;
    virtual void RaiseConnect() = 0;
    virtual void RaiseCallSuccess() = 0;
    virtual void RaiseCallFail(int cause) = 0;
    virtual void RaiseDisconnect(int cause) = 0;
    virtual void RaiseRelease() = 0;
    virtual void RaiseChannelFail(int cause) = 0;
    // The call statistics of a call that failed or was cleared.
    virtual void IncStatByCause(unsigned cause) = 0;
    virtual void StopAutoFeatures() = 0;
    // A board (mixer device) rather than an Ethernet-attached module.
    virtual bool IsBoard() = 0;
    virtual unsigned DeviceSerial() = 0;
    virtual unsigned ChannelIndex() = 0;
    virtual const KGsmProfileKeys& GetProfile() = 0;
    virtual rozozi::kstring GetPin() = 0;
    virtual unsigned GetDtmfGenTime() = 0;
    // The channel's own log (the "VX9" label of the gsm log).
    virtual void ChannelLog(KLogLevel level, const rozozi::kstring& text) = 0;
    // The modem's log lines: the state machine's ("GSM") and the lines
    // exchanged with the modem ("Modem"), the prefix already added.
    virtual void GsmLog(KLogLevel level, const rozozi::kstring& text) = 0;
    virtual void ModemLog(KLogLevel level, const rozozi::kstring& text) = 0;
    virtual bool IsLogActive(KLogLevel level) = 0;
    // The API monitor's Notice of a modem anomaly.
    virtual void MonitorNotice(const rozozi::kstring& text) = 0;
};

class KGsmChannelLink : public KGsmModemOwner {
public:
    static constexpr size_t LineBufferSize = 1024;
    static constexpr size_t MaxLineLength = 1022;
    static constexpr uint32_t LedPeriod = 250;
    static constexpr uint32_t WatchdogPeriod = 300000;
    static constexpr uint32_t RestartEnableDelay = 4500;
    static constexpr uint32_t RestartDelay = 14500;
    static constexpr uint32_t ResetDelay = 4500;
    static constexpr uint32_t LedToggle = 2;
    static constexpr uint32_t LedLit = 3;

    explicit KGsmChannelLink(KGsmChannelPort& port);
    ~KGsmChannelLink() override;
    KGsmChannelLink(const KGsmChannelLink&) = delete;
    KGsmChannelLink& operator=(const KGsmChannelLink&) = delete;

    KGsmModem& Modem() { return *modem; }

    // --- from the transports and the framework
    void HandleRecvByteFromModem(unsigned char byte);
    void HandleSimPD(unsigned char state);
    void SetObxModemDevice(unsigned type);
    unsigned GetObxModemDevice() const { return factoryModemDevice; }
    void StartUp();
    void OnPhysicalFail();
    void ShutdownSignal();
    bool IsResetting() const { return resetting; }

    // --- the modem's owner
    bool DispatchATCommand(const rozozi::kstring& line, bool eol, bool secret) override;
    void SetRawByteCount(int count) override;
    void IndSeizureStart() override;
    void IndNewCallEvent(const char* dest, const char* orig) override;
    void IndConnect() override;
    void IndCallSuccess() override;
    void IndCallFail(int cause) override;
    void IndDisconnect() override;
    void IndRelease() override;
    void IndChannelFail(int cause) override;
    void IndNewSMS() override;
    void IndSMSInfo(const SmsRecvInfo& info) override;
    void IndSMSSendResult() override;
    void IndUSSDSendResult() override;
    void IndNewUSSD(const UssdRecvInfo& info) override;
    void IndCallWaitingState(int state, bool missed) override;
    void IndMissedCall(const char* orig) override;
    void IndSIMSelectionFinished(bool success) override;
    int ResetModem() override;
    rozozi::kstring GetPinFromSys() override { return port.GetPin(); }
    unsigned GetDtmfGenTime() override { return port.GetDtmfGenTime(); }
    void DescribeModem() override;
    void CheckModemDevice() override;
    void LogModemAnomaly(const char* name) override;
    bool IsOBX() override { return !port.IsBoard(); }
    const KGsmProfileKeys& GetProfile() override { return port.GetProfile(); }
    void GsmLog(KLogLevel level, const rozozi::kstring& text) override;
    bool IsGsmLogActive(KLogLevel level) override { return port.IsLogActive(level); }
    void ModemLog(KLogLevel level, const char* fmt, ...) KPRINTF_FORMAT(3, 4);

    // A network text inside key="value": its quotes and backslashes escaped.
    static std::string EscapeValue(const char* text);
    // What a line to or from the modem may show in a log or an event: the
    // secrets of the SIM's commands as ****, any case: every argument of
    // +CPIN= and +CPWD=, the password of +CLCK= (its third argument on; the
    // facility and the mode stay readable), each up to ';' or the line's end.
    static std::string MaskSecrets(const std::string& line);

    // Timer callbacks.
    bool BeginTimer(unsigned id, unsigned epoch);
    void EndTimer() {}
    void BoardLedTimerCallBack();
    void ModularLedTimerCallBack();
    void WatchDogTimerCallBack();
    void RestartDelayOnTimerCallback();
    void RestartDelayTimerCallback();
    void ResetModemTimerCallback();

private:
    using TimerMember = void (KGsmChannelLink::*)();
    void RestartTimer(unsigned& timer, uint32_t ms, TimerMember member);
    void StopTimer(unsigned& timer);
    template <typename Call>
    void Guarded(const char* operation, Call call);
    void InternalRestart();
    void StartLedTimer();
    void EndLine();
    void Trace(const char* fmt, ...) KPRINTF_FORMAT(2, 3);
    rozozi::kstring Prefix();
    // Board LED.
    void LedOn();
    void LedOff();
    void LedBlink();
    // Module LED.
    void ChangeLedState(char state);
    void BlinkLed(char bits);

    KGsmChannelPort& port;
    std::unique_ptr<KGsmModem> modem;

    char lineBuffer[LineBufferSize] = {};
    size_t lineLength = 0;
    int rawByteCount = 0;
    std::atomic<bool> resetting{true};
    bool boardLedLit = false;
    char moduleLedState = 0;
    unsigned factoryModemDevice = 0;
    KModemDescriptor descriptor;

    std::shared_ptr<KGsmTimerTarget<KGsmChannelLink>> timerTarget;
    unsigned ledTimer = 0;
    unsigned watchdogTimer = 0;
    unsigned restartEnableTimer = 0;
    unsigned restartDelayTimer = 0;
    unsigned resetTimer = 0;
};
