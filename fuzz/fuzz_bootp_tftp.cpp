// The requests of the boot server's BOOTP and TFTP ends, as a module (or any
// host of its subnet) sends them. The first byte picks the protocol, the
// rest is one datagram, held in a buffer of its own size so that a read
// past it is seen.
// BOOTP: the datagram is handled as one that came without a reply socket
// (a request is looked at, a foreign server's reply is logged), its vendor
// option 43 is found within the options and holds no end byte, and the
// board description it names is read or refused.
// TFTP: the strings of a request lie within the datagram and hold no NUL.

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "Tools/BOSY/KBOOTPServer.h"
#include "Tools/BOSY/KTFTPServer.h"

namespace {

constexpr size_t kOptionsAt = 240;

KBOOTPServer& Server() {
    static KBOOTPServer server;
    return server;
}

void Bootp(std::vector<uint8_t>& datagram) {
    const int length = int(datagram.size());
    unsigned char* bytes = datagram.empty() ? nullptr : datagram.data();
    const rozozi::kstring identification = KBOOTPServer::IdentificationString(bytes, length);
    if (!identification.empty()) {
        if (identification.find('\xff') != std::string::npos || identification.size() > 255) abort();
        const std::string within(datagram.begin() + kOptionsAt, datagram.end());
        if (within.find(identification) == std::string::npos) abort();
        try {
            Server().GetAddInfoString(1234, identification);
        } catch (const std::exception&) {
        }
    }
    Server().ProcessRequest(bytes, length, nullptr, KNETInterfaceEx());
    if (length >= 34) {
        const rozozi::kstring mac = KBOOTPServer::ByteArray2MAC(bytes + 28, 6, ':');
        const uint32_t serial = KBOOTPServer::MAC2Serial(mac);
        if (serial != 0 && KBOOTPServer::MAC2Serial(KBOOTPServer::Serial2MAC(serial, ':')) != serial) abort();
    }
}

void Tftp(const std::vector<uint8_t>& datagram) {
    KTFTPServer::TftpStrParser parser(datagram.empty() ? nullptr : datagram.data(), int(datagram.size()));
    size_t used = 2;
    for (;;) {
        const rozozi::kstring text = parser.GetNextString();
        if (text.empty()) break;
        if (text.find('\0') != std::string::npos) abort();
        used += text.size() + 1;
        if (used > datagram.size()) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const bool tftp = input.Byte() & 1;
    std::vector<uint8_t> datagram = input.Rest();
    // Exactly the datagram's bytes on the heap: no slack to read into.
    datagram.shrink_to_fit();
    if (tftp)
        Tftp(datagram);
    else
        Bootp(datagram);
    return 0;
}
