#pragma once
// Memory readers and writers, tones and measurements for the codec tests.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/KCodec.h"

#include "codec/KReader.h"
#include "codec/KWriter.h"

namespace codec::test {

// The message of the codec error that call raises, empty when none.
inline std::string ErrorOf(auto&& call) {
    try {
        call();
    } catch (const KCodecException& e) {
        return e.what();
    }
    return "";
}

class KMemoryWriter : public rozozi::KWriter {
public:
    bool Write(const void* data, unsigned size) override {
        ++calls;
        if (failing)
            return false;
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return true;
    }
    std::vector<uint8_t> bytes;
    bool failing = false;
    unsigned calls = 0;
};

class KMemoryReader : public rozozi::KReader {
public:
    explicit KMemoryReader(std::vector<uint8_t> data, unsigned chunk = 0xFFFFFFFF)
        : bytes(std::move(data)), chunk(chunk) {}
    unsigned Read(void* data, unsigned size) override {
        unsigned n =
            std::min<unsigned>({size, chunk, static_cast<unsigned>(bytes.size() - position)});
        std::memcpy(data, bytes.data() + position, n);
        position += n;
        asked += size;
        return n;
    }
    std::vector<uint8_t> bytes;
    size_t position = 0;
    unsigned chunk;
    unsigned asked = 0;
};

inline std::vector<short> Tone(unsigned samples, double hz = 1000, double amplitude = 8000,
                               unsigned rate = 8000) {
    std::vector<short> out(samples);
    for (unsigned i = 0; i < samples; ++i) {
        out[i] = static_cast<short>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
    }
    return out;
}

// The signal-to-noise ratio in dB of decoded against reference, after the
// delay (0 to maxDelay samples) and gain that fit best, over the samples
// from `from` on (past the coders' start-up).
inline double BestSnr(const std::vector<short>& reference, const std::vector<short>& decoded,
                      unsigned maxDelay, unsigned from) {
    double best = -100;
    for (unsigned d = 0; d <= maxDelay; ++d) {
        double rr = 0, dd = 0, rd = 0;
        for (size_t i = from; i + d < decoded.size() && i < reference.size(); ++i) {
            double r = reference[i], x = decoded[i + d];
            rr += r * r;
            dd += x * x;
            rd += r * x;
        }
        if (rr == 0 || dd == 0)
            continue;
        double gain = rd / dd;
        double noise = rr - 2 * gain * rd + gain * gain * dd;
        double snr = 10 * std::log10(rr / std::max(noise, 1e-9));
        best = std::max(best, snr);
    }
    return best;
}

}  // namespace codec::test
