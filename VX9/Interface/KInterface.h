#pragma once
// The part of a board interface that every transport shares: the ring of
// raw event buffers and their two decoding passes, the dispatcher thread,
// the queue of command blocks, the access lock and the FPGA loading step.
// A transport provides the hardware access and reads the board's event
// buffers, handing each one to AddEventBuffer.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ROzozi/kstring.h"
#include "VX9/KEventBufferList.h"
#include "VX9/Interface/KBaseInterface.h"
#include "VX9/Interface/KInterfaceDevice.h"

class KInterface : public KBaseInterface {
public:
    // The firmware identity event carries a NUL-terminated text.
    static constexpr uint8_t FirmwareIdentityEvent = 192;
    // How long FpgaStep waits for the DSP to finish an image.
    static constexpr uint32_t DefaultFpgaWaitMs = 5000;

    // bufferSize: the bytes of one raw event buffer of this board.
    explicit KInterface(int bufferSize, rozozi::KClock* clock = nullptr);
    ~KInterface() override;

    void SetDevice(int interface, KInterfaceDevice* device) override;
    void SetBridge(KBridge* bridge, std::unique_ptr<KBridgeContext> context) override;
    void SetIntfType(int first, int second) override;
    int GetIntfType(int n) const { return n == 0 ? intfType[0] : intfType[1]; }
    void FpgaStep(const char* file, int address) override;
    void SetFpgaWaitMs(uint32_t ms) { fpgaWaitMs = ms; }

    void AddCommand(std::unique_ptr<uint8_t[]> block) override;
    // The oldest queued command block; null when none.
    std::unique_ptr<uint8_t[]> TakeCommand();
    void PulseDispatchHandle() override;
    void LockAccess() override { access.lock(); }
    void UnlockAccess() override { access.unlock(); }

    // The reading thread's step for one raw buffer as read from the board:
    // a copy enters the ring (an overflow is reported as a Warning) and the
    // buffer itself gets the immediate pass.
    void AddEventBuffer(unsigned char* buffer);
    // Reads every pending buffer from the board (ReadEventBuffer) and adds it.
    void Update();
    // The deferred pass over every queued buffer, then the delivery of the
    // device's events once the application has a callback.
    void DispatchEvents();
    // Walks one buffer: each event goes to the device's ProcessEvent, which
    // answers its length. Ends at a code 0, a length 0 or the buffer's end;
    // an exception is reported and drops the rest of the buffer.
    void DispatchEventBuffer(unsigned char* buffer, KDispatchMode mode, unsigned tick);

    // The dispatcher thread: DispatchEvents at every pulse of the handle.
    void StartDispatcher();
    void StopDispatcher();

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
    KEventBufferList& Ring() { return ring; }

protected:
    // The transport's read of one raw event buffer (bufferSize bytes); false
    // when the board has none pending.
    virtual bool ReadEventBuffer(unsigned char*) { return false; }
    // Whether the application registered its event callback.
    virtual bool CallbackRegistered() const;
    void Warning(const char* format, ...) const KPRINTF_FORMAT(2, 3);

    KBridge* bridge = nullptr;
    std::unique_ptr<KBridgeContext> context;
    KInterfaceDevice* device = nullptr;
    int interface = 0;
    const int bufferSize;

private:
    int StepOf(const unsigned char* event, int length, int remaining) const;
    void WaitForFpga(uint32_t address);
    void DispatcherLoop();

    rozozi::KClock* clock;
    KEventBufferList ring;
    int intfType[2] = {0, 0};
    uint32_t fpgaWaitMs = DefaultFpgaWaitMs;
    std::recursive_mutex access;
    std::mutex commandsMutex;
    std::deque<std::unique_ptr<uint8_t[]>> commands;
    std::mutex pulseMutex;
    std::condition_variable pulse;
    bool pulsed = false;
    bool dispatcherEnding = false;
    std::thread dispatcher;
    std::vector<unsigned char> deferred;
};
