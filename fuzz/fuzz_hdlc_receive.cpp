// The byte stream of a framer's HDLC controller as its receive FIFO hands it
// over, read into the controller's receive ring a FIFO read at a time (as
// the HDLC thread's pass does) and unescaped into frames and pieces for a
// recording delivery sink.
//
// The input's first byte: bit 7 picks the mode, the rest the bytes of one
// FIFO read (1 to 127, else 255).
//   raw      the rest is the stream as it came.
//   frames   the rest is frames, each [n][n bytes], escaped as the
//            transmit side escapes them; what is delivered must join up to
//            the same frames.
// Invariants: every delivered piece holds at most 1022 bytes; a first or
// middle piece exactly 1022; pieces come in order (first, middles, last),
// a whole frame only outside a pieced one; and no more bytes are delivered
// than came in.

#include <cstdlib>
#include <vector>

#include "FuzzInput.h"
#include "board/Core/Framer/MtFramerHdlc.h"
#include "board/Core/MtFramerManager.h"
#include "FuzzOldLogs.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Info = MtFramerManager::FpgaHdlcInformation;

constexpr uint32_t kMiddle = 0, kFirst = 1, kLast = 2, kWhole = 3, kBad = 7;

struct KDelivery {
    uint32_t flags;
    Bytes bytes;
};
std::vector<KDelivery>* delivered = nullptr;

void Record(uint32_t, uint32_t flags, const uint8_t* bytes, uint32_t length) {
    if (length > Info::PieceSize) abort();
    delivered->push_back({flags, Bytes(bytes, bytes + length)});
}

void Feed(Info& info, const Bytes& stream, uint32_t readSize) {
    size_t at = 0;
    while (at < stream.size()) {
        const uint32_t k = uint32_t(std::min<size_t>({readSize, stream.size() - at, info.RxRing.Free()}));
        info.RxRing.Put(0, stream.data() + at, k);
        info.RxRing.Produced(k);
        at += k;
        HdlcUnescapeReceived(info);
    }
}

// The frames the deliveries make up, checking the order of the pieces; bad
// frames end up as they are, flagged.
std::vector<KDelivery> Frames(const std::vector<KDelivery>& pieces) {
    std::vector<KDelivery> frames;
    bool open = false;
    for (const KDelivery& d : pieces) {
        if ((d.flags == kFirst || d.flags == kMiddle) && d.bytes.size() != Info::PieceSize) abort();
        if (d.flags == kFirst || d.flags == kWhole) {
            if (open) abort();
            frames.push_back({d.flags == kWhole ? kWhole : kLast, d.bytes});
            open = d.flags == kFirst;
        } else if (d.flags == kMiddle || d.flags == kLast) {
            if (!open) abort();
            frames.back().bytes.insert(frames.back().bytes.end(), d.bytes.begin(), d.bytes.end());
            open = d.flags == kMiddle;
        } else if (d.flags == kBad) {
            // A bad end closes what was open.
            if (open) frames.back().flags = kBad;
            else frames.push_back({kBad, d.bytes});
            if (open) frames.back().bytes.insert(frames.back().bytes.end(), d.bytes.begin(), d.bytes.end());
            open = false;
        } else {
            abort();
        }
    }
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t choice = input.Byte();
    const bool framesMode = choice & 0x80;
    const uint32_t readSize = (choice & 0x7F) ? (choice & 0x7F) : 255;
    std::vector<KDelivery> pieces;
    delivered = &pieces;
    MtFramerManager::HdlcDelivery = &Record;
    Info info(0);

    Bytes stream;
    std::vector<Bytes> sent;
    if (framesMode) {
        while (input.Left() > 0) {
            const Bytes frame = input.Bytes(input.Byte());
            uint8_t escaped[kHdlcTxFifo];
            const uint32_t n = HdlcEscape(frame.data(), uint32_t(frame.size()), escaped);
            if (n == 0) abort();  // 255 bytes always fit the FIFO escaped
            stream.insert(stream.end(), escaped, escaped + n);
            sent.push_back(frame);
        }
    } else {
        stream = input.Rest();
    }
    Feed(info, stream, readSize);
    size_t total = 0;
    for (const KDelivery& d : pieces) total += d.bytes.size();
    if (total > stream.size()) abort();
    const std::vector<KDelivery> frames = Frames(pieces);
    if (framesMode) {
        if (frames.size() != sent.size()) abort();
        for (size_t i = 0; i < sent.size(); ++i)
            if (frames[i].flags != kWhole || frames[i].bytes != sent[i]) abort();
    }
    delivered = nullptr;
    fuzz::KeepOldLogsInTheirRoom();
    return 0;
}
