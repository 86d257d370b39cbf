/*
 * Answers open, close, read, write and ioctl for the module's device nodes and passes them to the
 * driver cores, the flash, the watchdog or the DSP. A descriptor leads to a flash node or to a
 * minor, and the minor picks the route. Drivers take addresses in the simulated chip's user
 * memory, so In copies records there and Out brings results back, while Ioctl marks and rewinds
 * that memory around each request. The table lock guards the descriptor maps, marshalling the user
 * memory and bursts the FPGA exchange. Failures are returned as negative errno values.
 */
#include "platform/obxsim/KObxDevices.h"

#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <mtd/mtd-user.h>

#include <algorithm>
#include <cstring>

#include <cerrno>
#include <cstdio>

#include "ROzozi/KClock.h"
#include "ROzozi/KSysLog.h"
#include "board/Arch/DaVinci/KDeviceMarshal.h"
#include "board/Arch/DaVinci/KDeviceRecords.h"
#include "board/Arch/DaVinci/KGpioBridge.h"
#include "kgpio_core.h"
#include "kaemecu.h"
#include "kaemecu_core.h"
#include "kmcasp_core.h"
#include "kpol_core.h"
#include "platform/obxsim/KObxDsp.h"
#include "platform/soc/KSoc.h"

namespace obxsim {

namespace {
// Minors below kGpio are audio ports and go to the kmcasp driver as its port number; the
// comparisons with kGpio rely on the other nodes starting at 100.
constexpr unsigned kGpio = 100, kSpi = 200, kWatchdog = 300, kAemecu = 400, kPol = 500;
const std::map<std::string, unsigned> kMinors = {
    {"/dev/kmcasp0", 0},      {"/dev/kmcasp1", 1},          {"/dev/kgpio", kGpio},
    {"/dev/spidev1.0", kSpi}, {"/dev/watchdog", kWatchdog}, {"/dev/kaemecu", kAemecu},
    {"/dev/kpol", kPol}};

uint64_t NowMs() {
    return rozozi::KClock::Current().NowMs();
}

const std::map<unsigned long, std::string> kSpiSettings = {{SPI_IOC_WR_MODE, "mode"},
                                                           {SPI_IOC_WR_LSB_FIRST, "lsb"},
                                                           {SPI_IOC_WR_BITS_PER_WORD, "bits"},
                                                           {SPI_IOC_WR_MAX_SPEED_HZ, "speed"}};

// Reserves at least one byte, so even an empty record gets an address. With null data the space is
// reserved but not written, which is how reply buffers are made.
uint32_t In(const void* data, size_t size) {
    soc::KSoc& chip = soc::KSoc::Get();
    const uint32_t address = chip.UserAlloc(size ? size : 1);
    if (data && size)
        chip.UserWrite(address, data, size);
    return address;
}

// A null destination is skipped, so callers can pass on an optional reply pointer unchecked.
void Out(uint32_t address, void* data, size_t size) {
    if (data && size)
        soc::KSoc::Get().UserRead(address, data, size);
}

// A record without pointers: copied into the driver's user memory, the
// request run on it, the record the driver left copied back.
template <typename Run>
long PlainRecord(void* record, size_t size, Run run) {
    // The copy back happens on failure too, so the caller sees whatever the driver left in the
    // record.
    const uint32_t user = In(record, size);
    const long result = run(user);
    Out(user, record, size);
    return result;
}
}  // namespace

int KObxDevices::Open(const std::string& path, int) {
    // Opens are short and never wait for the hardware: the whole open holds
    // the table.
    std::lock_guard<std::mutex> hold(table);
    // Flash paths are tried first and get a private copy of the bytes and a read position of 0; no
    // driver is opened for them.
    if (flash && flash->Serves(path)) {
        const int descriptor = next++;
        flashOpen[descriptor] = {flash->Bytes(path), 0, flash->PartitionOf(path)};
        ++opens;
        return descriptor;
    }
    const auto node = kMinors.find(path);
    if (node == kMinors.end())
        return -ENOENT;
    // A known node whose driver has not registered its device gives -ENXIO, while an unknown path
    // gives -ENOENT.
    if (node->second == kGpio && !soc::KSoc::Get().DeviceAdded(KGPIO_MAJOR, 0))
        return -ENXIO;
    if (node->second == kSpi && spiMissing)
        return -ENOENT;
    if (node->second == kWatchdog) {
        if (!watchdog)
            return -ENOENT;
        watchdog->Open(requester, NowMs());
    }
    if (node->second == kAemecu && !soc::KSoc::Get().DeviceAdded(KAEMECU_MAJOR, 0))
        return -ENXIO;
    // The packet engine's node exists with the combined audio port driver.
    if (node->second == kPol && !soc::KSoc::Get().DeviceAdded(KPOL_MAJOR, 0))
        return -ENXIO;
    // GPIO, SPI and the watchdog have no driver open to call, so they succeed here. The descriptor
    // is handed out only after the driver has accepted, so a refused open leaves no entry behind.
    const int result = node->second == kAemecu ? kaemecu_open()
                       : node->second == kPol  ? kpol_open()
                       : node->second >= kGpio ? 0
                                               : kmcasp_open(node->second);
    if (result < 0)
        return result;
    // The driver forgets the stream at each open.
    if (node->second == kPol)
        pushBytes = 0;
    const int descriptor = next++;
    open[descriptor] = node->second;
    ++opens;
    return descriptor;
}

int KObxDevices::Close(int descriptor) {
    unsigned minor = 0;
    {
        std::lock_guard<std::mutex> hold(table);
        if (flashOpen.erase(descriptor))
            return 0;
        const auto found = open.find(descriptor);
        if (found == open.end())
            return -EBADF;
        // The entry goes away under the lock and the driver is released after it, so a slow
        // release does not hold up other descriptors, and a second close of the same number gets
        // -EBADF.
        minor = found->second;
        open.erase(found);
    }
    // Closing the GPIO, SPI or watchdog node does no more than forget the descriptor.
    if (minor < kGpio)
        kmcasp_release(minor);
    else if (minor == kAemecu)
        kaemecu_release();
    else if (minor == kPol)
        kpol_release();
    return 0;
}

// Copies the minor out under the lock, so callers can go on without holding the table. Flash
// descriptors are not found here.
bool KObxDevices::MinorOf(int descriptor, unsigned& minor) {
    std::lock_guard<std::mutex> hold(table);
    const auto found = open.find(descriptor);
    if (found == open.end())
        return false;
    minor = found->second;
    return true;
}

long KObxDevices::Ioctl(int descriptor, unsigned long request, void* record) {
    {
        // Flash requests are answered under the table lock, which keeps the node from being closed
        // meanwhile.
        std::lock_guard<std::mutex> hold(table);
        const auto flashNode = flashOpen.find(descriptor);
        if (flashNode != flashOpen.end())
            return FlashIoctl(flashNode->second, request, record);
    }
    unsigned minor = 0;
    if (!MinorOf(descriptor, minor))
        return -EBADF;
    // The SPI bus carries no records through user memory, so its exchanges
    // (the DSP's own thread) leave the marks of other requests alone.
    if (minor == kSpi)
        return Spi(request, record);
    // The watchdog's settings are the driver's own; the module never asks.
    if (minor == kWatchdog)
        return Unrouted(request);
    // The records of one request live in user memory from its mark to its
    // rewind: requests of several threads (the framer thread beside the
    // command handlers) take their turn, as the kernel's copies never mix.
    soc::KSoc& chip = soc::KSoc::Get();
    long result = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(marshalling);
        // Everything In allocates during the request lies above this mark and is dropped by the
        // rewind, so no user address may be kept past it.
        const uint32_t mark = chip.UserMark();
        result = Marshalled(minor, request, record);
        chip.UserRewind(mark);
    }
    // The engine sends a set it is handed before the driver's next push.
    // It reads the driver's packet buffer, not user memory, so it runs
    // after the marshalling: no FPGA burst (the framers' HDLC controllers)
    // waits for its frames to go out.
    if (minor == kPol && request == KPOL_PUSH_PACKET)
        chip.mcasp.RunOffloader();
    return result;
}

long KObxDevices::Write(int descriptor, const void* buffer, size_t size) {
    unsigned minor = 0;
    const bool known = MinorOf(descriptor, minor);
    // Any write counts as a ping, whatever its bytes, and reports the full size as written.
    if (known && minor == kWatchdog) {
        watchdog->Ping(NowMs());
        return long(size);
    }
    // The const_cast is needed because Audio serves both directions; when writing it only reads
    // from the buffer.
    if (known && minor < kGpio)
        return Audio(minor, false, const_cast<void*>(buffer), size);
    if (!known || minor != kSpi)
        return -EBADF;
    if (spiFailing)
        return -EIO;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // Without a DSP attached the bytes are kept in spiSent instead.
    if (dsp)
        dsp->Load(bytes, size);
    else
        spiSent.insert(spiSent.end(), bytes, bytes + size);
    return long(size);
}

// Audio ports and flash are the readable nodes; other descriptors end in -EBADF.
long KObxDevices::Read(int descriptor, void* buffer, size_t size) {
    unsigned minor = 0;
    // The audio block is waited for without the table.
    if (MinorOf(descriptor, minor) && minor < kGpio)
        return Audio(minor, true, buffer, size);
    std::lock_guard<std::mutex> hold(table);
    const auto found = flashOpen.find(descriptor);
    if (found == flashOpen.end())
        return -EBADF;
    KFlashNode& node = found->second;
    // Clamped to what is left: with 10 bytes and the position at 8, a request for 4 returns 2, and
    // the next returns 0 as end of file.
    const size_t count = std::min(size, node.bytes.size() - node.at);
    memcpy(buffer, node.bytes.data() + node.at, count);
    node.at += count;
    return long(count);
}

long KObxDevices::Audio(unsigned minor, bool reading, void* buffer, size_t size) {
    // No block of the port is this long: the driver's own size check.
    if (size > kAudioBytes)
        return -EPERM;
    soc::KSoc& chip = soc::KSoc::Get();
    // Each direction has one block that is allocated at first use and then reused; 0 means there
    // is none yet.
    std::atomic<uint32_t>& kept = reading ? audioIn : audioOut;
    uint32_t at = kept;
    if (!at) {
        // Kept while no request has records in user memory, below all of
        // them.
        std::lock_guard<std::recursive_mutex> hold(marshalling);
        // Looked at again under the lock, since another thread may have allocated the block after
        // the first look. Holding marshalling also means no mark is open whose rewind would take
        // the block away.
        if (!kept)
            kept = chip.UserAlloc(kAudioBytes);
        at = kept;
    }
    if (reading) {
        // The driver's result is the number of bytes it delivered, and just that many are copied
        // out; zero or an error leaves the caller's buffer untouched.
        const long result = kmcasp_read(minor, at, size);
        if (result > 0)
            Out(at, buffer, size_t(result));
        return result;
    }
    chip.UserWrite(at, buffer, size);
    return kmcasp_write(minor, at, size);
}

long KObxDevices::FlashIoctl(const KFlashNode& node, unsigned long request, void* record) {
    // Only a node that maps to a partition describes itself; a negative partition means there is
    // none.
    if (node.partition < 0 || request != MEMGETINFO)
        return Unrouted(request);
    mtd_info_user info{};
    info.type = MTD_NORFLASH;
    info.flags = MTD_CAP_ROM;
    info.size = uint32_t(node.bytes.size());
    info.erasesize = 0x10000;
    info.writesize = 1;
    memcpy(record, &info, sizeof info);
    return 0;
}

// Logs the request number before refusing it, so a request nobody routed shows up in the log and
// not just as an error code.
long KObxDevices::Unrouted(unsigned long request) {
    char text[64];
    snprintf(text, sizeof text, "obxsim: request %#lx has no routing row", request);
    SysLog(klError, text);
    return -ENOTTY;
}

long KObxDevices::Gpio(unsigned long request, void* record) {
    switch (request) {
        case KGPIO_IOC_CONFIGURE:
        case KGPIO_IOC_FREE:
        case KGPIO_IOC_GET:
        case KGPIO_IOC_SET: {
            // A nonzero result from the hook replaces the driver's answer, and the driver is not
            // called.
            if (gpioFault) {
                const long fault = gpioFault(request, *static_cast<KgpioDescriptor*>(record));
                if (fault)
                    return fault;
            }
            return PlainRecord(record, sizeof(KgpioDescriptor),
                               [&](uint32_t user) { return kgpio_ioctl(unsigned(request), user); });
        }
        case KGPIO_IOC_SERIAL_TXRX:
        case KGPIO_IOC_SERIAL_SPI: {
            auto* serial = static_cast<KGpioSerial4Record*>(record);
            // The SPI form carries two bytes per count: a count of 3 moves 6 bytes there and 3 in
            // the plain form.
            const size_t size = serial->count * (request == KGPIO_IOC_SERIAL_SPI ? 2 : 1);
            // This record holds pointers, so each pin and the data are copied in first and the
            // driver's record is built from their user addresses. Copying the caller's record as
            // it stands would hand the driver addresses outside user memory.
            KgpioSerial4 user{};
            for (int i = 0; i < 4; ++i)
                user.pins[i] = In(serial->pins[i], sizeof(KgpioDescriptor));
            user.count = serial->count;
            user.data = In(serial->data, size);
            const long result = kgpio_ioctl(unsigned(request), In(&user, sizeof user));
            Out(user.data, serial->data, size);
            for (int i = 0; i < 4; ++i)
                Out(user.pins[i], serial->pins[i], sizeof(KgpioDescriptor));
            return result;
        }
    }
    return Unrouted(request);
}

long KObxDevices::Spi(unsigned long request, void* record) {
    const auto setting = kSpiSettings.find(request);
    if (setting != kSpiSettings.end()) {
        // The speed is a 32-bit value and the other settings are single bytes; reading all of them
        // as 32 bits would pick up bytes beyond the caller's variable.
        const uint32_t value = request == SPI_IOC_WR_MAX_SPEED_HZ ? *static_cast<uint32_t*>(record)
                                                                  : *static_cast<uint8_t*>(record);
        // Recorded even when refused, as text such as "bits 8".
        spiSettings.push_back(setting->second + " " + std::to_string(value));
        return spiRefused.count(setting->second) ? -EINVAL : 0;
    }
    if (request == SPI_IOC_MESSAGE(1)) {
        const auto* message = static_cast<spi_ioc_transfer*>(record);
        const auto* tx = reinterpret_cast<const uint8_t*>(uintptr_t(message->tx_buf));
        auto* rx = reinterpret_cast<uint8_t*>(uintptr_t(message->rx_buf));
        if (dsp) {
            // With a DSP a failing bus stops the exchange before it starts; without one, the bytes
            // are still recorded below and the error follows.
            if (spiFailing)
                return -EIO;
            dsp->Exchange(tx, rx, message->len);
            return long(message->len);
        }
        spiSent.insert(spiSent.end(), tx, tx + message->len);
        // With no DSP the reply is the complement of what was sent, 0x0F coming back as 0xF0, so
        // an answer can be told from an echo. A null rx means the sender wants no reply.
        for (uint32_t i = 0; rx && i < message->len; ++i)
            rx[i] = uint8_t(~tx[i]);
        return spiFailing ? -EIO : long(message->len);
    }
    return Unrouted(request);
}

// The FPGA sits on port 0 and must see its begin, the driver's transfer and its end as one unit,
// so the lock spans all three. EndBurst is called even when the driver fails, which keeps the pair
// matched.
long KObxDevices::Burst(unsigned minor, unsigned long request, uint32_t length, uint32_t user) {
    std::lock_guard<std::mutex> hold(bursts);
    if (fpga && minor == 0)
        fpga->BeginBurst(length);
    const long result = kmcasp_ioctl(minor, unsigned(request), user);
    if (fpga && minor == 0)
        fpga->EndBurst();
    return result;
}

long KObxDevices::PacketEngine(unsigned long request, void* record) {
    // The combined driver's engine answers every command without reading
    // its record; the older offloader's reads them as below.
    if (request == KPOL_CONFIGURE && record) {
        const auto* header = static_cast<const board::KPolHeaderRecord*>(record);
        // The header bytes that start every packet; a null pointer stays
        // one (user address 0 faults). A header longer than a set is never
        // copied: the driver refuses its record first.
        const size_t headerBytes = std::min<size_t>(header->headerLength, board::kPacketPushBytes);
        // The header record points at its bytes, so they are copied separately and the driver's
        // record carries their user address.
        const KpolHeader user{header->stream, header->packetSize, header->packetsPerBuffer,
                              header->headerLength,
                              header->headerData ? In(header->headerData, headerBytes) : 0};
        const long result = kpol_ioctl(unsigned(request), In(&user, sizeof user));
        // The push size changes only when the driver accepts the configuration; a refused one
        // leaves the previous size in force.
        if (result == 0)
            pushBytes = board::KDeviceMarshal::PushBytes(*header);
        return result;
    }
    if (request == KPOL_PUSH_PACKET) {
        // A push carries no length of its own, so the size kept from the last accepted
        // configuration decides how much is copied. Before any configuration that is 0 bytes.
        return kpol_ioctl(unsigned(request), record ? In(record, pushBytes) : 0);
    }
    return kpol_ioctl(unsigned(request), 0);
}

// Called from Ioctl with the marshalling lock held and a mark set, which every In below depends
// on. SPI and watchdog requests are answered before they get here.
long KObxDevices::Marshalled(unsigned minor, unsigned long request, void* record) {
    if (minor == kGpio)
        return Gpio(request, record);
    if (minor == kAemecu)
        return PlainRecord(record, sizeof(KaemecuAccess),
                           [&](uint32_t user) { return kaemecu_ioctl(unsigned(request), user); });
    if (minor == kPol)
        return PacketEngine(request, record);
    switch (request) {
        case KMCASP_CONFIGURE:
        case KMCASP_PRU_START:
        case KMCASP_PRU_PAUSE:
        case KMCASP_PRU_STATUS:
            // These records hold no pointers, and the request number itself encodes their size.
            return PlainRecord(record, _IOC_SIZE(request), [&](uint32_t user) {
                return kmcasp_ioctl(minor, unsigned(request), user);
            });
        case KMCASP_BURST_RW: {
            auto* burst = static_cast<board::KMcaspBurstRecord*>(record);
            // A caller without a reply buffer passes address 0 to the driver, and the matching Out
            // then does nothing.
            const uint32_t reply = burst->replyData ? In(nullptr, burst->length) : 0;
            const KmcaspBurst user{burst->length, In(burst->sendData, burst->length), reply,
                                   burst->delay, burst->clockMaster};
            const long result = Burst(minor, request, burst->length, In(&user, sizeof user));
            // Reply bytes are copied out only on success, so a failed burst leaves the caller's
            // buffer as it was.
            if (result == 0)
                Out(reply, burst->replyData, burst->length);
            return result;
        }
        case KMCASP_BURST_VECTOR_RW: {
            auto* burst = static_cast<board::KMcaspBurstVectorRecord*>(record);
            std::vector<KmcaspVector> vectors;
            uint32_t length = 0;
            for (uint32_t i = 0; i < burst->count; ++i) {
                // The FPGA is told the length of the whole burst: vectors of 3 and 5 bytes make
                // one burst of 8.
                length += burst->vectors[i].length;
                const board::KMcaspVectorRecord& v = burst->vectors[i];
                vectors.push_back(
                    {In(v.sendData, v.length), v.replyData ? In(nullptr, v.length) : 0, v.length});
            }
            // The vector array is copied last, once the user address of each segment is known.
            const KmcaspBurstVector user{In(vectors.data(), vectors.size() * sizeof(KmcaspVector)),
                                         burst->count, burst->delay, burst->clockMaster};
            const long result = Burst(minor, request, length, In(&user, sizeof user));
            for (uint32_t i = 0; result == 0 && i < burst->count; ++i)
                Out(vectors[i].replyData, burst->vectors[i].replyData, vectors[i].length);
            return result;
        }
        case KMCASP_GPIO_RW: {
            auto* write = static_cast<board::KMcaspGpioRecord*>(record);
            // Noted before the driver runs, so a write it refuses is listed as well.
            events.push_back("write " + std::to_string(write->length));
            const KmcaspGpioWrite user{write->length, In(write->data, write->length), 0};
            return kmcasp_ioctl(minor, unsigned(request), In(&user, sizeof user));
        }
    }
    return Unrouted(request);
}

}  // namespace obxsim
