// Our encodings dissected by tshark's SNMP dissector: it must find every
// field where it belongs and report nothing malformed.

#include <functional>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "PcapWriter.h"
#include "Tools/InfoHub/Asn1Util.h"
#include "Tools/InfoHub/SnmpPacketV1.h"

using namespace infohub::snmp;
using infohub::itut::asn1::util::StringToOid;
using infohub::testing::ChildProcess;
using infohub::testing::FindProgram;
using infohub::testing::PcapWriter;
using infohub::testing::TempFolder;

namespace {

constexpr uint16_t SnmpPort = 161;  // only a label in the capture file
constexpr uint16_t ManagerPort = 40000;

struct Value {
    const char* oid;
    std::function<void(SnmpGetV1&)> set;
};

std::vector<uint8_t> Encoded(const SnmpPacketV1& packet) {
    uint8_t out[1500];
    uint32_t n = packet.Encode(out, sizeof out);
    return std::vector<uint8_t>(out, out + n);
}

SnmpPacketV1 Build(SnmpRequestType type, int32_t id, SnmpErrorStatus status, uint32_t index,
                   const std::vector<Value>& values) {
    SnmpPacketV1 packet(0, "public", id, type, status, index);
    VarBindList bindings;
    for (const Value& v : values) {
        SnmpGetV1 binding;
        binding.oid = StringToOid(v.oid);
        if (v.set)
            v.set(binding);
        bindings.push_back(binding.Encode());
    }
    packet.SetVarBindList(bindings);
    return packet;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace

TEST(Tshark, DissectsOurMessagesWithoutComplaint) {
    const std::string tshark = FindProgram("tshark");
    if (tshark.empty())
        GTEST_SKIP() << "tshark is not installed (Debian package tshark)";
    TempFolder folder;
    const std::string capture = folder.Path() + "/snmp.pcap";
    {
        PcapWriter pcap(capture);
        pcap.AddUdp(ManagerPort, SnmpPort,
                    Encoded(Build(SnmpRequestType::GetRequest, 4660, SnmpErrorStatus::NoError, 0,
                                  {{".1.3.6.1.4.1.32473.1.1.0", nullptr},
                                   {".1.3.6.1.4.1.32473.1.2.0", nullptr}})));
        pcap.AddUdp(ManagerPort, SnmpPort,
                    Encoded(Build(SnmpRequestType::GetNextRequest, -2, SnmpErrorStatus::NoError, 0,
                                  {{".1.3.6.1.4.1.32473", nullptr}})));
        pcap.AddUdp(
            SnmpPort, ManagerPort,
            Encoded(Build(
                SnmpRequestType::GetResponse, 4660, SnmpErrorStatus::NoError, 0,
                {{".1.3.6.1.4.1.32473.1.1.0", [](SnmpGetV1& b) { b.SetValue("infohub"); }},
                 {".1.3.6.1.4.1.32473.1.2.0", [](SnmpGetV1& b) { b.SetValue(-5); }},
                 {".1.3.6.1.4.1.32473.1.3.0",
                  [](SnmpGetV1& b) { b.SetValue(3000000000u, SnmpIdentifierClass::Counter32); }},
                 {".1.3.6.1.4.1.32473.1.4.0",
                  [](SnmpGetV1& b) { b.SetValue(4294967295u, SnmpIdentifierClass::Gauge32); }},
                 {".1.3.6.1.4.1.32473.1.5.0",
                  [](SnmpGetV1& b) { b.SetValue(12345u, SnmpIdentifierClass::TimeTicks); }},
                 {".1.3.6.1.4.1.32473.1.6.0", [](SnmpGetV1& b) { b.SetValueBits(0x5, 12); }},
                 {".1.3.6.1.4.1.32473.1.7.0",
                  [](SnmpGetV1& b) { b.SetValue(Asn1Parser.EncodeOid(StringToOid(".1.3.6.1"))); }},
                 {".1.3.6.1.4.1.32473.1.8.0", [](SnmpGetV1& b) { b.SetValueNull(); }}})));
        pcap.AddUdp(SnmpPort, ManagerPort,
                    Encoded(Build(SnmpRequestType::GetResponse, 7, SnmpErrorStatus::NoSuchName, 2,
                                  {{".1.3.6.1.4.1.32473.1.1.0", nullptr},
                                   {".1.3.6.1.4.1.32473.9.9.0", nullptr}})));
        ASSERT_TRUE(pcap.Good());
    }

    // tshark keeps its profile below HOME; keep it in the test's folder.
    ChildProcess run({tshark, "-n", "-r", capture, "-V"}, {"HOME=" + folder.Path()});
    std::string output;
    int exitCode = -1;
    ASSERT_TRUE(run.Finish(std::chrono::seconds(60), output, exitCode)) << output;
    ASSERT_EQ(exitCode, 0) << output;
    EXPECT_EQ(Count(output, "Simple Network Management Protocol\n"), 4u) << output;
    for (const char* complaint : {"Malformed", "Expert Info", "malformed", "BER Error"})
        EXPECT_EQ(Count(output, complaint), 0u) << complaint << " in:\n" << output;
    const char* const fields[] = {
        "data: get-request (0)",
        "data: get-next-request (1)",
        "request-id: 4660",
        "request-id: -2",
        "request-id: 7",
        "error-status: noSuchName (2)",
        "error-index: 2",
        "variable-bindings: 8 items",
        "Object Name: 1.3.6.1.4.1.32473 (iso.3.6.1.4.1.32473)",
        "Value (OctetString): \"infohub\"",
        "Value (Integer32): -5",
        "Value (Counter32): 3000000000",
        "Value (Gauge32): 4294967295",
        "Value (Timeticks): 12345",
        "Value (OctetString): a000",
        "Value (OID): 1.3.6.1 (iso.3.6.1)",
        "Object Name: 1.3.6.1.4.1.32473.1.8.0 (iso.3.6.1.4.1.32473.1.8.0)\n"
        "                    Value (Null)",
    };
    for (const char* field : fields)
        EXPECT_NE(output.find(field), std::string::npos) << field << " missing in:\n" << output;
}
