#pragma once
// The front-panel display (HD44780, 4-bit interface) and its two buttons on
// the data pins of an FT232R in asynchronous bit-bang mode. Every byte
// written sets the eight pins; the controller is never read back, so the
// driver waits for it by repeating the held byte ("pause bytes"). The
// buttons are sampled every 50 ms on a thread of their own and each change
// goes to the callback.
//
// Pins: D4-D7 on bits 0-3, E on bit 4, RS on bit 6 (1 = character data),
// button 0 on bit 5 and button 1 on bit 7 (low while pressed).

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>

#include "Tools/panelmgr/KFtdiChip.h"

namespace panelmgr {

class KFTDILcd;

class KFTDILCDCallBack {
public:
    enum KFTDILCDButton { kbNext = 0, kbPrevious = 1 };
    enum KFTDILCDButtonState { kbsReleased = 0, kbsPressed = 1 };
    virtual void NotifyEvent(KFTDILcd* lcd, KFTDILCDButton button, KFTDILCDButtonState state) = 0;

protected:
    ~KFTDILCDCallBack() = default;
};

const char* ButtonName(KFTDILCDCallBack::KFTDILCDButton button);

class KFLErr : public std::exception {
public:
    explicit KFLErr(const char* text);
    const char* what() const noexcept override { return text; }

private:
    char text[256];
};

class KFTDILcd {
public:
    static constexpr int Vendor = 0x0403;
    static constexpr int Product = 0x6001;
    static constexpr uint8_t DirectionMask = 0x5F;
    static constexpr uint32_t CommandPause = 14;
    static constexpr uint32_t ClearPause = 560;

    // Opens the chip, starts the button thread and initialises the display;
    // raises KFLErr. The chip defaults to libftdi's.
    explicit KFTDILcd(KFTDILCDCallBack* callback, std::unique_ptr<KFtdiChip> chip = nullptr);
    // Runs the closing sequence when Close was not called.
    ~KFTDILcd();
    KFTDILcd(const KFTDILcd&) = delete;
    KFTDILcd& operator=(const KFTDILcd&) = delete;

    void SendNibble(uint8_t nibble, bool command, uint32_t pause);
    void WriteCommand(uint8_t command, uint32_t pause);
    // The pause of a command: 560 for clear display, 14 for every other.
    void WriteCommand(uint8_t command) { WriteCommand(command, command == 0x01 ? ClearPause : CommandPause); }
    void WriteText(const char* text);
    // Clear, home, end the button thread, close the chip; raises KFLErr
    // "unable to close ftdi device" when the close failed.
    void Close();

    static void* BtnThreadStarter(void* object);

private:
    void PollButtons();
    void Release();

    std::atomic<bool> running{false};
    std::unique_ptr<KFtdiChip> chip;
    pthread_t buttonThread{};
    bool threadStarted = false;
    uint8_t buttonMasks[2] = {0x20, 0x80};
    KFTDILCDCallBack* callback = nullptr;
    int buttonStates[2] = {0, 0};
    bool closed = false;
};

}  // namespace panelmgr
