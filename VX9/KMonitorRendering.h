#pragma once
// Pieces of the command and event lines that both monitors render.

#include <cstddef>

#include "ROzozi/KLogBuilder.h"

namespace vx9monitor {

// The subaddress block of the ISDN subaddress command and event: called,
// then calling, each a 32-bit type, odd flag and length and 20 data bytes.
constexpr size_t SubaddressSize = 32;
constexpr size_t SubaddressBlockSize = 2 * SubaddressSize;

// lead is put before each part ("" for commands, " - " for events).
void RenderSubaddresses(const unsigned char* block, KLogBuilder& line, const char* lead);

// " %02X" for each of the n bytes that follow a 32-bit count, n clamped to
// what the block of blockSize bytes holds.
void RenderCountedBytes(const unsigned char* block, size_t blockSize, KLogBuilder& line);

// Reads a little-endian 32-bit value without alignment requirements.
int32_t Int32At(const unsigned char* block, size_t offset);

// A parameter block taken as text, never beyond its size.
rozozi::kstring BoundedText(const void* block, size_t size);

}  // namespace vx9monitor
