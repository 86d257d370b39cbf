// One received SNMP datagram as the agent handles it: the message, its
// bindings, and a response built from them and encoded.

#include <exception>

#include "FuzzInput.h"
#include "Tools/InfoHub/Asn1Util.h"
#include "Tools/InfoHub/SnmpPacketV1.h"

using namespace infohub::snmp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The agent reads datagrams into a buffer of this size.
    if (size > 2 * infohub::itut::asn1::MaxNodeSize) return 0;
    try {
        SnmpPacketV1 request(size ? data : nullptr, static_cast<uint32_t>(size));
        SnmpPacketV1 response(request.version, request.community, request.requestId,
                              SnmpRequestType::GetResponse, SnmpErrorStatus::NoError, 0);
        VarBindList answers;
        for (const VarBind& binding : request.GetVarBindList()) {
            SnmpGetV1 get(binding);
            infohub::itut::asn1::util::OidToString(get.oid);
            infohub::itut::asn1::util::ToString(get.value);
            answers.push_back(get.Encode());
        }
        response.SetVarBindList(answers);
        uint8_t out[infohub::itut::asn1::MaxNodeSize];
        response.Encode(out, sizeof out);
    } catch (const KBaseException&) {
        // refused datagram, or a response too large for one datagram
    }
    return 0;
}
