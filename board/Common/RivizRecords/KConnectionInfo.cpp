/*
 * Serializes a connection description and picks its transport from the server address.
 */
#include "board/Common/RivizRecords/KConnectionInfo.h"

#include "ROzozi/DQ7/Basics/KSerializer.h"

namespace riviz {

namespace {
const char* const kKindNames[] = {"UDP", "shared memory"};
}

const char* GetStringKConnectionKind(uint32_t kind) {
    // The bound follows the table, so kind 2 gives "Unknown".
    return kind < sizeof kKindNames / sizeof kKindNames[0] ? kKindNames[kind] : "Unknown";
}

void KConnectionInfo::Serialize(rozozi::KSerializer& s) {
    s& address;
    s.Field(port);
    s.Field(kind);
    s& name;
}

KConnectionKind KConnectionInfo::KindForServer(const rozozi::kstring& serverAddress) {
    // Nothing is resolved here: "::1" counts as another host and gives UDP.
    return serverAddress == "localhost" || serverAddress == "127.0.0.1" ? ckSharedMemory : ckUdp;
}

}  // namespace riviz
