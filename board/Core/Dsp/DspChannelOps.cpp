#include "board/Core/Dsp/DspChannelOps.h"

#include "board/Arch/DaVinci/DspCommandSet.h"
#include "board/Core/EventSenders.h"

namespace {

// ITU-T Q.23 rows and columns of each code, "0123456789ABCD*#".
constexpr uint16_t kDtmfLow[16] = {941, 697, 697, 697, 770, 770, 770, 852,
                                   852, 852, 697, 770, 852, 941, 941, 941};
constexpr uint16_t kDtmfHigh[16] = {1336, 1209, 1336, 1477, 1209, 1336, 1477, 1209,
                                    1336, 1477, 1633, 1633, 1633, 1633, 1209, 1477};
constexpr char kDtmfCharacters[] = "0123456789ABCD*#";

// ITU-T Q.441: the frequencies f0-f5 of each group, and the pair (fi, fj)
// of signals 1-15.
constexpr uint16_t kForward[6] = {1380, 1500, 1620, 1740, 1860, 1980};
constexpr uint16_t kBackward[6] = {1140, 1020, 900, 780, 660, 540};
constexpr uint8_t kMfcPairs[15][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}, {0, 4}, {1, 4},
                                      {2, 4}, {3, 4}, {0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}};

constexpr uint16_t kTones[11] = {697, 770, 852, 941, 1209, 1336, 1477, 1633, 425, 1100, 4000};
constexpr uint32_t kClearFrequency = 425;

void MfcFrequencies(const uint16_t (&group)[6], uint32_t signal, uint32_t& low, uint32_t& high) {
    signal &= 0x0F;
    if (signal == 0) {
        low = high = 0;
        return;
    }
    const uint32_t a = group[kMfcPairs[signal - 1][0]], b = group[kMfcPairs[signal - 1][1]];
    low = a < b ? a : b;
    high = a < b ? b : a;
}

DspCommandSet& Dsp() {
    return DspCommandSet::Ref();
}

}  // namespace

uint32_t DtmfCode(char digit) {
    if (digit >= '0' && digit <= '9')
        return uint32_t(digit - '0');
    if (digit >= 'A' && digit <= 'D')
        return uint32_t(digit - 'A') + 10;
    if (digit >= 'a' && digit <= 'd')
        return uint32_t(digit - 'a') + 10;
    return digit == '*' ? 14 : 15;
}

char DtmfCharacter(uint32_t code) {
    return kDtmfCharacters[code & 0x0F];
}

uint32_t DtmfLowFrequency(uint32_t code) {
    return kDtmfLow[code & 0x0F];
}

uint32_t DtmfHighFrequency(uint32_t code) {
    return kDtmfHigh[code & 0x0F];
}

void MfcForwardFrequencies(uint32_t signal, uint32_t& low, uint32_t& high) {
    MfcFrequencies(kForward, signal, low, high);
}

void MfcBackwardFrequencies(uint32_t signal, uint32_t& low, uint32_t& high) {
    MfcFrequencies(kBackward, signal, low, high);
}

uint32_t ToneFrequency(uint32_t tone) {
    return tone < 11 ? kTones[tone] : 4000;
}

uint32_t DspToneClass(uint32_t value) {
    return ToneClassOf(value & 0x0FFF);
}

void DspConfigCustomTone(uint32_t number, const DspDefs::CustomDetectionTone& tone) {
    Dsp().ConfigCustomTone(number, tone);
}
void DspSetChannelProfile(uint32_t channel, uint32_t profile) {
    Dsp().StoreChannelProfile(channel, profile);
}
void DspDisableOutputAgc(uint32_t channel) { Dsp().DisableOutputAgc(channel); }
void DspEnableOutputAgc(uint32_t channel) { Dsp().EnableOutputAgc(channel); }
void DspDisableInputAgc(uint32_t channel) { Dsp().DisableInputAgc(channel); }
void DspEnableInputAgc(uint32_t channel) { Dsp().EnableInputAgc(channel); }
void DspSetOutputVolume(uint32_t channel, int32_t volume) { Dsp().SetOutputVolume(channel, volume); }
void DspInputVolumeCommand(uint32_t channel, int32_t volume) { Dsp().SetInputVolume(channel, volume); }
void DspDisableFskDetection(uint32_t channel) { Dsp().DisableCallerId(channel); }
void DspEnableFskDetection(uint32_t channel, uint32_t frequencies, uint8_t parameter) {
    Dsp().EnableCallerId(channel, frequencies, parameter);
}
void DspDisablePulseDetection(uint32_t channel) { Dsp().DisablePulseDetection(channel); }
void DspEnablePulseDetection(uint32_t channel) { Dsp().EnablePulseDetection(channel); }
void DspDisableDtmfDetection(uint32_t channel) { Dsp().DisableDtmfDetection(channel); }
void DspEnableDtmfDetection(uint32_t channel) { Dsp().EnableDtmfDetection(channel); }
void DspDisableDtmfSuppression(uint32_t channel) { Dsp().DisableDtmfSuppression(channel); }
void DspEnableDtmfSuppression(uint32_t channel) { Dsp().EnableDtmfSuppression(channel); }

void DspDisableMfcDetection(uint32_t channel) {
    Dsp().DisableMfcLoDetection(channel);
    Dsp().DisableMfcHiDetection(channel);
}
void DspEnableMfcLoDetection(uint32_t channel) { Dsp().EnableMfcLoDetection(channel); }
void DspEnableMfcHiDetection(uint32_t channel) { Dsp().EnableMfcHiDetection(channel); }

void DspSendMfcForward(uint32_t channel, uint32_t signal) {
    uint32_t low = 0, high = 0;
    MfcForwardFrequencies(signal, low, high);
    Dsp().GenerateTwoFrequencies(channel, low, high, kDspSignalLevel);
}

void DspSendMfcBackward(uint32_t channel, uint32_t signal) {
    uint32_t low = 0, high = 0;
    MfcBackwardFrequencies(signal, low, high);
    Dsp().GenerateTwoFrequencies(channel, low, high, kDspSignalLevel);
}

void DspSendDtmfDigit(uint32_t channel, char digit, int32_t level) {
    const uint32_t code = DtmfCode(digit);
    Dsp().GenerateTwoFrequencies(channel, DtmfLowFrequency(code), DtmfHighFrequency(code), level);
}

void DspSendFrequency(uint32_t channel, uint32_t frequency, int32_t level) {
    Dsp().GenerateFrequency(channel, frequency, level);
}

void DspSendTone(uint32_t channel, uint32_t tone) {
    Dsp().GenerateFrequency(channel, ToneFrequency(tone), kDspSignalLevel);
}

void DspClearTone(uint32_t channel) {
    Dsp().GenerateFrequency(channel, kClearFrequency, 0);
}

void DspSendFsk(uint32_t channel, const KRiviz::KGenerateFSKMsg& message) {
    Dsp().GenerateFsk(channel, message);
}
