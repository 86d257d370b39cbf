// links: bosy_core GTest::gtest
// The boot server's TFTP throughput: one module fetching a 16 MiB file over
// the private test network's veth with the packaged tftp-hpa client, served
// by KTFTPServer and, for comparison, by the packaged tftpd-hpa (in.tftpd,
// taken from $BENCH_TFTPD or the search path) on the same folder. Both run
// in the namespace, the client in the modules' namespace.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ROzozi/KConfig.h"
#include "Tools/BOSY/BOSYCfg.h"
#include "Tools/BOSY/BOSYDevs.h"
#include "Tools/BOSY/KTFTPServer.h"
#include "Tools/BOSY/tests/KTestNetwork.h"
#include "tests/support/KTestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using bosy::test::KTestNetwork;

constexpr size_t kFileSize = 16u << 20;
constexpr uint16_t kBosyPort = 6969;
constexpr uint16_t kTftpdPort = 6970;

KTestNetwork* network = nullptr;
// The folders of this run, set before the first static logger of the
// libraries starts the log manager, which reads the work directory once.
const std::string& root = rozozi::test::KTestEnvironment::Get().Root();

void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string Folder() {
    return root + "/work/data/am17/";
}

void Fetch(benchmark::State& state, uint16_t port) {
    const std::string command = "tftp -m octet 10.9.0.1 " + std::to_string(port) +
                                " -c get big.bin " + root + "/fetched.bin";
    for (auto _ : state) {
        std::string output;
        if (network->Peer(command, &output) != 0 ||
            fs::file_size(root + "/fetched.bin") != kFileSize) {
            state.SkipWithError(("fetch failed: " + output).c_str());
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

void BM_BosyTftp16MiB(benchmark::State& state) {
    KTFTPServer server;
    KNETInterfaceList interfaces;
    KNETInterface::FindInterfaces({KTestNetwork::kHostAddress}, interfaces);
    if (server.Start(interfaces, kBosyPort, 64) != KTFTPServer::kStarted) {
        state.SkipWithError("the server did not start");
        return;
    }
    // The receive thread binds its socket after the start returns.
    usleep(300000);
    Fetch(state, kBosyPort);
    server.WaitTermination();
}

void BM_TftpdHpa16MiB(benchmark::State& state) {
    const char* configured = getenv("BENCH_TFTPD");
    std::string tftpd = configured ? configured : "/usr/sbin/in.tftpd";
    std::string address =
        std::string(KTestNetwork::kHostAddress) + ":" + std::to_string(kTftpdPort);
    std::string user = "root", folder = Folder();
    std::vector<char*> argv = {tftpd.data(),
                               const_cast<char*>("-L"),
                               const_cast<char*>("-u"),
                               user.data(),
                               const_cast<char*>("-a"),
                               address.data(),
                               const_cast<char*>("-s"),
                               folder.data(),
                               nullptr};
    // tftpd-hpa drops its privileges, which sets the supplementary groups:
    // the shim lets that pass in the one-user namespace.
    std::string preload = std::string("LD_PRELOAD=") + BENCH_SETGROUPS_SHIM;
    std::vector<char*> environment = {preload.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    pid_t pid = -1;
    const int failed =
        posix_spawn(&pid, tftpd.c_str(), &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed) {
        state.SkipWithError(("in.tftpd could not be started: " + tftpd).c_str());
        return;
    }
    usleep(300000);
    Fetch(state, kTftpdPort);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

BENCHMARK(BM_BosyTftp16MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_TftpdHpa16MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    Write(root + "/work/config/bosy.yaml", "bosy: {}\n");
    Write(root + "/work/config/system.yaml", "---\nNetwork: {}\n");
    Write(root + "/work/config/devices.yaml", "Devices:\n  - 1234: {Type: OBX, IP: 10.9.0.2}\n");
    std::string bytes(kFileSize, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 + (i >> 9));
    Write(Folder() + "big.bin", bytes);
    benchmark::Initialize(&argc, argv);
    const int verdict = KTestNetwork::Run([](KTestNetwork& net) {
        network = &net;
        benchmark::RunSpecifiedBenchmarks();
    });
    benchmark::Shutdown();
    return verdict;
}
