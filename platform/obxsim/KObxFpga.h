#pragma once
// The FPGA's configuration pins as the module wires them: PROGRAM (GPIO 30)
// held low clears the FPGA and holds INIT (GPIO 71, on the GSM board GPIO
// 66) low; released, INIT reads high; DONE (GPIO 29) rises once a placeholder bitstream has come in
// whole through the serial audio port's bit-serial write (port 0).
//
// A placeholder bitstream begins with its tag, "obxsim <personality>
// <bytes>\n", bytes counting the whole file; the personality says which
// board the simulator then plays. A bitstream without a tag never raises
// DONE, as a real FPGA refuses a stream of another part.

#include <cstddef>
#include <mutex>
#include <string>

namespace soc {
class KSoc;
}

namespace obxsim {

class KObxFpga {
public:
    static constexpr unsigned kProgram = 30, kInit = 71, kGsmInit = 66, kDone = 29;

    // Sets the pins' responders on the chip.
    void Wire(soc::KSoc& chip);
    // The personality of the bitstream loaded, "" while DONE is low.
    std::string Personality();

    // The tag of a placeholder bitstream.
    static std::string Tag(const std::string& personality, size_t bytes);

private:
    int Init();
    int Done();

    std::mutex lock;
    soc::KSoc* chip = nullptr;
    size_t cleared = 0;  // bit-serial bytes sent before the last clear
    std::string personality;
};

}  // namespace obxsim
