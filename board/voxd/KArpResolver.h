#pragma once
// The Ethernet addresses the packet engine needs to build whole frames: the
// module's own and the next hop's towards the media server, learnt from one
// RFC 826 exchange on the interface. Times follow the process clock
// (KHostSystem::GetTick), so tests run the exchange on virtual time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class KLogger;

namespace voxd {

// One interface's link for ARP frames (the frames' payload, without the
// Ethernet header).
class KArpPort {
public:
    virtual ~KArpPort() = default;
    // Sends the frame to the link's broadcast address: true when all of it
    // went.
    virtual bool Send(const uint8_t* frame, size_t length) = 0;
    // Waits at most ms for a frame to read: true when one is there.
    virtual bool Wait(uint32_t ms) = 0;
    // Reads one frame: its length (negative when none) and its packet type
    // (PACKET_HOST, PACKET_BROADCAST, ... of <linux/if_packet.h>).
    virtual long Receive(uint8_t* frame, size_t capacity, int& packetType) = 0;

    // The interface's own hardware address.
    std::vector<uint8_t> address;
};

class KArpResolver {
public:
    static constexpr size_t MacLength = 6;
    static constexpr uint32_t WaitMs = 1000;
    // After the first reply, a second one is listened for until a wait ends
    // this late; without any reply the exchange gives up after TimeoutMs.
    static constexpr uint32_t ListenMs = 1000;
    static constexpr uint32_t TimeoutMs = 5000;

    virtual ~KArpResolver() = default;

    // 1 when the server's MAC was obtained (both outputs written), else 0.
    // Addresses in network order.
    virtual int GetMAC(uint8_t* localMac, uint8_t* serverMac, uint32_t localIp, uint32_t serverIp,
                       const char* interfaceName, KLogger& logger, int device);

    // 0 when the whole request went, 1 otherwise.
    static int SendArpRequest(KArpPort& port, uint32_t localIp, uint32_t serverIp);
    // 1 when the next frame is a reply from serverIp to this interface (its
    // sender MAC stored in mac), 0 otherwise.
    static int ReadArpReply(KArpPort& port, uint32_t localIp, uint32_t serverIp, uint8_t* mac);

    // The resolver in force: the packet-socket one unless one was installed.
    static KArpResolver& Current();
    static void Install(KArpResolver* resolver);

protected:
    // The interface's link bound for ARP, or null after the reason was
    // logged.
    virtual std::unique_ptr<KArpPort> Open(const char* interfaceName, KLogger& logger, int device);
};

}  // namespace voxd
