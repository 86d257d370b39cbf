#pragma once
// A private network for the boot server's tests: a forked child process
// owns a new user and network namespace (no privilege needed outside it),
// so that the servers bind their real ports (37, 69, BOOTP) and the kernel's
// address events are real. The child's namespace is the host side, with
// veth0 at 10.9.0.1/24; the other end, veth1 at 10.9.0.2/24, sits in a peer
// namespace that stands for the modules' network.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace bosy::test {

class KTestNetwork {
public:
    static constexpr const char* kHostAddress = "10.9.0.1";
    static constexpr const char* kModuleAddress = "10.9.0.2";
    // The child's verdict when the system refuses namespaces.
    static constexpr int kNotAllowed = 77;

    // The child's own bound, past which it is ended.
    static constexpr unsigned kDefaultLimitSeconds = 100;

    // Runs body in the child; 0 when it passed, kNotAllowed, or the
    // failure's status. The child reports its own gtest failures.
    static int Run(const std::function<void(KTestNetwork&)>& body,
                   unsigned limitSeconds = kDefaultLimitSeconds);

    // A shell command in the host namespace or in the peer namespace; its
    // exit status, with standard output and error in output when given.
    int Host(const std::string& command, std::string* output = nullptr);
    int Peer(const std::string& command, std::string* output = nullptr);
    // A datagram socket made in the peer namespace, bound to address:port.
    int PeerUdpSocket(const std::string& address, uint16_t port);

private:
    explicit KTestNetwork(pid_t peer) : peer(peer) {}
    static int ChildMain(const std::function<void(KTestNetwork&)>& body, unsigned limitSeconds);
    int InNamespace(bool peerSide, const std::string& command, std::string* output);

    pid_t peer;
};

// Whether a program is on the search path.
bool HasProgram(const std::string& name);

// Waits up to timeoutMs for a datagram on fd; its length (-1 none) and
// bytes.
int ReceiveWithin(int fd, unsigned char* buffer, int size, int timeoutMs);

}  // namespace bosy::test

// Runs the body (a lambda taking KTestNetwork&, then optionally the child's
// bound in seconds) in the private network, skipping the test where
// namespaces are not allowed.
#define BOSY_IN_TEST_NETWORK(...)                                                \
    do {                                                                         \
        const int verdict = ::bosy::test::KTestNetwork::Run(__VA_ARGS__);        \
        if (verdict == ::bosy::test::KTestNetwork::kNotAllowed)                  \
            GTEST_SKIP() << "user and network namespaces are not allowed here";  \
        ASSERT_EQ(verdict, 0) << "the test failed inside its network namespace"; \
    } while (0)
