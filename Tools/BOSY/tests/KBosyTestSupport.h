#pragma once
// Helpers of the boot server's tests: the process's device list, the lines
// of the bosy log, free ports and plain datagram sockets.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "ROzozi/KConfig.h"
#include "ROzozi/tests/KLogTestSupport.h"
#include "Tools/BOSY/BOSYDevs.h"
#include "Tools/BOSY/KUDPSock.h"

namespace bosy::test {

// The work folder's files that a case of the boot server writes (its
// settings, klog.cfg, the served folder): gone when the case begins and again
// when it ends. The folder is the process's for every case and every round of
// a repeated run, and what one case leaves (a klog.cfg without trace options,
// extra boot files) changes what the next one sees.
class KFreshBosyFiles {
public:
    KFreshBosyFiles() { Clear(); }
    ~KFreshBosyFiles() { Clear(); }
    KFreshBosyFiles(const KFreshBosyFiles&) = delete;
    KFreshBosyFiles& operator=(const KFreshBosyFiles&) = delete;

private:
    static void Clear() {
        const std::string work = rozozi::test::KTestEnvironment::Get().WorkDir();
        for (const char* name : {"bosy.yaml", "system.yaml", "devices.yaml", "klog.cfg"})
            std::filesystem::remove(work + "/config/" + name);
        std::filesystem::remove_all(work + "/data");
    }
};

inline void WriteDevices(const std::string& yaml) {
    rozozi::test::KTestEnvironment::WriteFile(
        rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/devices.yaml", yaml);
    // The servers read the list through the process's section.
    try {
        config::KConfig<config::BOSYDevs, 0>::instance(true);
    } catch (const std::exception&) {
    }
}

inline size_t BosyLinesWith(const std::string& text) {
    size_t count = 0;
    for (const std::string& line : rozozi::test::LogLines("bosy"))
        if (line.find(text) != std::string::npos)
            ++count;
    return count;
}

// The lines of the bosy log at one level ('E', 'W', 'I', 'N' or 'T').
inline size_t BosyLinesAtLevel(char level) {
    size_t count = 0;
    for (const std::string& line : rozozi::test::LogLines("bosy"))
        if (line.size() > 1 && line[0] == level && line[1] == '|')
            ++count;
    return count;
}

// Waits, up to timeoutMs, until the bosy log holds `count` lines with text.
inline bool AwaitBosyLines(const std::string& text, size_t count, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (BosyLinesWith(text) < count) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline uint16_t FreeUdpPort() {
    KUDPSock probe("127.0.0.1", 0, true);
    sockaddr_in local{};
    socklen_t size = sizeof local;
    getsockname(probe.Descriptor(), reinterpret_cast<sockaddr*>(&local), &size);
    return ntohs(local.sin_port);
}

inline int UdpSocket(const char* address) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, address, &local.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline void SendTo(int fd, const char* address, uint16_t port, size_t length) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, address, &to.sin_addr);
    const unsigned char bytes[16] = {};
    ASSERT_EQ(sendto(fd, bytes, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              ssize_t(length));
}

// Waits up to timeoutMs until a datagram socket of this network namespace
// is bound to the port on every address.
inline bool AwaitUdpPortBound(uint16_t port, int timeoutMs) {
    char wanted[16];
    snprintf(wanted, sizeof wanted, "00000000:%04X", port);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::string table = rozozi::test::KTestEnvironment::ReadFile("/proc/self/net/udp");
        for (const std::string& line : rozozi::test::SplitLines(table))
            if (line.find(std::string(": ") + wanted + " ") != std::string::npos)
                return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Starts a server and waits until each of its threads listens: the threads
// bind their sockets only after Start has returned.
template <typename Server, typename... Args>
int StartListening(Server& server, size_t threads, Args&&... args) {
    const size_t before = BosyLinesWith("Listening on ");
    const int result = server.Start(std::forward<Args>(args)...);
    if (result == 0 && !AwaitBosyLines("Listening on ", before + threads, 5000))
        return -1;
    return result;
}

}  // namespace bosy::test
