// The cable control's socket: each connection's one request reaches the
// board as a plug or an unplug, anything else is refused and changes
// nothing, and a silent connection does not hold the control.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "ROzozi/tests/KTempDir.h"
#include "platform/obxsim/KObxCableControl.h"

namespace {

// A connection to the control; -1 when it could not be made.
int Connect(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(KObxCableControlTest, RequestsPlugAndUnplugTheCableAndRefuseTheRest) {
    KTempDir folder;
    std::vector<bool> plugs;
    obxsim::KObxCableControl control([&plugs](bool plugged) { plugs.push_back(plugged); });
    const std::string path = folder.path + "/obxsim.sock.cable";
    ASSERT_TRUE(control.Start(path));
    const struct {
        const char* request;
        const char* answer;
        std::vector<bool> plugs;
    } cases[] = {
        {"unplug", "ok\n", {false}},
        {"plug\n", "ok\n", {false, true}},
        {"unplug 0", "refused: unplug 0\n", {false, true}},
        {"PLUG", "refused: PLUG\n", {false, true}},
        {"plug\n\n", "refused: plug\n\n", {false, true}},
        {"unplug\n", "ok\n", {false, true, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(obxsim::AskCableControl(path, c.request), c.answer) << c.request;
        EXPECT_EQ(plugs, c.plugs) << c.request;
    }
}

TEST(KObxCableControlTest, ASilentConnectionIsClosedAndTheNextOneServed) {
    KTempDir folder;
    int plugs = 0;
    obxsim::KObxCableControl control([&plugs](bool) { ++plugs; });
    const std::string path = folder.path + "/cable";
    ASSERT_TRUE(control.Start(path));
    const int silent = Connect(path);
    ASSERT_GE(silent, 0);
    EXPECT_EQ(obxsim::AskCableControl(path, "plug"), "ok\n");
    EXPECT_EQ(plugs, 1);
    // The silent one was closed without an answer.
    char byte;
    pollfd wait{silent, POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 10000), 1);
    EXPECT_EQ(recv(silent, &byte, 1, 0), 0);
    close(silent);
    control.Stop();
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

}  // namespace
