#include "platform/soc/KMcasp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/soc/KEdma.h"
#include "platform/soc/KSoc.h"

namespace soc {

namespace {
constexpr uint32_t kRunning = 0x1818;  // XSMRST, RSMRST, XFRST, RFRST
constexpr size_t kAfsxctl = 0xAC;
constexpr size_t kPdir = 0x14;
constexpr unsigned kMaxBurst = 0x10000;
// The packet engine's interface block and registers.
constexpr size_t kPru0Control = 0x7000, kPru0Iram = 0x8000;
constexpr uint32_t kPruEnable = 0x2, kPruSleeping = 0x4;
constexpr uint32_t kPortOffloadProgram = 0x74300000;  // word 0 of its placeholder image
constexpr uint32_t kOffloaderProgram = 0x54300000;    // the older offloader's

void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}
void PutLe(std::vector<uint8_t>& out, uint32_t word, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i)
        out.push_back(uint8_t(word >> (8 * i)));
}
uint32_t Checksum(const uint8_t* data, size_t size, uint32_t sum = 0) {
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += uint32_t(data[i]) << 8 | data[i + 1];
    if (size & 1)
        sum += uint32_t(data[size - 1]) << 8;
    return sum;
}
uint16_t Fold(uint32_t sum) {
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}
}  // namespace

void KMcasp::Reset() {
    std::scoped_lock hold(locks[0], locks[1], transmit);
    for (Port& port : ports)
        port = Port{std::vector<uint8_t>(WindowSize, 0), {}, {}, {}, 0, 0, 0, {}, {}};
    controlFarEnd = nullptr;
    audioSource = nullptr;
    audioFrame = nullptr;
    fpgaClock[0] = fpgaClock[1] = true;
    stalled[0] = stalled[1] = false;
    pruFrames.clear();
    pruReceived.clear();
    pruLink = nullptr;
    pruSequence = 0;
}

void KMcasp::SetPruLink(std::function<void(const std::vector<uint8_t>& frame)> link) {
    std::lock_guard hold(transmit);
    pruLink = std::move(link);
}

void* KMcasp::Map(unsigned long phys, size_t size) {
    for (unsigned i = 0; i < 2; ++i)
        if (phys == Base[i] && size <= WindowSize)
            return ports[i].window.data();
    return nullptr;
}

bool KMcasp::Owns(const void* address) const {
    const uint8_t* at = static_cast<const uint8_t*>(address);
    for (const Port& port : ports)
        if (!port.window.empty() && at >= port.window.data() &&
            at < port.window.data() + port.window.size())
            return true;
    return false;
}

uint32_t KMcasp::Word(Port& port, size_t offset) {
    uint32_t value;
    memcpy(&value, &port.window.at(offset + 3) - 3, 4);
    return value;
}

void KMcasp::SetWord(Port& port, size_t offset, uint32_t value) {
    memcpy(&port.window.at(offset + 3) - 3, &value, 4);
}

unsigned KMcasp::PortAt(const void* address, size_t& offset) const {
    const uint8_t* at = static_cast<const uint8_t*>(address);
    for (unsigned i = 0; i < 2; ++i) {
        const Port& port = ports[i];
        if (at >= port.window.data() && at + 4 <= port.window.data() + port.window.size()) {
            offset = size_t(at - port.window.data());
            return i;
        }
    }
    abort();
}

uint32_t KMcasp::Readl(void* address) {
    size_t offset = 0;
    const unsigned index = PortAt(address, offset);
    std::lock_guard<std::recursive_mutex> hold(locks[index]);
    return Word(ports[index], offset);
}

void KMcasp::Writel(uint32_t value, void* address) {
    size_t offset = 0;
    const unsigned index = PortAt(address, offset);
    std::lock_guard<std::recursive_mutex> hold(locks[index]);
    WriteRegister(index, offset, value);
}

void KMcasp::WriteRegister(unsigned index, size_t offset, uint32_t value) {
    Port& port = ports[index];
    const uint32_t old = Word(port, offset);
    switch (offset) {
        case Gblctl: {
            port.gblctlWrites.push_back(value);
            const bool wasRunning = Running(index);
            SetWord(port, offset, fpgaClock[index] ? value : (old & value));
            if (index == 0 && !wasRunning && Running(0))
                RunBurst();
            return;
        }
        case Rstat:
        case Xstat:
            SetWord(port, offset, old & ~value);
            return;
        case Pdset:
            if ((value & Aclkx) && !(Word(port, Pdout) & Aclkx)) {
                // A rising ACLKX samples the data pin.
                const uint32_t data = Word(port, Pdout) & Word(port, kPdir) & ~Aclkx;
                port.gpioByte = uint8_t(port.gpioByte << 1 | (data ? 1 : 0));
                if (++port.gpioBits == 8) {
                    port.gpioBytes.push_back(port.gpioByte);
                    port.gpioBits = 0;
                }
            }
            SetWord(port, Pdout, Word(port, Pdout) | value);
            SetWord(port, Pdset, Word(port, Pdout));
            return;
        case Pdclr:
            SetWord(port, Pdout, Word(port, Pdout) & ~value);
            SetWord(port, Pdset, Word(port, Pdout));
            return;
        default:
            SetWord(port, offset, value);
    }
}

uint32_t KMcasp::Register(unsigned port, size_t offset) {
    std::lock_guard<std::recursive_mutex> hold(locks[port]);
    return Word(ports[port], offset);
}

void KMcasp::SetRegister(unsigned port, size_t offset, uint32_t value) {
    std::lock_guard<std::recursive_mutex> hold(locks[port]);
    SetWord(ports[port], offset, value);
}

std::vector<uint32_t> KMcasp::GblctlWrites(unsigned port) {
    std::lock_guard<std::recursive_mutex> hold(locks[port]);
    return ports[port].gblctlWrites;
}

bool KMcasp::Running(unsigned port) {
    std::lock_guard<std::recursive_mutex> hold(locks[port]);
    return !stalled[port] && (Word(ports[port], Gblctl) & kRunning) == kRunning;
}

std::vector<uint8_t> KMcasp::Sent(unsigned port) {
    std::lock_guard<std::recursive_mutex> hold(locks[port]);
    return ports[port].sent;
}

std::vector<uint8_t> KMcasp::GpioBytes(unsigned port) {
    std::lock_guard<std::recursive_mutex> hold(locks[port]);
    return ports[port].gpioBytes;
}

std::vector<std::vector<uint8_t>> KMcasp::PruFrames() {
    std::lock_guard<std::mutex> hold(transmit);
    return pruFrames;
}

bool KMcasp::SlotTime(unsigned index, uint64_t frame, unsigned slot) {
    const uint32_t dataPort = uint32_t(Base[index]) + DataPort;
    const unsigned tx = 2 * index + 1, rx = 2 * index;
    std::vector<uint8_t> out;
    KEdma::KCompletion done;
    bool completed = false;
    const bool sent = edma.Event(tx, dataPort, true, out, done, completed);
    Port& port = ports[index];
    // The frame hook's slots are as wide as the receive slots.
    const bool framed = index == 1 && audioFrame;
    const unsigned width = edma.Read(rx).a_b_cnt & 0xFFFF;
    const size_t at = size_t(slot) * width;
    if (sent && framed)
        for (size_t i = 0; i < out.size() && i < width && at + i < port.lastSent.size(); ++i)
            port.lastSent[at + i] = out[i];
    else if (sent)
        port.sent.insert(port.sent.end(), out.begin(), out.end());
    if (completed && done.callback)
        done.callback(done.channel, KOS_EDMA_COMPLETE, done.data);
    std::vector<uint8_t> in(width);
    for (unsigned i = 0; i < width; ++i) {
        if (index == 0)
            in[i] = controlFarEnd ? controlFarEnd(i < out.size() ? out[i] : 0xFF) : 0xFF;
        else if (framed)
            in[i] = at + i < port.received.size() ? port.received[at + i] : 0xFF;
        else
            in[i] = audioSource ? audioSource(frame, slot, i) : uint8_t(frame * 7 + slot + i);
    }
    const bool received = width != 0 && edma.Event(rx, dataPort, false, in, done, completed);
    if (received && completed) {
        if (done.callback)
            done.callback(done.channel, KOS_EDMA_COMPLETE, done.data);
        else if (index == 1)
            PacketEngine(done.memoryStart, done.bytes);
    }
    return sent || received;
}

void KMcasp::RunBurst() {
    // One byte per byte time until the transmit set runs out.
    for (unsigned n = 0; n < kMaxBurst; ++n)
        if (!SlotTime(0, 0, 0))
            return;
}

bool KMcasp::RunFrames(unsigned frames) {
    std::lock_guard<std::recursive_mutex> hold(locks[1]);
    if (!Running(1))
        return false;
    Port& port = ports[1];
    const unsigned slots = Word(port, kAfsxctl) >> 7;
    for (unsigned f = 0; f < frames; ++f, ++port.frame) {
        if (audioFrame) {
            const unsigned width = edma.Read(2).a_b_cnt & 0xFFFF;
            const size_t bytes = size_t(slots) * width;
            port.lastSent.resize(bytes, 0xFF);
            port.received.assign(bytes, 0xFF);
            audioFrame(port.frame, width, port.lastSent, port.received);
            port.received.resize(bytes, 0xFF);
            // A slot the transmit channel does not fill in this frame is idle.
            std::fill(port.lastSent.begin(), port.lastSent.end(), 0xFF);
        }
        for (unsigned s = 0; s < slots; ++s)
            SlotTime(1, port.frame, s);
    }
    return true;
}

void KMcasp::PacketEngine(uint32_t periodStart, uint32_t bytes) {
    KSoc& chip = KSoc::Get();
    const uint32_t control = chip.Pru(kPru0Control);
    if (chip.Pru(kPru0Iram) != kPortOffloadProgram || !(control & kPruEnable) ||
        (control & kPruSleeping) || chip.ArmRam(0x00) != 2)
        return;
    const uint32_t packetSize = chip.ArmRam(0x08), packets = chip.ArmRam(0x28);
    const uint32_t channels = chip.ArmRam(0x30);
    const uint8_t* period = edma.Memory(periodStart, bytes);
    uint8_t* buffer = edma.Memory(chip.ArmRam(0x04), packetSize);
    if (!period || !buffer || packetSize < 8 || uint64_t(packets) * (packetSize - 8) > bytes)
        return;  // the program finds no period of this shape: it sends nothing
    std::unique_lock<std::mutex> sending(transmit);
    for (uint32_t k = 0; k < packets; ++k) {
        // The packet in the engine's buffer, in the media session's packet
        // format: channels, sample groups and the sample bytes' count
        // (little-endian), then the period's samples as the EDMA laid them
        // out.
        std::vector<uint8_t> payload;
        PutLe(payload, channels & 0xFFFF, 2);
        PutLe(payload, channels >> 16, 2);
        PutLe(payload, packetSize - 8, 4);
        payload.insert(payload.end(), period + k * (packetSize - 8),
                       period + (k + 1) * (packetSize - 8));
        memcpy(buffer, payload.data(), packetSize);
        SendPacket(buffer, packetSize);
    }
    sending.unlock();
    PacketEngineReceive(packets, packetSize - 8);
}

void KMcasp::SendPacket(const uint8_t* packet, uint32_t packetSize) {
    // One UDP datagram of the stream the interface block describes, in a
    // whole Ethernet frame.
    KSoc& chip = KSoc::Get();
    std::vector<uint8_t> frame;
    PutLe(frame, chip.ArmRam(0x20), 4);  // server MAC
    PutLe(frame, chip.ArmRam(0x24), 2);
    PutLe(frame, chip.ArmRam(0x18), 4);  // local MAC
    PutLe(frame, chip.ArmRam(0x1C), 2);
    Put16(frame, 0x0800);
    const size_t ip = frame.size();
    ++pruSequence;
    Put16(frame, 0x4500);
    Put16(frame, 20 + 8 + packetSize);
    Put16(frame, pruSequence & 0xFFFF);
    Put16(frame, 0x4000);  // don't fragment
    Put16(frame, 0x4011);  // TTL 64, UDP
    Put16(frame, 0);
    PutLe(frame, chip.ArmRam(0x0C), 4);
    PutLe(frame, chip.ArmRam(0x10), 4);
    const uint16_t ipSum = Fold(Checksum(frame.data() + ip, 20));
    frame[ip + 10] = uint8_t(ipSum >> 8);
    frame[ip + 11] = uint8_t(ipSum);
    const size_t udp = frame.size();
    PutLe(frame, chip.ArmRam(0x14), 4);  // local port, server port
    Put16(frame, 8 + packetSize);
    Put16(frame, 0);
    frame.insert(frame.end(), packet, packet + packetSize);
    // The UDP checksum over the pseudo header and the datagram.
    uint32_t sum = Checksum(frame.data() + ip + 12, 8);
    sum += 17 + uint32_t(8 + packetSize);
    uint16_t udpSum = Fold(Checksum(frame.data() + udp, 8 + packetSize, sum));
    if (udpSum == 0)
        udpSum = 0xFFFF;
    frame[udp + 6] = uint8_t(udpSum >> 8);
    frame[udp + 7] = uint8_t(udpSum);
    if (pruLink)
        pruLink(frame);
    else
        pruFrames.push_back(std::move(frame));
    chip.SetArmRam(0x50, chip.ArmRam(0x50) + 1);
}

bool KMcasp::RunOffloader() {
    KSoc& chip = KSoc::Get();
    std::lock_guard<std::mutex> hold(transmit);
    const uint32_t control = chip.Pru(kPru0Control);
    if (chip.Pru(kPru0Iram) != kOffloaderProgram || !(control & kPruEnable) ||
        (control & kPruSleeping) || chip.ArmRam(0x00) != 2)
        return false;
    // The set as the driver left it: every packet whole, its header in
    // place, one after the other in the packet buffer.
    const uint32_t packetSize = chip.ArmRam(0x08), packets = chip.ArmRam(0x28);
    const std::vector<uint8_t> set =
        chip.KernelMemory(chip.ArmRam(0x04), size_t(packetSize) * packets);
    for (uint32_t k = 0; packetSize && k < packets && !set.empty(); ++k)
        SendPacket(set.data() + size_t(k) * packetSize, packetSize);
    // Done: the command word back to idle, and the program asleep until the
    // driver wakes it for the next set.
    chip.SetArmRam(0x00, 0);
    chip.SetPru(kPru0Control, control | kPruSleeping);
    return true;
}

void KMcasp::PruReceive(const uint8_t* payload, size_t size) {
    constexpr size_t kKept = 8;
    constexpr size_t kHeader = 8;
    if (size <= kHeader)
        return;
    std::lock_guard<std::recursive_mutex> hold(locks[1]);
    pruReceived.emplace_back(payload + kHeader, payload + size);
    while (pruReceived.size() > kKept)
        pruReceived.pop_front();
}

void KMcasp::PacketEngineReceive(uint32_t packets, uint32_t sampleBytes) {
    // The transmit channel has just loaded the period it sends next.
    const uint32_t next = edma.Read(3).src;
    uint8_t* period = edma.Memory(next, size_t(packets) * sampleBytes);
    if (!period)
        return;
    for (uint32_t k = 0; k < packets; ++k, period += sampleBytes) {
        memset(period, 0xD5, sampleBytes);
        if (pruReceived.empty())
            continue;
        const std::vector<uint8_t>& samples = pruReceived.front();
        memcpy(period, samples.data(), std::min<size_t>(samples.size(), sampleBytes));
        pruReceived.pop_front();
    }
}

}  // namespace soc
