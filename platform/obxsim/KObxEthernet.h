#pragma once
// The packet engine's Ethernet port on the module's interface (eth0 in the
// module's network namespace): the frames the engine's transmit program
// builds leave whole through a packet socket, and the UDP packets that
// arrive for the stream's local address and port (as the engine's interface
// block names them) reach its receive program.

#include <atomic>
#include <string>
#include <thread>

namespace soc {
class KSoc;
}

namespace obxsim {

class KObxEthernet {
public:
    explicit KObxEthernet(soc::KSoc& chip) : chip(chip) {}
    ~KObxEthernet() { Stop(); }
    KObxEthernet(const KObxEthernet&) = delete;
    KObxEthernet& operator=(const KObxEthernet&) = delete;

    // Opens the interface's packet socket and hooks the engine to it; false
    // with errno when it cannot.
    bool Start(const std::string& interface);
    void Stop();

    // The samples' part of a received frame when it is a UDP datagram to
    // the address and port (network byte order, as the interface block
    // holds them): the payload's start and size; size 0 otherwise.
    static size_t StreamPayload(const uint8_t* frame, size_t size, uint32_t address,
                                uint16_t port, size_t& start);

private:
    void Receive();

    soc::KSoc& chip;
    int socket = -1;
    std::atomic<bool> running{false};
    std::thread receiver;
};

}  // namespace obxsim
