#pragma once
// The system-on-chip of the module as its kernel drivers see it, in user
// space: the kernel services of kos_host.h are implemented over this model.
//
// - User memory: an arena of 32-bit user addresses; a copy that reaches
//   outside it faults (EFAULT), as a bad pointer from user space does.
// - GPIO: 192 pins with multiplexing, request, direction and level; the
//   controller's register blocks (SET_DATA, CLR_DATA, IN_DATA) act on the
//   first 160, the others are reached through the GPIO calls only;
//   every level change is traced with the harness time in microseconds,
//   which only the drivers' delays move.
// - Pin interrupts: a falling edge injected on a pin calls the handler of
//   its interrupt when one is requested with the falling trigger.
// - Waits run on the process clock (KClock), ten milliseconds a tick; a
//   signal can be injected into every wait in progress.
// - The external bus: the AEMIF control registers and the device window
//   (0x8000 bytes each), the "aemif" clock and the timing record applied.
// - The packet engine: the PRU register window (control registers and
//   instruction RAMs, 64 KiB), the ARM local RAM (8 KiB) whose start is the
//   packet engine's interface block, and the "pru" clock.
// - The serial audio ports, the EDMA and the shared RAM (KMcasp, KEdma),
//   the ports' clocks "mcasp0" and "mcasp1" and their error interrupt 54.
// - Kernel memory with bus addresses, so that a test finds a buffer the
//   driver handed to the packet engine by the address it wrote.
// - Character-device regions, memory regions and the kernel log.
// Anything else a driver asks for is refused and logged, never faked.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kos_host.h"
#include "platform/soc/KEdma.h"
#include "platform/soc/KMcasp.h"

namespace soc {

struct KPinChange {
    uint64_t us;
    unsigned gpio;
    int level;
    bool operator==(const KPinChange&) const = default;
};

struct KPin {
    bool muxed = false;
    bool requested = false;
    std::string label;
    bool output = false;
    int level = 0;  // driven level of an output
    int input = 0;  // level the outside world puts on an input
    // When set, gives the input level at each read (a peer on the wire).
    std::function<int()> responder;
    // When set, told every level the chip drives on the output (a peer that
    // acts on an edge). Runs under the chip's lock: it must not call back.
    std::function<void(int)> onDrive;
};

class KSoc {
public:
    static constexpr unsigned Gpios = 192;
    static constexpr uint32_t UserBase = 0x10000;
    static constexpr uint32_t UserSize = 0x10000;
    static constexpr unsigned long GpioControllerBase = 0x01E26000;
    static constexpr unsigned long AemifControlBase = 0x68000000;
    static constexpr unsigned long AemifWindowBase = 0x60000000;
    static constexpr size_t AemifSize = 0x8000;
    static constexpr int TickMs = 10;

    static KSoc& Get();
    // A fresh chip: every pin, region, log line and injected failure gone.
    void Reset();

    // User memory.
    uint32_t UserAlloc(size_t size);
    // Allocations after a mark are given back by a rewind to it (one
    // request's buffers).
    uint32_t UserMark();
    void UserRewind(uint32_t mark);
    void UserWrite(uint32_t address, const void* data, size_t size);
    void UserRead(uint32_t address, void* data, size_t size);
    template <typename T>
    uint32_t UserPut(const T& value) {
        uint32_t address = UserAlloc(sizeof(T));
        UserWrite(address, &value, sizeof(T));
        return address;
    }
    template <typename T>
    T UserGet(uint32_t address) {
        T value{};
        UserRead(address, &value, sizeof(T));
        return value;
    }

    // GPIO.
    KPin& Pin(unsigned gpio);
    int Level(unsigned gpio);
    std::vector<KPinChange> Trace();
    void ClearTrace();
    uint64_t Microseconds();
    // Failures to inject.
    std::set<unsigned long> failingMux;
    std::set<unsigned> failingRequests;

    // Interrupts: true when a handler ran.
    bool FallingEdge(unsigned gpio);
    bool IrqRequested(unsigned gpio);
    // Wakes every wait in progress as a signal does.
    void SignalWaiters();

    // Character devices: regions that another driver holds, and the error
    // the next device addition reports.
    std::set<unsigned> busyRegions;
    int cdevAddError = 0;
    bool RegionRegistered(unsigned major);
    bool DeviceAdded();
    bool DeviceAdded(unsigned major, unsigned minor);

    // The serial audio ports.
    static constexpr unsigned McaspErrorIrq = 54;
    KEdma edma;
    KMcasp mcasp{edma};
    std::set<unsigned> refusedIrqs;
    std::set<std::string> missingClocks;
    // Calls the handler of a requested interrupt; false when none is.
    bool RaiseIrq(unsigned irq);

    // The external bus.
    uint32_t AemifControl(size_t offset);
    void SetAemifControl(size_t offset, uint32_t value);
    uint8_t& AemifWindow(size_t offset);
    // The device on the window's chip select, told each byte read and
    // written at its offset (unset: the window is plain memory).
    std::function<uint8_t(size_t offset)> aemifRead;
    std::function<void(size_t offset, uint8_t value)> aemifWrite;
    void* AemifControlAddress() { return aemifControl.data(); }
    bool timingApplied = false;
    kos_aemif_timing timing{};
    unsigned timingChipSelect = 0;
    bool clockMissing = false;
    bool timingRefused = false;
    int clockEnables = 0;
    std::set<unsigned long> busyMemory;
    bool MemoryClaimed(unsigned long phys);
    // Releases of regions this chip never handed out.
    int foreignReleases = 0;

    // The packet engine.
    static constexpr unsigned long PruBase = 0x01C30000;
    static constexpr size_t PruSize = 0x10000;
    static constexpr unsigned long ArmRamBase = 0xFFFF0000;
    static constexpr size_t ArmRamSize = 0x2000;
    uint32_t Pru(size_t offset);
    void SetPru(size_t offset, uint32_t value);
    uint32_t ArmRam(size_t offset);
    void SetArmRam(size_t offset, uint32_t value);
    void* ArmRamAddress() { return armRam.data(); }
    // Writes of one PRU control register (0x7000 or 0x7800), in order.
    std::vector<uint32_t> PruControlWrites(size_t offset);
    std::set<unsigned long> unmappable;
    bool kernelMemoryRefused = false;

    // Kernel memory.
    void* KernelAlloc(size_t size);
    void KernelFree(void* memory);
    uint32_t BusAddress(void* memory);
    // The bytes at a bus address that KernelAlloc handed out.
    std::vector<uint8_t> KernelMemory(uint32_t bus, size_t size);
    size_t KernelAllocations();

    std::vector<std::string> KernelLog();

    // The services, as the kos functions reach them.
    void Log(int level, const std::string& line);
    int CopyFromUser(void* to, unsigned long from, unsigned long size);
    int CopyToUser(unsigned long to, const void* from, unsigned long size);
    int Mux(unsigned long index);
    int Request(unsigned gpio, const char* label);
    void Free(unsigned gpio);
    int Direction(unsigned gpio, bool output, int value);
    int GetValue(unsigned gpio);
    void SetValue(unsigned gpio, int value);
    int RequestIrq(unsigned irq, kos_irq_handler handler, const char* name, void* dev);
    int SetFalling(unsigned irq);
    void FreeIrq(unsigned irq, void* dev);
    void* Ioremap(unsigned long phys, size_t size);
    void Iounmap(void* address);
    uint32_t Readl(void* address);
    void Writel(uint32_t value, void* address);
    uint8_t Readb(void* address);
    void Writeb(uint8_t value, void* address);
    int RequestMemory(unsigned long phys, size_t size);
    void ReleaseMemory(unsigned long phys);
    int RegisterRegion(unsigned major);
    void UnregisterRegion(unsigned major);
    int CdevAdd(const void* device, unsigned major, unsigned minor);
    void CdevDel(const void* device);
    void Delay(unsigned long us);
    long Wait(void* queue, int (*done)(void*), void* arg, unsigned long ticks);
    void WakeUp(void* queue);
    void* NewQueue();
    void* NewMutex();
    std::recursive_mutex& IrqLock() { return irqLock; }

private:
    KSoc();
    void SetLevel(unsigned gpio, int level);
    // The pin of a GPIO register access: the block's first pin and the
    // register, or false outside the blocks.
    bool GpioRegister(size_t offset, unsigned& firstPin, size_t& reg);
    uint32_t InputBits(unsigned firstPin);

    struct Irq {
        kos_irq_handler handler = nullptr;
        void* dev = nullptr;
        bool falling = false;
    };
    struct Queue;

    std::mutex lock;
    std::recursive_mutex irqLock;
    std::vector<uint8_t> user;
    uint32_t userNext = 0;
    std::vector<KPin> pins;
    std::vector<KPinChange> trace;
    uint64_t microseconds = 0;
    std::map<unsigned, Irq> irqs;
    std::vector<Queue*> queues;
    std::vector<std::unique_ptr<std::mutex>> mutexes;
    uint64_t signalGeneration = 0;
    std::set<unsigned> registeredRegions;
    std::map<const void*, std::pair<unsigned, unsigned>> devices;
    std::vector<uint8_t> gpioRegisters;
    std::vector<uint8_t> aemifControl;
    std::vector<uint8_t> aemifWindow;
    std::set<void*> mapped;
    std::set<unsigned long> claimedMemory;
    std::vector<std::string> kernelLog;
    std::vector<uint8_t> pru;
    std::vector<uint8_t> armRam;
    std::map<size_t, std::vector<uint32_t>> pruControlWrites;
    struct KernelBlock {
        uint32_t bus;
        size_t size;
    };
    std::map<void*, KernelBlock> kernelMemory;
    uint32_t nextBus = 0;
};

}  // namespace soc
