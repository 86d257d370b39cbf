#pragma once
// Call-IDs, tags and branches from the kernel's random source: a peer that
// could guess them could forge a BYE or a CANCEL.

#include <string>

namespace sipkit {

// n lower-case hexadecimal digits.
std::string RandomHex(size_t n);
inline std::string NewCallId() { return RandomHex(32); }
inline std::string NewTag() { return RandomHex(16); }
inline std::string NewBranch() { return "z9hG4bK" + RandomHex(16); }

}  // namespace sipkit
