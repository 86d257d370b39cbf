#include "VX9/Interface/KInterface.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <exception>

#include "ROzozi/KHostSystem.h"
#include "ROzozi/KSysLog.h"
#include "ROzozi/kstring.h"
#include "VX9/Interface/KBoardFrames.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"

namespace {
// The ring's slots are this much longer than a buffer.
constexpr int kRingSlack = 20;
// What the first read of a frame takes when the bridge gives no width.
constexpr int kDefaultFirstRead = 16;
constexpr size_t kEventHeader = 3;   // handshake and count
constexpr size_t kEventTrailer = 3;  // end byte and checksum
}  // namespace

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
    layout = KIntfLayout();
    if (device)
        device->DescribeInterface(interface, layout);
    ApplyLayout();
    stopped = false;
}

// Sizes the frame buffers and the ring from the layout; without a command
// count the interface keeps the buffer size it was made with.
void KInterface::ApplyLayout() {
    const bool a = IsAInterface();
    maxCommandBytes = a ? layout.maxCommandBytesA : layout.maxCommandBytesB;
    statusPrefix = a && layout.keepsStatus ? layout.statusSize : 0;
    checksummed = a && layout.keepsStatus;
    monitor = std::make_unique<KIntfMonitor>(device ? device->DeviceSerial() : -1, interface);
    if (maxCommandBytes == 0)
        return;
    std::lock_guard<std::recursive_mutex> hold(access);
    bufferSize = static_cast<int>(maxCommandBytes + layout.commandHeaderSize);
    // The whole frame fits behind the status block, whatever L claims.
    frameBuffer.assign(static_cast<size_t>(bufferSize) + statusPrefix + kEventHeader +
                           kEventTrailer + 1,
                       0xAA);
    eventCopy.assign(static_cast<size_t>(bufferSize), 0);
    lastFrame.clear();
    ring.SetBufSize(bufferSize, kRingSlack);
    deferred.assign(static_cast<size_t>(bufferSize), 0);
}

void KInterface::SizeBuffers(uint32_t commandBytes) {
    std::lock_guard<std::recursive_mutex> hold(access);
    maxCommandBytes = commandBytes;
    bufferSize = static_cast<int>(std::max<uint32_t>(commandBytes, 1));
    ring.SetBufSize(bufferSize, kRingSlack);
    deferred.assign(static_cast<size_t>(bufferSize), 0);
}

rozozi::kstring KInterface::ToString() const {
    return rozozi::fstring("dev=%u intf=%d",
                           static_cast<unsigned>(device ? device->DeviceSerial() : -1), interface);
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

void KInterface::ReportThreadEnd(const char* thread) const {
    if (Monitor)
        Monitor->ApiLog().LogDev(klTrace, device ? device->DeviceSerial() : -1, "Leaving %s",
                                 thread);
}

bool KInterface::CallbackRegistered() const {
    return Monitor && Monitor->GetEventCallback();
}

bool KInterface::LibraryStopping() const {
    return Monitor && Monitor->IsStopping();
}

void KInterface::Pause(uint32_t ms) {
    (clock ? *clock : rozozi::KClock::Current()).Sleep(ms);
}

uint64_t KInterface::NowMs() const {
    return (clock ? *clock : rozozi::KClock::Current()).NowMs();
}

void KInterface::ReportThreadFailure(const char* thread, const std::exception* failure) {
    stopped = true;
    const int serial = device ? device->DeviceSerial() : -1;
    rozozi::kstring text;
    if (failure && dynamic_cast<const KBaseException*>(failure)) {
        text = failure->what();
    } else {
        // Not one of ours: the host process goes on, this interface stops.
        text.Format("Fatal internal error, %s: (dev=%d, intf=%d)", thread, serial, interface);
        if (failure)
            text.AppendFormat(" %s", failure->what());
        SysLog(klError, text.c_str());
    }
    if (Monitor)
        Monitor->Error(static_cast<unsigned>(serial), text);
}

// ---- DSP memory in interface bytes

bool KInterface::ReadInterface(uint32_t address, uint8_t* bytes, int count) {
    std::vector<uint16_t> words(static_cast<size_t>(count));
    if (!ReadBlock(address, words.data(), static_cast<uint32_t>(count)))
        return false;
    for (int n = 0; n < count; ++n)
        bytes[n] = static_cast<uint8_t>(words[static_cast<size_t>(n)] >> 8);
    return true;
}

bool KInterface::WriteInterface(uint32_t address, const uint8_t* bytes, int count) {
    std::vector<uint16_t> words(static_cast<size_t>(count));
    for (int n = 0; n < count; ++n)
        words[static_cast<size_t>(n)] = static_cast<uint16_t>(bytes[n] << 8);
    return WriteBlock(address, words.data(), static_cast<uint32_t>(count));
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
    const uint32_t length = block[0];
    bool waits = false;
    {
        std::lock_guard<std::mutex> hold(commandsMutex);
        if (maxCommandBytes != 0) {
            const uint32_t room = maxCommandBytes > CommandSlack ? maxCommandBytes - CommandSlack : 0;
            // A command no frame can carry would block every later one.
            if (length > room) {
                Warning("Command of %u bytes does not fit a command frame of %u bytes.", length,
                        room);
                return;
            }
            std::lock_guard<std::mutex> holdOverflow(overflowMutex);
            // Behind a waiting command a later one waits too, so that the
            // board gets them in the order they were queued.
            waits = pendingBytes + length > room || !overflow.empty();
            if (waits)
                overflow.push_back(std::move(block));
        }
        if (!waits) {
            pendingBytes += length;
            commands.push_back(std::move(block));
        }
    }
    if (waits)
        RequestUpdate();
    else
        CommandQueued();
}

std::unique_ptr<uint8_t[]> KInterface::TakeCommand() {
    std::lock_guard<std::mutex> hold(commandsMutex);
    if (commands.empty())
        return nullptr;
    std::unique_ptr<uint8_t[]> oldest = std::move(commands.front());
    commands.pop_front();
    pendingBytes -= std::min<uint32_t>(pendingBytes, oldest[0]);
    return oldest;
}

uint32_t KInterface::PendingBytes() const {
    std::lock_guard<std::mutex> hold(commandsMutex);
    return pendingBytes;
}

size_t KInterface::OverflowCount() const {
    std::lock_guard<std::mutex> hold(overflowMutex);
    return overflow.size();
}

// Under the command list's lock: the waiting commands that fit join the list.
void KInterface::RefillFromOverflow() {
    const uint32_t room = maxCommandBytes > CommandSlack ? maxCommandBytes - CommandSlack : 0;
    std::lock_guard<std::mutex> hold(overflowMutex);
    while (!overflow.empty() && pendingBytes + overflow.front()[0] <= room) {
        pendingBytes += overflow.front()[0];
        commands.push_back(std::move(overflow.front()));
        overflow.pop_front();
    }
}

// The frames the board sends every cycle are left out of the log: the
// 7-byte "/" frame, the 9-byte "/ . /" frame and the 9-byte "Y" frame.
bool KInterface::LoggedCommandFrame(const std::vector<uint8_t>& frame) const {
    const size_t n = frame.size();
    if (n > 2 && frame[2] == 0x2F && n == 7)
        return false;
    if (n == 9 && frame[2] == 0x2F && frame[4] == 0x2F)
        return false;
    if (n == 9 && frame[2] == 0x59)
        return false;
    return true;
}

bool KInterface::SendCommands() {
    const uint32_t area = CommandArea();
    return SendQueued(
        [&](const std::vector<uint8_t>& commandBytes) {
            if (commandBytes.empty()) {
                const std::vector<uint8_t>& empty = boardframe::EmptyCommandFrame();
                return WriteInterface(area + 1, empty.data(), static_cast<int>(empty.size()));
            }
            boardframe::KCommandFrame frame(interface, UINT16_MAX);
            frame.AddBytes(commandBytes);
            std::vector<uint8_t> bytes = frame.Bytes();
            bytes.resize(std::min(bytes.size(),
                                  layout.commandHeaderSize + commandBytes.size() + 2));
            lastFrame = bytes;
            if (monitor && LoggedCommandFrame(bytes))
                monitor->LogCommandBuffer(bytes.data(), static_cast<int>(bytes.size()));
            return WriteInterface(area + 1, bytes.data(), static_cast<int>(bytes.size()));
        },
        "Command buffer overflow.");
}

bool KInterface::SendQueued(const std::function<bool(const std::vector<uint8_t>&)>& write,
                            const char* overflowText) {
    std::lock_guard<std::mutex> hold(commandsMutex);
    std::vector<uint8_t> bytes;
    const KMonitorHandler watcher = Monitor && IsAInterface() ? Monitor->CommandMonitor() : nullptr;
    for (const auto& command : commands) {
        bytes.insert(bytes.end(), command.get() + 1, command.get() + 1 + command[0]);
        if (maxCommandBytes && bytes.size() > maxCommandBytes)
            throw KBaseInterfaceException(this, "%s", overflowText);
        if (watcher)
            watcher(command.get(), device ? device->DeviceSerial() : -1);
    }
    commands.clear();
    pendingBytes = 0;
    RefillFromOverflow();
    return write(bytes);
}

// ---- Event frames

// One word, on the frames' path: a byte write would clear the word after
// it, the frame's first.
bool KInterface::WriteAcknowledge() {
    const auto word = static_cast<uint16_t>(boardframe::Acknowledge << 8);
    return WriteBlock(CommandArea(), &word, 1);
}

// The board refused the last frame's checksum: it gets the same frame again,
// so that no command is lost, and is re-armed.
bool KInterface::ResendLastFrame() {
    std::lock_guard<std::mutex> hold(commandsMutex);
    if (lastFrame.empty())
        return true;
    return WriteInterface(CommandArea() + 1, lastFrame.data(), static_cast<int>(lastFrame.size()));
}

// Whether a frame follows the handshake; the unusable ones are answered here.
bool KInterface::HandleHandshake(uint8_t handshake) {
    switch (handshake) {
    case boardframe::khReady:
        return true;
    case boardframe::khBadCommandChecksum: {
        if (!lastFrame.empty() && (!ResendLastFrame() || !WriteAcknowledge()))
            throw KBaseInterfaceException(this, "%s",
                                          bridge ? bridge->GetErrorText().c_str() : "write failed");
        Warning("Received a check sum error from the board.");
        return false;
    }
    case 0x00:
    case 0x01:
        return false;
    default:
        Warning("Invalid hand shake: %X.", handshake);
        WriteAcknowledge();
        return false;
    }
}

bool KInterface::ReadStatusPrefixed(uint32_t address, uint8_t* frame, int length) {
    const auto words = static_cast<uint32_t>(statusPrefix) + static_cast<uint32_t>(length);
    std::vector<uint16_t> raw(words, 0xEEEE);
    if (!ReadBlock(address - statusPrefix, raw.data(), words))
        return false;
    std::vector<uint8_t> status(statusPrefix);
    for (uint32_t n = 0; n < statusPrefix; ++n)
        status[n] = static_cast<uint8_t>(raw[n] >> 8);
    for (int n = 0; n < length; ++n)
        frame[n] = static_cast<uint8_t>(raw[statusPrefix + static_cast<uint32_t>(n)] >> 8);
    // Words 62 and 63 of the block carry the CT-bus status.
    uint8_t ctbus[3] = {0, 0, 0};
    if (statusPrefix > 63) {
        ctbus[0] = static_cast<uint8_t>(raw[62]);
        ctbus[1] = static_cast<uint8_t>(raw[62] >> 8);
        ctbus[2] = static_cast<uint8_t>(raw[63] >> 8);
    }
    if (device)
        device->StoreInterfaceStatus(status.data(), status.size(), ctbus);
    return true;
}

bool KInterface::ReadFirstPart(uint8_t* frame, int width) {
    const bool read = statusPrefix ? ReadStatusPrefixed(CommandArea(), frame, width)
                                   : ReadInterface(CommandArea(), frame, width);
    if (!read)
        Warning("%s", bridge ? bridge->GetErrorText().c_str() : "Could not read the event frame.");
    return read;
}

// The status frames of the line chips repeat every cycle: only a changed
// one is logged.
bool KInterface::LoggedEventFrame(const uint8_t* frame, uint16_t length) {
    if (length == 2 && frame[kEventHeader] == 0xD6)
        return false;
    if (frame[kEventHeader] == 0xD4 && (length == 34 || length == 68)) {
        uint32_t sum = 0;
        for (size_t n = 0; n < static_cast<size_t>(length) + 3; ++n)
            sum += frame[kEventHeader + n];
        const bool changed = !lastStatusFrameSeen || sum != lastStatusFrameSum;
        lastStatusFrameSum = sum;
        lastStatusFrameSeen = true;
        return changed;
    }
    return true;
}

bool KInterface::ReadIntfBuffer(const uint8_t*& events, uint16_t& length) {
    events = nullptr;
    length = 0;
    if (frameBuffer.empty())
        return false;
    const int whole = static_cast<int>(maxCommandBytes + kEventHeader + kEventTrailer);
    int width = bridge ? bridge->GetMemoryWindowWidth() : 0;
    width = std::min(width > 0 ? width : kDefaultFirstRead, whole);
    uint8_t* frame = frameBuffer.data();
    if (!ReadFirstPart(frame, width) || !HandleHandshake(frame[0]))
        return false;
    uint32_t count = static_cast<uint32_t>(frame[1] << 8 | frame[2]);
    if (count > maxCommandBytes) {
        Warning("0x%X < CmdSize == 0x%X", maxCommandBytes, count);
        count = maxCommandBytes - 3;
    }
    if (count == 0)
        return true;
    const int total = static_cast<int>(count + kEventHeader + kEventTrailer);
    if (total > width && !ReadInterface(CommandArea() + static_cast<uint32_t>(width), frame + width,
                                        total - width))
        return false;
    const auto l = static_cast<uint16_t>(count);
    if (checksummed) {
        const size_t at = kEventHeader + l + 1;
        const auto stored = static_cast<uint16_t>(frame[at] << 8 | frame[at + 1]);
        // A frame whose events do not add up is not decoded: its bytes
        // cannot be trusted.
        if (stored != boardframe::EventChecksum(frame + kEventHeader, l)) {
            Warning("Got an invalid check sum.");
            return false;
        }
    }
    if (monitor && LoggedEventFrame(frame, l))
        monitor->LogEventBuffer(frame + 1, l + 5);
    events = frame + kEventHeader;
    length = l;
    return true;
}

void KInterface::TakeEvents(const uint8_t* events, uint16_t length) {
    const size_t n = std::min(eventCopy.size(), static_cast<size_t>(length));
    std::memcpy(eventCopy.data(), events, n);
    std::fill(eventCopy.begin() + static_cast<std::ptrdiff_t>(n), eventCopy.end(), 0);
    AddEventBuffer(eventCopy.data());
}

int KInterface::Update() {
    SignalStarted();
    const uint8_t* events = nullptr;
    uint16_t length = 0;
    if (!ReadIntfBuffer(events, length)) {
        const bool ready = device && device->IsReady();
        if (ready && failures++ > MaxFailures)
            throw KBaseInterfaceException(this, "DSP fail, hand shake not acknowledged.");
        Pause(1);
        if (!ready)
            failures = 0;
        return CycleNoFrame;
    }
    failures = 0;
    if (length > 0)
        TakeEvents(events, length);
    if (!SendCommands())
        return CycleWriteFailed;
    WriteAcknowledge();
    return CycleDone;
}

int KInterface::WaitBoot(int milliseconds) {
    if (bridge && context && bridge->BootOnInterrupt(context.get()))
        return bridge->WaitIntr(context.get(), milliseconds);
    Pause(100);
    for (int n = 0; n < milliseconds / 100; ++n) {
        Pause(100);
        uint8_t first[10];
        if (!ReadInterface(CommandArea(), first, 10))
            return BootFailed;
        if (first[0] == boardframe::khReady)
            return BootDone;
    }
    return BootTimeout;
}

bool KInterface::CheckDSPState() {
    uint8_t bytes[10] = {};
    if (!WriteInterface(CommandArea(), bytes, 10))
        return false;
    Pause(100);
    return ReadInterface(CommandArea(), bytes, 10) && bytes[0] == boardframe::khReady;
}

int KInterface::EvtSoftwareID(const unsigned char* event, int remaining) {
    const int scan = std::min(remaining - 1, static_cast<int>(std::max(maxCommandBytes, 1u)));
    const void* end = scan > 0 ? std::memchr(event + 1, 0, static_cast<size_t>(scan)) : nullptr;
    const int text = end ? static_cast<int>(static_cast<const unsigned char*>(end) - event) - 1
                         : std::max(scan, 0);
    std::lock_guard<std::mutex> hold(nameMutex);
    name.assign(reinterpret_cast<const char*>(event + 1),
                std::min(static_cast<size_t>(text), MaxNameLength));
    return 1 + text + 1;
}

std::string KInterface::GetIntfName() const {
    std::lock_guard<std::mutex> hold(nameMutex);
    return name;
}

// ---- Start event

void KInterface::SignalStarted() {
    {
        std::lock_guard<std::mutex> hold(startMutex);
        started = true;
    }
    startSignal.notify_all();
}

void KInterface::ResetStarted() {
    std::lock_guard<std::mutex> hold(startMutex);
    started = false;
}

bool KInterface::WaitStarted(uint32_t milliseconds) {
    std::unique_lock<std::mutex> hold(startMutex);
    return startSignal.wait_for(hold, std::chrono::milliseconds(milliseconds),
                                [this] { return started; });
}

// ---- Events

void KInterface::AddEventBuffer(unsigned char* buffer) {
    // The ring shares the interface's clock: its slot and the immediate pass
    // carry the same reading, the time the buffer was read to the
    // millisecond.
    const uint64_t now = stamps.NowMs(clock ? *clock : rozozi::KClock::Current());
    const unsigned tick = static_cast<unsigned>(now);
    try {
        ring.Add(buffer, now);
    } catch (const std::exception& e) {
        Warning("%s", e.what());
    }
    DispatchEventBuffer(buffer, kdmImmediate, tick);
    // Woken after the immediate pass, which must come first.
    PulseDispatchHandle();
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
        if (IsStopped() || LibraryStopping())
            return;
        unsigned char* event = buffer + position;
        if (event[0] == FirmwareIdentityEvent)
            EvtSoftwareID(event, bufferSize - position);
        const unsigned code = event[0];
        // The buffer-overflow report of the interface the device has it
        // ignored on ends what that interface's buffer holds.
        if (code == BufferOverflowEvent && StopsAtIgnoredOverflow() &&
            device->IgnoresBufferOverflow(interface))
            return;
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
    while (!IsStopped() && !LibraryStopping()) {
        uint32_t tick = 0;
        if (!ring.TakeOldest(deferred.data(), deferred.size(), tick))
            break;
        DispatchEventBuffer(deferred.data(), kdmDeferred, tick);
    }
    if (device && !IsStopped() && CallbackRegistered())
        device->FlushSaveEvents();
}

// ---- Dispatcher thread

void KInterface::PulseDispatchHandle() {
    // A pulse still pending is taken by the dispatcher with an exchange
    // before it dispatches, so the buffer added before this call is seen by
    // that pass: only the first pulse of a run pays the lock and the wake.
    if (pulsed.exchange(true))
        return;
    {
        std::lock_guard<std::mutex> hold(pulseMutex);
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
        pulse.wait(hold, [this] { return pulsed.load() || dispatcherEnding; });
        if (dispatcherEnding)
            return;
        pulsed.exchange(false);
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
