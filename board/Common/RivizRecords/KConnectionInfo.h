#pragma once
// The connection description of a TDM audio session, in the request that
// opens it and in the media server's answer. On the wire: address, port,
// kind, name — not the order in which the object keeps them.
//
// Request: kind, the local address and audio port (UDP), an empty name.
// Answer, UDP: the server's port in port. Answer, shared memory: the base
// name of the channel's segments in address and the size of each segment in
// port. The name is the session's.

#include <cstdint>

#include "ROzozi/DQ7/Basics/KSerializable.h"
#include "ROzozi/kstring.h"

namespace riviz {

enum KConnectionKind : uint32_t { ckUdp = 0, ckSharedMemory = 1 };

const char* GetStringKConnectionKind(uint32_t kind);

class KConnectionInfo : public rozozi::KSerializable {
public:
    KConnectionInfo() = default;
    KConnectionInfo(uint32_t kind, rozozi::kstring address, uint32_t port, rozozi::kstring name)
        : kind(kind), address(std::move(address)), port(port), name(std::move(name)) {}

    void Serialize(rozozi::KSerializer& s) override;

    // A media server on this host is reached through shared memory, any
    // other over UDP.
    static KConnectionKind KindForServer(const rozozi::kstring& serverAddress);

    uint32_t kind = ckUdp;
    rozozi::kstring address;
    uint32_t port = 0;
    rozozi::kstring name;
};

}  // namespace riviz
