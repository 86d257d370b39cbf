// The log server's configuration: the modules of devices.yaml may send log
// records, and a configuration reload takes a new list.
#include "Tools/LogDepot/KSystem.h"

#include <gtest/gtest.h>

#include <string>

#include "ROzozi/KConfigReloader.h"
#include "Tools/LogDepot/KRemoteLogServer.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using rozozi::KRemoteLogServer;
using rozozi::test::KTestEnvironment;

void WriteConfig(const std::string& name, const std::string& text) {
    KTestEnvironment::WriteFile(KTestEnvironment::Get().WorkDir() + "/config/" + name, text);
}

TEST(LogDepotConfiguration, ModulesOfDevicesYamlMaySendRecordsAndAReloadTakesTheNewList) {
    WriteConfig("system.yaml", "---\nNetwork: {}\n");
    // Without devices.yaml the server takes this host's records only.
    logdepot::KSystem::ApplyConfigs();
    // No list means nobody from outside, not everybody: a missing document must not open the
    // server to other hosts.
    EXPECT_FALSE(KRemoteLogServer::TakesRecordsFrom("10.0.0.5"));
    EXPECT_NE(KTestEnvironment::ReadFile(KTestEnvironment::Get().LogFile("logdepot"))
                  .find("Module addresses not taken from devices.yaml: "),
              std::string::npos);

    // Each entry tries one rule: 1002 has its Type in lower case and still counts, 1003 is a
    // module without an IP and adds nothing, and 7 has an IP but is no module.
    WriteConfig("devices.yaml",
                "---\nDevices:\n"
                "  - 1001: {Type: OBX-E1, IP: 10.0.0.5}\n"
                "  - 1002: {Type: obx-fxs, IP: 10.0.0.6}\n"
                "  - 1003: {Type: OBX-E1}\n"
                "  - 7: {Type: PCI-E1, IP: 10.0.0.9}\n");
    config::KConfigReloader::Reload("devices");
    // Reload takes in the named document; the callback then brings the server up to date, without
    // another ApplyConfigs. The test runs both, in this order.
    logdepot::KSystem::ConfigReloadCallback(nullptr);
    struct Case {
        const char* peer;
        bool taken;
    };
    for (const Case& c :
         {Case{"10.0.0.5", true}, Case{"10.0.0.6", true}, Case{"10.0.0.9", false}, Case{"", false}})
        EXPECT_EQ(KRemoteLogServer::TakesRecordsFrom(c.peer), c.taken) << c.peer;

    WriteConfig("devices.yaml", "---\nDevices:\n  - 1002: {Type: OBX-E1, IP: 10.0.0.7}\n");
    config::KConfigReloader::Reload("devices");
    logdepot::KSystem::ConfigReloadCallback(nullptr);
    // The new list replaces the old one. 1001 is gone altogether, and 1002 keeps its serial number
    // but moves, so its former address must be refused too.
    EXPECT_FALSE(KRemoteLogServer::TakesRecordsFrom("10.0.0.5"));
    EXPECT_FALSE(KRemoteLogServer::TakesRecordsFrom("10.0.0.6"));
    EXPECT_TRUE(KRemoteLogServer::TakesRecordsFrom("10.0.0.7"));
}

TEST(LogDepotConfiguration, ALocalPeerGroupThatNamesNoGroupIsWarnedOf) {
    // The name must not exist in the group database of the machine running the test, or no warning
    // is due.
    WriteConfig("system.yaml", "---\nNetwork: {LocalPeerGroup: no-such-group-here}\n");
    config::KConfigReloader::Reload("system");
    logdepot::KSystem::ApplyConfigs();
    EXPECT_NE(KTestEnvironment::ReadFile(KTestEnvironment::Get().LogFile("logdepot"))
                  .find("LocalPeerGroup \"no-such-group-here\" names no group (no group of this "
                        "name): only the administrator and the server's own user log and ask for "
                        "reloads from this host"),
              std::string::npos);
}

}  // namespace
