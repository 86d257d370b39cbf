#pragma once
// The records of the framers' HDLC controllers: per controller a receive
// ring filled from the controller's receive FIFO, a transmit ring of escaped
// frames waiting for room in its transmit FIFO, and the frame being
// assembled from the received byte stream.
//
// Byte stream between the board and a controller, both ways: the frame's
// bytes with every 0xA0 doubled, then 0xA0 0x00 after a good frame; from the
// controller 0xA0 and any other non-zero byte end a bad frame, that byte
// being the controller's error code.

#include <atomic>
#include <cstdint>

#include "ROzozi/KThreadMutex.h"
#include "board/Arch/DaVinci/FpgaTrunkCommandSet.h"
#include "board/Core/MtFramerManager.h"

// A byte ring for one writer thread and one reader thread: the positions
// only grow (modulo 2^32), so stored = write - read needs no lock.
class KHdlcRing {
public:
    static constexpr uint32_t Capacity = 2048;

    uint32_t Stored() const { return writePos.load(std::memory_order_acquire) - readPos.load(std::memory_order_acquire); }
    uint32_t Free() const { return Capacity - Stored(); }
    // The free space (writer) or the stored bytes from an offset on
    // (reader), n bytes of it, as one or two pieces; the piece count.
    uint32_t FreePieces(uint32_t n, FpgaHdlcPiece (&pieces)[2]);
    uint32_t StoredPieces(uint32_t offset, uint32_t n, FpgaHdlcPiece (&pieces)[2]);
    void Produced(uint32_t n) { writePos.fetch_add(n, std::memory_order_release); }
    void Consumed(uint32_t n) { readPos.fetch_add(n, std::memory_order_release); }
    // Copies in at the write position without publishing the bytes.
    void Put(uint32_t offset, const uint8_t* bytes, uint32_t n);
    void Peek(uint32_t offset, uint8_t* bytes, uint32_t n) const;

private:
    uint32_t Pieces(uint32_t start, uint32_t n, FpgaHdlcPiece (&pieces)[2]);

    uint8_t data[Capacity] = {};
    std::atomic<uint32_t> writePos{0}, readPos{0};
};

struct MtFramerManager::FpgaHdlcInformation {
    static constexpr uint32_t AssemblySize = 1024;
    // A frame is delivered in pieces of this size when it grows beyond it.
    static constexpr uint32_t PieceSize = 1022;

    explicit FpgaHdlcInformation(uint32_t index) : Index(index) {}

    uint32_t Index;
    std::atomic<uint8_t> Enabled{0};
    uint8_t ChunkStarted = 0;
    uint8_t EscapePending = 0;
    uint32_t AssemblyLength = 0;
    uint8_t Assembly[AssemblySize] = {};
    KHdlcRing RxRing;
    KHdlcRing TxRing;
    rozozi::KThreadMutex Mutex;
};

// Escape byte of the controllers' stream.
constexpr uint8_t kHdlcEscape = 0xA0;
// The longest escaped frame the transmit FIFO (1024 bytes) takes whole,
// with its end marker.
constexpr uint32_t kHdlcTxFifo = 1024;

// The escaped frame with its end marker; 0 when it cannot enter the
// controller's transmit FIFO whole (it would block the queue for ever).
uint32_t HdlcEscape(const uint8_t* frame, uint32_t length, uint8_t (&out)[kHdlcTxFifo]);

// The receive step of the HDLC thread's pass: what the controller's receive
// ring holds, unescaped into frames and pieces for HdlcDelivery.
void HdlcUnescapeReceived(MtFramerManager::FpgaHdlcInformation& info);
