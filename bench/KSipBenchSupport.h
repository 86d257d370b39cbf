#pragma once
// What the SIP benchmarks share: a free loopback port, sipp as a child
// process, and the stack kit started on loopback UDP for an application
// entry.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sipkit/KSipCodes.h"
#include "tests/support/KLoopbackServer.h"
#include "sipkit/KSipConfig.h"
#include "sipkit/KSipMessage.h"
#include "sipkit/KSipStack.h"

extern char** environ;

namespace sipbench {

// CPU time of the whole process (every thread), in seconds.
inline double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Heap in use by the whole process (every arena, and the blocks mapped on
// their own), in KiB: unlike the resident size, it goes down again when a
// run frees what it held, so runs of one process can be set side by side.
inline double HeapInUseKib() {
    const struct mallinfo2 heap = mallinfo2();
    return double(heap.uordblks + heap.hblkhd) / 1024.0;
}

inline uint16_t FreePort() { return rozozi::test::KLoopbackServer::FreePort(SOCK_DGRAM); }

// sipp with the arguments, on 127.0.0.1 and the port, its output dropped;
// -1 when it could not start.
inline pid_t SpawnSipp(std::vector<std::string> args, uint16_t port) {
    std::vector<std::string> all{"/usr/bin/sipp"};
    all.insert(all.end(), args.begin(), args.end());
    for (const std::string& a :
         {std::string("-i"), std::string("127.0.0.1"), std::string("-p"), std::to_string(port),
          std::string("-nostdin"), std::string("-timeout"), std::string("60s")})
        all.push_back(a);
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// True once a UDP socket on the loopback port is bound; false after 10 s.
inline bool UdpBound(uint16_t port) {
    char local[32];
    snprintf(local, sizeof local, "0100007F:%04X", port);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream table("/proc/net/udp");
        for (std::string line; std::getline(table, line);) {
            std::istringstream fields(line);
            std::string slot, address;
            fields >> slot >> address;
            if (address == local)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// One sipp process whose exit status tells whether every call succeeded.
class KSippProcess {
public:
    KSippProcess(std::vector<std::string> args, uint16_t port)
        : port(port), pid(SpawnSipp(std::move(args), port)) {}
    ~KSippProcess() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    KSippProcess(const KSippProcess&) = delete;
    KSippProcess& operator=(const KSippProcess&) = delete;
    // The exit status; -1 when it could not run.
    int Wait() {
        int raw = 0;
        if (pid <= 0 || waitpid(pid, &raw, 0) != pid)
            return -1;
        pid = -1;
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
    }
    const uint16_t port;

private:
    pid_t pid;
};

// Stack management's configuration request goes back as its confirm, done;
// false (msg untouched) for any other message.
inline bool ConfirmConfigRequest(message* msg) {
    if (msg->from != sipkit::kEntitySm || msg->code != sipkit::SM_SET_CONFIG_RQ)
        return false;
    std::swap(msg->from, msg->to);
    msg->code = sipkit::SM_SET_CONFIG_CO;
    const uint8_t done[3] = {sipkit::kResultDone, 0, 0};
    sipkit::SetPayload(msg, done, 3);
    o_send_message(msg);
    return true;
}

// Starts the kit for the application entry and gives user agent 0 a UDP
// access on 127.0.0.1; true once stack management confirmed it within 5 s
// (the entry sets `configured` under `lock` and notifies `changed`).
inline bool StartKit(int (*application)(message*), std::mutex& lock,
                     std::condition_variable& changed, bool& configured) {
    {
        std::lock_guard<std::mutex> guard(lock);
        configured = false;
    }
    sipkit::KStackConfig config;
    config.application = application;
    if (netbricks_init(config) != 0)
        return false;
    std::vector<sipkit::KIpConfigEntry> entries(1);
    entries[0].accessId = 1;
    entries[0].isIpv4 = 1;
    const uint8_t loopback[4] = {127, 0, 0, 1};
    std::memcpy(entries[0].ipv4, loopback, 4);
    const std::vector<uint8_t> block = sipkit::EncodeIpConfig(entries);
    message* msg =
        sipkit::NewMessage(sipkit::kEntityApplication, sipkit::kEntitySm, sipkit::SM_SET_CONFIG_RQ);
    msg->inline_data[0] = sipkit::kEntityIp;
    msg->inline_size = 1;
    msg->p_buffer = om_segment_into_buffers(block.data(), uint32_t(block.size()));
    msg->data_length = uint32_t(block.size());
    o_send_message(msg);
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(5), [&] { return configured; });
}

// --- call-rate ladders -------------------------------------------------------

inline const std::vector<int> kRates{50, 100, 200, 400, 800, 1600, 3200, 6400, 12800};
inline constexpr double kMaxFailed = 0.001;

// A folder of this run (sipp's statistics, keys and certificates), removed
// with all it holds when the program ends.
inline std::string TempDir() {
    struct KRunFolder {
        std::string path;
        KRunFolder() {
            char pattern[] = "/tmp/bench-sip-XXXXXX";
            if (mkdtemp(pattern))
                path = pattern;
        }
        ~KRunFolder() {
            std::error_code ignored;
            if (!path.empty())
                std::filesystem::remove_all(path, ignored);
        }
    };
    static KRunFolder folder;
    return folder.path;
}

// One sipp process; its statistics file gives the successful and failed calls.
class KSippRun {
public:
    KSippRun(std::vector<std::string> args, uint16_t port) {
        stats = TempDir() + "/stats_" + std::to_string(port) + ".csv";
        for (const std::string& a : {std::string("-trace_stat"), std::string("-stf"), stats})
            args.push_back(a);
        pid = SpawnSipp(std::move(args), port);
    }
    ~KSippRun() { Stop(); }
    void Wait() {
        if (pid > 0)
            waitpid(pid, nullptr, 0);
        pid = -1;
    }
    void Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    // (successful, failed) of the last statistics line.
    std::pair<long, long> Calls() const {
        const auto fields = LastStats();
        const auto ok = fields.find("SuccessfulCall(C)"), failed = fields.find("FailedCall(C)");
        return {ok == fields.end() ? -1 : atol(ok->second.c_str()),
                failed == fields.end() ? -1 : atol(failed->second.c_str())};
    }
    // Calls per second over the whole run (sipp's own cumulative rate, from
    // its start to its last statistics line); 0 without one.
    double CallRate() const {
        const auto fields = LastStats();
        const auto rate = fields.find("CallRate(C)");
        return rate == fields.end() ? 0 : atof(rate->second.c_str());
    }
    // Seconds from sipp's start of its statistics (its scenario loaded, its
    // socket bound) to its last statistics line, to the microsecond: the
    // time of its calls without the process's start and exit; 0 without one.
    double Seconds() const {
        const auto fields = LastStats();
        const auto start = fields.find("StartTime"), now = fields.find("CurrentTime");
        if (start == fields.end() || now == fields.end())
            return 0;
        // Each time is "date<tab>clock<tab>seconds since the epoch".
        auto epoch = [](const std::string& time) {
            const size_t tab = time.rfind('\t');
            return tab == std::string::npos ? 0.0 : atof(time.c_str() + tab + 1);
        };
        return std::max(0.0, epoch(now->second) - epoch(start->second));
    }

private:
    // The fields of the last statistics line, by the names of the first.
    std::map<std::string, std::string> LastStats() const {
        std::ifstream in(stats);
        std::string header, line, last;
        std::getline(in, header);
        while (std::getline(in, line))
            if (!line.empty())
                last = line;
        auto split = [](const std::string& text) {
            std::vector<std::string> out;
            std::stringstream s(text);
            for (std::string field; std::getline(s, field, ';');)
                out.push_back(field);
            return out;
        };
        const auto names = split(header), values = split(last);
        std::map<std::string, std::string> fields;
        for (size_t i = 0; i < names.size() && i < values.size(); ++i)
            fields[names[i]] = values[i];
        return fields;
    }

    pid_t pid = -1;
    std::string stats;
};

// --- registrations against sipp's registrar ----------------------------------

// sipp's socket buffers for a burst of registrations: at its own 64 KiB a
// hundred REGISTERs at once overflow the registrar's socket, and the one
// lost costs its sender the half second of a retransmission, which the
// rate then measures instead of either side's work.
inline const std::string kSippRegisterBuffer = "1048576";

// sipp's registrar (registrar_digest.xml of the scenario folder) for that
// many registrations; its exit status tells whether each one succeeded.
inline KSippProcess SippRegistrar(const std::string& scenarios, long registrations) {
    return KSippProcess({"-sf", scenarios + "/registrar_digest.xml", "-m", std::to_string(registrations),
                         "-buff_size", kSippRegisterBuffer},
                        FreePort());
}

// Registrations per second of sipp's own client (register_digest_uac.xml)
// against sipp's registrar, that many in flight, timed by the client's own
// statistics so that the floor counts its registrations and not its
// process's start and exit; 0 when one failed.
inline double SippRegistrationRate(const std::string& scenarios, long registrations, long inFlight) {
    KSippProcess registrar = SippRegistrar(scenarios, registrations);
    if (!UdpBound(registrar.port))
        return 0;
    KSippRun client({"-sf", scenarios + "/register_digest_uac.xml",
                     "127.0.0.1:" + std::to_string(registrar.port), "-l", std::to_string(inFlight),
                     "-r", "100000", "-m", std::to_string(registrations), "-buff_size",
                     kSippRegisterBuffer},
                    FreePort());
    client.Wait();
    const auto [ok, failed] = client.Calls();
    const double seconds = client.Seconds();
    return ok == registrations && failed == 0 && seconds > 0 && registrar.Wait() == 0
               ? double(registrations) / seconds
               : 0;
}

inline long CallsAt(int rate) { return std::max(2L * rate, 200L); }

inline bool Passed(long ok, long failed, long calls) {
    return ok >= 0 && failed >= 0 && ok + failed >= calls && double(failed) < kMaxFailed * double(calls);
}

inline bool SippToSipp(int rate) {
    const long calls = CallsAt(rate);
    const uint16_t uasPort = FreePort();
    KSippRun uas({"-sn", "uas", "-m", std::to_string(calls)}, uasPort);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the callee bind
    KSippRun uac({"-sn", "uac", "127.0.0.1:" + std::to_string(uasPort), "-r", std::to_string(rate), "-m",
                  std::to_string(calls)},
                 FreePort());
    uac.Wait();
    uas.Stop();
    const auto [ok, failed] = uac.Calls();
    return Passed(ok, failed, calls);
}

// One ladder of rates: doubled until a run fails, then the gap halved three
// times; one run per step.
class KRateLadder {
public:
    explicit KRateLadder(bool (*run)(int)) : run(run) {}
    bool Done() const { return done; }
    int Best() const { return best; }
    void Step() {
        if (done)
            return;
        if (!failed) {
            const int rate = kRates[next++];
            (run(rate) ? best : failed) = rate;
            done = !failed && next == kRates.size();
            return;
        }
        const int rate = (best + failed) / 2;
        (run(rate) ? best : failed) = rate;
        done = ++halvings == 3;
    }

private:
    bool (*run)(int);
    size_t next = 0;
    int best = 0, failed = 0, halvings = 0;
    bool done = false;
};

// The highest rate at which the run passes.
inline int HighestRate(bool (*run)(int)) {
    KRateLadder ladder(run);
    while (!ladder.Done())
        ladder.Step();
    return ladder.Best();
}

// The floor's ladder and ours, step by step in turn (the floor's run, then
// ours), so that each step of the two meets the machine's load of the same
// moment: (floor's highest rate, ours).
inline std::pair<int, int> HighestRates(bool (*floor)(int), bool (*ours)(int)) {
    KRateLadder theirs(floor), mine(ours);
    while (!theirs.Done() || !mine.Done()) {
        theirs.Step();
        mine.Step();
    }
    return {theirs.Best(), mine.Best()};
}

}  // namespace sipbench
