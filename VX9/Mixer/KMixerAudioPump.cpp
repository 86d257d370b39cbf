#include "VX9/Mixer/KMixerAudioPump.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "VX9/KDevice.h"
#include "VX9/Mixer/KMixerLog.h"
#include "VX9/Interface/KInterface.h"

void KMixerAudioPump::StoreAddress(uint16_t address) {
    if (bufferCount >= MaxBuffers || complete) {
        complete = false;
        throw KDeviceException(const_cast<KDevice*>(device), "Invalid firmware running in the dsp");
    }
    if (address == EndOfAddresses)
        complete = true;
    else
        addresses[bufferCount++] = address;
}

void KMixerAudioPump::Allocate(uint32_t channels, uint32_t size) {
    channelCount = channels;
    channelSize = size;
    length = channels * size;
    words.assign((length + 1) / 2, 0);
    std::fill_n(Bytes(), length, Silence);
}

void KMixerAudioPump::Store(const uint8_t* bytes, size_t n) {
    std::copy_n(bytes, std::min<size_t>(n, length), Bytes());
}

std::vector<uint8_t> KMixerAudioPump::GetBuffer() const {
    const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());
    return std::vector<uint8_t>(bytes, bytes + length);
}

void KMixerAudioPump::Log(KLogLevel level, const char* format, ...) const {
    va_list args;
    va_start(args, format);
    rozozi::kstring text;
    text.vFormat(format, args);
    va_end(args);
    if (session)
        session->Log(level, text);
    else
        KDevice::ApiLog().Log(level, "%s", text.c_str());
}

void KMixerAudioPump::Update(KBaseInterface& interface, uint32_t keptChannels, bool recordOnly) {
    // Only interfaces that map the DSP's memory carry audio.
    if (!dynamic_cast<KInterface*>(&interface) || words.empty() || !complete)
        return;
    KAccessHold hold(interface);
    for (uint32_t n = FilledBuffers(interface); n > 0; --n) {
        PumpBuffer(interface, addresses[nextBuffer], keptChannels, recordOnly);
        nextBuffer = (nextBuffer + 1) % bufferCount;
    }
}

uint32_t KMixerAudioPump::FilledBuffers(KBaseInterface& interface) {
    uint16_t word = 0;
    if (!interface.ReadSingleData(interface.GetDspStatusAddress() - 1, &word))
        return 0;
    const uint32_t index = word;
    if (index == lastDspIndex)
        return 0;
    lastDspIndex = index;
    // An index outside the announced buffers would send us through memory
    // the DSP never offered.
    if (index >= bufferCount) {
        Log(klWarning, "Invalid DSP audio buffer index %u (buffers=%u)", index, bufferCount);
        return 0;
    }
    int64_t n = static_cast<int64_t>(index) - nextBuffer + 1;
    if (n <= 0)
        n = static_cast<int64_t>(bufferCount) - nextBuffer + index + 1;
    return static_cast<uint32_t>(n);
}

void KMixerAudioPump::PumpBuffer(KBaseInterface& interface, uint16_t address, uint32_t keptChannels,
                                 bool recordOnly) {
    std::fill(words.begin(), words.end(), 0);
    const bool readOk = interface.ReadBlock(address + 1u, words.data(), WordCount());
    const int64_t streamed = static_cast<int64_t>(channelCount) - keptChannels;
    if (streamed > 0xFFFF || streamed < 0)
        throw rozozi::KException("Invalid client TDMoE buffer initialization info (%d,%d)",
                                 static_cast<int>(streamed), FrameSize);
    const uint32_t offset = std::min(keptChannels * channelSize, length);
    KMixerTdmBuffer outgoing;
    outgoing.frameSize = FrameSize;
    outgoing.channels = static_cast<uint16_t>(streamed);
    outgoing.data.assign(Bytes() + offset, Bytes() + length);
    if (readOk && session)
        session->SendTdmBuffer(outgoing);
    else
        Log(klWarning, "Could not send audio to server");
    if (!recordOnly) {
        TakeAnswer(outgoing, offset);
        interface.WriteBlock(address + 1u, words.data(), WordCount());
    }
    interface.WriteSingleData(address, 0);
}

void KMixerAudioPump::TakeAnswer(KMixerTdmBuffer& answer, uint32_t offset) {
    const size_t room = length - offset;
    if (!session || !session->ReceiveTdmBuffer(answer))
        answer.data.assign(room, Silence);
    // The answer is the media server's: never more than the buffer holds.
    std::copy_n(answer.data.begin(), std::min(answer.data.size(), room), Bytes() + offset);
}
