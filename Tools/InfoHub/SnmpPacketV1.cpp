#include "Tools/InfoHub/SnmpPacketV1.h"

#include <cstring>

#include "Tools/InfoHub/SnmpError.h"

namespace infohub::snmp {

using itut::asn1::BerNode;
using itut::asn1::IdentifierTag;
namespace tag = itut::asn1::tag;

SnmpPacketV1::SnmpPacketV1(const uint8_t* data, uint32_t length) {
    Parse(data, length);
}

SnmpPacketV1::SnmpPacketV1(uint32_t version, const rozozi::kstring& community,
                           int32_t requestId, SnmpRequestType type, SnmpErrorStatus status,
                           uint32_t errorIndex)
    : version(version),
      community(community.substr(0, CommunityCapacity - 1)),
      requestId(requestId),
      requestType(type),
      errorStatus(status),
      errorIndex(errorIndex) {}

void SnmpPacketV1::Parse(const uint8_t* data, uint32_t length) {
    // Decoded aside and taken over whole, so a refused datagram changes nothing.
    SnmpPacketV1 decoded;
    try {
        decoded.DecodeMessage(data, length);
    } catch (const KBaseException& e) {
        throw SnmpError("Error decoding packet: %s", e.what());
    } catch (const std::exception& e) {
        throw SnmpError("System error decoding packet: %s", e.what());
    } catch (...) {
        throw SnmpError("Unknown error decoding packet!");
    }
    *this = decoded;
}

// RFC 1157 4.1: Message ::= SEQUENCE { version, community, data }.
// Elements after the third are ignored.
void SnmpPacketV1::DecodeMessage(const uint8_t* data, uint32_t length) {
    BerNode message = Asn1Parser.Parse(data, length);
    Asn1Parser.DecodeUnsigned(Asn1Parser.ParseNext(message), version, tag::Integer,
                              IdentifierTag::Universal);
    Asn1Parser.DecodeString(Asn1Parser.ParseNext(message), community, CommunityCapacity);
    BerNode pdu = Asn1Parser.ParseNext(message);
    DecodePdu(pdu);
}

// RFC 1157 4.1.1: PDU ::= [type] IMPLICIT SEQUENCE { request-id,
// error-status, error-index, variable-bindings }. Elements after the
// fourth are ignored.
void SnmpPacketV1::DecodePdu(BerNode& pdu) {
    if (pdu.tagClass != IdentifierTag::ContextSpecific)
        throw SnmpError("Request decode error");
    if (pdu.tagNumber >= SnmpRequestTypeCount)
        throw SnmpError("Unknown request type %d", static_cast<int>(pdu.tagNumber));
    requestType = static_cast<SnmpRequestType>(pdu.tagNumber);
    Asn1Parser.DecodeInteger(Asn1Parser.ParseNext(pdu), requestId, tag::Integer,
                             IdentifierTag::Universal);
    uint32_t status = 0;
    Asn1Parser.DecodeUnsigned(Asn1Parser.ParseNext(pdu), status, tag::Integer,
                              IdentifierTag::Universal);
    errorStatus = static_cast<SnmpErrorStatus>(status);
    Asn1Parser.DecodeUnsigned(Asn1Parser.ParseNext(pdu), errorIndex, tag::Integer,
                              IdentifierTag::Universal);
    varBindList = Asn1Parser.ParseNext(pdu);
}

VarBindList SnmpPacketV1::GetVarBindList() const {
    VarBindList bindings;
    BerNode list = varBindList;
    list.readPosition = 0;
    try {
        while (list.readPosition < list.contentsLength) {
            BerNode binding = Asn1Parser.ParseNext(list);
            bindings.push_back(Asn1Parser.DecodeSequence(binding));
        }
    } catch (const KBaseException& e) {
        throw SnmpError("Error decoding packet: %s", e.what());
    }
    return bindings;
}

void SnmpPacketV1::SetVarBindList(const VarBindList& bindings) {
    try {
        std::vector<BerNode> encoded;
        encoded.reserve(bindings.size());
        for (const VarBind& binding : bindings)
            encoded.push_back(
                Asn1Parser.EncodeSequence(binding, tag::Sequence, IdentifierTag::Universal));
        varBindList = Asn1Parser.EncodeSequence(encoded, tag::Sequence, IdentifierTag::Universal);
    } catch (const KBaseException& e) {
        throw SnmpError("Error encoding VarBind: %s", e.what());
    }
}

uint32_t SnmpPacketV1::Encode(uint8_t* destination, uint32_t capacity) const {
    BerNode message;
    try {
        const IdentifierTag universal = IdentifierTag::Universal;
        BerNode pdu = Asn1Parser.EncodeSequence(
            {Asn1Parser.EncodeInteger(requestId, tag::Integer, universal),
             Asn1Parser.EncodeUnsigned(static_cast<uint32_t>(errorStatus), tag::Integer, universal),
             Asn1Parser.EncodeUnsigned(errorIndex, tag::Integer, universal), varBindList},
            static_cast<uint32_t>(requestType), IdentifierTag::ContextSpecific);
        message = Asn1Parser.EncodeSequence(
            {Asn1Parser.EncodeUnsigned(version, tag::Integer, universal),
             Asn1Parser.EncodeString(community, tag::OctetString, universal), pdu},
            tag::Sequence, universal);
    } catch (const KBaseException& e) {
        throw SnmpError("Error encoding packet: %s", e.what());
    }
    auto length = static_cast<uint32_t>(message.encodedLength);
    if (!destination || length > capacity)
        throw SnmpError("Destination storage too small");
    memcpy(destination, message.buffer, length);
    return length;
}

}  // namespace infohub::snmp
