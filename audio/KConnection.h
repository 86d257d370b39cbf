#pragma once
// The transport of one TDM audio session, built from its request: a UDP
// channel between the library's next audio port and the peer, or the
// provider end of a pair of shared-memory segments named after the session.

#include <cstdint>
#include <memory>

#include "ROzozi/DQ7/KIPC/KIpcChannel.h"
#include "board/Common/RivizRecords/KConnectionRequest.h"

namespace audio {

class KConnection {
public:
    // The longest packet interval whose buffers the segments hold.
    static constexpr uint32_t MaxInterval = 24;
    // Buffers per segment for a packet interval of 24 ms or less.
    static constexpr uint32_t SegmentDepth = 20;
    // The largest sample block a TDM buffer carries on either transport.
    static constexpr uint32_t MaxSampleBlock = 8096;

    // peerAddress: the address of the peer's control connection, the only
    // host a UDP session sends to and takes audio from. localPort: the UDP
    // port the manager handed out (unused for shared memory). Throws when
    // the transport cannot be built.
    KConnection(const riviz::KConnectionRequest& request, const rozozi::kstring& peerAddress,
                uint16_t localPort);
    ~KConnection();
    KConnection(const KConnection&) = delete;
    KConnection& operator=(const KConnection&) = delete;

    // MediaServerAddress of the Network section, 127.0.0.1 when empty: the
    // server and the UDP sessions are reached there only.
    static rozozi::kstring LocalAddress();
    // Refuses a session whose buffers the library cannot carry.
    static void CheckDescriptor(const riviz::KConnectionRequest& request);
    // The size of each shared-memory segment of the session.
    static uint32_t CalcBufferSize(const riviz::KConnectionRequest& request);

    bool IsOpen() const { return open; }
    // Closes the connection: the transport goes, the record stays.
    void Release();
    rozozi::KIpcChannel* GetTransport() const { return transport.get(); }
    const riviz::KConnectionInfo& GetLocalInfo() const { return local; }
    const riviz::KConnectionInfo& GetPeerInfo() const { return peer; }
    const rozozi::kstring& GetPeerAddress() const { return peerAddress; }
    uint32_t GetDevice() const { return device; }

private:
    std::unique_ptr<rozozi::KIpcChannel> transport;
    bool open = false;
    riviz::KConnectionInfo peer;
    riviz::KConnectionInfo local;
    rozozi::kstring peerAddress;
    uint32_t device = 0;
};

}  // namespace audio
