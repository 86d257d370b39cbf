#include "audio/KConnection.h"

#include "ROzozi/DQ7/KIPC/KSharedMemIpcChannel.h"
#include "ROzozi/DQ7/KIPC/KUdpIpcChannel.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "audio/KConnectionManager.h"
#include "board/Common/ConfigSections/NetworkConfig.h"

namespace audio {

namespace {
constexpr const char* DefaultAddress = "127.0.0.1";
}

rozozi::kstring KConnection::LocalAddress() {
    const auto network = config::KConfig<config::NetworkConfig>::instance()->Get();
    return network->MediaServerAddress.empty() ? rozozi::kstring(DefaultAddress)
                                               : network->MediaServerAddress;
}

void KConnection::CheckDescriptor(const riviz::KConnectionRequest& request) {
    const uint32_t interval = request.secondDimension;
    if (interval == 0)
        throw rozozi::KException("Invalid device descriptor (millicount=0)");
    const uint64_t block = request.SampleBytes();  // refuses dimensions above 65535
    // Above 24 ms the segments hold no buffer and the layout scratch block
    // (32 ms per channel) is soon too small.
    if (interval > MaxInterval)
        throw rozozi::KException("Invalid device descriptor (millicount=%u above %u)", interval,
                                 MaxInterval);
    if (request.firstDimension == 0)
        throw rozozi::KException("Invalid device descriptor (channels=0)");
    if (block > MaxSampleBlock)
        throw rozozi::KException("Invalid device descriptor (%u channels of %u ms exceed %u bytes)",
                                 request.firstDimension, interval, MaxSampleBlock);
}

uint32_t KConnection::CalcBufferSize(const riviz::KConnectionRequest& request) {
    CheckDescriptor(request);
    const uint32_t interval = request.secondDimension;
    const uint32_t buffer = 2 + 2 + 4 + uint32_t(request.SampleBytes());
    return buffer * SegmentDepth * (MaxInterval / interval) + 8;
}

KConnection::KConnection(const riviz::KConnectionRequest& request,
                         const rozozi::kstring& controlPeer, uint16_t localPort)
    : peer(request.info), peerAddress(controlPeer), device(request.device) {
    CheckDescriptor(request);
    rozozi::kstring description;
    // The answer names the transport, so that the peer can check it got
    // the kind it asked for.
    local.kind = request.info.kind;
    switch (request.info.kind) {
        case riviz::ckUdp: {
            const rozozi::kstring address = LocalAddress();
            // The stream goes to the host of the control connection, never
            // to an address the request names.
            transport = std::make_unique<rozozi::KUdpIpcChannel>(
                uint16_t(request.info.port), controlPeer, localPort, address);
            local.address = address;
            local.port = localPort;
            description = rozozi::fstring(
                "type=socket, rport=%u, raddr=%s, lport=%u, ladd=%s, packfmt=%u",
                request.info.port, controlPeer.c_str(), unsigned(localPort), address.c_str(),
                request.packetFormat);
            break;
        }
        case riviz::ckSharedMemory: {
            const uint32_t size = CalcBufferSize(request);
            const rozozi::kstring name = request.GetUniqueName();
            transport = std::make_unique<rozozi::KSharedMemIpcProvider>(name.c_str(), size, size);
            local.address = name;
            local.port = size;
            description = rozozi::fstring("type=sharedmem, name=%s, size=%u, packfmt=%u",
                                          name.c_str(), size, request.packetFormat);
            break;
        }
        default:
            throw rozozi::KException("Invalid connection type [%u]", request.info.kind);
    }
    KConnectionManager::Logger().Info("TDM session connection created (%s)", description.c_str());
    open = true;
}

KConnection::~KConnection() = default;

void KConnection::Release() {
    open = false;
    transport.reset();
}

}  // namespace audio
