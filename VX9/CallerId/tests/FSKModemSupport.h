#pragma once
// Caller-ID messages, their modulation and their demodulation, for the
// tests of the software FSK modem and of its independent checks.

#include <algorithm>
#include <string>
#include <vector>

#include "VX9/CallerId/CallerIdFSKDecoder.h"
#include "VX9/CallerId/FSKDemodulator.h"
#include "VX9/CallerId/FSKModulator.h"

namespace fsktest {

using Message = std::vector<unsigned char>;

// Type, length, body and the checksum that makes the byte sum 0.
inline Message Framed(unsigned char type, const std::string& body) {
    Message message(body.size() + 2);
    message[0] = type;
    message[1] = static_cast<unsigned char>(body.size());
    std::copy(body.begin(), body.end(), message.begin() + 2);
    unsigned char sum = 0;
    for (unsigned char b : message)
        sum = static_cast<unsigned char>(sum + b);
    message.push_back(static_cast<unsigned char>(-sum));
    return message;
}
inline Message Sdmf(const std::string& date, const std::string& number) {
    return Framed(0x04, date + number);
}
inline std::string Parameter(unsigned char type, const std::string& value) {
    return std::string(1, static_cast<char>(type)) + static_cast<char>(value.size()) + value;
}
inline Message Mdmf(const std::string& date, const std::string& number, const std::string& name) {
    return Framed(0x80, Parameter(1, date) + Parameter(2, number) + Parameter(7, name));
}

// Everything the modulator sends, in blocks of 64.
inline std::vector<float> Modulated(FSKModulator& modulator) {
    std::vector<float> samples;
    float block[FSKDemodulator::BlockSamples];
    while (modulator.getSamples(block, FSKDemodulator::BlockSamples) != 0)
        samples.insert(samples.end(), block, block + FSKDemodulator::BlockSamples);
    return samples;
}
// A message with 300 seizure and 180 mark bits.
inline std::vector<float> Modulate(const Message& message, FskModulation modulation,
                                   float attenuation) {
    FSKModulator modulator;
    modulator.start(message.data(), static_cast<unsigned short>(message.size()),
                    message[0] == 0x80 ? MDMF : SDMF, modulation, attenuation, 300, 180);
    return Modulated(modulator);
}

class KCollectingDemodulator : public FSKDemodulator {
public:
    void onByte(unsigned char byte) override { bytes.push_back(byte); }
    // The samples in blocks of 64, the last one filled with silence, and
    // two blocks of silence after them.
    Message Run(std::vector<float> samples) {
        samples.resize((samples.size() / BlockSamples + 3) * BlockSamples, 0.0f);
        for (size_t at = 0; at < samples.size(); at += BlockSamples)
            process(&samples[at]);
        return bytes;
    }

private:
    Message bytes;
};
inline Message Demodulated(const std::vector<float>& samples) {
    KCollectingDemodulator demodulator;
    return demodulator.Run(samples);
}

struct KFields {
    std::string number, name;
};
// What the caller-ID decoder makes of the bytes.
inline KFields Decode(const Message& bytes) {
    struct KDecoder : CallerIdFSKDecoder {
        void onSuccess() override {}
        void onFail(const char*) override {}
    } decoder;
    for (unsigned char b : bytes)
        decoder.receive(b);
    unsigned category = 0;
    rozozi::kstring number, name;
    if (decoder.getCallerId(category, number, name) != 0)
        return {};
    return {number.c_str(), name.c_str()};
}

}  // namespace fsktest
