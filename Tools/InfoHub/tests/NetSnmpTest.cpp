// Interoperation with net-snmp's command-line tools: their requests are
// decoded and our responses must satisfy them.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "Tools/InfoHub/Asn1Util.h"
#include "Tools/InfoHub/SnmpPacketV1.h"

using namespace infohub::snmp;
using infohub::itut::asn1::Oid;
using infohub::itut::asn1::util::OidToString;
using infohub::itut::asn1::util::StringToOid;
using infohub::testing::ChildProcess;
using infohub::testing::FindProgram;
using infohub::testing::TempFolder;

namespace {

constexpr auto Bounded = std::chrono::seconds(10);
const char Community[] = "s3cret";

class NetSnmp : public ::testing::Test {
protected:
    void SetUp() override {
        sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(sock, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        socklen_t size = sizeof local;
        ASSERT_EQ(getsockname(sock, reinterpret_cast<sockaddr*>(&local), &size), 0);
        port = ntohs(local.sin_port);
    }
    void TearDown() override {
        if (sock >= 0)
            close(sock);
    }

    // Starts the tool against our socket: one try, two seconds.
    std::unique_ptr<ChildProcess> Start(const std::string& tool,
                                        const std::vector<std::string>& oids,
                                        const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv = {tool, "-v1", "-c",  Community, "-r", "0",
                                         "-t", "2",   "-On", "-m",      ""};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("127.0.0.1:" + std::to_string(port));
        argv.insert(argv.end(), oids.begin(), oids.end());
        // Keep the tool's configuration and persistent files out of the host's.
        const std::string& dir = folder.Path();
        return std::make_unique<ChildProcess>(
            argv, std::vector<std::string>{"HOME=" + dir, "SNMP_PERSISTENT_DIR=" + dir,
                                           "SNMPCONFPATH=" + dir, "MIBS="});
    }

    std::vector<uint8_t> Receive() {
        pollfd p{sock, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::chrono::milliseconds(Bounded).count())) != 1)
            return {};
        uint8_t datagram[1500];
        socklen_t size = sizeof peer;
        ssize_t n =
            recvfrom(sock, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&peer), &size);
        return n > 0 ? std::vector<uint8_t>(datagram, datagram + n) : std::vector<uint8_t>{};
    }

    void Answer(const SnmpPacketV1& response) {
        uint8_t datagram[1500];
        uint32_t n = response.Encode(datagram, sizeof datagram);
        ASSERT_EQ(sendto(sock, datagram, n, 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer),
                  static_cast<ssize_t>(n));
    }

    static std::string Output(ChildProcess& tool, int& exitCode) {
        std::string output;
        EXPECT_TRUE(tool.Finish(Bounded, output, exitCode)) << output;
        return output;
    }

    static SnmpPacketV1 ResponseTo(const SnmpPacketV1& request) {
        return SnmpPacketV1(request.version, request.community, request.requestId,
                            SnmpRequestType::GetResponse, SnmpErrorStatus::NoError, 0);
    }

    TempFolder folder;
    int sock = -1;
    uint16_t port = 0;
    sockaddr_in peer{};
};

#define REQUIRE_TOOL(path, name)                \
    const std::string path = FindProgram(name); \
    if (path.empty())                           \
    GTEST_SKIP() << name << " is not installed (Debian package snmp)"

struct Answered {
    const char* oid;
    std::function<void(SnmpGetV1&)> set;
    const char* line;  // what snmpget prints for it
};

}  // namespace

TEST_F(NetSnmp, GetRequestIsDecodedAndOurResponseAccepted) {
    REQUIRE_TOOL(snmpget, "snmpget");
    const Answered values[] = {
        {".1.3.6.1.4.1.32473.1.1.0", [](SnmpGetV1& b) { b.SetValue("infohub 3.4"); },
         ".1.3.6.1.4.1.32473.1.1.0 = STRING: \"infohub 3.4\""},
        {".1.3.6.1.4.1.32473.1.2.0", [](SnmpGetV1& b) { b.SetValue(-5); },
         ".1.3.6.1.4.1.32473.1.2.0 = INTEGER: -5"},
        {".1.3.6.1.4.1.32473.1.3.0",
         [](SnmpGetV1& b) { b.SetValue(3000000000u, SnmpIdentifierClass::Counter32); },
         ".1.3.6.1.4.1.32473.1.3.0 = Counter32: 3000000000"},
        {".1.3.6.1.4.1.32473.1.4.0",
         [](SnmpGetV1& b) { b.SetValue(4294967295u, SnmpIdentifierClass::Gauge32); },
         ".1.3.6.1.4.1.32473.1.4.0 = Gauge32: 4294967295"},
        {".1.3.6.1.4.1.32473.1.5.0",
         [](SnmpGetV1& b) { b.SetValue(12345u, SnmpIdentifierClass::TimeTicks); },
         ".1.3.6.1.4.1.32473.1.5.0 = Timeticks: (12345) 0:02:03.45"},
        {".1.3.6.1.4.1.32473.1.6.0", [](SnmpGetV1& b) { b.SetValueBits(0x5, 12); },
         ".1.3.6.1.4.1.32473.1.6.0 = Hex-STRING: A0 00 "},
    };
    std::vector<std::string> oids;
    for (const Answered& v : values)
        oids.push_back(v.oid);
    auto tool = Start(snmpget, oids);

    std::vector<uint8_t> datagram = Receive();
    ASSERT_FALSE(datagram.empty()) << "no request from snmpget";
    SnmpPacketV1 request(datagram.data(), static_cast<uint32_t>(datagram.size()));
    EXPECT_EQ(request.version, 0u);
    EXPECT_EQ(request.community, Community);
    EXPECT_EQ(request.requestType, SnmpRequestType::GetRequest);
    EXPECT_EQ(request.errorStatus, SnmpErrorStatus::NoError);
    VarBindList bindings = request.GetVarBindList();
    ASSERT_EQ(bindings.size(), std::size(values));

    VarBindList answers;
    for (size_t i = 0; i < bindings.size(); ++i) {
        SnmpGetV1 binding(bindings[i]);
        EXPECT_EQ(OidToString(binding.oid), values[i].oid);
        EXPECT_EQ(binding.value.tagNumber, 5u) << "a request carries NULL values";
        values[i].set(binding);
        answers.push_back(binding.Encode());
    }
    SnmpPacketV1 response = ResponseTo(request);
    response.SetVarBindList(answers);
    Answer(response);

    // snmpget drops a response whose request id differs, so its answer also
    // proves that the request id was decoded and carried back unchanged.
    int exitCode = -1;
    std::string output = Output(*tool, exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    for (const Answered& v : values)
        EXPECT_NE(output.find(std::string(v.line) + "\n"), std::string::npos)
            << v.line << " missing in:\n"
            << output;
}

TEST_F(NetSnmp, GetNextRequestIsAnsweredWithTheNextName) {
    REQUIRE_TOOL(snmpgetnext, "snmpgetnext");
    auto tool = Start(snmpgetnext, {".1.3.6.1.4.1.32473"});

    std::vector<uint8_t> datagram = Receive();
    ASSERT_FALSE(datagram.empty()) << "no request from snmpgetnext";
    SnmpPacketV1 request(datagram.data(), static_cast<uint32_t>(datagram.size()));
    EXPECT_EQ(request.community, Community);
    EXPECT_EQ(request.requestType, SnmpRequestType::GetNextRequest);
    VarBindList bindings = request.GetVarBindList();
    ASSERT_EQ(bindings.size(), 1u);
    SnmpGetV1 binding(bindings[0]);
    EXPECT_EQ(binding.oid, (Oid{43, 6, 1, 4, 1, 32473}));

    binding.oid = StringToOid(".1.3.6.1.4.1.32473.2.1.1.1.0");
    binding.SetValue(-7);
    SnmpPacketV1 response = ResponseTo(request);
    response.SetVarBindList({binding.Encode()});
    Answer(response);

    int exitCode = -1;
    std::string output = Output(*tool, exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    EXPECT_NE(output.find(".1.3.6.1.4.1.32473.2.1.1.1.0 = INTEGER: -7\n"), std::string::npos)
        << output;
}

TEST_F(NetSnmp, ErrorStatusAndIndexReachTheTool) {
    REQUIRE_TOOL(snmpget, "snmpget");
    // -Cf: report the error instead of retrying without the failing name.
    auto tool = Start(snmpget, {".1.3.6.1.4.1.32473.1.1.0", ".1.3.6.1.4.1.32473.9.9.0"}, {"-Cf"});

    std::vector<uint8_t> datagram = Receive();
    ASSERT_FALSE(datagram.empty()) << "no request from snmpget";
    SnmpPacketV1 request(datagram.data(), static_cast<uint32_t>(datagram.size()));
    // The agent's failure answer: the request's bindings unchanged, the
    // status and the failing binding counted from 1.
    SnmpPacketV1 response(request.version, request.community, request.requestId,
                          SnmpRequestType::GetResponse, SnmpErrorStatus::NoSuchName, 2);
    response.SetVarBindList(request.GetVarBindList());
    Answer(response);

    int exitCode = -1;
    std::string output = Output(*tool, exitCode);
    EXPECT_NE(exitCode, 0);
    EXPECT_NE(output.find("(noSuchName)"), std::string::npos) << output;
    EXPECT_NE(output.find("Failed object: .1.3.6.1.4.1.32473.9.9.0"), std::string::npos) << output;
}
