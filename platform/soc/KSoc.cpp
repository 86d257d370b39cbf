/*
 * Runs kernel driver code inside an ordinary process by backing the C-linkage kos_ functions with
 * one in-memory chip object. A driver call enters through a thin kos_ wrapper, reaches the object
 * from KSoc::Get, and acts on plain vectors, maps and pins that a test can inspect or preload with
 * failures. Two locks split the state: irqLock covers the interrupt table and is held while a
 * handler runs, and lock covers most of the rest. Where both are needed, irqLock is taken first.
 * Neither real time nor hardware is involved in delays: they only advance a microsecond counter,
 * while waits use the process clock. Reset has to run between drivers that must not see each
 * other's state.
 */
#include "platform/soc/KSoc.h"

#include <pthread.h>

#include <cstdarg>
#include <atomic>
#include <cstring>
#include <thread>
#include <limits>

#include "ROzozi/KClock.h"

namespace soc {

namespace {
// Pin n has interrupt 100 + n, so the pins take 100 to 291 and stay clear of McaspErrorIrq at 54.
constexpr unsigned kIrqBase = 100;
constexpr size_t kGpioRegistersSize = 0x1000;
// Start offsets of the register blocks, one for each 32 pins. They lie 0x28 bytes apart without
// gaps, which GpioRegister relies on when it uses 0x28 as the block length.
constexpr size_t kBlocks[] = {0x10, 0x38, 0x60, 0x88, 0xB0};
// These offsets count from the start of a block, not from the start of the controller.
constexpr size_t kSetData = 0x8, kClrData = 0xC, kInData = 0x10;
constexpr size_t kPru0Control = 0x7000, kPru1Control = 0x7800;
// An unlimited wait re-checks on this period of the process clock.
constexpr uint64_t kUnlimitedSliceMs = 3600 * 1000;
}  // namespace

// One wait queue as drivers hold it through an opaque pointer. The mutex closes the gap between
// checking a condition and going to sleep; the chip's own lock is never held across the sleep.
struct KSoc::Queue {
    Queue() {
        pthread_mutex_init(&mutex, nullptr);
        // Wait passes this condition to KClock::WaitUntil, so the same clock has to set it up.
        rozozi::KClock::InitCondition(&cond);
    }
    pthread_mutex_t mutex;
    pthread_cond_t cond;
};

KSoc& KSoc::Get() {
    // The object is never deleted, so threads that are still running while the process exits can
    // go on using it.
    static KSoc* chip = new KSoc();
    return *chip;
}

// Sharing Reset gives a new chip and a reset chip the same starting state, and gives the memory
// vectors their sizes before anyone maps them.
KSoc::KSoc() {
    Reset();
}

void KSoc::Reset() {
    std::lock_guard<std::mutex> hold(lock);
    user.assign(UserSize, 0);
    userNext = 0;
    // Fresh pins also lose their responder and onDrive hooks, so a test has to install them after
    // the reset.
    pins.assign(Gpios, KPin());
    trace.clear();
    microseconds = 0;
    irqs.clear();
    // Queues of a driver that was loaded before stay valid: a wait never
    // outlives its test, and the next load makes new ones.
    failingMux.clear();
    failingRequests.clear();
    busyRegions.clear();
    cdevAddError = 0;
    registeredRegions.clear();
    devices.clear();
    refusedIrqs.clear();
    missingClocks.clear();
    edma.Reset();
    mcasp.Reset();
    gpioRegisters.assign(kGpioRegistersSize, 0);
    aemifControl.assign(AemifSize, 0);
    aemifWindow.assign(AemifSize, 0);
    aemifRead = nullptr;
    aemifWrite = nullptr;
    mapped.clear();
    claimedMemory.clear();
    busyMemory.clear();
    timingApplied = false;
    timing = {};
    timingChipSelect = 0;
    clockMissing = false;
    timingRefused = false;
    clockEnables = 0;
    foreignReleases = 0;
    kernelLog.clear();
    pru.assign(PruSize, 0);
    armRam.assign(ArmRamSize, 0);
    pruControlWrites.clear();
    unmappable.clear();
    kernelMemoryRefused = false;
    nextBus = 0;
}

uint32_t KSoc::UserAlloc(size_t size) {
    std::lock_guard<std::mutex> hold(lock);
    const uint32_t address = UserBase + userNext;
    // Sizes round up to a multiple of 8 so that each block starts aligned: 13 bytes take 16. A
    // size of zero takes no room, and the next allocation gets the same address.
    userNext += static_cast<uint32_t>((size + 7) & ~size_t(7));
    if (userNext > UserSize)
        abort();
    return address;
}

uint32_t KSoc::UserMark() {
    std::lock_guard<std::mutex> hold(lock);
    return userNext;
}

// Only the allocation point moves back. The bytes keep their old contents, so a later allocation
// can see data from before the rewind.
void KSoc::UserRewind(uint32_t mark) {
    std::lock_guard<std::mutex> hold(lock);
    if (mark > userNext)
        abort();
    userNext = mark;
}

void KSoc::UserWrite(uint32_t address, const void* data, size_t size) {
    // CopyToUser takes the lock itself. Taking it here as well would deadlock, because std::mutex
    // is not recursive.
    if (CopyToUser(address, data, size) != 0)
        abort();
}

void KSoc::UserRead(uint32_t address, void* data, size_t size) {
    if (CopyFromUser(data, address, size) != 0)
        abort();
}

int KSoc::CopyFromUser(void* to, unsigned long from, unsigned long size) {
    std::lock_guard<std::mutex> hold(lock);
    if (size == 0)  // as in the kernel: nothing to copy, nothing checked
        return 0;
    // The arena covers 0x10000 up to but not including 0x20000. Four bytes at 0x1FFFC end exactly
    // at the limit and pass, five fault. The last test catches a sum that wraps past zero. A
    // faulting copy moves no bytes at all.
    if (from < UserBase || from + size > UserBase + UserSize || from + size < from)
        return -EFAULT;
    memcpy(to, user.data() + (from - UserBase), size);
    return 0;
}

int KSoc::CopyToUser(unsigned long to, const void* from, unsigned long size) {
    std::lock_guard<std::mutex> hold(lock);
    if (size == 0)
        return 0;
    if (to < UserBase || to + size > UserBase + UserSize || to + size < to)
        return -EFAULT;
    memcpy(user.data() + (to - UserBase), from, size);
    return 0;
}

// Takes no lock, because SetLevel and Level call it with the lock already held.
KPin& KSoc::Pin(unsigned gpio) {
    if (gpio >= Gpios)
        abort();
    return pins[gpio];
}

// An output reports what the chip drives, and its input and responder are ignored. GetValue and
// InputBits call this under the chip's lock, so a responder must not call a method that takes that
// lock.
int KSoc::Level(unsigned gpio) {
    KPin& pin = Pin(gpio);
    if (pin.output)
        return pin.level;
    return pin.responder ? pin.responder() : pin.input;
}

std::vector<KPinChange> KSoc::Trace() {
    std::lock_guard<std::mutex> hold(lock);
    return trace;
}

void KSoc::ClearTrace() {
    std::lock_guard<std::mutex> hold(lock);
    trace.clear();
}

uint64_t KSoc::Microseconds() {
    return microseconds;
}

// The caller must hold the lock, since this changes both the pin and the trace.
void KSoc::SetLevel(unsigned gpio, int level) {
    KPin& pin = Pin(gpio);
    // Only a change counts: driving 1 twice leaves one trace entry and calls onDrive once.
    if (pin.level == level)
        return;
    pin.level = level;
    trace.push_back({microseconds, gpio, level});
    if (pin.onDrive)
        pin.onDrive(level);
}

void KSoc::Log(int level, const std::string& line) {
    std::lock_guard<std::mutex> hold(lock);
    std::string text = line;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    // Levels up to 3 become errors, 4 a warning and higher ones information: level 6 with
    // "ready\n" is stored as "info: ready".
    kernelLog.push_back((level <= 3 ? "err: " : level == 4 ? "warn: " : "info: ") + text);
}

std::vector<std::string> KSoc::KernelLog() {
    std::lock_guard<std::mutex> hold(lock);
    return kernelLog;
}

int KSoc::Mux(unsigned long index) {
    if (failingMux.count(index))
        return -EINVAL;
    return 0;
}

int KSoc::Request(unsigned gpio, const char* label) {
    std::lock_guard<std::mutex> hold(lock);
    // A pin out of range, an injected failure and a pin already taken all give the same error.
    if (gpio >= Gpios || failingRequests.count(gpio) || pins[gpio].requested)
        return -EBUSY;
    pins[gpio].requested = true;
    pins[gpio].label = label;
    return 0;
}

// Freeing drops only the claim and the label. Direction and level stay, so an output goes on
// driving its last level.
void KSoc::Free(unsigned gpio) {
    {
        std::lock_guard<std::mutex> hold(lock);
        if (gpio < Gpios && pins[gpio].requested) {
            pins[gpio].requested = false;
            pins[gpio].label.clear();
            return;
        }
    }
    // Log takes the same lock, so the scope above has to end before this call.
    Log(3, "soc: free of a GPIO that is not requested: " + std::to_string(gpio));
}

// An output starts at the given value. A fresh pin is at 0, so making it an output at 0 adds no
// trace entry, while 1 adds one. Switching to input keeps the driven level for the next time the
// pin is an output.
int KSoc::Direction(unsigned gpio, bool output, int value) {
    std::lock_guard<std::mutex> hold(lock);
    if (gpio >= Gpios || !pins[gpio].requested)
        return -EINVAL;
    pins[gpio].output = output;
    if (output)
        SetLevel(gpio, value);
    return 0;
}

int KSoc::GetValue(unsigned gpio) {
    std::lock_guard<std::mutex> hold(lock);
    return gpio < Gpios ? Level(gpio) : 0;
}

// A write to a pin that is not an output is dropped, not remembered for later.
void KSoc::SetValue(unsigned gpio, int value) {
    std::lock_guard<std::mutex> hold(lock);
    if (gpio < Gpios && pins[gpio].output)
        SetLevel(gpio, value ? 1 : 0);
}

int KSoc::RequestIrq(unsigned irq, kos_irq_handler handler, const char*, void* dev) {
    std::lock_guard<std::recursive_mutex> hold(irqLock);
    if (refusedIrqs.count(irq))
        return -EBUSY;
    // Accepts 54 and 100 to 291. Interrupts are not shared, so a second request for the same
    // number is refused until the first is freed.
    if ((irq != McaspErrorIrq && (irq < kIrqBase || irq >= kIrqBase + Gpios)) || irqs.count(irq))
        return -EBUSY;
    // The trigger starts unset: FallingEdge delivers nothing until SetFalling has been called,
    // while RaiseIrq does not look at it.
    irqs[irq] = Irq{handler, dev, false};
    return 0;
}

int KSoc::SetFalling(unsigned irq) {
    std::lock_guard<std::recursive_mutex> hold(irqLock);
    auto found = irqs.find(irq);
    if (found == irqs.end())
        return -EINVAL;
    found->second.falling = true;
    return 0;
}

void KSoc::FreeIrq(unsigned irq, void* dev) {
    std::lock_guard<std::recursive_mutex> hold(irqLock);
    auto found = irqs.find(irq);
    // The dev pointer must be the one given at the request, so one driver cannot free another's
    // interrupt by number alone.
    if (found == irqs.end() || found->second.dev != dev) {
        // Log takes the chip's lock while irqLock is held. Code that needs both must keep this
        // order, or two threads could block each other.
        Log(3, "soc: free of an interrupt that is not requested: " + std::to_string(irq));
        return;
    }
    irqs.erase(found);
}

// The handler runs on the calling thread with irqLock held. A thread between kos_irq_save and
// kos_irq_restore therefore delays it, and the handler itself can still use that pair because the
// lock is recursive. The pin's input level is not changed; the test sets that separately.
bool KSoc::FallingEdge(unsigned gpio) {
    std::lock_guard<std::recursive_mutex> hold(irqLock);
    auto found = irqs.find(kIrqBase + gpio);
    if (found == irqs.end() || !found->second.falling)
        return false;
    // The handler may free its own interrupt, which erases this entry, so nothing may use found
    // after the call.
    found->second.handler(static_cast<int>(found->first), found->second.dev);
    return true;
}

bool KSoc::RaiseIrq(unsigned irq) {
    std::lock_guard<std::recursive_mutex> hold(irqLock);
    auto found = irqs.find(irq);
    if (found == irqs.end())
        return false;
    found->second.handler(static_cast<int>(found->first), found->second.dev);
    return true;
}

bool KSoc::IrqRequested(unsigned gpio) {
    std::lock_guard<std::recursive_mutex> hold(irqLock);
    return irqs.count(kIrqBase + gpio) != 0;
}

void* KSoc::NewQueue() {
    std::lock_guard<std::mutex> hold(lock);
    // Queues are kept as plain pointers that Reset does not delete, so a driver's pointer stays
    // good. The list is also how SignalWaiters reaches them.
    queues.push_back(new Queue());
    return queues.back();
}

void* KSoc::NewMutex() {
    std::lock_guard<std::mutex> hold(lock);
    // A std::mutex cannot move, so each one has its own allocation and keeps its address when the
    // vector grows.
    mutexes.push_back(std::make_unique<std::mutex>());
    return mutexes.back().get();
}

// The caller must make its condition true first. Wait holds this mutex from its check until it
// sleeps, so the broadcast cannot fall between the two and get lost.
void KSoc::WakeUp(void* queue) {
    Queue* q = static_cast<Queue*>(queue);
    pthread_mutex_lock(&q->mutex);
    pthread_cond_broadcast(&q->cond);
    pthread_mutex_unlock(&q->mutex);
}

void KSoc::SignalWaiters() {
    std::vector<Queue*> all;
    {
        std::lock_guard<std::mutex> hold(lock);
        ++signalGeneration;
        // The list is copied so that WakeUp runs without the chip's lock. Wait takes the queue's
        // mutex first and the chip's lock second, and holding them here in the opposite order
        // could deadlock.
        all = queues;
    }
    for (Queue* q : all)
        WakeUp(q);
}

// Gives 1 when done reports true, 0 when the ticks run out and -ERESTARTSYS when a signal arrives.
// Zero ticks means no limit. The done callback runs with the queue's mutex held, so it must not
// wake the same queue.
long KSoc::Wait(void* queue, int (*done)(void*), void* arg, unsigned long ticks) {
    Queue* q = static_cast<Queue*>(queue);
    rozozi::KClock& clock = rozozi::KClock::Current();
    uint64_t signals;
    {
        std::lock_guard<std::mutex> hold(lock);
        // Remembering the count at the start means that only a signal sent after this point ends
        // the wait, not an earlier one.
        signals = signalGeneration;
    }
    const bool limited = ticks != 0;
    // Fixed once, so that early wakeups do not lengthen the wait: 3 ticks begun at 1000 ms end at
    // 1030 ms.
    const uint64_t deadline = clock.NowMs() + uint64_t(ticks) * TickMs;
    pthread_mutex_lock(&q->mutex);
    long result = 0;
    for (;;) {
        // The condition is checked before the signal count, so a wait whose condition already
        // holds succeeds even if a signal came too.
        if (done(arg)) {
            result = 1;
            break;
        }
        {
            std::lock_guard<std::mutex> hold(lock);
            if (signalGeneration != signals) {
                result = -ERESTARTSYS;
                break;
            }
        }
        const uint64_t until = limited ? deadline : clock.NowMs() + kUnlimitedSliceMs;
        // A false result is taken as the time being up, which for an unlimited wait just starts
        // another slice. A limited wait asks once more, so a condition met right at the deadline
        // still counts as success.
        if (!clock.WaitUntil(&q->cond, &q->mutex, until) && limited) {
            result = done(arg) ? 1 : 0;
            break;
        }
    }
    pthread_mutex_unlock(&q->mutex);
    return result;
}

// Only the exact start address of a window matches; any other address goes to the serial audio
// ports. The result points straight into the chip's memory, so mapping a window twice gives the
// same pointer.
void* KSoc::Ioremap(unsigned long phys, size_t size) {
    std::lock_guard<std::mutex> hold(lock);
    void* address = nullptr;
    if (phys == GpioControllerBase && size <= kGpioRegistersSize)
        address = gpioRegisters.data();
    else if (phys == AemifControlBase && size <= AemifSize)
        address = aemifControl.data();
    else if (phys == AemifWindowBase && size <= AemifSize)
        address = aemifWindow.data();
    else if (phys == PruBase && size <= PruSize)
        address = pru.data();
    else if (phys == ArmRamBase && size <= ArmRamSize)
        address = armRam.data();
    else
        address = mcasp.Map(phys, size);
    // Checked after the lookup so that an injected failure covers the audio ports as well as the
    // windows above.
    if (unmappable.count(phys))
        address = nullptr;
    if (address)
        mapped.insert(address);
    return address;
}

void KSoc::Iounmap(void* address) {
    std::lock_guard<std::mutex> hold(lock);
    mapped.erase(address);
}

// Splits an offset into block and register: 0x44 lies in the block at 0x38, giving first pin 32
// and register 0xC, which is clear-data. When it returns false the two outputs are left unset.
bool KSoc::GpioRegister(size_t offset, unsigned& firstPin, size_t& reg) {
    for (size_t b = 0; b < std::size(kBlocks); ++b) {
        if (offset >= kBlocks[b] && offset < kBlocks[b] + 0x28) {
            firstPin = static_cast<unsigned>(b * 32);
            reg = offset - kBlocks[b];
            return true;
        }
    }
    return false;
}

// The caller holds the lock. The highest block starts at pin 128, so the last pin read is 159,
// within the range Pin accepts. Outputs show up here with their driven level.
uint32_t KSoc::InputBits(unsigned firstPin) {
    uint32_t bits = 0;
    for (unsigned i = 0; i < 32; ++i)
        if (Level(firstPin + i))
            bits |= 1u << i;
    return bits;
}

namespace {
// The whole access has to fit, so a four-byte access that starts three bytes before the end is
// outside.
bool Inside(const std::vector<uint8_t>& window, void* address, size_t width) {
    const uint8_t* at = static_cast<uint8_t*>(address);
    return at >= window.data() && at + width <= window.data() + window.size();
}
}  // namespace

// Register accesses outside the mapped windows end the test program: a
// driver that reaches them would crash the module's kernel.

uint32_t KSoc::Readl(void* address) {
    // The audio ports are asked before the chip's lock is taken, so their model runs without it.
    if (mcasp.Owns(address))
        return mcasp.Readl(address);
    std::lock_guard<std::mutex> hold(lock);
    uint8_t* at = static_cast<uint8_t*>(address);
    if (Inside(gpioRegisters, address, 4)) {
        unsigned first;
        size_t reg;
        // Input data is worked out from the pins at each read. The other registers return the
        // bytes last stored in them.
        if (GpioRegister(at - gpioRegisters.data(), first, reg) && reg == kInData)
            return InputBits(first);
    } else if (!Inside(aemifControl, address, 4) && !Inside(aemifWindow, address, 4) &&
               !Inside(pru, address, 4) && !Inside(armRam, address, 4)) {
        abort();
    }
    uint32_t value;
    memcpy(&value, at, 4);
    return value;
}

void KSoc::Writel(uint32_t value, void* address) {
    if (mcasp.Owns(address))
        return mcasp.Writel(value, address);
    std::lock_guard<std::mutex> hold(lock);
    uint8_t* at = static_cast<uint8_t*>(address);
    if (Inside(gpioRegisters, address, 4)) {
        unsigned first;
        size_t reg;
        if (GpioRegister(at - gpioRegisters.data(), first, reg) &&
            (reg == kSetData || reg == kClrData)) {
            // Each one bit acts on its pin and zero bits leave theirs alone: 0x5 written at offset
            // 0x40 drives pins 32 and 34 high. Pins change from the lowest up, which sets their
            // order in the trace. The value itself is not stored.
            for (unsigned i = 0; i < 32; ++i)
                if ((value >> i) & 1)
                    SetLevel(first + i, reg == kSetData ? 1 : 0);
            return;
        }
    } else if (Inside(pru, address, 4)) {
        const size_t offset = at - pru.data();
        // The write is both recorded and stored below, so a test can check a sequence of values of
        // which the register keeps only the last.
        if (offset == kPru0Control || offset == kPru1Control)
            pruControlWrites[offset].push_back(value);
    } else if (!Inside(aemifControl, address, 4) && !Inside(aemifWindow, address, 4) &&
               !Inside(armRam, address, 4)) {
        abort();
    }
    memcpy(at, &value, 4);
}

uint8_t KSoc::Readb(void* address) {
    std::lock_guard<std::mutex> hold(lock);
    if (!Inside(aemifWindow, address, 1))
        abort();
    // The hook stands in for the window's memory and runs under the chip's lock, so it must not
    // call methods that take it.
    if (aemifRead)
        return aemifRead(size_t(static_cast<uint8_t*>(address) - aemifWindow.data()));
    return *static_cast<uint8_t*>(address);
}

void KSoc::Writeb(uint8_t value, void* address) {
    std::lock_guard<std::mutex> hold(lock);
    if (!Inside(aemifWindow, address, 1))
        abort();
    // With a hook set the byte goes only to the hook, and AemifWindow does not show it.
    if (aemifWrite) {
        aemifWrite(size_t(static_cast<uint8_t*>(address) - aemifWindow.data()), value);
        return;
    }
    *static_cast<uint8_t*>(address) = value;
}

uint32_t KSoc::AemifControl(size_t offset) {
    uint32_t value;
    memcpy(&value, aemifControl.data() + offset, 4);
    return value;
}

void KSoc::SetAemifControl(size_t offset, uint32_t value) {
    memcpy(aemifControl.data() + offset, &value, 4);
}

uint8_t& KSoc::AemifWindow(size_t offset) {
    // An offset at or past 0x8000 throws std::out_of_range.
    return aemifWindow.at(offset);
}

namespace {
uint32_t WordAt(const std::vector<uint8_t>& memory, size_t offset) {
    uint32_t value;
    // Checking the word's last byte covers the whole word: in 64 KiB, offset 0xFFFC passes and
    // 0xFFFD throws. Stepping back 3 then gives the first byte.
    memcpy(&value, &memory.at(offset + 3) - 3, 4);
    return value;
}
void SetWordAt(std::vector<uint8_t>& memory, size_t offset, uint32_t value) {
    memcpy(&memory.at(offset + 3) - 3, &value, 4);
}
}  // namespace

uint32_t KSoc::Pru(size_t offset) {
    return WordAt(pru, offset);
}

void KSoc::SetPru(size_t offset, uint32_t value) {
    SetWordAt(pru, offset, value);
}

uint32_t KSoc::ArmRam(size_t offset) {
    return WordAt(armRam, offset);
}

void KSoc::SetArmRam(size_t offset, uint32_t value) {
    SetWordAt(armRam, offset, value);
}

std::vector<uint32_t> KSoc::PruControlWrites(size_t offset) {
    std::lock_guard<std::mutex> hold(lock);
    // A register that was never written gives an empty list.
    return pruControlWrites[offset];
}

// Kernel memory lives in its own bus range, far from the chip's windows;
// each block starts on a fresh 64 KiB boundary so a stray address shows.
void* KSoc::KernelAlloc(size_t size) {
    std::lock_guard<std::mutex> hold(lock);
    if (kernelMemoryRefused)
        return nullptr;
    void* memory = calloc(1, size);
    // The driver works with the pointer and the device with the bus address; this entry ties them
    // together. After a reset the blocks get 0xC0000000, 0xC0010000, 0xC0020000 and so on.
    kernelMemory[memory] = {0xC0000000u + nextBus, size};
    nextBus += 0x10000;
    return memory;
}

void KSoc::KernelFree(void* memory) {
    if (!memory)
        return;
    std::lock_guard<std::mutex> hold(lock);
    // A pointer that is not a live block, including one freed before, ends the program.
    if (kernelMemory.erase(memory) == 0)
        abort();
    free(memory);
}

// Only the start of a block is known here; a pointer into its middle ends the program.
uint32_t KSoc::BusAddress(void* memory) {
    std::lock_guard<std::mutex> hold(lock);
    auto it = kernelMemory.find(memory);
    if (it == kernelMemory.end())
        abort();
    return it->second.bus;
}

// The address may lie inside a block: 0x20 bytes at 0xC0010010 come from offset 0x10 of the block
// at 0xC0010000. The result is a copy, and it is empty when no single block holds the whole range.
std::vector<uint8_t> KSoc::KernelMemory(uint32_t bus, size_t size) {
    std::lock_guard<std::mutex> hold(lock);
    for (const auto& [memory, block] : kernelMemory)
        if (bus >= block.bus && bus + size <= block.bus + block.size) {
            const uint8_t* at = static_cast<uint8_t*>(memory) + (bus - block.bus);
            return std::vector<uint8_t>(at, at + size);
        }
    return {};
}

// Counts blocks not yet freed, so comparing it before and after a driver's life shows a leak.
size_t KSoc::KernelAllocations() {
    std::lock_guard<std::mutex> hold(lock);
    return kernelMemory.size();
}

// Returns 1 for success and 0 for a region in use, unlike RegisterRegion, where 0 is success.
// Claims are told apart by start address alone.
int KSoc::RequestMemory(unsigned long phys, size_t) {
    std::lock_guard<std::mutex> hold(lock);
    if (busyMemory.count(phys) || claimedMemory.count(phys))
        return 0;
    claimedMemory.insert(phys);
    return 1;
}

void KSoc::ReleaseMemory(unsigned long phys) {
    std::lock_guard<std::mutex> hold(lock);
    // Releasing a region twice counts here too, since the first release removed the claim.
    if (claimedMemory.erase(phys) == 0)
        ++foreignReleases;
}

bool KSoc::MemoryClaimed(unsigned long phys) {
    std::lock_guard<std::mutex> hold(lock);
    return claimedMemory.count(phys) != 0;
}

int KSoc::RegisterRegion(unsigned major) {
    std::lock_guard<std::mutex> hold(lock);
    if (busyRegions.count(major) || registeredRegions.count(major))
        return -EBUSY;
    registeredRegions.insert(major);
    return 0;
}

void KSoc::UnregisterRegion(unsigned major) {
    std::lock_guard<std::mutex> hold(lock);
    registeredRegions.erase(major);
}

bool KSoc::RegionRegistered(unsigned major) {
    std::lock_guard<std::mutex> hold(lock);
    return registeredRegions.count(major) != 0;
}

int KSoc::CdevAdd(const void* device, unsigned major, unsigned minor) {
    std::lock_guard<std::mutex> hold(lock);
    // The injected error applies to each addition until the test or Reset clears it.
    if (cdevAddError)
        return cdevAddError;
    devices[device] = {major, minor};
    return 0;
}

void KSoc::CdevDel(const void* device) {
    std::lock_guard<std::mutex> hold(lock);
    // Written to the log directly, because Log would take the lock this method already holds.
    if (devices.erase(device) == 0)
        kernelLog.push_back("err: soc: removal of a character device that was never added");
}

bool KSoc::DeviceAdded() {
    std::lock_guard<std::mutex> hold(lock);
    return !devices.empty();
}

bool KSoc::DeviceAdded(unsigned major, unsigned minor) {
    std::lock_guard<std::mutex> hold(lock);
    for (const auto& [device, number] : devices)
        if (number == std::make_pair(major, minor))
            return true;
    return false;
}

// Returns at once. Only the counter that stamps trace entries moves, not the process clock that
// Wait uses.
void KSoc::Delay(unsigned long us) {
    std::lock_guard<std::mutex> hold(lock);
    microseconds += us;
}

}  // namespace soc

using soc::KSoc;

namespace {
// Drivers only pass clock handles around, so a distinct address is all that one needs.
struct KClockHandle {
    int unused;
};
KClockHandle aemifClock;
KClockHandle pruClock;
KClockHandle mcaspClocks[2];
}  // namespace

extern "C" {

void kos_log(int level, const char* fmt, ...) {
    char line[512];
    va_list args;
    va_start(args, fmt);
    // A message longer than 511 characters is cut and still terminated.
    vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    KSoc::Get().Log(level, line);
}

int kos_copy_from_user(void* to, kos_uaddr from, unsigned long n) {
    return KSoc::Get().CopyFromUser(to, from, n);
}

int kos_copy_to_user(kos_uaddr to, const void* from, unsigned long n) {
    return KSoc::Get().CopyToUser(to, from, n);
}

void kos_mutex_init(struct kos_mutex* m) {
    m->impl = KSoc::Get().NewMutex();
}
void kos_mutex_lock(struct kos_mutex* m) {
    static_cast<std::mutex*>(m->impl)->lock();
}
// Blocks like the plain lock and always reports success; SignalWaiters does not reach a thread
// waiting here.
int kos_mutex_lock_interruptible(struct kos_mutex* m) {
    kos_mutex_lock(m);
    return 0;
}
void kos_mutex_unlock(struct kos_mutex* m) {
    static_cast<std::mutex*>(m->impl)->unlock();
}

void kos_waitq_init(struct kos_waitq* q) {
    q->impl = KSoc::Get().NewQueue();
}
void kos_wake_up(struct kos_waitq* q) {
    KSoc::Get().WakeUp(q->impl);
}
long kos_wait(struct kos_waitq* q, int (*done)(void*), void* arg, unsigned long ticks) {
    return KSoc::Get().Wait(q->impl, done, arg, ticks);
}

// Masking interrupts means holding irqLock, so handlers raised on other threads wait for the
// restore. Calls may nest, but each save needs its restore on the same thread. The returned flags
// carry nothing.
unsigned long kos_irq_save(void) {
    KSoc::Get().IrqLock().lock();
    return 0;
}
void kos_irq_restore(unsigned long) {
    KSoc::Get().IrqLock().unlock();
}

int kos_cfg_reg(unsigned long mux) {
    return KSoc::Get().Mux(mux);
}
int kos_gpio_request(unsigned int gpio, const char* label) {
    return KSoc::Get().Request(gpio, label);
}
void kos_gpio_free(unsigned int gpio) {
    KSoc::Get().Free(gpio);
}
int kos_gpio_direction_input(unsigned int gpio) {
    return KSoc::Get().Direction(gpio, false, 0);
}
int kos_gpio_direction_output(unsigned int gpio, int value) {
    return KSoc::Get().Direction(gpio, true, value);
}
int kos_gpio_get_value(unsigned int gpio) {
    return KSoc::Get().GetValue(gpio);
}
void kos_gpio_set_value(unsigned int gpio, int value) {
    KSoc::Get().SetValue(gpio, value);
}
int kos_gpio_to_irq(unsigned int gpio) {
    // The 100 must stay equal to kIrqBase, from which RequestIrq and FallingEdge count: pin 7
    // gives 107.
    return gpio < KSoc::Gpios ? static_cast<int>(100 + gpio) : -EINVAL;
}

int kos_request_irq(unsigned int irq, kos_irq_handler handler, const char* name, void* dev) {
    return KSoc::Get().RequestIrq(irq, handler, name, dev);
}
int kos_irq_set_falling(unsigned int irq) {
    return KSoc::Get().SetFalling(irq);
}
void kos_free_irq(unsigned int irq, void* dev) {
    KSoc::Get().FreeIrq(irq, dev);
}

kos_iomem kos_ioremap(unsigned long phys, size_t size) {
    return KSoc::Get().Ioremap(phys, size);
}
void kos_iounmap(kos_iomem address) {
    KSoc::Get().Iounmap(address);
}
u32 kos_readl(kos_iomem address) {
    return KSoc::Get().Readl(address);
}
void kos_writel(u32 value, kos_iomem address) {
    KSoc::Get().Writel(value, address);
}
u8 kos_readb(kos_iomem address) {
    return KSoc::Get().Readb(address);
}
void kos_writeb(u8 value, kos_iomem address) {
    KSoc::Get().Writeb(value, address);
}

int kos_request_mem_region(unsigned long phys, size_t size, const char*) {
    return KSoc::Get().RequestMemory(phys, size);
}
void kos_release_mem_region(unsigned long phys, size_t) {
    KSoc::Get().ReleaseMemory(phys);
}

struct kos_clk* kos_clk_get(const char* name) {
    // Injected failures come first: clockMissing hides every clock, missingClocks only those it
    // names.
    if (KSoc::Get().clockMissing || KSoc::Get().missingClocks.count(name))
        return nullptr;
    // The character at index 5 is the port digit, so "mcasp1" picks element 1. The full comparison
    // before it keeps the index to 0 or 1.
    if (strcmp(name, "mcasp0") == 0 || strcmp(name, "mcasp1") == 0)
        return reinterpret_cast<struct kos_clk*>(&mcaspClocks[name[5] - '0']);
    if (strcmp(name, "aemif") == 0)
        return reinterpret_cast<struct kos_clk*>(&aemifClock);
    if (strcmp(name, "pru") == 0)
        return reinterpret_cast<struct kos_clk*>(&pruClock);
    return nullptr;
}
int kos_clk_enable(struct kos_clk*) {
    // One balance for all clocks together; it returns to its earlier value once each enable has
    // its disable.
    ++KSoc::Get().clockEnables;
    return 0;
}
void kos_clk_disable(struct kos_clk*) {
    --KSoc::Get().clockEnables;
}
void kos_clk_put(struct kos_clk*) {}

int kos_aemif_setup_timing(kos_aemif_timing* timing, kos_iomem base, unsigned int cs) {
    KSoc& chip = KSoc::Get();
    // The base must be the pointer that mapping the AEMIF control window returns. The timing is
    // only recorded for the test; the control registers do not change.
    if (chip.timingRefused || base != chip.AemifControlAddress())
        return -EINVAL;
    chip.timing = *timing;
    chip.timingChipSelect = cs;
    chip.timingApplied = true;
    return 0;
}

int kos_register_region(unsigned int major, unsigned int, const char*) {
    return KSoc::Get().RegisterRegion(major);
}
void kos_unregister_region(unsigned int major, unsigned int) {
    KSoc::Get().UnregisterRegion(major);
}
int kos_cdev_add(struct kos_cdev* device, unsigned int major, unsigned int minor) {
    return KSoc::Get().CdevAdd(device, major, minor);
}
void kos_cdev_del(struct kos_cdev* device) {
    KSoc::Get().CdevDel(device);
}

void* kos_kzalloc_atomic(size_t size) {
    return KSoc::Get().KernelAlloc(size);
}
void kos_kfree(void* memory) {
    KSoc::Get().KernelFree(memory);
}
u32 kos_virt_to_bus(void* memory) {
    return KSoc::Get().BusAddress(memory);
}
// Gives the same memory as mapping ArmRamBase through kos_ioremap, so writes made by one route are
// seen by the other.
kos_iomem kos_fixed_iomem(unsigned long address) {
    // The board kernel's one fixed mapping the drivers use: the packet
    // engine's interface block at the start of the ARM local RAM.
    if (address != 0xFFFE0000UL)
        abort();
    return KSoc::Get().ArmRamAddress();
}

}  // extern "C"

// A kernel thread is a thread of the test program; its sleeps are waits on
// the process clock that a stop ends early.
struct kos_task {
    std::thread thread;
    // Set by the stopping thread and read by the task's own thread, hence atomic. The result needs
    // no such care because it is read only after the join.
    std::atomic<bool> stop{false};
    kos_waitq sleep{};
    int result = 0;
};

namespace {
// Null on threads that kos_kthread_run did not start, such as the test's main thread.
thread_local kos_task* currentTask = nullptr;
kos_waitq& SleepQueue() {
    kos_task* task = currentTask;
    // Threads that are not tasks share this queue, which is set up once on first use.
    static kos_waitq outside = [] {
        kos_waitq q{};
        kos_waitq_init(&q);
        return q;
    }();
    return task ? task->sleep : outside;
}
int TaskStopped(void* task) {
    // Without a task there is nothing to stop, so a sleep outside a kernel thread runs until its
    // time is up or a signal comes.
    return task && static_cast<kos_task*>(task)->stop.load();
}
}  // namespace

extern "C" {

struct kos_task* kos_kthread_run(int (*fn)(void*), void* arg, const char*) {
    auto* task = new kos_task();
    // Must come before the thread starts, as the function may sleep on this queue at once.
    kos_waitq_init(&task->sleep);
    task->thread = std::thread([task, fn, arg] {
        currentTask = task;
        task->result = fn(arg);
    });
    return task;
}

// Deletes the task, so call it once per task, even if its function has already returned, and not
// from the task's own thread, which cannot join itself. The pointer is invalid afterwards.
int kos_kthread_stop(struct kos_task* task) {
    // The flag goes up before the wakeup; otherwise the sleeper could check it too early and go
    // back to sleep.
    task->stop = true;
    kos_wake_up(&task->sleep);
    task->thread.join();
    const int result = task->result;
    delete task;
    return result;
}

int kos_kthread_should_stop(void) {
    return TaskStopped(currentTask);
}

void kos_msleep_interruptible(unsigned int ms) {
    // Rounds up to whole ticks, so 25 ms become 3. A zero is raised to 1 because kos_wait takes 0
    // as no limit.
    const unsigned long ticks = (ms + KSoc::TickMs - 1) / KSoc::TickMs;
    kos_wait(&SleepQueue(), TaskStopped, currentTask, ticks ? ticks : 1);
}

void kos_udelay(unsigned long us) {
    KSoc::Get().Delay(us);
}

// A sleep that no signal ends: nothing in the harness runs beside it, so
// it moves the harness time as a delay does.
void kos_msleep(unsigned int ms) {
    KSoc::Get().Delay(1000UL * ms);
}

}  // extern "C"

namespace {
int Completed(void* completion) {
    // The acquire pairs with the increment in kos_complete, so the waiter sees what the other
    // thread wrote before completing.
    return __atomic_load_n(&static_cast<kos_completion*>(completion)->done, __ATOMIC_ACQUIRE) > 0;
}
}  // namespace

extern "C" {

// Unlike the copy functions, this checks the address even for zero bytes. The last test rejects a
// range that wraps around.
int kos_access_ok(kos_uaddr address, unsigned long n) {
    return address >= KSoc::UserBase && address + n <= KSoc::UserBase + KSoc::UserSize &&
           address + n >= address;
}

void* kos_kzalloc(size_t size) {
    return KSoc::Get().KernelAlloc(size);
}

void kos_init_completion(struct kos_completion* c) {
    kos_waitq_init(&c->queue);
    c->done = 0;
}
// Only the count is cleared. The queue stays, as a thread may still hold it.
void kos_reinit_completion(struct kos_completion* c) {
    __atomic_store_n(&c->done, 0, __ATOMIC_RELEASE);
}
void kos_complete(struct kos_completion* c) {
    // Counting before waking means a completion that comes before the wait is not lost: the waiter
    // finds the count above zero and returns without sleeping.
    __atomic_add_fetch(&c->done, 1, __ATOMIC_ACQ_REL);
    kos_wake_up(&c->queue);
}
int kos_wait_for_completion_interruptible(struct kos_completion* c) {
    if (kos_wait(&c->queue, Completed, c, 0) < 0)
        return -ERESTARTSYS;
    // Uses up one completion, so two calls of kos_complete let two waits through. An interrupted
    // wait returned above and leaves the count alone.
    __atomic_sub_fetch(&c->done, 1, __ATOMIC_ACQ_REL);
    return 0;
}

int kos_request_irq_disabled(unsigned int irq, kos_irq_handler handler, const char* name,
                             void* dev) {
    return KSoc::Get().RequestIrq(irq, handler, name, dev);
}

int kos_edma_alloc_channel(int event, kos_edma_callback callback, void* data, int queue) {
    return KSoc::Get().edma.AllocChannel(event, callback, data, queue);
}
void kos_edma_free_channel(unsigned channel) {
    KSoc::Get().edma.FreeChannel(channel);
}
unsigned kos_edma_controller(unsigned channel) {
    // A channel number carries its controller in the bits above the lower 16: 0x10005 is channel 5
    // of controller 1.
    return channel >> 16;
}
int kos_edma_alloc_slot(unsigned, int slot) {
    return KSoc::Get().edma.AllocSlot(slot);
}
void kos_edma_free_slot(unsigned slot) {
    KSoc::Get().edma.FreeSlot(slot);
}
void kos_edma_set_transfer_params(unsigned slot, u16 acnt, u16 bcnt, u16 ccnt, u16 bcnt_rld) {
    KSoc::Get().edma.SetTransfer(slot, acnt, bcnt, ccnt, bcnt_rld);
}
void kos_edma_set_src(unsigned slot, u32 bus_address) {
    KSoc::Get().edma.SetSrc(slot, bus_address);
}
void kos_edma_set_dest(unsigned slot, u32 bus_address) {
    KSoc::Get().edma.SetDest(slot, bus_address);
}
void kos_edma_set_src_index(unsigned slot, s16 bidx, s16 cidx) {
    KSoc::Get().edma.SetSrcIndex(slot, bidx, cidx);
}
void kos_edma_set_dest_index(unsigned slot, s16 bidx, s16 cidx) {
    KSoc::Get().edma.SetDestIndex(slot, bidx, cidx);
}
// The driver gets a copy of the slot's parameters; changes to it reach the slot only through
// kos_edma_write_slot.
void kos_edma_read_slot(unsigned slot, struct kos_edma_param* param) {
    *param = KSoc::Get().edma.Read(slot);
}
void kos_edma_write_slot(unsigned slot, const struct kos_edma_param* param) {
    KSoc::Get().edma.Write(slot, *param);
}
void kos_edma_link(unsigned from, unsigned to) {
    KSoc::Get().edma.Link(from, to);
}
int kos_edma_start(unsigned channel) {
    return KSoc::Get().edma.Start(channel);
}
void kos_edma_stop(unsigned channel) {
    KSoc::Get().edma.Stop(channel);
}
void kos_edma_clear_event(unsigned channel) {
    KSoc::Get().edma.ClearEvent(channel);
}
void kos_edma_clean_channel(unsigned channel) {
    KSoc::Get().edma.Clean(channel);
}

// Shared RAM is handed out by the EDMA model, so it goes back through kos_sram_free with its size
// and not through kos_kfree.
void* kos_sram_alloc(size_t size, u32* bus) {
    return KSoc::Get().edma.SramAlloc(size, bus);
}
void kos_sram_free(void* memory, size_t size) {
    KSoc::Get().edma.SramFree(memory, size);
}

}  // extern "C"
