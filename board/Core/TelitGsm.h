#pragma once
// The Telit modem drivers. A Telit modem is switched on and off by holding
// a control line active for seconds, so its drivers queue each control
// request and a timer-driven FIFO monitor carries the requests out one at a
// time: a request is taken only when the modem's state allows it (else it
// is dropped) and never while a timed step runs. The steps are timers of
// the process timer service; no thread sleeps for them.
//
// Request table (state, operation taken -> action):
//   0 off      1 -> power on (state 1)
//   1 on       3 -> enable step (state 3, 6000 ms, then state 2)
//   2 enabled  2 -> disable step (state 4, 4000 ms, then state 1)
//   1,2,3,4    0 -> power off (state 0)
//   any        anything else -> dropped

#include <cstdint>
#include <deque>
#include <mutex>

#include "board/Core/ModemDevice.h"

class TelitGsm {
public:
    enum State { Off = 0, On = 1, Enabled = 2, Enabling = 3, Disabling = 4 };
    static constexpr uint32_t MonitorMs = 500;
    static constexpr uint32_t EnableStepMs = 6000;
    static constexpr uint32_t DisableStepMs = 4000;

    virtual void PowerOn() = 0;
    virtual void PowerOff() = 0;
    virtual void EnableModem() = 0;
    virtual void DisableModem() = 0;
    virtual void StartFifoMonitor() = 0;

    int State();
    // Ends the driver's use of the control link before the link goes: the
    // timers are cancelled, a running step lets its line go, the queue is
    // dropped, a modem not off is powered off, and later requests are
    // dropped.
    void Retire();

    // The monitor timer's and the step timers' expiry.
    void OnMonitor();
    void OnStepEnd(int newState);

protected:
    TelitGsm() = default;
    ~TelitGsm();

    // Control of every operation but the status read.
    void Queue(int operation);
    void ArmMonitor(void (*callback)(void*), void* self);
    void ArmStep(uint32_t ms, void (*callback)(void*), void* self);
    // The step's line back to idle (the end of an enable or disable step).
    virtual void ReleaseStepLine() = 0;

    std::recursive_mutex lock;
    std::deque<int> requests;
    int state = Off;
    uint32_t stepTimer = 0;
    uint32_t monitorTimer = 0;
    bool retired = false;

private:
    void ProcessNext();
};

// What both Telit drivers share: the callbacks of their timers (each taking
// the driver), the monitor's start, the queueing control and the UART.
template <typename Driver>
class TelitDriver : public TelitGsm, public ModemOnUart {
public:
    void StartFifoMonitor() override {
        std::lock_guard<std::recursive_mutex> hold(lock);
        ArmMonitor(FifoMonitorCallBack, static_cast<Driver*>(this));
    }
    // The status answers at once; every other operation is queued.
    int Control(int operation) override {
        if (operation == ReadStatus)
            return static_cast<Driver*>(this)->Status();
        Queue(operation);
        return 0;
    }

    static void EnableModemCallBack(void* driver) {
        static_cast<Driver*>(driver)->OnStepEnd(Enabled);
    }
    static void DisableModemCallBack(void* driver) { static_cast<Driver*>(driver)->OnStepEnd(On); }
    static void FifoMonitorCallBack(void* driver) { static_cast<Driver*>(driver)->OnMonitor(); }

protected:
    TelitDriver(int channel, bool resetRate) : ModemOnUart(channel), resetRate(resetRate) {}

    const bool resetRate;
};

class TelitGsm16 : public TelitDriver<TelitGsm16> {
public:
    TelitGsm16(int modem, bool resetRate);
    ~TelitGsm16() override;

    void PowerOn() override;
    void PowerOff() override;
    void EnableModem() override;
    void DisableModem() override;
    int Status();

private:
    void ReleaseStepLine() override;
    // The link is taken for every write: the device set's release deletes
    // the shared link.
    void Line(int (*write)(KGpioTxRx*, int));

    const int modem;
    FpgaGsmCommandSet* fpga;
    KGpioTxRx* link = nullptr;
};

class TelitGsmModular : public TelitDriver<TelitGsmModular> {
public:
    TelitGsmModular(int modem, bool resetRate);

    void PowerOn() override;
    void PowerOff() override;
    void EnableModem() override;
    void DisableModem() override;
    int Status();
    // 1: line 4 off, line 3 on; 2: the reverse; 3: both on; else both off.
    void SetLed(int state) override;

private:
    void ReleaseStepLine() override;
    void Set(int line, uint8_t value);
    void HighRegister(int line, uint8_t value);

    const int modem;
};
