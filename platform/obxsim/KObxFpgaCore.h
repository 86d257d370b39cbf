#pragma once
// The loaded FPGA as the control port's far end: it reads the command stream
// byte by byte by the FPGA command catalogue (each command's length from its
// command byte and count fields), answers each byte two byte times later, as
// the real part does, keeps the TDM switch memory (per destination timeslot:
// codec and source) and the 16-bit register space, and hands the commands of
// the devices behind it (framer bus, GSM units, analog chips, echo-canceller
// mailbox ...) to the device stand-ins attached to its buses.
//
// An unknown command byte, a stream that ends inside a command, a malformed
// command, a command for a bus without a device and a byte to or from an
// analog chip not followed by its ten idle bytes are protocol errors: they
// are recorded, and the tests assert that there are none.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace soc {
class KSoc;
}

namespace obxsim {

// The buses behind the FPGA, each served by one device stand-in.
enum class KObxBus {
    ControlRegisters,  // 28, A8: module control registers
    TrunkControl,      // 49: trunk control registers
    FramerBus,         // 69, E1, 89, 09: framers and the E1 echo canceller
    Cpld,              // C1: trunk block CPLD
    TrunkV2,           // 0D, 0E, 1E, 9E, 8E: second trunk generation
    Hdlc,              // DF, 5F: the links' HDLC controllers
    Gsm,               // 6B, EB, FB, 7B: GSM units
    AnalogChip,        // 2C, A4, 8C: analog line chips
    Mailbox,           // 2A, 8A: slot echo-canceller mailbox
    SlotId,            // 98 | s: module slot identifiers
    Count
};

const char* BusName(KObxBus bus);
// "%02X" per byte, as protocol errors show commands.
std::string Hex(const std::vector<uint8_t>& bytes);

class KObxFpgaDevice {
public:
    virtual ~KObxFpgaDevice() = default;
    // The reply byte at position `at` of a command, the bytes up to and
    // including `at` received.
    virtual uint8_t Answer(const std::vector<uint8_t>& command, size_t at) = 0;
    // The command, received whole.
    virtual void Complete(const std::vector<uint8_t>& command) = 0;
};

class KObxFpgaCore {
public:
    static constexpr size_t kTimeslots = 4096;
    static constexpr uint8_t kIdle = 0xFF;
    // The FPGA answers two byte times after the byte it is sent.
    static constexpr size_t kReplyDelay = 2;

    struct KSwitchEntry {
        uint8_t codec = 0;
        uint16_t source = 0;
        bool written = false;
        bool operator==(const KSwitchEntry&) const = default;
    };

    KObxFpgaCore();

    // Becomes the far end of the chip's control port.
    void Wire(soc::KSoc& chip);
    // The burst that follows carries length command bytes (the port's
    // delay bytes behind them are idle); its end closes the stream.
    void BeginBurst(uint32_t length);
    void EndBurst();

    // The device on a bus (null: none); the caller keeps it alive.
    void Attach(KObxBus bus, KObxFpgaDevice* device);
    // A device behind part of the register space (a DSP answering at its
    // data timeslots): it gives the value of a register read, or false for
    // an address it does not serve. Runs under the core's lock.
    using KRegisterReader = std::function<bool(uint16_t address, const std::vector<KSwitchEntry>& switches,
                                               const std::vector<uint16_t>& registers, uint16_t& value)>;
    void AddRegisterReader(KRegisterReader reader);

    KSwitchEntry Switch(uint16_t destination);
    // The whole switch memory at once (the sample path reads it a block of
    // frames at a time).
    std::vector<KSwitchEntry> SwitchMemory();
    uint16_t Register(uint16_t address);
    void SetRegister(uint16_t address, uint16_t value);
    // The FPGA settings written (4D a v), in order.
    std::vector<std::pair<uint8_t, uint8_t>> Settings();
    // The board and module kinds told (08 v), in order.
    std::vector<uint8_t> ModuleKinds();
    std::vector<std::string> ProtocolErrors();
    // Commands received whole.
    size_t Commands();
    // The answer of the collision check of a read batch (A9 00 CC).
    void SetCollisionAnswer(uint8_t answer);
    // Switch memory, registers, settings and errors back to the power-on
    // state; the attached devices stay.
    void Reset();

    // One byte from the port; the answer of the byte two byte times ago.
    uint8_t Receive(uint8_t byte);

private:
    // 0 while more bytes are needed to know it.
    size_t CommandLength() const;
    uint8_t Answer(size_t at);
    void Complete();
    void Error(const std::string& text);
    // A slow device's command not given its idle bytes is an error.
    void CheckIdle();
    KObxFpgaDevice* Device(uint8_t command);

    std::mutex lock;
    std::vector<KSwitchEntry> switchMemory;
    std::vector<uint16_t> registers;
    std::vector<std::pair<uint8_t, uint8_t>> settings;
    std::vector<uint8_t> moduleKinds;
    std::vector<std::string> errors;
    KObxFpgaDevice* devices[size_t(KObxBus::Count)] = {};
    std::vector<KRegisterReader> registerReaders;
    uint8_t collisionAnswer = 0;
    size_t commands = 0;

    std::vector<uint8_t> command;  // the command being received
    std::deque<uint8_t> line;      // answers on their way back
    bool framed = false;           // inside a burst of known length
    uint32_t remaining = 0;        // command bytes left in the burst
    size_t idleNeeded = 0, idleSeen = 0;
    std::string idleAfter;
};

}  // namespace obxsim
