#pragma once
// File coding in whole blocks: samples wait until a block is complete, and
// decoded samples of a block beyond the caller's request wait for the next
// call. One pending buffer serves both directions: an object carries one
// stream in one direction.

#include <algorithm>
#include <vector>

#include "codec/KCodecHelper.h"
#include "codec/KReader.h"
#include "codec/KWriter.h"

namespace codec {

struct KBlockFormat {
    unsigned samples;  // samples a block
    unsigned bytes;    // bytes a block
};

// Encodes n samples after the pending ones; writes each whole block. Returns
// n, or 0 when the writer failed (the pending samples are then dropped).
template <typename Pending, typename EncodeBlock>
unsigned EncodeBlocksToFile(const short* in, unsigned n, rozozi::KWriter& writer, Pending& pending,
                            KBlockFormat format, KScratchBuffer& scratch, EncodeBlock encode) {
    if (n == 0)
        return 0;
    if (pending.count + n < format.samples) {
        pending.Append(in, n);
        return n;
    }
    char* block = scratch.Get(format.bytes);
    unsigned used = 0;
    if (pending.count > 0) {
        used = pending.Append(in, format.samples - pending.count);
        encode(pending.samples.data(), block);
        pending.count = 0;
        if (!writer.Write(block, format.bytes))
            return 0;
    }
    for (; n - used >= format.samples; used += format.samples) {
        encode(in + used, block);
        if (!writer.Write(block, format.bytes))
            return 0;
    }
    pending.Append(in + used, n - used);
    return n;
}

// Hands out up to n samples: first those left from the previous call, then
// whole blocks read from the reader; stops at a block that does not arrive
// whole. Returns the samples handed out.
template <typename Pending, typename DecodeBlock>
unsigned DecodeBlocksFromFile(short* out, unsigned n, rozozi::KReader& reader, Pending& pending,
                              KBlockFormat format, KScratchBuffer& scratch, DecodeBlock decode) {
    unsigned handed = pending.Take(out, n);
    if (handed == n)
        return handed;
    char* block = scratch.Get(format.bytes);
    std::vector<short> decoded;
    while (handed < n) {
        if (rozozi::ReadFully(reader, block, format.bytes) != format.bytes)
            break;
        unsigned rest = n - handed;
        if (rest >= format.samples) {
            decode(block, out + handed);
            handed += format.samples;
            continue;
        }
        decoded.resize(format.samples);
        decode(block, decoded.data());
        std::copy_n(decoded.begin(), rest, out + handed);
        handed += rest;
        pending.Append(decoded.data() + rest, format.samples - rest);
    }
    return handed;
}

}  // namespace codec
