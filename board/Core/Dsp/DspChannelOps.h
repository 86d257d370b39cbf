#pragma once
// The plain per-channel DSP operations of the board: each picks its DSP
// command, converts its arguments (digits and MFC signals to frequency
// pairs, tone numbers to frequencies, the fixed level) and hands them to the
// DSP command set. Channels pass through untested; the command set refuses
// what it does not keep.

#include <cstdint>

#include "board/Common/RivizRecords/KDspRecords.h"

// The level of tones and MFC signals: -8, sent as the word 0xFFF8.
constexpr int32_t kDspSignalLevel = -8;

// DTMF: characters "0"-"9" are 0-9, "A"-"D" (either case) 10-13, "*" 14,
// anything else 15 ("#"). Frequencies as ITU-T Q.23.
uint32_t DtmfCode(char digit);
char DtmfCharacter(uint32_t code);
uint32_t DtmfLowFrequency(uint32_t code);
uint32_t DtmfHighFrequency(uint32_t code);
// R2/MFC signals 1-15 as ITU-T Q.441, the lower frequency first; signal 0
// is (0, 0). Only the low 4 bits of the signal count.
void MfcForwardFrequencies(uint32_t signal, uint32_t& low, uint32_t& high);
void MfcBackwardFrequencies(uint32_t signal, uint32_t& low, uint32_t& high);
// Tone numbers 0-10; above 10 all give 4000 Hz.
uint32_t ToneFrequency(uint32_t tone);
// The class of a detected frequency (low 12 bits): 1 → 0, 425 → 1, 600 and
// 1000 → 2, 1100 and 2100 → 3, anything else 4.
uint32_t DspToneClass(uint32_t value);

void DspConfigCustomTone(uint32_t number, const DspDefs::CustomDetectionTone& tone);
void DspSetChannelProfile(uint32_t channel, uint32_t profile);
void DspDisableOutputAgc(uint32_t channel);
void DspEnableOutputAgc(uint32_t channel);
void DspDisableInputAgc(uint32_t channel);
void DspEnableInputAgc(uint32_t channel);
void DspSetOutputVolume(uint32_t channel, int32_t volume);
void DspInputVolumeCommand(uint32_t channel, int32_t volume);
void DspDisableFskDetection(uint32_t channel);
void DspEnableFskDetection(uint32_t channel, uint32_t frequencies, uint8_t parameter);
void DspDisablePulseDetection(uint32_t channel);
void DspEnablePulseDetection(uint32_t channel);
void DspDisableDtmfDetection(uint32_t channel);
void DspEnableDtmfDetection(uint32_t channel);
void DspDisableDtmfSuppression(uint32_t channel);
void DspEnableDtmfSuppression(uint32_t channel);
// Both groups' detectors off, the backward group's first.
void DspDisableMfcDetection(uint32_t channel);
void DspEnableMfcLoDetection(uint32_t channel);
void DspEnableMfcHiDetection(uint32_t channel);
void DspSendMfcForward(uint32_t channel, uint32_t signal);
void DspSendMfcBackward(uint32_t channel, uint32_t signal);
// The digit's two frequencies; the level word carries what the caller gives
// (the DTMF sender gives the tone time).
void DspSendDtmfDigit(uint32_t channel, char digit, int32_t level);
void DspSendFrequency(uint32_t channel, uint32_t frequency, int32_t level);
void DspSendTone(uint32_t channel, uint32_t tone);
// 425 Hz at level 0, which stops any generation on the channel.
void DspClearTone(uint32_t channel);
void DspSendFsk(uint32_t channel, const KRiviz::KGenerateFSKMsg& message);
