// links: vx9_codec
// The codec framework against the bare work it wraps: G.711 against a plain
// table loop (samples a second), GSM, G.729 and AMR against calling their
// libraries directly (frames a second).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
#include <gsm.h>
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
}

#include "codec/KCodec.h"
#include "codec/KCodecG711A.h"
#include "codec/KCodecG711U.h"

namespace {

using codec::KCodec;

std::vector<short> Speechlike(unsigned n) {
    std::vector<short> s(n);
    for (unsigned i = 0; i < n; ++i) {
        s[i] = static_cast<short>(6000 * std::sin(i * 0.31) + 3000 * std::sin(i * 0.047) +
                                  800 * std::sin(i * 1.7));
    }
    return s;
}

constexpr unsigned kBlock = 160;

void G711Encode(benchmark::State& state, KCodec::KCodecId id) {
    auto codec = codec::CreateCodecById(id, false);
    auto in = Speechlike(kBlock);
    std::vector<char> out(kBlock);
    for (auto _ : state) {
        unsigned bytes = kBlock;
        codec->Encode(in.data(), kBlock, out.data(), bytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void G711Decode(benchmark::State& state, KCodec::KCodecId id) {
    auto codec = codec::CreateCodecById(id, false);
    std::vector<char> in(kBlock);
    for (unsigned i = 0; i < kBlock; ++i)
        in[i] = static_cast<char>(i * 37);
    std::vector<short> out(kBlock);
    for (auto _ : state) {
        unsigned samples = kBlock;
        codec->Decode(in.data(), kBlock, out.data(), samples);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

template <typename Table>
void PlainEncodeLoop(benchmark::State& state, const Table& table) {
    auto in = Speechlike(kBlock);
    std::vector<unsigned char> out(kBlock);
    for (auto _ : state) {
        for (unsigned i = 0; i < kBlock; ++i)
            out[i] = table[(in[i] >> 3) + 4096];
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

template <typename Table>
void PlainDecodeLoop(benchmark::State& state, const Table& table) {
    std::vector<unsigned char> in(kBlock);
    for (unsigned i = 0; i < kBlock; ++i)
        in[i] = static_cast<unsigned char>(i * 37);
    std::vector<short> out(kBlock);
    for (auto _ : state) {
        for (unsigned i = 0; i < kBlock; ++i)
            out[i] = table[in[i]];
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

BENCHMARK_CAPTURE(G711Encode, alaw_framework, KCodec::kcidG711A);
BENCHMARK_CAPTURE(PlainEncodeLoop, alaw_table_loop, codec::KCodecG711A::ToALaw);
BENCHMARK_CAPTURE(G711Decode, alaw_framework, KCodec::kcidG711A);
BENCHMARK_CAPTURE(PlainDecodeLoop, alaw_table_loop, codec::KCodecG711A::ToLinear);
BENCHMARK_CAPTURE(G711Encode, ulaw_framework, KCodec::kcidG711U);
BENCHMARK_CAPTURE(PlainEncodeLoop, ulaw_table_loop, codec::KCodecG711U::ToULaw);
BENCHMARK_CAPTURE(G711Decode, ulaw_framework, KCodec::kcidG711U);
BENCHMARK_CAPTURE(PlainDecodeLoop, ulaw_table_loop, codec::KCodecG711U::ToLinear);

// One frame a call through the framework.
void FrameEncode(benchmark::State& state, KCodec::KCodecId id, unsigned frame) {
    auto codec = codec::CreateCodecById(id, false);
    auto in = Speechlike(frame * 50);
    std::vector<char> out(64);
    unsigned at = 0;
    for (auto _ : state) {
        unsigned bytes = out.size();
        codec->Encode(in.data() + at, frame, out.data(), bytes);
        at = (at + frame) % in.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void FrameDecode(benchmark::State& state, KCodec::KCodecId id, unsigned frame) {
    auto encoder = codec::CreateCodecById(id, false);
    auto in = Speechlike(frame);
    std::vector<char> payload(64);
    unsigned bytes = payload.size();
    for (int i = 0; i < 3; ++i) {
        bytes = payload.size();
        encoder->Encode(in.data(), frame, payload.data(), bytes);
    }
    auto decoder = codec::CreateCodecById(id, false);
    std::vector<short> out(frame);
    for (auto _ : state) {
        unsigned samples = frame;
        decoder->Decode(payload.data(), bytes, out.data(), samples);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(FrameEncode, gsm_framework, KCodec::kcidGSM, 160);
BENCHMARK_CAPTURE(FrameDecode, gsm_framework, KCodec::kcidGSM, 160);
BENCHMARK_CAPTURE(FrameEncode, g729_framework, KCodec::kcidG729, 80);
BENCHMARK_CAPTURE(FrameDecode, g729_framework, KCodec::kcidG729, 80);
BENCHMARK_CAPTURE(FrameEncode, amr_framework, KCodec::kcidAMR, 160);
BENCHMARK_CAPTURE(FrameDecode, amr_framework, KCodec::kcidAMR, 160);

void GsmLibrary(benchmark::State& state, bool encode) {
    gsm g = gsm_create();
    auto in = Speechlike(160 * 50);
    gsm_frame frame;
    std::vector<short> out(160);
    gsm_encode(g, in.data(), frame);
    unsigned at = 0;
    for (auto _ : state) {
        if (encode) {
            gsm_encode(g, in.data() + at, frame);
            at = (at + 160) % in.size();
        } else {
            gsm_decode(g, frame, out.data());
        }
        benchmark::DoNotOptimize(frame);
        benchmark::DoNotOptimize(out.data());
    }
    gsm_destroy(g);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(GsmLibrary, gsm_encode_direct, true);
BENCHMARK_CAPTURE(GsmLibrary, gsm_decode_direct, false);

void G729Library(benchmark::State& state, bool encode) {
    auto* enc = initBcg729EncoderChannel(0);
    auto* dec = initBcg729DecoderChannel();
    auto in = Speechlike(80 * 50);
    uint8_t bits[10];
    uint8_t length = 0;
    std::vector<short> out(80);
    bcg729Encoder(enc, in.data(), bits, &length);
    unsigned at = 0;
    for (auto _ : state) {
        if (encode) {
            bcg729Encoder(enc, in.data() + at, bits, &length);
            at = (at + 80) % in.size();
        } else {
            bcg729Decoder(dec, bits, 10, 0, 0, 0, out.data());
        }
        benchmark::DoNotOptimize(bits);
        benchmark::DoNotOptimize(out.data());
    }
    closeBcg729EncoderChannel(enc);
    closeBcg729DecoderChannel(dec);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(G729Library, g729_encode_direct, true);
BENCHMARK_CAPTURE(G729Library, g729_decode_direct, false);

void AmrLibrary(benchmark::State& state, bool encode) {
    void* enc = Encoder_Interface_init(1);
    void* dec = Decoder_Interface_init();
    auto in = Speechlike(160 * 50);
    unsigned char frame[32];
    std::vector<short> out(160);
    Encoder_Interface_Encode(enc, MR122, in.data(), frame, 0);
    unsigned at = 0;
    for (auto _ : state) {
        if (encode) {
            Encoder_Interface_Encode(enc, MR122, in.data() + at, frame, 0);
            at = (at + 160) % in.size();
        } else {
            Decoder_Interface_Decode(dec, frame, out.data(), 0);
        }
        benchmark::DoNotOptimize(frame);
        benchmark::DoNotOptimize(out.data());
    }
    Encoder_Interface_exit(enc);
    Decoder_Interface_exit(dec);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(AmrLibrary, amr_encode_direct, true);
BENCHMARK_CAPTURE(AmrLibrary, amr_decode_direct, false);

}  // namespace

BENCHMARK_MAIN();
