#pragma once
// Runs sipp as the kit's peer: a built-in or tests/sip/ scenario, on a free
// loopback port, with its message trace in the test's folder. Its exit
// status is what a test checks; tests skip when sipp is not installed.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/KLoopbackServer.h"
#include "tests/support/KTestEnvironment.h"

extern char** environ;

namespace sipkit::test {

class KSipp {
public:
    static constexpr const char* kProgram = "/usr/bin/sipp";
    static bool Available() { return access(kProgram, X_OK) == 0; }
    static std::string Scenario(const std::string& name) {
        return std::string(SIPKIT_SCENARIO_DIR) + "/" + name;
    }

    // A port that nothing holds right now, for sipp's own socket.
    static uint16_t FreePort(int type = SOCK_DGRAM) {
        return rozozi::test::KLoopbackServer::FreePort(type);
    }

    // arguments: the scenario and target part (for example {"-sn", "uac",
    // "127.0.0.1:5060"}); the harness adds the local address, port, limits
    // and traces; sipp's own address is `address`. Without a port the
    // harness chooses one free for the transport (-t t1 or tn: TCP), which
    // another program may take before sipp binds it: a sipp that tells it
    // could not bind is started again on a port chosen anew. A port given
    // is the caller's, written elsewhere already, and is not changed.
    explicit KSipp(std::vector<std::string> arguments, uint16_t fixed = 0,
                   const char* address = "127.0.0.1") {
        const int type = Tcp(arguments) ? SOCK_STREAM : SOCK_DGRAM;
        for (int attempt = 1;; ++attempt) {
            port = fixed ? fixed : FreePort(type);
            Spawn(arguments, address);
            if (fixed || attempt == 5 || !BindRefused(type))
                return;
            Wait();
            status = -2;
        }
    }
    ~KSipp() {
        if (pid > 0 && status == -2) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    KSipp(const KSipp&) = delete;
    KSipp& operator=(const KSipp&) = delete;

    // Exit status within the wait, -1 on time-out (the process is killed).
    int Wait(int timeoutMs = 30000) {
        if (status != -2 || pid <= 0)
            return status;
        const int fd = int(syscall(SYS_pidfd_open, pid, 0));
        if (fd >= 0) {
            pollfd ended{fd, POLLIN, 0};
            poll(&ended, 1, timeoutMs);
            close(fd);
        }
        int raw = 0;
        if (waitpid(pid, &raw, WNOHANG) != pid) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return status = -1;
        }
        return status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
    }
    std::string Messages() const { return rozozi::test::KTestEnvironment::ReadFile(messageFile); }

    // True once sipp's loopback socket is bound (TCP: listening); false
    // after 10 s. sipp starts apart from the test, and what reaches it
    // before must not depend on retransmissions: the kit's timers may run
    // on a clock a test holds.
    bool WaitBound(bool tcp = false) const {
        char local[32];
        snprintf(local, sizeof local, "0100007F:%04X", port);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            std::ifstream table(tcp ? "/proc/net/tcp" : "/proc/net/udp");
            for (std::string line; std::getline(table, line);) {
                std::istringstream fields(line);
                std::string slot, address, remote, state;
                fields >> slot >> address >> remote >> state;
                if (address == local && state == (tcp ? "0A" : "07"))
                    return true;
            }
            // The kernel's socket table has no change notification to wait on.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    uint16_t port = 0;

private:
    void Spawn(const std::vector<std::string>& arguments, const char* address) {
        const std::string dir = rozozi::test::KTestEnvironment::Get().Root();
        messageFile = dir + "/sipp_" + std::to_string(port) + "_messages.log";
        std::vector<std::string> all{kProgram};
        all.insert(all.end(), arguments.begin(), arguments.end());
        for (const char* a : {"-i", address, "-nostdin", "-timeout", "20s", "-timeout_error",
                              "-trace_msg", "-trace_err"})
            all.push_back(a);
        all.push_back("-p"), all.push_back(std::to_string(port));
        all.push_back("-message_file"), all.push_back(messageFile);
        all.push_back("-error_file"),
            all.push_back(dir + "/sipp_" + std::to_string(port) + "_errors.log");
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        screenFile = dir + "/sipp_" + std::to_string(port) + "_screen.log";
        posix_spawn_file_actions_addopen(&actions, 1, screenFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // No socket of the test's goes with sipp: the sockets that sipp
        // holds are its own.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        if (posix_spawn(&pid, kProgram, &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    static bool Tcp(const std::vector<std::string>& arguments) {
        for (size_t i = 0; i + 1 < arguments.size(); ++i)
            if (arguments[i] == "-t" && arguments[i + 1].rfind("t", 0) == 0)
                return true;
        return false;
    }

    // Whether sipp ended telling that its port was taken; false once one of
    // its own sockets holds the port (within 10 s). sipp binds its main
    // socket first, before any call, and ends at once when it cannot.
    bool BindRefused(int type) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pid > 0 && std::chrono::steady_clock::now() < until) {
            siginfo_t ended{};
            if (waitid(P_PID, id_t(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                ended.si_pid == pid)
                return rozozi::test::KTestEnvironment::ReadFile(screenFile).find(kBindRefused) !=
                       std::string::npos;
            if (HoldsPort(type))
                return false;
            // Neither the kernel's socket table nor sipp tells of the bind.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // A socket of sipp's bound to the port, whatever its state.
    bool HoldsPort(int type) const {
        std::set<std::string> owned;
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        std::error_code error;
        for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
            const std::string link = std::filesystem::read_symlink(fd.path(), error).string();
            if (link.rfind("socket:[", 0) == 0)
                owned.insert(link.substr(8, link.size() - 9));
        }
        char local[16];
        snprintf(local, sizeof local, ":%04X", port);
        for (const char* table :
             type == SOCK_STREAM ? std::vector<const char*>{"/proc/net/tcp", "/proc/net/tcp6"}
                                 : std::vector<const char*>{"/proc/net/udp", "/proc/net/udp6"}) {
            std::ifstream rows(table);
            for (std::string line; std::getline(rows, line);) {
                std::istringstream fields(line);
                std::string field[10];
                for (std::string& f : field)
                    fields >> f;
                const std::string& address = field[1];
                if (address.size() > 5 && address.compare(address.size() - 5, 5, local) == 0 &&
                    owned.count(field[9]))
                    return true;
            }
        }
        return false;
    }

    static constexpr const char* kBindRefused = "Unable to bind main socket";
    pid_t pid = -1;
    int status = -2;
    std::string messageFile;
    std::string screenFile;
};

}  // namespace sipkit::test
