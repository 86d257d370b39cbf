#pragma once
// The board's one link to its signal-processing DSP over the SPI bridge:
// the command area that the encoders append 16-bit command words to, the
// exchange (every 10 ms one full-duplex transfer of 2047 words each way:
// the pending commands out, the DSP's event frame in), the buffer thread
// that exchanges and queues each non-empty frame, the event thread that
// hands the frames to the board core and passes MFC signals on, and the
// boot and stop of the DSP (reset, loader stream, firmware check).
//
// Everything exists once per process.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "ROzozi/KSemaphore.h"
#include "ROzozi/KThreadMutex.h"
#include "board/Arch/DaVinci/KGpioBridge.h"
#include "board/Core/BoardLoggers.h"

namespace DspCore {

// Words of each area and of every exchange.
constexpr uint32_t AreaWords = 2047;
// Event words a frame holds after its header.
constexpr uint32_t MaxFrameWords = AreaWords - 1;
// The header of a frame whose events overflowed the DSP's buffer.
constexpr uint16_t OverflowHeader = 0xFFFF;
// Headers from this value up (but the overflow one) are invalid.
constexpr uint16_t InvalidHeader = 0x0800;
// The firmware check's version request.
constexpr uint16_t VersionRequest = 0x00FF;

// The command area, the copy actually sent, and the receive area.
extern uint16_t CmdTransferBuf[AreaWords];
extern uint16_t CmdTransferTmp[AreaWords];
extern uint16_t EvtTransferBuf[AreaWords];

struct BufferState {
    uint32_t capacity;
    uint16_t* begin;   // the command area
    uint16_t* frame;   // the receive area
    uint16_t* end;     // write position: pending words are begin..end
    uint16_t* cursor;  // read position in the receive area
};
extern BufferState Buffer;

// Guards the command area and Buffer, and is held for a whole exchange so
// that a forced exchange and the buffer thread's never share the areas.
extern rozozi::KThreadMutex ProtocolHandlerMutex;

// Received frames (header, event words, the word after them when inside
// the area) waiting for the event thread, oldest first.
extern std::list<std::vector<uint16_t>> EventList;
extern rozozi::KThreadMutex EventListMutex;
extern rozozi::KSemaphore EventListSemaphore;
extern rozozi::KSemaphore ProtocolHandlerFinished;
extern rozozi::KSemaphore EventListFinished;
// 1 while the event thread is to run.
extern std::atomic<int> EventListTask;
// 1 while the buffer thread is to run; -1 once it has ended.
extern std::atomic<int> BufferTaskRunning;

extern const KLogChannel trace;
extern const KLogChannel note;
extern const KLogChannel warn;
extern const KLogChannel error;

// Words pending in the command area.
uint32_t Pending();
// Appends one command while holding the mutex; when its words and the
// terminating zero would not fit, exchanges first (delivering that
// exchange's frame like the buffer thread's). A command that could never
// fit is refused (false, logged).
bool Queue(const uint16_t* words, uint32_t count);

// One exchange; returns 0. The caller may hold the mutex (it is recursive).
int Transfer();
// The word at the cursor of the receive area; moves the cursor on.
int ReadWord(uint16_t& word);

// The event words a header announces: N up to 2046, 2046 for 0xFFFF.
uint32_t FrameLength(uint16_t header);
// The buffer thread's hand-over of the received frame: a copy queued for
// the event thread when its header announces events, the overflow and
// invalid-header lines. Under the mutex.
void QueueReceivedFrame();
// One cycle of the buffer thread after its wait: exchange and hand-over.
void BufferCycle();
// The event thread's work on one frame copy: report it to the board core,
// log it, and pass its MFC signals on.
void ProcessFrame(const std::vector<uint16_t>& copy);

void* DspBufferTask(void* unused);
void* DspEventTask(void* unused);

// Boot and stop.
enum Status : int {
    DSPSuccess = 0,
    DSPHalError = 1,
    DSPConfigureResourcesError = 2,
    DSPReleaseResourcesError = 3,
    DSPResetDeviceError = 4,
    DSPLoadFileError = 5,
    DSPLoadFirmwareError = 6,
    DSPIsNotPresentError = 7,
    DSPGetDataError = 8,
    DSPAppendDataError = 9,
    DSPTransferDataError = 10,
};
// The status's name, "DSPUnknownError" outside the table.
const char* StatusName(int status);

// The firmware this program expects (the build is not compared).
extern uint16_t FirmwareMajor;
extern uint16_t FirmwareMinor;
// What the DSP reported; 0 until the check has run.
extern uint16_t major;
extern uint16_t minor;
extern uint16_t build;
extern int globalStatus;
extern std::unique_ptr<KGpioBasic> reset;
extern std::unique_ptr<KGpioBasic> request;
extern std::unique_ptr<KGpioBasic> ready;

// Boots the DSP, queues the initial profiles and starts both threads; a
// failed step ends in RebootOnFatalError. Returns the buffer thread.
void* Boot(void* unused);
// Ends both threads, resets the DSP and releases its pins.
void Stop();
int CreatePins();
int ResetPulse();
int ReleasePins();
// Writes the hardware model's DSP image as the loader stream: 0, 5 or 6.
int LoadImage();
// Asks the booted DSP for its firmware version: 0 or 7.
int CheckFirmware();
void SetTypeProfile(int type, int profile);
// "DSPSuccess" on trace, any other name on error.
void LogStatus(int status);
// 1 when the given version is newer than the reported one, -1 older, 0 equal.
int CompareFirmwareVersion(uint16_t givenMajor, uint16_t givenMinor, uint16_t givenBuild);

}  // namespace DspCore
