#pragma once
// A Vp880 FXS line chip (two lines) on the simulated FPGA's analog chip bus,
// as the module's line-chip API drives it with MPI commands: the channel
// enable 0x4A that selects the channels of the commands after it, the
// product code, the line states, slots, codec and gains, the profiles of
// the device start, calibration, and the signal and fault bits the API's
// tick reads. Tests take a line off-hook (a ringing line trips to the
// active state, as the chip's ring trip does), press a ground key, raise a
// fault or change the product code to a chip that no longer answers.
//
// Commands (odd reads, even writes; lengths in bytes):
//   0x4A (1) channel enable     0x02 reset              0x73 (2) product code
//   0x40 (2) slots, 0x41 back   0x4D (2) signal bits     0x4F (1) fault bits
//   0x50 (2) gains, 0x51 back   0x56 (1) line state, 0x57 back
//   0x60 (1) codec, 0x61 back   0x7C calibrate
//   0xE0 (36), 0xE2 (80), 0xE4 (15), 0xE6 (22) profiles
// A command outside the list, a read of a per-line register with other
// than one channel selected, and a read cut short are recorded in faults.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/obxsim/KObxFxoLine.h"
#include "platform/obxsim/KObxMpiFrame.h"

namespace obxsim {

class KObxVp880 {
public:
    static constexpr int Channels = 2;
    static constexpr uint8_t SignalOffHook = 0x01, SignalGroundKey = 0x02, SignalCalibrated = 0x04;

    struct KChannel {
        uint8_t lineState = 0;
        bool offHook = false, groundKey = false, calibrated = false;
        uint8_t slots[2] = {};
        uint8_t codec = 0;
        uint8_t gains[2] = {};
        int calibrations = 0;
        // Every line state written, in order.
        std::vector<uint8_t> stateWrites;
    };

    explicit KObxVp880(uint8_t address = 0);
    virtual ~KObxVp880() = default;

    void Byte(uint8_t byte);
    uint8_t Clock();

    // Injection, from any thread.
    void SetHook(int channel, bool offHook);
    void SetGroundKey(int channel, bool pressed);
    void SetFaults(uint8_t bits);
    void SetProductCode(uint8_t first, uint8_t second);

    // Copies of the chip's state.
    KChannel Channel(int channel);
    std::vector<uint8_t> Profile(uint8_t command);
    int Resets();
    std::vector<std::string> Faults();

protected:
    // Another chip of the family: its product code and write commands.
    KObxVp880(uint8_t address, const uint8_t (&product)[2], std::map<uint8_t, size_t> writes);
    // The signal bits of a channel (under the lock).
    virtual uint8_t SignalBits(const KChannel& channel, int index);

private:
    void Command(uint8_t command);
    void Apply();
    void Answer(uint8_t command);
    int OneChannel(uint8_t command);
    void Fault(const std::string& text);

    const uint8_t address;
    const std::map<uint8_t, size_t> writes;
    std::mutex lock;
    KChannel channels[Channels];
    uint8_t product[2] = {0x04, 0xB3};
    uint8_t faultBits = 0;
    std::map<uint8_t, std::vector<uint8_t>> profiles;
    int resets = 0;
    std::vector<std::string> faults;

    uint8_t enabled = 0x03;
    KObxMpiFrame frame;
};

// A Vp890 FXO line chip: the Vp880's command set with the FXO profiles
// (0xE0 device 30 bytes, 0xEA FXO AC 246, 0xEC dialing 26), product code
// 0x02 0x01, and its FXO line on channel 1 towards an exchange line: signal
// bits 3 ringing, 4 feed, 5 reversed polarity, 6 line in use; line state 28
// (talk) closes the loop.
class KObxVp890 : public KObxVp880 {
public:
    static constexpr int FxoChannel = 1;
    static constexpr uint8_t Talk = 28;
    explicit KObxVp890(uint8_t address = 0);
    KObxFxoLine line;

protected:
    uint8_t SignalBits(const KChannel& channel, int index) override;
};

}  // namespace obxsim
