#pragma once
// Bytes as hex text and back, as trace and verbose logs show them.

#include <vector>

#include "ROzozi/kstring.h"

namespace rozozi {

// "%02X" per byte, the separator between bytes, none after the last.
kstring DataToHex(void const* data, unsigned int size, kstring const& separator);
// Appends the bytes of the text: two hex digits each (a digit pair that does
// not read as hex is 0), any of the separator characters skipped after each.
void HexToData(kstring const& text, std::vector<unsigned char>& bytes, kstring const& separators);
std::vector<unsigned char> HexToData(kstring const& text, kstring const& separators);

}  // namespace rozozi
