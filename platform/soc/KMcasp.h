#pragma once
// The two multichannel serial audio ports (McASP 0 and 1) of the
// system-on-chip, as their driver sees them:
// - each port's register window (0x3000 bytes: registers, FIFO control at
//   0x1000, the DMA data port at 0x2000) is a register file;
// - GBLCTL latches the bits written while the port has its bit clock from
//   the FPGA; without it a write can clear bits but never set them;
// - XSTAT and RSTAT are written one-to-clear;
// - PDSET and PDCLR drive the pins made GPIOs; the bytes shifted out on
//   the data pin with ACLKX rising edges are recorded;
// - once the state machines and frame syncs of both directions are out of
//   reset the port runs: each slot time the transmit channel of the EDMA
//   hands one slot to the port and the receive channel takes one from it.
//   Port 0 (the control port) runs a started burst at once, one byte time
//   per byte, against the far end hook; port 1 (the audio port) runs a
//   number of TDM frames on request, its slots coming from the audio
//   source hook, or, with the frame hook set, from the far end of its
//   serial lines: each frame it is handed the slots the port sent in the
//   frame before and gives the slots the port receives in this one (its
//   sent slots then are not kept: a port that runs for hours would fill
//   the memory).
// - The packet engine's transmit program (the combined driver's, told
//   apart by its image) turns each receive period of port 1 into UDP
//   frames while its command word says run, and counts them in TxP; its
//   receive program, running with it (the combined driver writes no other
//   receive command than 0), writes the samples of the stream's packets that
//   came meanwhile into the period the port sends next, silence (A-law
//   0xD5) where none came.
// - The older packet offloader's transmit program (its own image) sends,
//   when woken with a set waiting (command word 2), the set's packets from
//   the driver's packet buffer as they are, then sets the command word back
//   to 0 and sleeps. Its receive program does nothing the simulation shows.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace soc {

class KEdma;

class KMcasp {
public:
    static constexpr unsigned long Base[2] = {0x01D00000, 0x01D04000};
    static constexpr size_t WindowSize = 0x3000;
    static constexpr uint32_t DataPort = 0x2000;
    static constexpr size_t Gblctl = 0x44, Rstat = 0x80, Xstat = 0xC0;
    static constexpr size_t Pdout = 0x18, Pdset = 0x1C, Pdclr = 0x20;
    static constexpr uint32_t Aclkx = 0x04000000;

    explicit KMcasp(KEdma& edma) : edma(edma) {}
    void Reset();

    void* Map(unsigned long phys, size_t size);
    bool Owns(const void* address) const;
    uint32_t Readl(void* address);
    void Writel(uint32_t value, void* address);

    uint32_t Register(unsigned port, size_t offset);
    void SetRegister(unsigned port, size_t offset, uint32_t value);
    std::vector<uint32_t> GblctlWrites(unsigned port);
    bool Running(unsigned port);

    // Runs frames of the audio port; false when it is not running.
    bool RunFrames(unsigned frames);

    // The far end of the control port: the byte received in the byte time
    // in which the given byte is sent. Unset: an idle line (0xFF).
    std::function<uint8_t(uint8_t sent)> controlFarEnd;
    // The audio port's receive slots: byte i of slot s in frame f. Unset:
    // (f * 7 + s + i) & 0xFF.
    std::function<uint8_t(uint64_t frame, unsigned slot, unsigned byte)> audioSource;
    // The audio port's far end, one call at the start of each frame: the
    // slot width in bytes, the bytes the port sent in the frame before
    // (slot after slot, each slot's bytes as the EDMA moved them; a slot not
    // sent 0xFF) and the bytes it is to receive in this one, sized slots x
    // width.
    using KAudioFrame = std::function<void(uint64_t frame, unsigned width, const std::vector<uint8_t>& sent,
                                           std::vector<uint8_t>& received)>;
    KAudioFrame audioFrame;
    bool fpgaClock[2] = {true, true};
    // A stalled port never asks the EDMA for data (a burst never ends).
    bool stalled[2] = {false, false};

    std::vector<uint8_t> Sent(unsigned port);
    std::vector<uint8_t> GpioBytes(unsigned port);
    // The Ethernet frames the packet engine sent (none are kept while the
    // link hook is set).
    std::vector<std::vector<uint8_t>> PruFrames();
    // The packet engine's Ethernet link: each frame it sends. Unset: kept.
    // Set and cleared under the engine's transmit lock, so that a frame in
    // flight never meets a link being taken down.
    void SetPruLink(std::function<void(const std::vector<uint8_t>& frame)> link);
    // A UDP payload that reached the stream's local address and port (an
    // 8-byte header, then the samples), for the receive program. The
    // newest few are kept.
    void PruReceive(const uint8_t* payload, size_t size);
    // The older offloader's transmit program, woken: sends the waiting set
    // (as a fast engine does before its driver's next step); false when it
    // is not loaded, not running, asleep or has no set waiting.
    bool RunOffloader();

private:
    struct Port {
        std::vector<uint8_t> window;
        std::vector<uint32_t> gblctlWrites;
        std::vector<uint8_t> sent;
        std::vector<uint8_t> gpioBytes;
        unsigned gpioBits = 0;
        uint8_t gpioByte = 0;
        uint64_t frame = 0;
        // The frame hook's slots: sent in the frame before, received in this.
        std::vector<uint8_t> lastSent, received;
    };
    uint32_t Word(Port& port, size_t offset);
    void SetWord(Port& port, size_t offset, uint32_t value);
    void WriteRegister(unsigned index, size_t offset, uint32_t value);
    // One slot time of a port: the transmit channel's slot out, the
    // receive channel's in. False when neither channel moved anything.
    bool SlotTime(unsigned index, uint64_t frame, unsigned slot);
    void RunBurst();
    void PacketEngine(uint32_t periodStart, uint32_t bytes);
    // One packet of the stream out on the link (or kept), counted in TxP;
    // the caller holds the engine's transmit lock.
    void SendPacket(const uint8_t* packet, uint32_t packetSize);

    // The port at the address, with the address's offset in its window.
    unsigned PortAt(const void* address, size_t& offset) const;

    KEdma& edma;
    // One lock a port: the two ports are separate hardware, so the audio
    // port's frames, which may take the whole of a slow host's time, never
    // hold up a burst of the control port (the FPGA's commands, the framers'
    // HDLC controllers). The packet engine's receive side is the audio
    // port's.
    std::recursive_mutex locks[2];
    Port ports[2];
    // The packet engine's transmit side (its sequence, its link, the frames
    // it kept). Its processors run beside the audio port: the older
    // offloader's transmit program, woken by the audio daemon's push, never
    // waits for the port's frames, which a slow host runs back to back (a
    // push that waited for them got its turn seldom, its packets with it).
    // Taken inside the audio port's lock (the combined driver's engine sends
    // from the port's frames), never around it.
    std::mutex transmit;
    void PacketEngineReceive(uint32_t packets, uint32_t sampleBytes);

    std::function<void(const std::vector<uint8_t>& frame)> pruLink;
    std::vector<std::vector<uint8_t>> pruFrames;
    std::deque<std::vector<uint8_t>> pruReceived;
    uint32_t pruSequence = 0;
};

}  // namespace soc
