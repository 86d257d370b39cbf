#pragma once
// The modem drivers: one object per modem turns the four generic modem
// operations (control, write, read, LED) into the actions of one modem
// model on one kind of board. The 16-modem GSM board's modems hang on the
// serial control link to its modem-control logic (three control lines per
// modem) and on the GSM FPGA; the modular board's GSM modules (two modems
// each) are driven through FPGA control registers alone. Write and read go
// to the modem's UART behind the FPGA on every board.

#include <cstdint>
#include <vector>

class FpgaGsmCommandSet;
class KGpioTxRx;

class ModemDevice {
public:
    // The control operations; any other value does nothing.
    enum Operation { PowerOff = 0, PowerOn = 1, Disable = 2, Enable = 3, ReadStatus = 10 };

    // The status for ReadStatus, else 0.
    virtual int Control(int operation) = 0;
    virtual int Write(int length, const uint8_t* bytes) = 0;
    // count: the bytes that waited in the receive FIFO (0 to 255), read into
    // the buffer, which holds 255 bytes and the caller's terminator.
    virtual int Read(int& count, uint8_t* buffer) = 0;
    virtual void SetLed(int) {}
    virtual ~ModemDevice() = default;
};

// Write and read of every driver: the modem's UART channel of the FPGA.
class ModemOnUart : public ModemDevice {
public:
    int Write(int length, const uint8_t* bytes) override;
    int Read(int& count, uint8_t* buffer) override;

protected:
    explicit ModemOnUart(int channel) : channel(channel) {}

    const int channel;
};

// One level change of a control line of the 16-modem board, or (line
// FpgaEnable) the FPGA's enable of the modem.
struct KModemLineStep {
    static constexpr int FpgaEnable = -1;
    int line;
    bool high;
};

// How a model of the 16-modem board uses its control lines: the steps of
// the constructor and of each control operation.
struct KGsm16Profile {
    std::vector<KModemLineStep> construct, powerOff, powerOn, disable, enable;
    bool selectsSim;  // the constructor clears the board's SIM-select state
};

// The drivers of the 16-modem board: the control bytes carry the modem
// index modulo 16, the FPGA operations the index itself.
class Gsm16Modem : public ModemOnUart {
public:
    Gsm16Modem(int modem, const KGsm16Profile& profile);
    ~Gsm16Modem() override;

    int Control(int operation) override;

private:
    void Steps(const std::vector<KModemLineStep>& steps);

    const int modem;
    const KGsm16Profile& profile;
    FpgaGsmCommandSet* fpga;
    KGpioTxRx* link = nullptr;
};

class G24Gsm16 : public Gsm16Modem {
public:
    explicit G24Gsm16(int modem);
};

class G30Gsm16 : public Gsm16Modem {
public:
    explicit G30Gsm16(int modem);
};

class LeonGsm16 : public Gsm16Modem {
public:
    explicit LeonGsm16(int modem);
};

// The modular board's control descriptors. A module in slot position p
// carries the modems of sub-device addresses 2p and 2p + 1; a descriptor is
// line + (8 for the modem the family picks) + p * 16. Leon and Telit pick
// the module's odd modem, G30 its even one; G30's line 7 and Telit's line 2
// are one line per module, shared by both modems.
enum class KModularFamily { G30, Leon, Telit };
uint8_t ModularDescriptor(KModularFamily family, int subDevice, int line);
// The sub-device address of a GSM modem on the board's hardware set.
int GsmSubDevice(int modem);

// One control register write of a modular driver: "set" writes
// [28 descriptor value], "high register" [28 80|descriptor value].
struct KModularStep {
    bool highRegister;
    int line;
    uint8_t value;
};

struct KModularProfile {
    KModularFamily family;
    const char* name;  // of the constructor's debug line
    std::vector<KModularStep> construct, powerOff, powerOn, disable, enable;
    int statusLine;  // -1: the model reports no status
    uint32_t (*initSlot)(int modem);
};

class ModularModem : public ModemOnUart {
public:
    ModularModem(int modem, const KModularProfile& profile);

    int Control(int operation) override;

private:
    void Steps(const std::vector<KModularStep>& steps);

    const int modem;
    const KModularProfile& profile;
    const int subDevice;
};

class G30GsmModular : public ModularModem {
public:
    explicit G30GsmModular(int modem);
};

class LeonGsmModular : public ModularModem {
public:
    explicit LeonGsmModular(int modem);
};
