#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

#include "KLogTestSupport.h"
#include "KTempDir.h"
#include "ROzozi/DQ7/Basics/tests/KLibraryLog.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KConfigReloader.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/KYamlNode.h"
#include "tests/support/KScriptedLogServer.h"

using config::KConfigReloader;
using config::KConfigRequirement;
using config::kcrMandatory;
using config::kcrOptional;
using rozozi::KYamlNode;
using KReloadError = KTemplateException<config::KReloadable>;

namespace {

// A section with a port, checked after every load, and a name.
class KPortSection : public config::KReloadable {
public:
    explicit KPortSection(const std::string& dir, const std::string& file = "system",
                          const std::string& document = "MediaServer",
                          KConfigRequirement requirement = kcrMandatory)
        : KReloadable(file, document, requirement, dir) {}

    void LoadConfig(const YAML::Node& node) override {
        ++loads;
        Port = 5000;
        Name = "none";
        YAML::Node value;
        if (KYamlNode::Find(node, "Port", value))
            KYamlNode::Read(value, Port);
        if (KYamlNode::Find(node, "Name", value))
            KYamlNode::Read(value, Name);
    }
    std::unique_ptr<config::KReloadable> CloneForValidation() override {
        return std::make_unique<KPortSection>(GetDirectory(), GetFileName(), GetDocumentName(),
                                              GetRequirement());
    }
    void AdditionalValidations() override { config::ValidatePort(Port, "Port"); }

    unsigned int Port = 5000;
    std::string Name = "none";
    int loads = 0;  // of this object, not of its clones
};

std::string RozoziLog() {
    return rozozi::test::ExecutableName() + ".rozozi";
}

size_t LogMark() {
    return rozozi::test::LogLines(RozoziLog()).size();
}

// Whether a line of the configuration log at that level with exactly that
// text was written after the mark.
bool Logged(char level, const std::string& text, size_t mark) {
    const auto lines = rozozi::test::LogLines(RozoziLog());
    const std::string tail = "|CONFIG  | " + text;
    for (size_t i = mark; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (!line.empty() && line[0] == level && line.size() >= tail.size() &&
            line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            return true;
    }
    return false;
}

std::string ReloadError(config::KReloadable& section) {
    try {
        KConfigReloader::Reload(section, false);
    } catch (const KReloadError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(KConfigReloader, FindsTheSectionsDocumentInItsFile) {
    struct Case {
        const char* content;
        const char* document;
        KConfigRequirement requirement;
        unsigned int port;  // 0: the load fails
        std::string error;  // "%s" stands for the file's path
    };
    const Case cases[] = {
        {"Port: 1234\n---\nPort: 99\n", "", kcrMandatory, 1234, ""},
        {"Network:\n  Port: 1\n---\nMediaServer:\n  Port: 2\n", "MediaServer", kcrMandatory, 2, ""},
        {"- a\n- b\n---\nMediaServer: {Port: 8}\n", "MediaServer", kcrMandatory, 8, ""},
        {"MediaServer: {Port: 3}\n---\nMediaServer: {Port: 4}\n", "MediaServer", kcrMandatory, 3,
         ""},
        {"mediaserver: {Port: 7}\n", "MediaServer", kcrOptional, 5000, ""},
        {"mediaserver: {Port: 7}\n", "MediaServer", kcrMandatory, 0,
         "Could not find document 'MediaServer' in file 'system.yaml'(system.yaml:MediaServer)"},
        {"Network: 1\nMediaServer: 2\n  Port: 3\n", "MediaServer", kcrOptional, 0,
         "Failure loading configuration from file[system.yaml:MediaServer(line=3,col=7)]"
         "msg[illegal map value]"},
        {nullptr, "MediaServer", kcrOptional, 0,
         "Could not open file[%s](system.yaml:MediaServer)"},
    };
    for (const Case& c : cases) {
        KTempDir dir;
        if (c.content)
            dir.File("system.yaml", c.content);
        KPortSection section(dir.path, "system", c.document, c.requirement);
        section.Port = 1;
        const size_t mark = LogMark();
        const std::string error = ReloadError(section);
        std::string expected = c.error;
        if (auto at = expected.find("%s"); at != std::string::npos)
            expected.replace(at, 2, dir / "system.yaml");
        EXPECT_EQ(error, expected) << c.content;
        EXPECT_EQ(section.Port, c.port ? c.port : 1u) << c.content;
        if (!expected.empty()) {
            EXPECT_TRUE(Logged('W', expected, mark)) << expected;
        }
    }
}

TEST(KConfigReloader, RefusedValuesLeaveTheLiveSectionAsItWas) {
    KTempDir dir;
    dir.File("system.yaml", "MediaServer: {Port: 1000, Name: first}\n");
    KPortSection section(dir.path);
    ASSERT_EQ(ReloadError(section), "");
    ASSERT_EQ(section.Port, 1000u);
    for (const char* port : {"0", "70000"}) {
        dir.File("system.yaml", std::string("MediaServer: {Port: ") + port + ", Name: second}\n");
        const size_t mark = LogMark();
        const std::string expected = std::string("Port value(") + port +
                                     ") is not a valid port (1-65535)(system.yaml:MediaServer)";
        EXPECT_EQ(ReloadError(section), expected);
        EXPECT_TRUE(Logged('W', expected, mark));
        EXPECT_EQ(section.Port, 1000u);
        EXPECT_EQ(section.Name, "first");
        EXPECT_EQ(section.loads, 1);
    }
}

TEST(KConfigReloader, ValidatePortAcceptsOnlyOneTo65535) {
    for (unsigned int good : {1u, 14110u, 65535u})
        EXPECT_NO_THROW(config::ValidatePort(good, "P"));
    for (unsigned int bad : {0u, 65536u}) {
        try {
            config::ValidatePort(bad, "RtpPort");
            ADD_FAILURE() << bad;
        } catch (const KReloadError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "RtpPort value(" + std::to_string(bad) + ") is not a valid port (1-65535)");
        }
    }
}

TEST(KConfigReloader, ReloadOfAFileGoesOnPastAFailingSection) {
    KTempDir dir;
    dir.File("system.yaml", "MediaServer: {Port: 1}\n---\nNetwork: {Port: 2}\n");
    dir.File("devices.yaml", "Devices: {Port: 3}\n");
    KPortSection media(dir.path), network(dir.path, "system", "Network"),
        devices(dir.path, "devices", "Devices");
    for (KPortSection* s : {&media, &network, &devices})
        ASSERT_EQ(ReloadError(*s), "");

    dir.File("system.yaml", "Network: {Port: 0}\n---\nMediaServer: {Port: 11}\n");
    dir.File("devices.yaml", "Devices: {Port: 13}\n");
    const size_t mark = LogMark();
    KConfigReloader::Reload(rozozi::kstring("system"));
    EXPECT_EQ(media.Port, 11u);
    EXPECT_EQ(network.Port, 2u);
    EXPECT_EQ(devices.Port, 3u);
    EXPECT_TRUE(
        Logged('W', "Port value(0) is not a valid port (1-65535)(system.yaml:Network)", mark));

    KConfigReloader::Reload(rozozi::kstring(""));
    EXPECT_EQ(devices.Port, 13u);
    EXPECT_EQ(network.Port, 2u);
}

TEST(KConfigReloader, ValidateChecksEverySectionAndAppliesNothing) {
    KTempDir dir;
    dir.File("system.yaml", "A: {Port: 1}\nB: {Port: 2}\nC: {Port: 3}\n");
    KPortSection a(dir.path, "system", "A"), b(dir.path, "system", "B"), c(dir.path, "system", "C");
    for (KPortSection* s : {&a, &b, &c})
        ASSERT_EQ(ReloadError(*s), "");
    EXPECT_NO_THROW(KConfigReloader::Validate());

    dir.File("system.yaml", "A: {Port: 21}\nB: {Port: 0}\nC: {Port: 99999}\n");
    try {
        KConfigReloader::Validate();
        FAIL() << "B is refused";
    } catch (const KReloadError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Port value(0) is not a valid port (1-65535)(system.yaml:B)");
    }
    EXPECT_EQ(a.Port, 1u);
    EXPECT_EQ(a.loads, 1);
}

namespace {

class KFirstUseSection : public KPortSection {
public:
    KFirstUseSection() : KPortSection("", "firstuse", "Section") {}
};

std::string ConfigFile(const std::string& name) {
    return rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/" + name + ".yaml";
}

}  // namespace

TEST(KConfig, FirstUseLoadsFromTheConfigFolderAndLaterUsesDoNot) {
    using Singleton = config::KConfig<KFirstUseSection, 0>;
    ASSERT_EQ(Singleton::object, nullptr);
    try {
        Singleton::instance();
        FAIL() << "firstuse.yaml does not exist yet";
    } catch (const KReloadError& e) {
        EXPECT_NE(std::string(e.what()).find("/config/firstuse.yaml]"), std::string::npos)
            << e.what();
    }
    // Left in place for the rest of the program: the section stays registered.
    rozozi::test::KTestEnvironment::WriteFile(ConfigFile("firstuse"), "Section: {Port: 42}\n");
    KFirstUseSection* section = Singleton::instance();
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->Port, 5000u);  // not loaded again
    EXPECT_EQ(Singleton::instance(true)->Port, 42u);
    EXPECT_EQ(Singleton::instance(), section);
}

namespace {

void Nothing(void*) {}
void AlsoNothing(void*) {}

void CountCall(void* data) {
    ++*static_cast<int*>(data);
}
void Throw(void*) {
    throw std::runtime_error("callback broke");
}

// Restores the callback that was stored before the test.
class KCallbackGuard {
public:
    explicit KCallbackGuard(KConfigReloader::KReloadCallback function, void* data)
        : previous(KConfigReloader::SetReloadCallback(function, data)) {}
    ~KCallbackGuard() { KConfigReloader::SetReloadCallback(previous, nullptr); }
    KConfigReloader::KReloadCallback previous;
};

}  // namespace

TEST(KConfigReloader, SetReloadCallbackReturnsTheOneBefore) {
    KCallbackGuard guard(&Nothing, nullptr);
    EXPECT_EQ(KConfigReloader::SetReloadCallback(&AlsoNothing, nullptr), &Nothing);
    EXPECT_EQ(KConfigReloader::SetReloadCallback(&Nothing, nullptr), &AlsoNothing);
}

// A section loaded with port 1 whose file says port 2 by now.
class KChangedSection : public ::testing::Test {
protected:
    void SetUp() override {
        dir.File("system.yaml", "MediaServer: {Port: 1}\n");
        ASSERT_EQ(ReloadError(section), "");
        dir.File("system.yaml", "MediaServer: {Port: 2}\n");
    }

    KTempDir dir;
    KPortSection section{dir.path};
};

TEST_F(KChangedSection, ReloadThreadReloadsAllThenRunsTheCallback) {
    int calls = 0;
    KCallbackGuard guard(&CountCall, &calls);
    const size_t mark = LogMark();
    EXPECT_EQ(config::ConfigReloadThread(nullptr), nullptr);
    EXPECT_EQ(section.Port, 2u);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(Logged('I', "Configurations reloaded.", mark));
}

TEST(KConfigReloader, ReloadThreadLogsWhatEscapes) {
    KCallbackGuard guard(&Throw, nullptr);
    const size_t mark = LogMark();
    EXPECT_EQ(config::ConfigReloadThread(nullptr), nullptr);
    EXPECT_TRUE(Logged('W', "Configurations not reloaded properly. Cause: callback broke", mark));
}

namespace {

void Fulfil(void* data) {
    static_cast<std::promise<void>*>(data)->set_value();
}

}  // namespace

TEST_F(KChangedSection, AReloadRequestComesBackFromTheLogServerAndReloadsTheSections) {
    std::promise<void> reloaded;
    KCallbackGuard guard(&Fulfil, &reloaded);
    rozozi::test::KScriptedLogServer server;
    KLogManager::ReloadRetryStepMs = 1;
    KLogManager::SetLogServerConnector(server.Connector());
    const size_t mark = LogMark();
    KLogger::NotifyAppInitialization();
    ASSERT_TRUE(server.WaitForSessions(1, std::chrono::seconds(5)));
    config::RequestConfigurationReload();
    const bool done =
        reloaded.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    KLogger::NotifyAppTermination();
    KLogManager::SetLogServerConnector(nullptr);

    ASSERT_TRUE(done);
    EXPECT_EQ(section.Port, 2u);
    EXPECT_TRUE(Logged('I', "Configurations reloaded.", mark));
}
