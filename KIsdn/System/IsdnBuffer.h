#pragma once
// The buffers outgoing Q.931 messages are built in, and the stack's string
// copies.

#include <cstddef>
#include <cstdint>

constexpr size_t kIsdnLargeBufSize = 1024;

// A new 1024-byte message buffer, null (logged) when none can be had.
uint8_t* IsdnBuf_allocLarge();
void IsdnBuf_free(uint8_t* buffer);

// Copies at most n characters and always terminates the destination (which
// holds n + 1); the number copied.
size_t IsdnStr_copy(char* destination, const char* source, size_t n);
// The length of a terminated string, as a 16-bit count.
uint16_t IsdnStr_length(const char* text);
