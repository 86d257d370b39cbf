#include "platform/obxboot/KObxBoot.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/obxboot/KObxBootOptions.h"

extern char** environ;

namespace obxboot {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLinkWaitMs = 20000;
constexpr int kSimulatorWaitMs = 30000;
constexpr uint32_t kResendMs = 1000;

std::atomic<pid_t> moduleProcess{0};

void Say(const std::string& text) {
    printf("obxboot: %s\n", text.c_str());
    fflush(stdout);
}

pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> argv, envp;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(),
                     environment.empty() ? environ : envp.data()) != 0)
        return -1;
    return pid;
}

int StatusOf(int status) {
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

int WaitFor(pid_t pid) {
    int status = 0;
    pid_t waited;
    do
        waited = waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited < 0)
        return -1;
    return StatusOf(status);
}

int Command(const std::vector<std::string>& arguments) {
    const pid_t pid = Spawn(arguments, {});
    const int status = pid < 0 ? 127 : WaitFor(pid);
    if (status != 0) {
        std::string line;
        for (const std::string& argument : arguments)
            line += " " + argument;
        Say("command failed (" + std::to_string(status) + "):" + line);
    }
    return status;
}

// Waits up to ms for one byte on fd.
bool ReadByte(int fd, int ms) {
    pollfd wait{fd, POLLIN, 0};
    char byte;
    while (true) {
        const int ready = poll(&wait, 1, ms);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0 && read(fd, &byte, 1) == 1;
    }
}

void StopModule(int) {
    const pid_t pid = moduleProcess.load();
    if (pid > 0)
        kill(pid, SIGKILL);
    _exit(0);
}

int PrefixLength(const std::string& netmask) {
    in_addr mask{};
    if (inet_pton(AF_INET, netmask.c_str(), &mask) != 1)
        return 24;
    return __builtin_popcount(mask.s_addr);
}

// The BOOTP exchange on the link, by packet socket: the request leaves from
// 0.0.0.0 to the limited broadcast, the reply comes to the interface's
// broadcast address, neither of which the IP layer of an address-less
// interface would pass.
bool AskForAddress(const KObxBootSettings& settings, const KMac& mac, KBootpReply& reply) {
    const int fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    const unsigned index = if_nametoindex("eth0");
    if (fd < 0 || index == 0) {
        Say(std::string("no packet socket on eth0: ") + strerror(errno));
        if (fd >= 0)
            close(fd);
        return false;
    }
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_IP);
    link.sll_ifindex = int(index);
    bind(fd, reinterpret_cast<sockaddr*>(&link), sizeof link);
    link.sll_halen = 6;
    memset(link.sll_addr, 0xFF, 6);
    const uint32_t xid = 0x4F420000u | (settings.serial & 0xFFFF);
    const std::vector<uint8_t> frame =
        UdpFrame(0, settings.txPort, 0xFFFFFFFFu, settings.rxPort,
                 BootpRequest(mac, xid, settings.identification));
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(settings.bootpTimeoutMs);
    bool answered = false;
    while (!answered && Clock::now() < deadline) {
        sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&link), sizeof link);
        const Clock::time_point resend = std::min(deadline, Clock::now() + std::chrono::milliseconds(kResendMs));
        while (!answered) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(resend - Clock::now()).count();
            if (left <= 0)
                break;
            pollfd wait{fd, POLLIN, 0};
            if (poll(&wait, 1, int(left)) <= 0)
                continue;
            uint8_t packet[2048];
            const ssize_t got = recv(fd, packet, sizeof packet, 0);
            std::vector<uint8_t> payload;
            answered = got > 0 && UdpPayload(packet, size_t(got), settings.txPort, payload) &&
                       ParseBootpReply(payload.data(), payload.size(), mac, reply);
        }
    }
    close(fd);
    return answered;
}

bool WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::trunc);
    out << text;
    out.close();
    return bool(out);
}

// The module's insmod, rmmod and mknod: the tools program next to this one,
// linked into the module's /bin (found first on its PATH), unless the root
// brings its own.
void LinkModuleTools(const std::string& root) {
    std::error_code error;
    const std::filesystem::path tools =
        std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "obxmodtools";
    if (error || !std::filesystem::exists(tools, error))
        return;
    std::filesystem::create_directories(root + "/bin", error);
    for (const char* name : {"insmod", "rmmod", "mknod"}) {
        const std::filesystem::path link = root + "/bin/" + name;
        if (std::filesystem::symlink_status(link, error).type() ==
            std::filesystem::file_type::not_found)
            std::filesystem::create_symlink(tools, link, error);
    }
}

// Set once the board simulator says its watchdog counts: from then on the
// board resets a module whose programs stopped.
std::atomic<bool> watchdogCounting{false};

// The board simulator's further output, a line at a time, on the module's
// console and in its log (so that a reset by its watchdog is on record),
// until the simulator ends or the boot does. The copying thread is owned and
// joined when the boot ends: the boot's end wakes it through a pipe of its
// own, since the simulator may still run then (a module that restarted
// itself) and its output would never end.
class KSimulatorOutput {
public:
    KSimulatorOutput() = default;
    KSimulatorOutput(const KSimulatorOutput&) = delete;
    KSimulatorOutput& operator=(const KSimulatorOutput&) = delete;
    ~KSimulatorOutput() { Stop(); }

    bool MakeWake() { return pipe2(wake, O_CLOEXEC) == 0; }
    void Start(int fd, std::string pending, std::string logPath) {
        thread = std::thread(&KSimulatorOutput::Copy, this, fd, std::move(pending),
                             std::move(logPath));
    }
    void Stop() {
        if (wake[1] >= 0) {
            const char byte = 's';
            (void)!write(wake[1], &byte, 1);
        }
        if (thread.joinable())
            thread.join();
        for (int& end : wake)
            if (end >= 0) {
                close(end);
                end = -1;
            }
    }

private:
    // Waits for output or the boot's end: false at the end, once the
    // output that was already there has been read (at most a pipe's worth,
    // so that a simulator that goes on writing cannot hold the end).
    bool AwaitOutput(int fd) {
        pollfd waits[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
        for (;;) {
            const int ready = poll(waits, woken ? 1 : 2, woken ? 0 : -1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return false;
            if (waits[0].revents != 0)
                return !woken || drainLeft-- > 0;
            if (woken || waits[1].revents == 0)
                return false;
            woken = true;
        }
    }
    void Copy(int fd, std::string pending, const std::string& logPath) {
        const int log = open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        char block[512];
        for (;;) {
            size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, end + 1);
                pending.erase(0, end + 1);
                if (line.rfind("obxsim: watchdog counting", 0) == 0)
                    watchdogCounting = true;
                fwrite(line.data(), 1, line.size(), stdout);
                fflush(stdout);
                if (log >= 0)
                    (void)!write(log, line.data(), line.size());
            }
            if (!AwaitOutput(fd))
                break;
            const ssize_t got = read(fd, block, sizeof block);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            pending.append(block, size_t(got));
        }
        if (log >= 0)
            close(log);
        close(fd);
    }

    std::thread thread;
    int wake[2] = {-1, -1};
    bool woken = false;
    int drainLeft = 128;  // blocks of 512 bytes: a pipe's 64 KiB
};

// The board simulator, up once it says so; its output is copied from then on.
pid_t StartSimulator(const KObxBootSettings& settings, const std::string& socketPath,
                     KSimulatorOutput& output) {
    int out[2];
    if (!output.MakeWake() || pipe2(out, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The simulated board carries the module's serial in its identification
    // data, so the board application reports the module the host expects.
    const pid_t pid = Spawn({settings.obxsim, "--serial", std::to_string(settings.serial), socketPath},
                            {}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string said;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kSimulatorWaitMs);
    while (pid > 0 && said.find("obxsim: ready") == std::string::npos && Clock::now() < deadline) {
        pollfd wait{out[0], POLLIN, 0};
        if (poll(&wait, 1, 100) <= 0)
            continue;
        char block[256];
        const ssize_t got = read(out[0], block, sizeof block);
        if (got <= 0)
            break;
        said.append(block, size_t(got));
    }
    const size_t ready = said.find("obxsim: ready");
    if (pid > 0 && ready == std::string::npos) {
        kill(pid, SIGKILL);
        close(out[0]);
        return -1;
    }
    const size_t after = said.find('\n', ready);
    output.Start(out[0], after == std::string::npos ? std::string() : said.substr(after + 1),
                 settings.root + "/var/log/messages");
    return pid;
}

}  // namespace

std::string KernelCommandLine(const KBootpReply& reply, const std::string& hostName,
                              const KMac& mac) {
    return "ip=" + reply.address + ":" + reply.server + ":" + reply.server + ":" + reply.netmask +
           ":" + hostName + ":eth0:off ethaddr=" + MacText(mac);
}

int ModuleMain(const KObxBootSettings& settings, int readyFd, int goFd) {
    const char ready = 'r';
    if (write(readyFd, &ready, 1) != 1 || !ReadByte(goFd, kLinkWaitMs)) {
        Say("the module's link never came");
        return 1;
    }
    close(readyFd);
    close(goFd);
    const KMac mac = ModuleMac(settings.serial);
    const std::string link = "obm" + std::to_string(settings.serial);
    if (Command({"ip", "link", "set", "lo", "up"}) != 0 ||
        Command({"ip", "link", "set", link, "name", "eth0"}) != 0 ||
        Command({"ip", "link", "set", "eth0", "address", MacText(mac)}) != 0 ||
        Command({"ip", "link", "set", "eth0", "up"}) != 0)
        return 1;
    KBootpReply reply;
    if (!AskForAddress(settings, mac, reply)) {
        Say("no BOOTP reply for " + MacText(mac));
        return 1;
    }
    const std::string hostName = !settings.hostName.empty() ? settings.hostName
                                 : !reply.file.empty()      ? reply.file
                                                            : "pelmo_am17_01";
    if (Command({"ip", "addr", "add", reply.address + "/" + std::to_string(PrefixLength(reply.netmask)),
                 "brd", "+", "dev", "eth0"}) != 0)
        return 1;
    const std::string& root = settings.root;
    const std::string commandLine = KernelCommandLine(reply, hostName, mac);
    if (!WriteText(root + "/proc/cmdline", commandLine + "\n"))
        return 1;
    if (!std::filesystem::exists(root + "/dev/watchdog"))
        WriteText(root + "/dev/watchdog", "");
    Say("module " + std::to_string(settings.serial) + " boots: " + commandLine);
    const char* path = getenv("PATH");
    // The module's own places; its programs are found first on its root.
    std::vector<std::string> environment{
        "PATH=" + root + "/bin:" + root + "/usr/bin:" + (path ? path : "/usr/bin:/bin"),
        "PELMO_MODULE_ROOT=" + root,
        "PELMO_WORK_DIR=" + root + "/etc/pelmo",
        "PELMO_LOG_DIR=" + root + "/var/log/pelmo",
        "PELMO_RUN_DIR=" + root + "/var/run",
        "PELMO_SYSLOG_FILE=" + root + "/var/log/messages"};
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("PATH=", 0) != 0 && text.rfind("PELMO_", 0) != 0)
            environment.push_back(text);
    }
    pid_t simulator = 0;
    // Ends with the boot, at whichever return below.
    KSimulatorOutput simulatorOutput;
    if (!settings.obxsim.empty()) {
        const std::string socketPath = root + "/var/run/obxsim.sock";
        std::filesystem::create_directories(root + "/var/run");
        simulator = StartSimulator(settings, socketPath, simulatorOutput);
        if (simulator < 0) {
            Say("the board simulator did not start");
            return 1;
        }
        environment.push_back("PELMO_OBXSIM_SOCKET=" + socketPath);
    }
    LinkModuleTools(root);
    const pid_t init = Spawn(settings.init, environment);
    if (init < 0) {
        Say("cannot start " + settings.init.front());
        return 1;
    }
    // The first process of the namespace reaps every orphan until the
    // module's own start-up ends, or its board does: the board simulator
    // ends with the restart status when its watchdog resets the module, and
    // the boot then ends as a reboot ends it. A board that ended otherwise
    // leaves a module that cannot run. A first program that ends otherwise
    // than by a restart, once the watchdog counts, leaves the module as on a
    // board: nothing feeds the watchdog, and the board resets the module.
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(-1, &status, 0);
        if (ended < 0 && errno == EINTR)
            continue;
        if (ended < 0)
            return 1;
        if (ended == init) {
            const int initStatus = StatusOf(status);
            if (initStatus == kRestartStatus || simulator <= 0 || !watchdogCounting)
                return initStatus;
            Say("the module's first program ended with status " + std::to_string(initStatus) +
                ": its watchdog resets module " + std::to_string(settings.serial));
            continue;
        }
        if (ended != simulator)
            continue;
        if (StatusOf(status) == kRestartStatus) {
            Say("the board reset module " + std::to_string(settings.serial));
            return kRestartStatus;
        }
        Say("the board simulator ended with status " + std::to_string(StatusOf(status)));
        return 1;
    }
}

int RunModule(const KObxBootSettings& settings, const std::string& self) {
    signal(SIGTERM, StopModule);
    signal(SIGINT, StopModule);
    const std::string serial = std::to_string(settings.serial);
    const std::string hostEnd = "obh" + serial, moduleEnd = "obm" + serial;
    int status = 0;
    for (uint32_t boot = 1; settings.boots == 0 || boot <= settings.boots; ++boot) {
        // A link left by a module that ended ends with it; one left by a
        // host side that was killed is removed here.
        const pid_t removal = Spawn({"ip", "link", "del", hostEnd}, {});
        if (removal > 0)
            WaitFor(removal);
        if (Command({"ip", "link", "add", hostEnd, "type", "veth", "peer", "name", moduleEnd}) != 0 ||
            Command({"ip", "link", "set", hostEnd, "master", settings.bridge, "up"}) != 0)
            return 1;
        // Only the module's ends of the two pipes pass into it.
        int ready[2], go[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0 ||
            fcntl(ready[1], F_SETFD, 0) != 0 || fcntl(go[0], F_SETFD, 0) != 0)
            return 1;
        std::vector<std::string> arguments{"unshare", "-rpfmn", "--mount-proc", "--kill-child",
                                           self, "--module", std::to_string(ready[1]),
                                           std::to_string(go[0])};
        for (const std::string& argument : OptionArguments(settings))
            arguments.push_back(argument);
        const pid_t module = Spawn(arguments, {});
        moduleProcess = module;
        close(ready[1]);
        close(go[0]);
        const char byte = 'g';
        const bool started =
            module > 0 && ReadByte(ready[0], kLinkWaitMs) &&
            Command({"ip", "link", "set", moduleEnd, "netns", std::to_string(module)}) == 0 &&
            write(go[1], &byte, 1) == 1;
        close(ready[0]);
        close(go[1]);
        if (!started && module > 0)
            kill(module, SIGKILL);
        status = module > 0 ? WaitFor(module) : 127;
        moduleProcess = 0;
        if (!started)
            return 1;
        if (status != kRestartStatus) {
            Say("module " + serial + " ended with status " + std::to_string(status));
            return status;
        }
        Say("module " + serial + " restarts");
    }
    return status;
}

}  // namespace obxboot
