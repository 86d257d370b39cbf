#pragma once
// The part of a board interface that every transport shares: the command
// queue and its frames, one exchange of event and command frames through
// the interface's command area (Update), the ring of raw event buffers and
// their two decoding passes, the dispatcher thread, the access lock and the
// FPGA loading step. A transport provides the DSP memory access.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ROzozi/KMsStamper.h"
#include "ROzozi/kstring.h"
#include "VX9/KEventBufferList.h"
#include "VX9/KIntfMonitor.h"
#include "VX9/Interface/KBaseInterface.h"
#include "VX9/Interface/KInterfaceDevice.h"

class KInterface : public KBaseInterface {
public:
    // The firmware identity event carries a NUL-terminated text.
    static constexpr uint8_t FirmwareIdentityEvent = 192;
    static constexpr uint8_t BufferOverflowEvent = 0xD0;
    // How long FpgaStep waits for the DSP to finish an image.
    static constexpr uint32_t DefaultFpgaWaitMs = 5000;
    // Update's answers.
    static constexpr int CycleDone = 0;
    static constexpr int CycleWriteFailed = 1;
    static constexpr int CycleNoFrame = 7;
    // Consecutive unusable frames of a ready device before the cycle fails.
    static constexpr int MaxFailures = 50;
    // Slack kept in a frame, below the largest command count, for what
    // the board adds.
    static constexpr uint32_t CommandSlack = 10;
    static constexpr size_t MaxNameLength = 99;
    // WaitBoot's answers.
    static constexpr int BootDone = 0;
    static constexpr int BootFailed = 1;
    static constexpr int BootTimeout = 2;

    // bufferSize: the bytes of one raw event buffer until SetBridge sizes
    // the buffers from the board's layout.
    explicit KInterface(int bufferSize, rozozi::KClock* clock = nullptr);
    ~KInterface() override;

    void SetDevice(int interface, KInterfaceDevice* device) override;
    // Takes the command area's layout from the device, sizes the buffers
    // and clears the stopped flag.
    void SetBridge(KBridge* bridge, std::unique_ptr<KBridgeContext> context) override;
    void SetIntfType(int first, int second) override;
    int GetIntfType(int n) const { return n == 0 ? intfType[0] : intfType[1]; }
    bool IsAInterface() const { return interface == intfType[0]; }
    bool IsDesignated() const { return interface == intfType[1]; }
    void FpgaStep(const char* file, int address) override;
    void SetFpgaWaitMs(uint32_t ms) { fpgaWaitMs = ms; }
    rozozi::kstring ToString() const override;

    // ---- Commands
    // Queues one command; one that would pass the frame's room waits in the
    // overflow list for a later frame.
    void AddCommand(std::unique_ptr<uint8_t[]> block) override;
    // The oldest queued command block; null when none.
    std::unique_ptr<uint8_t[]> TakeCommand();
    // Writes the queued commands as one frame at command area + 1 (the
    // empty frame without commands); false when the write failed.
    bool SendCommands();
    uint32_t PendingBytes() const;
    size_t OverflowCount() const;

    // ---- Events
    // Reads one event frame; true when it is usable, with events pointing
    // at its L event bytes (null when L is 0).
    bool ReadIntfBuffer(const uint8_t*& events, uint16_t& length);
    // One interface cycle: read an event frame, take its events, send the
    // queued commands and acknowledge.
    int Update() override;
    // Waits for the booted DSP: 0 booted, 1 the board could not be read,
    // 2 time-out.
    int WaitBoot(int milliseconds);
    bool CheckDSPState() override;
    // Takes the software identification event; answers its length.
    int EvtSoftwareID(const unsigned char* event, int remaining);
    std::string GetIntfName() const;

    // The reading thread's step for one raw buffer as read from the board:
    // a copy enters the ring (an overflow is reported as a Warning) and the
    // buffer itself gets the immediate pass.
    void AddEventBuffer(unsigned char* buffer);
    // The deferred pass over every queued buffer, then the delivery of the
    // device's events once the application has a callback.
    void DispatchEvents();
    // Walks one buffer: each event goes to the device's ProcessEvent, which
    // answers its length. Ends at a code 0, a length 0 or the buffer's end;
    // an exception is reported and drops the rest of the buffer.
    void DispatchEventBuffer(unsigned char* buffer, KDispatchMode mode, unsigned tick);
    // Whether a walk stops at a buffer-overflow event of an interface the
    // device ignores it on (the USB boards' walk does not).
    virtual bool StopsAtIgnoredOverflow() const { return true; }

    // The dispatcher thread: DispatchEvents at every pulse of the handle.
    void StartDispatcher();
    void StopDispatcher();
    void PulseDispatchHandle() override;
    void LockAccess() override { access.lock(); }
    void UnlockAccess() override { access.unlock(); }

    // The stopped flag ends every loop and walk of the interface.
    bool IsStopped() const { return stopped.load(); }
    void SetStopped(bool on) { stopped = on; }
    // "Leaving %s": one of the interface's threads has ended.
    void ReportThreadEnd(const char* thread) const;
    // Reports a failure of one of the interface's threads: an error of the
    // interface family to the API monitor, anything else to the system log
    // as a fatal internal error; either way the interface stops.
    void ReportThreadFailure(const char* thread, const std::exception* failure);

    int GetInterfaceNumber() const { return interface; }

    // ---- The board's number coding: digit values of four bits, '1'-'9'
    // being 1-9 and '0' 10, packed two per byte with the first digit in the
    // high nibble, a 0 ending the number.
    // Any other character gives its code minus that of '0' ('?' 15, '<' 12).
    static uint8_t AsciiToE1Digit(char digit);
    // 10 gives '0', 1-15 their inverse of AsciiToE1Digit, 0 nothing ('\0').
    static char E1DigitToAscii(uint8_t value);
    // The first 2 x size characters of the text into size bytes, zero-padded.
    static void BuildNibbles(const char* text, uint8_t* out, size_t size);
    // The digits of size bytes up to the first 0.
    static rozozi::kstring BreakNibbles(const uint8_t* in, size_t size);

    KInterfaceDevice* GetDevice() const { return device; }
    KEventBufferList& Ring() { return ring; }
    const KIntfLayout& Layout() const { return layout; }
    uint32_t CommandArea() const { return layout.dataMemoryBase + layout.commandBuffer; }
    uint32_t MaxCommandBytes() const { return maxCommandBytes; }
    // The bytes of the last command frame written, as the board may ask
    // for it again.
    const std::vector<uint8_t>& LastFrame() const { return lastFrame; }

protected:
    // Interface bytes, one per DSP data word in its upper half; the
    // transports with a byte path of their own override them.
    virtual bool ReadInterface(uint32_t address, uint8_t* bytes, int count);
    virtual bool WriteInterface(uint32_t address, const uint8_t* bytes, int count);
    // Whether the application registered its event callback.
    virtual bool CallbackRegistered() const;
    // A command was queued: interfaces with a request thread wake it.
    virtual void CommandQueued() {}
    // Sizes the event buffers and the command room for a transport of
    // its own frames.
    void SizeBuffers(uint32_t commandBytes);
    // Under the command list's lock: hands the queued commands' bytes (each
    // without its length byte, offered to the raw command monitor on the A
    // interface) to write, empties the list and refills it from the
    // overflow; more bytes than the command room throw overflowText.
    bool SendQueued(const std::function<bool(const std::vector<uint8_t>&)>& write,
                    const char* overflowText);
    void LogCommands(const std::vector<uint8_t>& bytes) {
        if (monitor)
            monitor->LogCommandBuffer(bytes.data(), static_cast<int>(bytes.size()));
    }
    // Signals the start event that StartCommunication waits for.
    void SignalStarted();
    // Waits for the first cycle after a start; false on time-out.
    bool WaitStarted(uint32_t milliseconds);
    void ResetStarted();
    void Warning(const char* format, ...) const KPRINTF_FORMAT(2, 3);
    std::recursive_mutex& AccessMutex() { return access; }
    void Pause(uint32_t ms);
    bool LibraryStopping() const;
    uint64_t NowMs() const;

    KBridge* bridge = nullptr;
    std::unique_ptr<KBridgeContext> context;
    KInterfaceDevice* device = nullptr;
    int interface = 0;
    int bufferSize;

private:
    int StepOf(const unsigned char* event, int length, int remaining) const;
    void WaitForFpga(uint32_t address);
    void DispatcherLoop();
    void ApplyLayout();
    bool ReadFirstPart(uint8_t* frame, int width);
    bool ReadStatusPrefixed(uint32_t address, uint8_t* frame, int length);
    bool HandleHandshake(uint8_t handshake);
    bool WriteAcknowledge();
    bool ResendLastFrame();
    void TakeEvents(const uint8_t* events, uint16_t length);
    void ReadMonitorArea();
    void RefillFromOverflow();
    bool LoggedCommandFrame(const std::vector<uint8_t>& frame) const;
    bool LoggedEventFrame(const uint8_t* frame, uint16_t length);

    rozozi::KClock* clock;
    // The reading thread's stamps of the buffers it adds.
    rozozi::KMsStamper stamps;
    KEventBufferList ring;
    KIntfLayout layout;
    int intfType[2] = {0, 0};
    uint32_t fpgaWaitMs = DefaultFpgaWaitMs;
    std::recursive_mutex access;

    // Commands: the list sent in the next frame and the ones waiting for
    // room, each under its own lock (the overflow's inside the list's).
    mutable std::mutex commandsMutex;
    std::deque<std::unique_ptr<uint8_t[]>> commands;
    uint32_t pendingBytes = 0;
    mutable std::mutex overflowMutex;
    std::deque<std::unique_ptr<uint8_t[]>> overflow;
    uint32_t maxCommandBytes = 0;  // 0: no limit until the layout is known

    // Frames.
    std::vector<uint8_t> frameBuffer;
    std::vector<uint8_t> eventCopy;
    std::vector<uint8_t> lastFrame;
    uint32_t statusPrefix = 0;
    bool checksummed = false;
    int failures = 0;
    uint32_t lastStatusFrameSum = 0;
    bool lastStatusFrameSeen = false;
    // Both passes take the identity event, from their own threads.
    mutable std::mutex nameMutex;
    std::string name;
    std::unique_ptr<KIntfMonitor> monitor;

    std::atomic<bool> stopped{false};
    std::mutex startMutex;
    std::condition_variable startSignal;
    bool started = false;

    std::mutex pulseMutex;
    std::condition_variable pulse;
    std::atomic<bool> pulsed{false};
    bool dispatcherEnding = false;
    std::thread dispatcher;
    std::vector<unsigned char> deferred;
};
