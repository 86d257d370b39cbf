/*
 * Stores the format figures and feature flags of a wave-file codec and gives defaults that do no
 * work, so a derived class overrides just what it supports.
 */
#include "codec/file/KCodec.h"

// The flags are taken as passed, not derived from the overrides, so a derived class must keep the
// two in step.
KCodec::KCodec(int bytesPerSecond, double fileBytesPerALawByte, int headerLength,
               KFeatures features)
    : bytesPerSecond(bytesPerSecond),
      fileBytesPerALawByte(fileBytesPerALawByte),
      headerLength(headerLength),
      canEncodeToFile(features.encodeToFile),
      canDecodeFromFile(features.decodeFromFile),
      canEncodeInMemory(features.encodeInMemory),
      canDecodeInMemory(features.decodeInMemory) {}

int KCodec::Encode(unsigned char*, unsigned char*, unsigned) {
    return 0;
}
int KCodec::Decode(unsigned char*, unsigned char*, unsigned) {
    return 0;
}
int KCodec::EncodeToFile(unsigned char*, unsigned char*, FILE*, unsigned) {
    return 0;
}
int KCodec::DecodeFromFile(unsigned char*, unsigned char*, FILE*, unsigned) {
    return 0;
}
// Without an override no wave format is accepted.
bool KCodec::CheckFeatures(unsigned char*, unsigned) {
    return false;
}
bool KCodec::InitializeFile(FILE*) {
    return false;
}
bool KCodec::FinalizeFile(FILE*, unsigned) {
    return false;
}
int KCodec::Tail425Size() {
    return 512;
}
