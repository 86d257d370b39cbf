// The audio thread: the four ways the samples travel between the serial
// audio port and the media server, chosen once when the thread starts.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KHostSystem.h"
#include "board/Arch/DaVinci/KDeviceNode.h"
#include "board/voxd/KACtrl.h"
#include "board/voxd/KFastCopy.h"
#include "board/voxd/KOffloadWatch.h"

namespace voxd {

namespace {

// SerialLoop compares blocks without a usable packet with this, MultiBlockLoop packets sent but
// not yet answered. The test is strict, so the first report comes at 10001.
constexpr int kMissingReport = 10000;
constexpr int kHighestPriority = 5;

board::KDeviceNode& Nodes() {
    return board::KDeviceNode::Current();
}

}  // namespace

// Exceptions end here, because one that left a thread function would end the process. They become
// fatalError, and the finish event then tells the daemon to close down.
void* KACtrl::ThreadStarter(KACtrl* controller) {
    KHostSystem::ThreadSetPriority(kHighestPriority);
    try {
        controller->RunLoop();
    } catch (const std::exception& e) {
        controller->Error("Audio thread error: [%s]", e.what());
        controller->fatalError = true;
    } catch (...) {
        controller->Error("Unknown error in audio thread");
        controller->fatalError = true;
    }
    // Copied while the controller is certain to exist: the return value is needed after
    // audioThreadRunning is cleared, when the object may already be gone.
    const bool fatal = controller->fatalError;
    if (fatal)
        KHostSystem::PulseSystemEvent(VOXD_FinishEvent);
    // The last touch of the controller: the stop path may delete it now.
    controller->audioThreadRunning = false;
    return fatal ? reinterpret_cast<void*>(intptr_t(-1)) : nullptr;
}

// Full offload is tested first because packetEngine is set in that mode too. SerialLoop requires
// one packet per block, which bigPackets guarantees here: the constructor merged the block, or
// StopOffload cleared the flag.
void KACtrl::RunLoop() {
    if (packetEngine && fullOffload)
        FullOffloadLoop();
    else if (packetEngine)
        TxOffloadLoop();
    else if (bigPackets || geometry.packetsPerBlock == 1)
        SerialLoop();
    else
        MultiBlockLoop();
}

bool KACtrl::ReadBlock() {
    const long result = Nodes().Read(port, lineBuffer.data(), lineBuffer.size());
    // A short count is a failure as well: it matches none of the codes below, is logged and
    // returns false, so a partly filled block is not sent.
    if (result == long(lineBuffer.size())) {
        readFailing = false;
        return true;
    }
    switch (result) {
        case -ESRCH:
            throw rozozi::KException("FPGA CLOCK NOT PRESENT");
        case -ENOENT:
            throw rozozi::KException("Error starting serial audio port");
        case -EPERM:
            throw rozozi::KException("Error reading serial audio port data, invalid size");
    }
    if (!readFailing)
        Error("Error reading serial audio port [%i]", int(result));
    readFailing = true;
    return false;
}

// A short or failed write is logged and not retried. The sign is dropped for the log, so -5 and a
// short count of 5 both show as 5.
void KACtrl::WriteBlock() {
    const long result = Nodes().Write(port, networkBuffer.data(), networkBuffer.size());
    if (result != long(networkBuffer.size()))
        Warning("Serial write returned %i", int(result < 0 ? -result : result));
}

// The slot must be below packetsPerBlock or the copy would run past networkBuffer; the callers
// keep it so by returning to 0 after the last slot.
bool KACtrl::TakePacket(const riviz::KClientTdmBuffer& packet, int slot) {
    if (packet.firstDimension != geometry.channels ||
        packet.secondDimension != geometry.packetDuration) {
        if (!packetRefused)
            Warning("Dropping network audio packet of %u channels, %u ms (expected %d, %d)",
                    packet.firstDimension, packet.secondDimension, geometry.channels,
                    geometry.packetDuration);
        packetRefused = true;
        return false;
    }
    packetRefused = false;
    uint8_t* to = networkBuffer.data() + size_t(slot) * geometry.packetSampleBytes;
    const uint32_t wanted = uint32_t(geometry.packetSampleBytes);
    // The cap keeps an oversized packet out of the next slot. With 1024 bytes wanted and 1003
    // received, FastCopy moves 1000, memcpy the last 3, and 21 bytes are filled with silence.
    const uint32_t size = std::min(packet.samples.GetSize(), wanted);
    const uint32_t whole = size & ~7u;
    // The copy runs in place: nothing is mapped executable on this build. A
    // packet without samples may hold no buffer at all.
    if (size > 0) {
        FastCopy(to, packet.samples.GetData(), whole);
        memcpy(to + whole, packet.samples.GetData() + whole, size - whole);
    }
    // A short packet is never read past its end: the rest plays silence.
    memset(to + size, Silence, wanted - size);
    return true;
}

// The wrappers point into lineBuffer, so this sends what ReadBlock last stored and must run before
// the next read overwrites it.
void KACtrl::SendBlock() {
    for (riviz::KClientTdmBuffer& packet : outgoing)
        session.SendTdmBuffer(packet);
}

// The driver moves the samples in both directions here; the thread just polls its status and hands
// it to the watch.
void KACtrl::FullOffloadLoop() {
    KOffloadWatch watch(uint32_t(geometry.packetSampleBytes * geometry.packetsPerBlock),
                        geometry.packetsPerBlock, *this, int(deviceNumber));
    while (running) {
        KHostSystem::Delay(KOffloadWatch::PassMs);
        if (paused)
            continue;
        // Restart comes before Pass, so the first status of a new session goes to a restarted
        // watch.
        if (session.IsNewSession())
            watch.Restart();
        KMcaspOffloadStatus status{};
        if (Nodes().Ioctl(port, KMCASP_PRU_STATUS, &status) < 0) {
            Warning("PRU status reading failed");
            continue;
        }
        watch.Pass(status);
    }
}

void KACtrl::TxOffloadLoop() {
    int slot = 0;
    while (running) {
        // The block is read before paused is tested, here and in the two loops below, so the port
        // goes on being emptied during a pause and old samples are not sent afterwards.
        const bool whole = ReadBlock();
        if (paused)
            continue;
        if (session.IsNewSession())
            slot = 0;
        if (!whole)
            continue;
        // KPOL_CONFIG has already given the engine the header and packet size, so the address of
        // the samples is enough.
        for (int k = 0; k < geometry.packetsPerBlock; ++k)
            Nodes().Ioctl(engine, KPOL_SEND,
                          lineBuffer.data() + size_t(k) * geometry.packetSampleBytes);
        // The slot survives from pass to pass. With four packets per block, three arrivals leave
        // it at 3, and the next good packet completes the block. Receiving at most one block's
        // worth of packets means at most one write per pass.
        for (int k = 0; k < geometry.packetsPerBlock; ++k) {
            if (!session.ReceiveTdmBuffer(incoming))
                break;
            if (!TakePacket(incoming, slot))
                continue;
            if (++slot == geometry.packetsPerBlock) {
                WriteBlock();
                slot = 0;
            }
        }
    }
}

void KACtrl::SerialLoop() {
    int missing = 0;
    while (running) {
        const bool whole = ReadBlock();
        if (paused)
            continue;
        if (session.IsNewSession())
            missing = 0;
        if (!whole)
            continue;
        session.SendTdmBuffer(outgoing[0]);
        // With one packet per block, slot 0 is the whole network buffer, so a single accepted
        // packet is enough to write it.
        if (session.ReceiveTdmBuffer(incoming) && TakePacket(incoming, 0)) {
            WriteBlock();
            networkError = false;
        } else {
            ++missing;
        }
        if (missing > kMissingReport && !networkError) {
            Error("Error reading network audio packets, difference >= %i", missing);
            networkError = true;
        }
    }
}

// outstanding is the number of packets sent minus those received, which lets late packets be
// caught up: with four per block and one arrival in the first pass, 3 remain, and the next pass
// may receive up to 7.
void KACtrl::MultiBlockLoop() {
    int slot = 0;
    int outstanding = 0;
    while (running) {
        const bool whole = ReadBlock();
        if (paused)
            continue;
        // Packets owed by the old session will not come in the new one, and a half-filled block
        // must not be completed with new samples.
        if (session.IsNewSession())
            slot = outstanding = 0;
        if (!whole)
            continue;
        SendBlock();
        outstanding += geometry.packetsPerBlock;
        while (outstanding > 0) {
            if (!session.ReceiveTdmBuffer(incoming)) {
                if (outstanding > kMissingReport && !networkError) {
                    Error("Error reading network audio packets, difference >= %i", outstanding);
                    networkError = true;
                }
                break;
            }
            // Lowered before the packet is examined, because a refused packet has still arrived;
            // it just fills no slot.
            --outstanding;
            if (!TakePacket(incoming, slot))
                continue;
            if (++slot == geometry.packetsPerBlock) {
                WriteBlock();
                slot = 0;
                networkError = false;
            }
        }
    }
}

}  // namespace voxd
