#include "board/Arch/DaVinci/FpgaCore.h"

#include <cstdio>

#include "board/Arch/DaVinci/KMcaspBridge.h"
#include "board/Common/ModuleSystem/KModuleSystem.h"
#include "board/Core/HardwareInit.h"

namespace {
constexpr size_t kChunk = 1024;
constexpr uint32_t kSettleMs = 10;

const char* const kStatusTexts[] = {
    "Success",          "HalError",          "ConfigureResourcesError", "ReleaseResourcesError",
    "ResetDeviceError", "LoadFirmwareError", "TransferDataError",       "UnknownError"};

void Settle() {
    board::KModuleSystem::Current().Sleep(kSettleMs);
}

// A failed read (0xCDCDCDCD) counts as high.
bool High(KGpioBasic& pin) {
    return pin.Read() != 0;
}

const char* Level(KGpioBasic& pin) {
    return High(pin) ? "is high" : "is ok";
}
}  // namespace

const char* FpgaStatusText(uint32_t code) {
    return kStatusTexts[code < FpgaUnknownError ? code : FpgaUnknownError];
}

void FpgaStatus(uint32_t code) {
    DeviceLog(FpgaBridge::error, rozozi::kstring("FpgaStatus::") + FpgaStatusText(code));
}

int FpgaCore::CreateProgramPin() {
    // A pin held from an earlier load goes first: the driver refuses a
    // second one on the same GPIO.
    programPin.reset();
    programPin = std::make_unique<KGpioBasic>(KGpioBasic::FpgaProgram);
    return 0;
}

int FpgaCore::ReleaseProgramPin() {
    programPin.reset();
    return 0;
}

int FpgaCore::SendIdleByte() {
    const uint8_t idle = 0;
    KMcaspBridge::GpioTransfer(*McaspDeviceHandle(), 1, &idle);
    return 0;
}

uint32_t FpgaCore::ResetChip(KGpioBasic& init, KGpioBasic& done) {
    programPin->Clear();
    Settle();
    if (High(init) || High(done)) {
        rozozi::kstring line = "ResetChip error: init ";
        line += Level(init);
        line += ", done ";
        line += Level(done);
        DeviceLog(FpgaBridge::error, line);
        return FpgaResetDeviceError;
    }
    programPin->Set();
    Settle();
    if (!High(init)) {
        DeviceLog(FpgaBridge::error, "ResetChip error: init is low");
        return FpgaResetDeviceError;
    }
    return FpgaSuccess;
}

uint32_t FpgaCore::WriteBitstream(KGpioBasic& init, KGpioBasic& done,
                                  const rozozi::kstring& image) {
    FILE* file = fopen(board::KModuleSystem::Current().Path(image).c_str(), "rb");
    if (!file) {
        DeviceLog(FpgaBridge::error, "Bad fpga firmware file.");
        return FpgaLoadFirmwareError;
    }
    const int descriptor = *McaspDeviceHandle();
    uint8_t chunk[kChunk];
    size_t got;
    do {
        got = fread(chunk, 1, kChunk, file);
        if (!High(init)) {
            DeviceLog(FpgaBridge::error, "Fpga gpio 'init' became low while writing firmware");
            fclose(file);
            return FpgaLoadFirmwareError;
        }
        KMcaspBridge::GpioTransfer(descriptor, uint32_t(got), chunk);
    } while (got == kChunk);
    fclose(file);
    Settle();
    // Only a DONE that reads high is a loaded FPGA: a failed read is no
    // proof of a configuration.
    if (done.Read() != 1) {
        DeviceLog(FpgaBridge::error, "Fpga gpio 'done' is low after load process.");
        return FpgaLoadFirmwareError;
    }
    return FpgaSuccess;
}

void FpgaCore::LoadFpga(const rozozi::kstring& image) {
    uint32_t status;
    {
        KGpioBasic init(initPin);
        KGpioBasic done(donePin);
        CreateProgramPin();
        SendIdleByte();
        status = ResetChip(init, done);
        if (status == FpgaSuccess)
            status = WriteBitstream(init, done, image);
    }
    ReportInitStep("FPGA", status == FpgaSuccess);
    if (status != FpgaSuccess) {
        char text[128];
        snprintf(text, sizeof text, "Unable to load fpga, reason: %s", FpgaStatusText(status));
        RebootOnFatalError(text);
    }
}

void ReleaseMcaspHardware(FpgaCore& core) {
    core.ReleaseProgramPin();
    McaspDeviceHandle();
    KMcaspBridge::Close();
}
