#pragma once
// Base of the wave-file codecs of players and recorders: they convert A-law
// audio of the caller (one byte a sample at 8 kHz) to and from the encoding
// of a wave file, on stdio files.

#include <cstdint>
#include <cstdio>

class KCodec {
public:
    struct KFeatures {
        bool encodeToFile, decodeFromFile, encodeInMemory, decodeInMemory;
    };

    KCodec(int bytesPerSecond, double fileBytesPerALawByte, int headerLength, KFeatures features);
    virtual ~KCodec() = default;
    KCodec(const KCodec&) = delete;
    KCodec& operator=(const KCodec&) = delete;

    // A-law to the file's encoding in memory; the bytes written, 0 when unsupported.
    virtual int Encode(unsigned char* src, unsigned char* dst, unsigned len);
    // The file's encoding to A-law in memory; the A-law bytes written, 0 when unsupported.
    virtual int Decode(unsigned char* src, unsigned char* dst, unsigned len);
    // scratch: the caller's buffer, at least as large as the file bytes of one call.
    virtual int EncodeToFile(unsigned char* src, unsigned char* scratch, FILE* file, unsigned len);
    virtual int DecodeFromFile(unsigned char* dst, unsigned char* scratch, FILE* file,
                               unsigned len);
    // Whether the codec takes a wave format record (the body of "fmt ").
    virtual bool CheckFeatures(unsigned char* format, unsigned len);
    virtual bool InitializeFile(FILE* file);
    virtual bool FinalizeFile(FILE* file, unsigned fileSize);
    virtual int Tail425Size();

    int SampleWidth() const { return sampleWidth; }
    int BytesPerSecond() const { return bytesPerSecond; }
    double FileBytesPerALawByte() const { return fileBytesPerALawByte; }
    int HeaderLength() const { return headerLength; }
    bool CanEncodeToFile() const { return canEncodeToFile; }
    bool CanDecodeFromFile() const { return canDecodeFromFile; }
    bool CanEncodeInMemory() const { return canEncodeInMemory; }
    bool CanDecodeInMemory() const { return canDecodeInMemory; }

protected:
    int32_t sampleWidth = 8;  // A-law bytes on the caller's side
    int32_t bytesPerSecond;
    double fileBytesPerALawByte;
    int32_t headerLength;
    uint8_t canEncodeToFile, canDecodeFromFile, canEncodeInMemory, canDecodeInMemory;
};
