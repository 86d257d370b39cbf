#pragma once
// The FPGA loader: the slave serial configuration of the board's FPGA
// through its PROGRAM, INIT and DONE pins, the bitstream clocked out by
// the control port's bit-serial write; and the status codes of the FPGA
// layer as log lines.

#include <cstdint>
#include <memory>

#include "ROzozi/kstring.h"
#include "board/Arch/DaVinci/KGpioBridge.h"

enum FpgaStatusCode : uint32_t {
    FpgaSuccess = 0,
    FpgaHalError = 1,
    FpgaConfigureResourcesError = 2,
    FpgaReleaseResourcesError = 3,
    FpgaResetDeviceError = 4,
    FpgaLoadFirmwareError = 5,
    FpgaTransferDataError = 6,
    FpgaUnknownError = 7,
};

// The code's text ("UnknownError" above 7).
const char* FpgaStatusText(uint32_t code);
// Logs "FpgaStatus::" and the code's text on the FPGA bridge's error channel.
void FpgaStatus(uint32_t code);

class FpgaCore {
public:
    FpgaCore(int initPin = KGpioBasic::FpgaInit, int donePin = KGpioBasic::FpgaDone)
        : initPin(initPin), donePin(donePin) {}

    // Loads the bitstream file; a failure ends in RebootOnFatalError.
    void LoadFpga(const rozozi::kstring& image);
    uint32_t ResetChip(KGpioBasic& init, KGpioBasic& done);
    uint32_t WriteBitstream(KGpioBasic& init, KGpioBasic& done, const rozozi::kstring& image);
    int CreateProgramPin();
    int ReleaseProgramPin();
    int SendIdleByte();
    bool HoldsProgramPin() const { return programPin != nullptr; }

    int initPin;
    int donePin;

private:
    std::unique_ptr<KGpioBasic> programPin;
};

// Gives up the loader's PROGRAM pin and closes the control port (its nodes
// removed, its driver unloaded).
void ReleaseMcaspHardware(FpgaCore& core);
