#include "VX9/Interface/KInterface.h"

#include <cstdarg>
#include <cstring>
#include <exception>

#include "ROzozi/KHostSystem.h"
#include "ROzozi/kstring.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"

KInterface::KInterface(int size, rozozi::KClock* ringClock)
    : bufferSize(size), clock(ringClock), ring(ringClock) {
    ring.SetBufSize(bufferSize, 0);
    deferred.resize(static_cast<size_t>(bufferSize));
}

KInterface::~KInterface() {
    StopDispatcher();
}

void KInterface::SetDevice(int number, KInterfaceDevice* target) {
    interface = number;
    device = target;
}

void KInterface::SetBridge(KBridge* owner, std::unique_ptr<KBridgeContext> made) {
    bridge = owner;
    context = std::move(made);
}

void KInterface::SetIntfType(int first, int second) {
    intfType[0] = first;
    intfType[1] = second;
}

void KInterface::Warning(const char* format, ...) const {
    if (!Monitor)
        return;
    va_list args;
    va_start(args, format);
    rozozi::kstring text;
    text.vFormat(format, args);
    va_end(args);
    Monitor->Warning(device ? device->DeviceSerial() : -1, interface, "%s", text.c_str());
}

bool KInterface::CallbackRegistered() const {
    return Monitor && Monitor->GetEventCallback();
}

// ---- FPGA loading

void KInterface::WaitForFpga(uint32_t address) {
    rozozi::KClock& time = clock ? *clock : rozozi::KClock::Current();
    const uint64_t deadline = time.NowMs() + fpgaWaitMs;
    uint16_t done = 0;
    // An image the DSP never acknowledges is a failed load, not a hang.
    while (!ReadSingleData(address, &done) || done == 0) {
        if (time.NowMs() >= deadline)
            throw KBaseInterfaceException("FPGA load did not finish within %u ms",
                                          static_cast<unsigned>(fpgaWaitMs));
        time.Sleep(1);
    }
}

void KInterface::FpgaStep(const char* file, int address) {
    const rozozi::fstring path("%sdata/%s", KHostSystem::GetWorkDirectory(), file);
    SendFile(path.c_str());
    WaitForFpga(static_cast<uint32_t>(address));
    uint16_t code = 0;
    if (!ReadSingleData(static_cast<uint32_t>(address) + 1, &code))
        throw KBaseInterfaceException("Could not read the FPGA load result");
    if (code != 0)
        throw KBaseInterfaceException("Error loading FPGA, code %i", static_cast<int>(code));
    if (!bridge || !context)
        throw KBaseInterfaceException("Interface has no bridge to reset the board");
    if (!bridge->Reset(context->board, true))
        throw KBaseInterfaceException("%s", bridge->GetErrorText().c_str());
}

// ---- Commands

void KInterface::AddCommand(std::unique_ptr<uint8_t[]> block) {
    if (!block)
        return;
    std::lock_guard<std::mutex> hold(commandsMutex);
    commands.push_back(std::move(block));
}

std::unique_ptr<uint8_t[]> KInterface::TakeCommand() {
    std::lock_guard<std::mutex> hold(commandsMutex);
    if (commands.empty())
        return nullptr;
    std::unique_ptr<uint8_t[]> oldest = std::move(commands.front());
    commands.pop_front();
    return oldest;
}

// ---- Events

void KInterface::AddEventBuffer(unsigned char* buffer) {
    const auto tick = static_cast<unsigned>((clock ? *clock : rozozi::KClock::Current()).NowMs());
    try {
        ring.Add(buffer);
    } catch (const std::exception& e) {
        Warning("%s", e.what());
    }
    DispatchEventBuffer(buffer, kdmImmediate, tick);
    // Woken after the immediate pass, which must come first.
    PulseDispatchHandle();
}

void KInterface::Update() {
    std::vector<unsigned char> buffer(static_cast<size_t>(bufferSize));
    while (ReadEventBuffer(buffer.data()))
        AddEventBuffer(buffer.data());
}

// The length an event occupies: the firmware identity text runs to its NUL.
int KInterface::StepOf(const unsigned char* event, int length, int remaining) const {
    if (event[0] != FirmwareIdentityEvent)
        return length;
    const void* end = std::memchr(event + 1, 0, static_cast<size_t>(remaining - 1));
    return end ? static_cast<int>(static_cast<const unsigned char*>(end) - event) + 1 : remaining;
}

void KInterface::DispatchEventBuffer(unsigned char* buffer, KDispatchMode mode, unsigned tick) {
    if (!device)
        return;
    int position = 0;
    while (position < bufferSize && buffer[position] != 0) {
        unsigned char* event = buffer + position;
        const unsigned code = event[0];
        int length = 0;
        try {
            length = device->ProcessBufferedEvent(interface, event, bufferSize - position, mode,
                                                  tick);
        } catch (const std::exception& e) {
            Warning("Exception [%s] processing event 0x%02X ", e.what(), code);
            return;
        }
        const int step = StepOf(event, length, bufferSize - position);
        if (step <= 0)
            return;
        position += step;
    }
}

void KInterface::DispatchEvents() {
    for (;;) {
        unsigned tick = 0;
        {
            // Copied under the lock: the reading thread may wrap onto the
            // slot while its events are decoded.
            ring.Lock();
            KEventBufferList::Slot* oldest = ring.PopTail();
            if (oldest) {
                std::memcpy(deferred.data(), oldest->buffer.get(), deferred.size());
                tick = oldest->tick;
            }
            ring.Unlock();
            if (!oldest)
                break;
        }
        DispatchEventBuffer(deferred.data(), kdmDeferred, tick);
    }
    if (device && CallbackRegistered())
        device->FlushSaveEvents();
}

// ---- Dispatcher thread

void KInterface::PulseDispatchHandle() {
    {
        std::lock_guard<std::mutex> hold(pulseMutex);
        pulsed = true;
    }
    pulse.notify_one();
}

void KInterface::StartDispatcher() {
    if (dispatcher.joinable())
        return;
    {
        std::lock_guard<std::mutex> hold(pulseMutex);
        dispatcherEnding = false;
    }
    dispatcher = std::thread([this] { DispatcherLoop(); });
}

void KInterface::StopDispatcher() {
    {
        std::lock_guard<std::mutex> hold(pulseMutex);
        dispatcherEnding = true;
    }
    pulse.notify_one();
    if (dispatcher.joinable())
        dispatcher.join();
}

void KInterface::DispatcherLoop() {
    std::unique_lock<std::mutex> hold(pulseMutex);
    for (;;) {
        pulse.wait(hold, [this] { return pulsed || dispatcherEnding; });
        if (dispatcherEnding)
            return;
        pulsed = false;
        hold.unlock();
        try {
            DispatchEvents();
        } catch (const std::exception& e) {
            Warning("%s exception %s", "DispatchEvents", e.what());
        }
        hold.lock();
    }
}

// ---- Number coding ------------------------------------------------------------

uint8_t KInterface::AsciiToE1Digit(char digit) {
    if (digit == '0')
        return 10;
    return static_cast<uint8_t>((digit - '0') & 0x0F);
}

char KInterface::E1DigitToAscii(uint8_t value) {
    value &= 0x0F;
    if (value == 0)
        return '\0';
    return value == 10 ? '0' : static_cast<char>('0' + value);
}

void KInterface::BuildNibbles(const char* text, uint8_t* out, size_t size) {
    std::memset(out, 0, size);
    bool ended = text == nullptr;
    for (size_t i = 0; i < 2 * size; ++i) {
        if (!ended && text[i] == '\0')
            ended = true;
        const uint8_t digit = ended ? 0 : AsciiToE1Digit(text[i]);
        out[i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? digit << 4 : digit);
    }
}

rozozi::kstring KInterface::BreakNibbles(const uint8_t* in, size_t size) {
    rozozi::kstring digits;
    for (size_t i = 0; i < 2 * size; ++i) {
        const uint8_t digit = i % 2 == 0 ? in[i / 2] >> 4 : in[i / 2] & 0x0F;
        if (digit == 0)
            break;
        digits.push_back(E1DigitToAscii(digit));
    }
    return digits;
}
