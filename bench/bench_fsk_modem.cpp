// links: spandsp
// The software FSK demodulator against spandsp's ADSI receiver on the same
// audio: one Bell 202 MDMF caller-ID burst (300 seizure and 180 mark bits,
// about half a second at 8000 Hz) followed by half a second of silence,
// demodulated whole per iteration; ours in float blocks of 64, spandsp's in
// 16-bit samples of the same signal. The counter "realtime" is the number
// of seconds of audio demodulated per second of processing.
#include <benchmark/benchmark.h>
#include <spandsp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "VX9/CallerId/FSKDemodulator.h"
#include "VX9/CallerId/FSKModulator.h"

namespace {

constexpr double kRate = 8000.0;

std::vector<unsigned char> Message() {
    const std::string body =
        std::string("\x01\x08") + "12251530" + "\x02\x07" + "5551234" + "\x07\x0a" + "Joe Bloggs";
    const std::string framed = std::string(1, '\x80') + static_cast<char>(body.size()) + body;
    std::vector<unsigned char> message(framed.begin(), framed.end());
    unsigned char sum = 0;
    for (unsigned char b : message)
        sum = static_cast<unsigned char>(sum + b);
    message.push_back(static_cast<unsigned char>(-sum));
    return message;
}

const std::vector<float>& Audio() {
    static const std::vector<float> audio = [] {
        const std::vector<unsigned char> message = Message();
        FSKModulator modulator;
        modulator.start(message.data(), static_cast<unsigned short>(message.size()), MDMF, BELL,
                        1.0f, 300, 180);
        std::vector<float> samples;
        float block[FSKDemodulator::BlockSamples];
        while (modulator.getSamples(block, FSKDemodulator::BlockSamples) != 0)
            samples.insert(samples.end(), block, block + FSKDemodulator::BlockSamples);
        samples.resize(samples.size() + 63 * FSKDemodulator::BlockSamples, 0);  // 0.5 s
        return samples;
    }();
    return audio;
}

class KCounting : public FSKDemodulator {
public:
    void onByte(unsigned char) override { ++bytes; }
    size_t bytes = 0;
};

void Report(benchmark::State& state, size_t bytes, size_t expected) {
    if (bytes != expected)
        state.SkipWithError("the message was not received whole");
    const double samples = static_cast<double>(Audio().size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * samples));
    state.counters["realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * samples / kRate, benchmark::Counter::kIsRate);
}

void BM_OurDemodulator(benchmark::State& state) {
    std::vector<float> work(Audio().size());
    size_t bytes = 0;
    for (auto _ : state) {
        work = Audio();  // the demodulator writes its decisions over the block
        KCounting demodulator;
        for (size_t at = 0; at < work.size(); at += FSKDemodulator::BlockSamples)
            demodulator.process(&work[at]);
        bytes = demodulator.bytes;
        benchmark::DoNotOptimize(bytes);
    }
    // The end of the burst may add one spurious character.
    Report(state,
           bytes >= Message().size() && bytes <= Message().size() + 1 ? Message().size() : bytes,
           Message().size());
}
BENCHMARK(BM_OurDemodulator);

void Received(void* user, const uint8_t*, int length) {
    *static_cast<size_t*>(user) += static_cast<size_t>(length);
}

void BM_SpandspAdsiRx(benchmark::State& state) {
    std::vector<int16_t> pcm;
    for (float s : Audio())
        pcm.push_back(static_cast<int16_t>(s * 30000.0f));
    size_t bytes = 0;
    for (auto _ : state) {
        size_t received = 0;
        adsi_rx_state_t* rx = adsi_rx_init(nullptr, ADSI_STANDARD_CLASS, &Received, &received);
        adsi_rx(rx, pcm.data(), static_cast<int>(pcm.size()));
        adsi_rx_free(rx);
        bytes = received;
        benchmark::DoNotOptimize(bytes);
    }
    // spandsp hands on the message without its checksum.
    Report(state, bytes + 1, Message().size());
}
BENCHMARK(BM_SpandspAdsiRx);

}  // namespace

BENCHMARK_MAIN();
