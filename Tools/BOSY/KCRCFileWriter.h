#pragma once
// One generated boot file with its CRC-32 trailer: the text as written, every
// LF preceded by a CR, then the CRC-32 (ISO-HDLC, the CRC of zlib) of those
// bytes, most significant byte first. The modules' boot steps check and
// strip the trailer before they install the file.
//
// The file is written under a private temporary name (made and created by
// the system, never an existing file or link) and renamed over the
// final name when the writer closes, so that a transfer that sends the file
// meanwhile sends the old or the new file, never a half-written one, and
// concurrent writers never interleave.

#include <cstdint>
#include <cstdio>

#include "ROzozi/kstring.h"

class KCRCFileWriter {
public:
    // Raises rozozi::KException "Error opening file %s" when the file cannot
    // be created.
    explicit KCRCFileWriter(const rozozi::kstring& path);
    // Writes the trailer over what reached the file and publishes it.
    ~KCRCFileWriter();
    KCRCFileWriter(const KCRCFileWriter&) = delete;
    KCRCFileWriter& operator=(const KCRCFileWriter&) = delete;

    // The bytes written, line ends included. A short write raises "Error
    // writing file %s", and the file is then not published.
    size_t Write(const rozozi::kstring& text);

    // The standard CRC-32 of a byte run, register preset and final
    // complement included.
    static uint32_t Crc32(const void* data, size_t length);

    static uint32_t CRCTable[256];

private:
    static void BuildTable();
    static uint32_t Run(uint32_t crc, const unsigned char* data, size_t length);

    rozozi::kstring path;
    rozozi::kstring temporary;
    FILE* file = nullptr;
    uint32_t crc = 0xFFFFFFFFu;
    bool failed = false;
};
