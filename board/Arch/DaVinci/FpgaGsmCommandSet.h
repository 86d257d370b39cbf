#pragma once
// The GSM modems' primitives: each modem's UART and SIM interface behind
// FPGA FIFOs and unit registers, the modem enables of the 16-modem GSM
// board (FPGA control registers) and its modem-control logic on the GPIO
// serial link, and the control registers of a modular board's GSM slots.
// Which control line means power, enable or reset belongs to the modem
// drivers.

#include <cstdint>

#include "board/Arch/DaVinci/FpgaCommandSet.h"

class KGpioTxRx;

class FpgaGsmCommon {};

class FpgaGsmCommandSet : public FpgaGsmCommon, public FpgaCommandSet {
public:
    explicit FpgaGsmCommandSet(HardwareSet* hardware) : FpgaCommandSet(hardware) {}

    static FpgaGsmCommandSet& Ref();

    uint32_t EnableModem(int modem);
    uint32_t DisableModem(int modem);
    // 1 without a transfer while a SIM interface state is set.
    uint8_t ModemStatus(int modem);
    uint32_t SimSelect(int n, int value);
    // Only while the SIM interface state is 1.
    uint32_t SimPowerOn(int reg);
    uint32_t SimPowerOff(int reg);
    uint32_t SimConfigure(int n, int value);
    uint32_t SimReset(int n);
    int SimReadFlag28(int n);
    int SimReadFlag27(int n);
    uint32_t SimReadStatus(int n, int& out);
    uint8_t SimReadCounters(int n, int& out);
    uint32_t SimRead(int n, uint32_t length, uint8_t* buffer);
    uint32_t SimWrite(int n, uint32_t length, const uint8_t* data);
    // The GSM board's modems both ways to the DSP; nothing on another board
    // or for more modems than CPU channels.
    void SwitchModemsToDsp(int count);

    uint32_t simState = 0;

private:
    uint8_t ReadSimRegister(int reg, int n);
};

// The bytes waiting in the modem UART's receive FIFO.
uint8_t GsmReadUartStatus(int modem);
uint8_t GsmReadUartRegister3(int modem);
// n bytes of the modem's UART into the buffer; nothing when n is 0.
uint32_t GsmReadData(int modem, uint32_t n, uint8_t* buffer);
// n bytes to the modem's UART; nothing when n is 0.
uint32_t GsmWriteData(int modem, uint32_t n, const uint8_t* data);
// [6B 08 unit value] for count units from first, in one transfer.
uint32_t FpgaFillRegisters(uint8_t value, int first, int count);
// The identifier of the module in a slot of the modular board.
uint32_t ReadSlotId(int slot);

// The modem-control logic on the GPIO serial link: one byte each, bit 6
// the level, bits 5-4 the control line, bits 3-0 the unit.
int GsmCtrlLine0Low(KGpioTxRx* link, int unit);
int GsmCtrlLine0High(KGpioTxRx* link, int unit);
int GsmCtrlLine1Low(KGpioTxRx* link, int unit);
int GsmCtrlLine1High(KGpioTxRx* link, int unit);
int GsmCtrlLine2Low(KGpioTxRx* link, int unit);
int GsmCtrlLine2High(KGpioTxRx* link, int unit);
// The set-up sequences after the modems of a family exist: Telit, Leon,
// G30, G24, and the fifth.
int GsmCtrlSetup1(KGpioTxRx* link);
int GsmCtrlSetup2(KGpioTxRx* link);
int GsmCtrlSetup3(KGpioTxRx* link);
int GsmCtrlSetup4(KGpioTxRx* link);
int GsmCtrlSetup5(KGpioTxRx* link);

// The modular board's GSM slots: the register of control line i of a modem
// (G30 modules, or Leon and Telit ones).
uint8_t G30ModularRegister(int modem, int line);
uint8_t LeonModularRegister(int modem, int line);
uint32_t InitG30ModularSlot(int modem);
uint32_t InitLeonModularSlot(int modem);
uint32_t InitTelitModularSlot(int modem);
uint32_t ModularCtrlSet(uint8_t reg, uint8_t value);
uint32_t ModularCtrlClear(uint8_t reg, uint8_t value);
uint32_t G30ModularCtrlSet(uint8_t reg, uint8_t value);
uint32_t G30ModularCtrlClear(uint8_t reg, uint8_t value);
uint32_t LeonModularCtrlSet(uint8_t reg, uint8_t value);
uint32_t LeonModularCtrlClear(uint8_t reg, uint8_t value);
int TelitModularReadStatus(uint8_t reg);
int LeonModularReadStatus(uint8_t reg);
