/*
 * Draws bytes from the kernel with getrandom and writes them as lower-case hexadecimal digits.
 */
#include "sipkit/KSipRandom.h"

#include <sys/random.h>

#include <vector>

#include "sipkit/KSipHooks.h"

namespace sipkit {

std::string RandomHex(size_t n) {
    std::vector<unsigned char> bytes((n + 1) / 2);
    size_t got = 0;
    while (got < bytes.size()) {
        // A call may deliver fewer bytes than asked for, so the loop continues behind those
        // already received.
        const ssize_t r = getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (r <= 0)
            Trap(3, "getrandom failed");
        got += size_t(r);
    }
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    // For n = 5, three bytes give six digits and the last is cut.
    out.resize(n);
    return out;
}

}  // namespace sipkit
