/*
 * Sends the display commands and characters as pin patterns, while a second thread reads the
 * buttons through the same chip object. Construction opens the chip, starts that thread and only
 * then initialises the display, so the callback must be ready for events before the constructor
 * returns. WriteText and WriteCommand split each byte into two nibbles, high one first, and
 * SendNibble clocks each into the controller. Close joins the thread before it gives up the chip.
 */
#include "Tools/panelmgr/KFTDILcd.h"

#include <algorithm>
#include <cstring>

#include "ROzozi/KClock.h"

namespace panelmgr {

namespace {
constexpr uint8_t EnableBit = 0x10;
constexpr uint8_t DataBit = 0x40;  // RS: character data
constexpr uint32_t PauseChunk = 128;
constexpr uint32_t PowerUpWaitMs = 20;
constexpr uint32_t PollPeriodMs = 50;
}  // namespace

const char* ButtonName(KFTDILCDCallBack::KFTDILCDButton button) {
    switch (button) {
        case KFTDILCDCallBack::kbNext: return "kbNext";
        case KFTDILCDCallBack::kbPrevious: return "kbPrevious";
    }
    return "unknown";
}

// Copying at most 254 characters into the zeroed 256-byte buffer keeps the text terminated; a
// longer message is cut.
KFLErr::KFLErr(const char* message) {
    std::memset(text, 0, sizeof text);
    std::strncpy(text, message, 254);
}

// A constructor that throws never gets its destructor run, so each failure path gives back what
// was acquired up to that point: only Deinit after a failed open, Release once the device is open.
KFTDILcd::KFTDILcd(KFTDILCDCallBack* cb, std::unique_ptr<KFtdiChip> device) {
    if (!cb)
        throw KFLErr("Null CallBack object!");
    callback = cb;
    chip = device ? std::move(device) : MakeLibFtdiChip();
    if (chip->Init() < 0)
        throw KFLErr("ftdi_init failed!");
    if (chip->UsbOpen(Vendor, Product) < 0) {
        chip->Deinit();
        throw KFLErr("unable to open device, not connected?");
    }
    if (chip->ChipType() != KFtdiChip::TypeFT232R) {
        Release();
        throw KFLErr("unsupported device");
    }
    const bool baudFailed = chip->SetBaudrate(19200) < 0;
    const bool bitbangFailed = chip->SetBitmode(DirectionMask, 1) < 0;
    if (bitbangFailed || baudFailed) {
        Release();
        throw KFLErr(bitbangFailed ? "set bitbang failed!" : "set baudrate failed!");
    }
    // Set before the thread exists, because PollButtons returns as soon as it sees false.
    running = true;
    if (pthread_create(&buttonThread, nullptr, &KFTDILcd::BtnThreadStarter, this) != 0) {
        running = false;
        Release();
        throw KFLErr("unable to create button polling thread");
    }
    threadStarted = true;

    auto& clock = rozozi::KClock::Current();
    clock.Sleep(PowerUpWaitMs);
    SendNibble(0x3, true, 0);
    clock.Sleep(PowerUpWaitMs);
    SendNibble(0x3, true, 0);
    clock.Sleep(PowerUpWaitMs);
    for (uint8_t command : {0x02, 0x28, 0x06, 0x0C, 0x01, 0x80})
        WriteCommand(command);
}

KFTDILcd::~KFTDILcd() {
    if (!closed) {
        try {
            Close();
        } catch (const KFLErr&) {
            // The destructor has no caller to tell; Close already released all.
        }
    }
}

void KFTDILcd::Release() {
    chip->UsbClose();
    chip->Deinit();
}

// The controller latches the nibble when E falls, hence the low-high-low strobe around unchanged
// data. For 'A' (0x41) WriteText causes 0x44 0x54 0x44, then 0x41 0x51 0x41.
void KFTDILcd::SendNibble(uint8_t nibble, bool command, uint32_t pause) {
    uint8_t value = nibble & 0x0F;
    if (!command)
        value |= DataBit;
    const uint8_t strobe[3] = {value, static_cast<uint8_t>(value | EnableBit), value};
    chip->WriteData(strobe, 3);
    if (pause == 0)
        return;
    uint8_t held[PauseChunk];
    std::memset(held, value, sizeof held);
    // ClearPause, 560, goes out as four writes of 128 bytes and one of 48, all with E low so
    // nothing more is latched.
    while (pause > 0) {
        const uint32_t size = std::min(pause, PauseChunk);
        chip->WriteData(held, static_cast<int>(size));
        pause -= size;
    }
}

void KFTDILcd::WriteCommand(uint8_t command, uint32_t pause) {
    SendNibble(command >> 4, true, 0);
    // Only the second nibble completes the command, so the pause follows it alone.
    SendNibble(command & 0x0F, true, pause);
}

void KFTDILcd::WriteText(const char* text) {
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<uint8_t>(*p);
        SendNibble(c >> 4, false, 0);
        SendNibble(c & 0x0F, false, CommandPause);
    }
}

void KFTDILcd::Close() {
    if (closed)
        return;
    // Set first, so that a repeated call, or the destructor after a throw, does nothing.
    closed = true;
    running = false;
    WriteCommand(0x01, ClearPause);
    WriteCommand(0x80, CommandPause);
    if (threadStarted)
        pthread_join(buttonThread, nullptr);
    const int result = chip->UsbClose();
    chip->Deinit();
    if (result < 0)
        throw KFLErr("unable to close ftdi device");
}

void* KFTDILcd::BtnThreadStarter(void* object) {
    if (!object)
        return reinterpret_cast<void*>(-1);
    static_cast<KFTDILcd*>(object)->PollButtons();
    return nullptr;
}

// Inputs are active low: pins 0xDF has bit 5 clear, so button 0 is pressed. A failed read leaves
// the states alone. The callback runs on this thread and holds up both polling and Close's join.
void KFTDILcd::PollButtons() {
    while (running) {
        uint8_t pins = 0;
        if (chip->ReadPins(&pins) >= 0) {
            for (int button = 0; button < 2; ++button) {
                const int pressed = (pins & buttonMasks[button]) == 0 ? 1 : 0;
                if (pressed != buttonStates[button]) {
                    buttonStates[button] = pressed;
                    callback->NotifyEvent(this, static_cast<KFTDILCDCallBack::KFTDILCDButton>(button),
                                          static_cast<KFTDILCDCallBack::KFTDILCDButtonState>(pressed));
                }
            }
        }
        rozozi::KClock::Current().Sleep(PollPeriodMs);
    }
}

}  // namespace panelmgr
