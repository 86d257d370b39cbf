// The DSP's way from reset to running and back: its pins, the reset pulse,
// the image written as the loader stream of a SHARC-family DSP booting as a
// 16-bit SPI slave (a kernel of 256 48-bit instructions, initialisation
// blocks, the final block), the firmware check, the initial profiles and
// the two threads; and the stop.
#include <cstdio>
#include <tuple>
#include <vector>

#include "ROzozi/KContextMutex.h"
#include "ROzozi/KHostSystem.h"
#include "board/Arch/DaVinci/DspCommandSet.h"
#include "board/Arch/DaVinci/DspCore.h"
#include "board/Arch/DaVinci/KDspBoardModel.h"
#include "board/Arch/DaVinci/KSpiBridge.h"
#include "board/Common/ModuleSystem/KModuleSystem.h"
#include "board/Core/DspEvents.h"
#include "board/Core/HardwareInit.h"

namespace DspCore {

uint16_t FirmwareMajor = 2;
uint16_t FirmwareMinor = 0;
uint16_t major = 0;
uint16_t minor = 0;
uint16_t build = 0;
int globalStatus = 0;
std::unique_ptr<KGpioBasic> reset;
std::unique_ptr<KGpioBasic> request;
std::unique_ptr<KGpioBasic> ready;

namespace {

constexpr uint32_t kResetMs = 150;
constexpr uint32_t kVersionTryMs = 10;
constexpr int kVersionTries = 5;
constexpr uint32_t kStopWaitMs = 10000;
constexpr size_t kImageBytes = 65536;
constexpr size_t kKernelWords = 768;
constexpr size_t kHeaderWords = 6;
constexpr size_t kPieceWords = 1024;
constexpr int kImageReads = 4;
constexpr uint16_t kFinalTag = 0;
constexpr uint16_t kLastTag = 8;
constexpr uint16_t kVersionEvent = 0x10FF;

// The data words that follow a block's header.
size_t BlockDataWords(uint16_t tag, uint32_t count) {
    const uint32_t even = (count + 1) & ~1u;
    switch (tag) {
        case 0:
            return kKernelWords;
        case 3:
            return even;  // 16-bit words, padded to even
        case 4:
            return size_t(count) * 2;  // 32-bit words
        case 5:
            return size_t(even) * 3;  // 48-bit words, count padded to even
        case 6:
            return size_t(count) * 4;  // 64-bit words
        default:
            return 0;  // 1, 2, 7, 8: zero-fill blocks
    }
}

struct Segment {
    size_t first;
    size_t words;
};

// The writes of the loader stream after the kernel, up to and with the
// final block, or up to a block of an unknown tag (badTag). False when the
// image ends before its final block.
bool PlanBlocks(const std::vector<uint16_t>& image, std::vector<Segment>& writes, int& badTag) {
    for (size_t at = kKernelWords;;) {
        if (at + kHeaderWords > image.size())
            return false;
        const uint16_t tag = image[at];
        if (tag > kLastTag) {
            badTag = tag;
            return true;
        }
        const size_t words = kHeaderWords + BlockDataWords(tag, image[at + 2]);
        if (at + words > image.size())
            return false;
        if (tag == kFinalTag) {
            writes.push_back({at, words});
            return true;
        }
        for (size_t piece = 0; piece < words; piece += kPieceWords)
            writes.push_back({at + piece, std::min(kPieceWords, words - piece)});
        at += words;
    }
}

int BadImage(FILE* file) {
    if (file)
        fclose(file);
    DeviceLog(error, "Bad dsp firmware file.");
    return DSPLoadFileError;
}

// The whole file in one read, retried after rewinding; empty on failure.
bool ReadImage(FILE* file, std::vector<uint16_t>& image) {
    if (fseek(file, 0, SEEK_END) != 0)
        return false;
    const long size = ftell(file);
    if (size < 0 || size_t(size) > kImageBytes)
        return false;
    std::vector<uint8_t> bytes(size_t(size) + 1);
    int reads = 0;
    bool read = false;
    while (!read && reads < kImageReads) {
        ++reads;
        rewind(file);
        read = fread(bytes.data(), 1, size_t(size), file) == size_t(size);
    }
    if (!read)
        return false;
    if (reads > 1)
        DeviceLogFormat(warn, "Dsp firmware file readed after %d tries", reads);
    image.resize(size_t(size) / 2);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return true;
}

// Sets the thread's flag and starts it; a thread that did not start leaves
// its flag clear, so that the stop does not wait for it.
void* StartTask(std::atomic<int>& flag, void* (*body)(void*), const char* name) {
    flag = 1;
    void* thread = KHostSystem::StartThread(reinterpret_cast<void*>(body), nullptr);
    if (!thread) {
        flag = 0;
        DeviceLogFormat(error, "unable to start %s", name);
    }
    return thread;
}

void WaitForThread(std::atomic<int>& flag, rozozi::KSemaphore& finished) {
    // Only a thread that runs is waited for: a stop without a boot, or a
    // second stop, has nobody to wait for.
    if (flag.exchange(0) == 1)
        finished.Wait(kStopWaitMs);
}

}  // namespace

const char* StatusName(int status) {
    static const char* const names[] = {"DSPSuccess",
                                        "DSPHalError",
                                        "DSPConfigureResourcesError",
                                        "DSPReleaseResourcesError",
                                        "DSPResetDeviceError",
                                        "DSPLoadFileError",
                                        "DSPLoadFirmwareError",
                                        "DSPIsNotPresentError",
                                        "DSPGetDataError",
                                        "DSPAppendDataError",
                                        "DSPTransferDataError"};
    return status >= 0 && size_t(status) < sizeof names / sizeof names[0] ? names[status]
                                                                          : "DSPUnknownError";
}

void LogStatus(int status) {
    DeviceLog(status == DSPSuccess ? trace : error, StatusName(status));
}

int CompareFirmwareVersion(uint16_t givenMajor, uint16_t givenMinor, uint16_t givenBuild) {
    const auto given = std::tie(givenMajor, givenMinor, givenBuild);
    const auto reported = std::tie(major, minor, build);
    return given > reported ? 1 : given < reported ? -1 : 0;
}

int CreatePins() {
    if (reset || request || ready)
        ReleasePins();
    reset = std::make_unique<KGpioBasic>(KGpioBasic::DspReset);
    request = std::make_unique<KGpioBasic>(KGpioBasic::DspRequest);
    ready = std::make_unique<KGpioBasic>(KGpioBasic::DspReady);
    if (KSpiBridge::bridge < 0)
        SpiDeviceOpen();
    const uint16_t idle = 0;
    KSpiBridge::WriteRawData(1, &idle);
    return DSPSuccess;
}

int ResetPulse() {
    if (!reset)
        return DSPSuccess;
    board::KModuleSystem& system = board::KModuleSystem::Current();
    reset->Clear();
    system.Sleep(kResetMs);
    reset->Set();
    system.Sleep(kResetMs);
    return DSPSuccess;
}

int ReleasePins() {
    reset.reset();
    request.reset();
    ready.reset();
    return DSPSuccess;
}

int LoadImage() {
    const rozozi::kstring name = KDspBoardModel::Current().DspFileName();
    FILE* file = fopen(board::KModuleSystem::Current().Path(name).c_str(), "rb");
    if (!file) {
        DeviceLog(error, "Could not open the dsp firmware file.");
        return DSPLoadFileError;
    }
    std::vector<uint16_t> image;
    if (!ReadImage(file, image))
        return BadImage(file);
    fclose(file);
    std::vector<Segment> writes;
    int badTag = -1;
    if (image.size() < kKernelWords || !PlanBlocks(image, writes, badTag))
        return BadImage(nullptr);
    if (KSpiBridge::bridge < 0)
        SpiDeviceOpen();
    KSpiBridge::WriteRawData(kKernelWords, image.data());
    for (const Segment& segment : writes)
        KSpiBridge::WriteRawData(uint32_t(segment.words), image.data() + segment.first);
    if (badTag >= 0) {
        DeviceLogFormat(error, "Firmware data does not match, obtained: 0x%x expected: 0-8",
                        unsigned(badTag));
        return DSPLoadFirmwareError;
    }
    return DSPSuccess;
}

int CheckFirmware() {
    for (int attempt = 0; attempt < kVersionTries; ++attempt) {
        board::KModuleSystem::Current().Sleep(kVersionTryMs);
        rozozi::KContextMutex hold(ProtocolHandlerMutex);
        Queue(&VersionRequest, 1);
        Transfer();
        const uint16_t header = Buffer.frame[0];
        if (header < 1 || header > MaxFrameWords)
            continue;
        // The header's first words, the header included; the version
        // follows the event code.
        size_t at = 0;
        while (at < header && at + 3 < Buffer.capacity && Buffer.frame[at] != kVersionEvent)
            ++at;
        if (at >= header || at + 3 >= Buffer.capacity)
            continue;
        major = Buffer.frame[at + 1];
        minor = Buffer.frame[at + 2];
        build = Buffer.frame[at + 3];
        if (major == FirmwareMajor && minor == FirmwareMinor)
            DeviceLogFormat(Monitor::Note, "DspFirmware Version: %u.%u.%u", major, minor, build);
        else
            DeviceLogFormat(Monitor::Note,
                            "Dsp found, but firmware version does not match, obtained: "
                            "%u.%u.%u, expected: %u.%u.x",
                            major, minor, build, FirmwareMajor, FirmwareMinor);
        ReportDspEventData(header, Buffer.frame + 1);
        return DSPSuccess;
    }
    DeviceLogFormat(error, "Dsp was not found after %d tries", kVersionTries);
    return DSPIsNotPresentError;
}

void SetTypeProfile(int type, int profile) {
    KDspBoardModel& model = KDspBoardModel::Current();
    const int count = model.TdmCount(type);
    if (count <= 0)
        return;
    DspCommandSet::Ref().SetRangeProfile(uint32_t(model.ChannelTypeOffset(type)), uint32_t(count),
                                         uint32_t(profile));
}

void* Boot(void*) {
    globalStatus = DSPSuccess;
    for (int (*step)() : {CreatePins, ResetPulse, LoadImage, CheckFirmware}) {
        globalStatus = step();
        if (globalStatus != DSPSuccess)
            break;
    }
    ReportInitStep("DSP", globalStatus == DSPSuccess);
    if (globalStatus != DSPSuccess)
        RebootOnFatalError("Unable to boot dsp");
    DspCommandSet& commands = DspCommandSet::Ref();
    commands.ClearChannelProfiles();
    SetTypeProfile(0, 0);
    SetTypeProfile(2, 0);
    SetTypeProfile(1, 0);
    SetTypeProfile(3, 1);
    commands.ConfigDefaultProfile();
    StartTask(EventListTask, &DspEventTask, "DspEventTask");
    return StartTask(BufferTaskRunning, &DspBufferTask, "DspBufferTask");
}

void Stop() {
    WaitForThread(BufferTaskRunning, ProtocolHandlerFinished);
    WaitForThread(EventListTask, EventListFinished);
    globalStatus = ResetPulse();
    if (globalStatus != DSPSuccess)
        LogStatus(globalStatus);
    globalStatus = ReleasePins();
    if (globalStatus != DSPSuccess)
        LogStatus(globalStatus);
}

}  // namespace DspCore
