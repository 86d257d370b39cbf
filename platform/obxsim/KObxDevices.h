#pragma once
// The board simulator's device table: the module's device nodes served by
// the kernel drivers' cores over the system-on-chip stand-in. Each request's
// record and the buffers it points to are carried into the stand-in's user
// memory and back, as the kernel's copies from and to user space see them:
// /dev/kmcasp0 and 1 (serial audio port driver, with the packet engine's
// commands of the combined driver), /dev/kpol (the packet engine of the
// combined driver or of the older packet offloader, whichever is loaded: a
// push takes as many payload bytes as the stream of the last accepted
// configuration, and the offloader's transmit program sends a set as soon
// as it is handed over), /dev/kgpio (GPIO driver),
// /dev/kaemecu (external-bus register driver), /proc/mtd and the flash
// partitions' nodes when a flash is attached, /dev/watchdog when a watchdog
// is attached,
// and /dev/spidev1.0 (the DSP's SPI bus: settings recorded; the DSP model
// behind it when one is attached, else each word sent answered by its
// complement).
// Reads and writes of /dev/kmcasp1 are the audio port's blocks (the older
// driver's user buffers), through two buffers of user memory kept for them:
// a read waits for the port's next block and must not hold up the records
// of other requests meanwhile (one reader and one writer at a time).
// Requests come from several threads (one per connection of the socket, and
// a program's own threads in process): the table of open descriptors has a
// lock of its own, never held while a request waits for the hardware.
// A request the table does not route is refused with -ENOTTY (Unrouted).

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "board/Arch/DaVinci/KDeviceNode.h"
#include "kgpio.h"
#include "platform/obxsim/KObxFlash.h"
#include "platform/obxsim/KObxFpgaCore.h"
#include "platform/obxsim/KObxWatchdog.h"

namespace obxsim {

class KObxDsp;

class KObxDevices : public board::KDeviceNode {
public:
    int Open(const std::string& path, int flags) override;
    int Close(int descriptor) override;
    long Ioctl(int descriptor, unsigned long request, void* record) override;
    long Write(int descriptor, const void* buffer, size_t size) override;
    long Read(int descriptor, void* buffer, size_t size) override;

    int opens = 0;  // counted under the table's lock
    // A pin request's injected failure (0: none).
    std::function<long(unsigned long request, const KgpioDescriptor& pin)> gpioFault;
    // The spidev node: missing, failing every transfer, refusing settings.
    bool spiMissing = false;
    bool spiFailing = false;
    std::set<std::string> spiRefused;
    std::vector<std::string> spiSettings;
    // Bytes sent while no DSP is attached.
    std::vector<uint8_t> spiSent;
    // The DSP on the bus (writes are its loader stream, messages its
    // exchanges); not owned.
    KObxDsp* dsp = nullptr;
    // The control port's bit-serial writes ("write <bytes>"), and whatever
    // a test's models add, in order.
    std::vector<std::string> events;
    // The loaded FPGA, told where each control-port burst begins and ends
    // (null: the port's far end knows no bursts).
    KObxFpgaCore* fpga = nullptr;
    // The module's flash (/proc/mtd and the partitions' nodes); null: none.
    const KObxFlash* flash = nullptr;
    // The hardware watchdog behind /dev/watchdog (each write a ping); null:
    // no such node.
    KObxWatchdog* watchdog = nullptr;
    // The process whose request is being served (the watchdog's owner).
    pid_t requester = 0;

protected:
    // A request without a routing row: logged, -ENOTTY.
    virtual long Unrouted(unsigned long request);

private:
    long Gpio(unsigned long request, void* record);
    long Spi(unsigned long request, void* record);
    long Marshalled(unsigned minor, unsigned long request, void* record);
    long PacketEngine(unsigned long request, void* record);
    long Audio(unsigned minor, bool reading, void* buffer, size_t size);
    // One control-port burst of length command bytes, framed for the FPGA.
    long Burst(unsigned minor, unsigned long request, uint32_t length, uint32_t user);

    // The minor a descriptor of the table was opened on; false when it is
    // none of them (flash nodes are looked up under the lock).
    bool MinorOf(int descriptor, unsigned& minor);

    std::mutex table;  // open, flashOpen, next and opens
    std::mutex bursts;  // one burst at a time reaches the FPGA
    std::recursive_mutex marshalling;  // one request's records in user memory at a time

    // An open flash node: its bytes, the read position and its partition
    // (-1 for /proc/mtd).
    struct KFlashNode {
        std::vector<uint8_t> bytes;
        size_t at = 0;
        int partition = -1;
    };
    long FlashIoctl(const KFlashNode& node, unsigned long request, void* record);

    // The audio blocks' user memory, kept from the first use on.
    static constexpr size_t kAudioBytes = 8192;
    // Set once, under the marshalling lock; read without it, so that a
    // block of the audio port never waits for another program's request.
    std::atomic<uint32_t> audioIn{0}, audioOut{0};

    // The payload bytes of one packet push (set under the marshalling lock,
    // cleared at an open of /dev/kpol).
    std::atomic<size_t> pushBytes{0};

    std::map<int, unsigned> open;
    std::map<int, KFlashNode> flashOpen;
    int next = 3;
};

}  // namespace obxsim
