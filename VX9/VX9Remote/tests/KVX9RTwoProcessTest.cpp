// The remote SS7 link between two processes: this program as the client
// instance (boards, no stack) and a child copy of it as the server instance
// (the stack, no boards). The server is killed and started again on the same
// port; the client comes back by itself.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KVX9RTestSupport.h"
#include "ROzozi/KClock.h"
#include "ROzozi/tests/KCommTestSupport.h"
#include "VX9/Interface/KHDLCManager.h"
#include "VX9/KApiGlobals.h"
#include "VX9/SS7/KSS7Client.h"
#include "VX9/SS7/KSS7Server.h"
#include "VX9/SS7/tests/KIsupChannelSupport.h"
#include "VX9/VX9Remote/KVX9RLink.h"
#include "ss7/isup/procedures/tests/KIsupTestSupport.h"
#include "tests/support/KTestEnvironment.h"

using namespace rozozi::test;
using vx9remote::test::Drive;

namespace {

constexpr const char* kStatusVariable = "VX9R_SERVE_STATUS";
constexpr const char* kPortVariable = "VX9R_SERVE_PORT";

std::vector<std::string> FileLines(const std::string& path) {
    return SplitLines(KTestEnvironment::ReadFile(path));
}

size_t CountIn(const std::string& path, const std::string& piece) {
    size_t n = 0;
    for (const std::string& line : FileLines(path))
        n += line.find(piece) != std::string::npos;
    return n;
}

// A child copy of this program serving the remote link; it ends when its
// standard input closes, or when it is killed.
class KServerProcess {
public:
    KServerProcess(const std::string& status, unsigned port) : status(status) {
        std::remove(status.c_str());
        int in[2];
        if (pipe(in) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            close(in[1]);
            setenv(kStatusVariable, status.c_str(), 1);
            setenv(kPortVariable, std::to_string(port).c_str(), 1);
            execl("/proc/self/exe", "vx9r-server", "--gtest_filter=KVX9RServeProcess.Serve",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        input = in[1];
    }
    ~KServerProcess() { Kill(); }
    // The child's port and log folder, once it listens.
    bool Ready() {
        return Drive([&] {
            std::ifstream file(status);
            return static_cast<bool>(file >> port >> logDir);
        });
    }
    void Kill() {
        if (pid <= 0)
            return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(input);
        pid = -1;
    }
    std::string Log(const std::string& name) const { return logDir + "/" + name + ".log"; }

    unsigned port = 0;
    std::string logDir;

private:
    std::string status;
    pid_t pid = -1;
    int input = -1;
};

class KVX9RTwoProcesses : public ::testing::Test, public vx9remote::test::KDrivenTimes,
                      public vx9remote::test::KClientFirst {
protected:
    KVX9RTwoProcesses() {
        KHDLCManager::Install(std::make_unique<vx9remote::test::KNoHdlc>());
        devices.devices = {&board};
        DeviceManager = &devices;
        client->AddLink(&board, 0, ksigISUP);
    }
    ~KVX9RTwoProcesses() override {
        std::shared_ptr<vx9remote::KRemoteSession> ending = std::move(session);
        vx9remote::test::CloseDriving(ending);
        DeviceManager = nullptr;
        KHDLCManager::Install(nullptr);
    }
    void Connect(unsigned port) {
        vx9remote::SetPort(port);
        session = std::make_shared<vx9remote::KClientSession>(100, 0, "127.0.0.1");
        vx9remote::ClientSessions().Append(session);
        session->StartConnectThread();
    }
    bool Enabled() { return client->GetLink(100, 0).enabled != 0; }

    isupchannel::KIsupDevice board{100, 1};
    isupchannel::KIsupDevices devices;
    std::shared_ptr<vx9remote::KClientSession> session;
    const std::string status = KTestEnvironment::Get().Root() + "/server-status";
};

// The server instance: the stack, no boards (every circuit is a remote
// client's). Runs only as the child of the test below.
class KVX9RServeProcess : public isuptest::KIsupFixture {
protected:
    KVX9RServeProcess() : KIsupFixture(vx9remote::test::kServerConfig) {}
};

}  // namespace

TEST_F(KVX9RServeProcess, Serve) {
    const char* status = getenv(kStatusVariable);
    if (!status)
        GTEST_SKIP() << "the server instance of the two-process test";
    KTestEnvironment::WriteFile(KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
                                "System: {}\n---\nVX9r:\n  Links: []\n");
    KSS7Server server(stack, manager);
    vx9remote::SetPort(static_cast<unsigned>(atoi(getenv(kPortVariable))));
    ASSERT_EQ(vx9remote::api::vx9rStart(-1, -1), 0);
    const std::string temporary = std::string(status) + ".new";
    KTestEnvironment::WriteFile(
        temporary, std::to_string(vx9remote::KServerModule::GetServerModule().GetPort()) + " " +
                       KTestEnvironment::Get().LogDir() + "\n");
    std::rename(temporary.c_str(), status);
    char byte;
    while (read(0, &byte, 1) > 0) {
    }
    std::_Exit(0);
}

TEST_F(KVX9RTwoProcesses, ACallCrossesAndTheLinkComesBackAfterTheServerRestarts) {
    auto server = std::make_unique<KServerProcess>(status, 0);
    ASSERT_TRUE(server->Ready());
    const unsigned port = server->port;
    Connect(port);
    ASSERT_TRUE(Drive([&] { return Enabled(); }));
    EXPECT_EQ(
        CountIn(server->Log("vx9r"), "Client session started (Dev=100 Link=0 Addr=127.0.0.1)"), 1u);
    // The channel's new call makes the server send an IAM.
    KIsupIAMRequest iam;
    iam.calledNumber = "1234";
    iam.callingNumber = "5678";
    client->SetupRequest(100, 6, iam, "", nullptr);
    ASSERT_TRUE(Drive([&] { return CountIn(server->Log("ss7"), "-> IAM") == 1; }));

    // The server goes; the link's channels fail.
    server->Kill();
    ASSERT_TRUE(Drive([&] { return !Enabled(); }));
    EXPECT_TRUE(board.Events().WaitFor(6, 48));
    client->LinkDeactivateInd(100, 0, "");

    // Started again on the same port: the client enables the link, then
    // repeats the board's state, and calls work again.
    server = std::make_unique<KServerProcess>(status, port);
    ASSERT_TRUE(server->Ready());
    ASSERT_TRUE(Drive([&] { return Enabled(); }));
    const std::string comm = server->Log("vx9r-comm");
    ASSERT_TRUE(Drive([&] { return CountIn(comm, "MSG_61449") == 1; }));
    std::vector<std::string> order;
    for (const std::string& line : FileLines(comm))
        for (const char* code : {"MSG_61441", "MSG_61442", "MSG_61449"})
            if (line.find("RX<") != std::string::npos && line.find(code) != std::string::npos)
                order.push_back(code);
    EXPECT_EQ(order, (std::vector<std::string>{"MSG_61441", "MSG_61442", "MSG_61449"}));
    client->SetupRequest(100, 7, iam, "", nullptr);
    EXPECT_TRUE(Drive([&] { return CountIn(server->Log("ss7"), "-> IAM") == 1; }));
}
