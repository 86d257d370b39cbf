// The HDLC transport between the host and the framers' HDLC controllers:
// frames from the host are escaped and queued per controller; the HDLC
// thread writes them into the controllers' transmit FIFOs as room allows,
// reads their receive FIFOs, and delivers the unescaped frames (or pieces of
// long ones) to the host.
#include "board/Core/Framer/MtFramerHdlc.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "ROzozi/KContextMutex.h"
#include "ROzozi/KHostSystem.h"
#include "board/Core/EventSenders.h"

namespace {

constexpr uint32_t kLengthWord = 4;
constexpr uint32_t kSendAttempts = 5, kSendRetryMs = 9;
constexpr uint32_t kMaxRead = 255;
// Controllers 4 and 5 have records but are never served.
constexpr uint32_t kServedControllers = 4;
constexpr uint32_t kLoggedBytes = 48;
constexpr uint32_t kFirstPiece = 1, kLastPiece = 2, kBadFrame = 7, kWhole = 3;

std::atomic<bool> HdlcRunning{false};
std::atomic<bool> HdlcStarted{false};
rozozi::KSemaphore HdlcWake(1);

FpgaTrunkV2CommandSet* HdlcFpga() {
    return dynamic_cast<FpgaTrunkV2CommandSet*>(&FpgaTrunkV2CommandSet::Ref());
}

void DeliverToHost(uint32_t link, uint32_t flags, const uint8_t* bytes, uint32_t length) {
    NotifyHdlcDataRecv(link, 0, flags, bytes, length);
}

}  // namespace

MtFramerManager::FpgaHdlcInformation* MtFramerManager::HdlcInfo[HdlcControllers] = {};
rozozi::KSemaphore MtFramerManager::HdlcTaskFinished(1);
MtFramerManager::HdlcSink MtFramerManager::HdlcDelivery = &DeliverToHost;

// ---- ring ----

uint32_t KHdlcRing::Pieces(uint32_t start, uint32_t n, FpgaHdlcPiece (&pieces)[2]) {
    const uint32_t at = start % Capacity;
    const uint32_t first = std::min(n, Capacity - at);
    pieces[0] = {data + at, first};
    if (first == n)
        return 1;
    pieces[1] = {data, n - first};
    return 2;
}

uint32_t KHdlcRing::FreePieces(uint32_t n, FpgaHdlcPiece (&pieces)[2]) {
    return Pieces(writePos.load(std::memory_order_relaxed), n, pieces);
}

uint32_t KHdlcRing::StoredPieces(uint32_t offset, uint32_t n, FpgaHdlcPiece (&pieces)[2]) {
    return Pieces(readPos.load(std::memory_order_relaxed) + offset, n, pieces);
}

void KHdlcRing::Put(uint32_t offset, const uint8_t* bytes, uint32_t n) {
    const uint32_t start = writePos.load(std::memory_order_relaxed) + offset;
    for (uint32_t i = 0; i < n; ++i)
        data[(start + i) % Capacity] = bytes[i];
}

void KHdlcRing::Peek(uint32_t offset, uint8_t* bytes, uint32_t n) const {
    const uint32_t start = readPos.load(std::memory_order_relaxed) + offset;
    for (uint32_t i = 0; i < n; ++i)
        bytes[i] = data[(start + i) % Capacity];
}

// ---- queuing ----

uint32_t HdlcEscape(const uint8_t* frame, uint32_t length, uint8_t (&out)[kHdlcTxFifo]) {
    // Runs without the escape byte are copied whole: escape bytes are rare
    // in D-channel frames.
    uint32_t n = 0;
    const uint8_t* at = frame;
    const uint8_t* const end = frame + length;
    while (at < end) {
        const void* found = std::memchr(at, kHdlcEscape, size_t(end - at));
        const uint8_t* stop = found ? static_cast<const uint8_t*>(found) : end;
        const uint32_t run = uint32_t(stop - at);
        if (n + run + 2 > kHdlcTxFifo)
            return 0;
        std::memcpy(out + n, at, run);
        n += run;
        at = stop;
        // The escape bytes of this run doubled, without searching for each.
        for (; at < end && *at == kHdlcEscape; ++at) {
            if (n + 2 + 2 > kHdlcTxFifo)
                return 0;
            out[n++] = kHdlcEscape;
            out[n++] = kHdlcEscape;
        }
    }
    out[n++] = kHdlcEscape;
    out[n++] = 0x00;
    return n;
}

void MtFramerManager::SendHdlc(uint32_t link, uint32_t request, const uint8_t* frame,
                               uint32_t length) {
    FpgaHdlcInformation* info = link < HdlcControllers ? HdlcInfo[link] : nullptr;
    if (!info) {
        DeviceLogFormat(note, "Hdlc[%u,%u] No HDLC controller, ignoring HDLC packet.", link,
                        request);
        return;
    }
    uint8_t escaped[kHdlcTxFifo];
    rozozi::KContextMutex hold(info->Mutex);
    const uint32_t size = HdlcEscape(frame, length, escaped);
    if (size == 0) {
        DeviceLogFormat(note, "Hdlc[%u,%u] Message too big! Ignoring HDLC packet.", link, request);
        return;
    }
    for (uint32_t attempt = 0; attempt < kSendAttempts; ++attempt) {
        if (attempt > 0)
            KHostSystem::Delay(kSendRetryMs);
        if (info->TxRing.Free() < kLengthWord + size)
            continue;
        const uint8_t word[kLengthWord] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16),
                                           uint8_t(size >> 24)};
        info->TxRing.Put(0, word, kLengthWord);
        info->TxRing.Put(kLengthWord, escaped, size);
        info->TxRing.Produced(kLengthWord + size);
        NotifyHdlcDataConf(link, 0, 0);
        return;
    }
    DeviceLogFormat(note, "Hdlc[%u,%u] Not enough room in the buffer, ignoring HDLC packet.", link,
                    request);
}

void MtFramerManager::EnableHdlc(uint32_t link, bool enable) {
    if (link < HdlcControllers && HdlcInfo[link])
        HdlcInfo[link]->Enabled = enable ? 1 : 0;
}

// ---- the HDLC thread's pass ----

namespace {

using Info = MtFramerManager::FpgaHdlcInformation;

void Receive(FpgaTrunkV2CommandSet& fpga, Info& info) {
    uint32_t n = fpga.ReadHdlcRxStatus(int(info.Index));
    while (n > 0) {
        const uint32_t k = std::min(n, kMaxRead);
        if (info.RxRing.Free() >= k) {
            FpgaHdlcPiece pieces[2];
            const uint32_t count = info.RxRing.FreePieces(k, pieces);
            FpgaHdlcPut(int(info.Index), pieces, count);
            info.RxRing.Produced(k);
        }
        // What found no room stays in the FIFO for the next pass.
        n -= k;
    }
}

void Transmit(FpgaTrunkV2CommandSet& fpga, Info& info) {
    while (info.TxRing.Stored() >= kLengthWord) {
        uint8_t word[kLengthWord];
        info.TxRing.Peek(0, word, kLengthWord);
        const uint32_t length =
            uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24;
        const uint32_t used = fpga.ReadHdlcTxStatus(int(info.Index));
        const uint32_t free = used >= kHdlcTxFifo ? 0 : kHdlcTxFifo - used;
        if (free < length) {
            DeviceLogFormat(MtFramerManager::trace,
                            "no enought room on HDLC[%u] TX buffer, looping...", info.Index);
            return;
        }
        if (info.TxRing.Stored() < length + kLengthWord)
            return;
        info.TxRing.Consumed(kLengthWord);
        // The controller's write command counts its bytes in one byte.
        for (uint32_t done = 0; done < length;) {
            const uint32_t k = std::min(length - done, kMaxRead);
            FpgaHdlcPiece pieces[2];
            const uint32_t count = info.TxRing.StoredPieces(0, k, pieces);
            FpgaHdlcGet(int(info.Index), pieces, count);
            info.TxRing.Consumed(k);
            done += k;
        }
    }
}

void Deliver(Info& info, uint32_t flags) {
    const uint32_t link = info.Index;
    if (flags & 4) {
        std::string hex;
        char two[3];
        for (uint32_t i = 0; i < std::min(info.AssemblyLength, kLoggedBytes); ++i) {
            std::snprintf(two, sizeof two, "%02X", info.Assembly[i]);
            hex += two;
        }
        if (info.AssemblyLength > kLoggedBytes)
            hex += "...";
        DeviceLogFormat(MtFramerManager::note, "link %u got wrong packet: 0x%x, data<%u>: %s", link,
                        flags, info.AssemblyLength, hex.c_str());
    } else if (flags != kWhole) {
        DeviceLogFormat(MtFramerManager::note, "link %u got chunk packet: 0x%x", link, flags);
    }
    MtFramerManager::HdlcDelivery(link, flags, info.Assembly, info.AssemblyLength);
    // The event sender runs before the next frame.
    sched_yield();
}

void EndFrame(Info& info, uint8_t code) {
    --info.AssemblyLength;  // the stored escape byte
    if (code == 0) {
        Deliver(info, info.ChunkStarted ? kLastPiece : kWhole);
    } else {
        Deliver(info, kBadFrame);
        DeviceLogFormat(MtFramerManager::trace, "Bad HDLC[%u] packet, error: %u", info.Index,
                        unsigned(code));
    }
    info.ChunkStarted = 0;
    info.AssemblyLength = 0;
    info.EscapePending = 0;
}

void Parse(Info& info) {
    uint32_t n = info.RxRing.Stored();
    while (n-- > 0) {
        uint8_t b = 0;
        info.RxRing.Peek(0, &b, 1);
        info.RxRing.Consumed(1);
        if (info.EscapePending) {
            if (b == kHdlcEscape)
                info.EscapePending = 0;
            else
                EndFrame(info, b);
        } else {
            info.Assembly[info.AssemblyLength++] = b;
            if (b == kHdlcEscape)
                info.EscapePending = 1;
        }
        if (info.AssemblyLength >= Info::PieceSize && !info.EscapePending) {
            Deliver(info, info.ChunkStarted ? 0 : kFirstPiece);
            info.AssemblyLength = 0;
            info.ChunkStarted = 1;
        }
    }
}

}  // namespace

void HdlcUnescapeReceived(MtFramerManager::FpgaHdlcInformation& info) {
    Parse(info);
}

void MtFramerManager::HdlcPass() {
    FpgaTrunkV2CommandSet* fpga = HdlcFpga();
    if (!fpga)
        return;
    for (uint32_t c = 0; c < kServedControllers; ++c) {
        Info* info = HdlcInfo[c];
        if (!info || !info->Enabled)
            continue;
        Receive(*fpga, *info);
        Transmit(*fpga, *info);
        HdlcUnescapeReceived(*info);
    }
}

void* MtFramerManager::HdlcTask(void*) {
    LogThreadStart("HdlcTask");
    KHostSystem::ThreadSetPriority(2);
    while (HdlcRunning) {
        HdlcWake.Wait(HdlcPassMs);
        if (!HdlcRunning)
            break;
        HdlcPass();
    }
    DeviceLog(trace, "HdlcTask exiting!");
    HdlcTaskFinished.Release();
    return nullptr;
}

void MtFramerManager::StartHdlc() {
    // The thread is not running: a new start begins with empty controllers.
    for (uint32_t c = 0; c < HdlcControllers; ++c) {
        delete HdlcInfo[c];
        HdlcInfo[c] = new FpgaHdlcInformation(c);
    }
    while (HdlcTaskFinished.Wait(0)) {
    }
    while (HdlcWake.Wait(0)) {
    }
    HdlcRunning = true;
    HdlcStarted = KHostSystem::StartThread(reinterpret_cast<void*>(&HdlcTask), nullptr) != nullptr;
}

void MtFramerManager::StopHdlc(uint32_t waitMs) {
    const bool started = HdlcStarted.exchange(false);
    HdlcRunning = false;
    HdlcWake.Release();
    if (started && !HdlcTaskFinished.Wait(waitMs))
        DeviceLog(note, "HdlcTask did not end in time");
}
