// links: logdepot_core
// Log lines per second through the log server from 8 remote clients (each
// on its own connection, every record written and flushed by the server),
// against the same lines written by the local file writer from 8 threads.
// One iteration is 8 x lines lines; a remote iteration ends only once the
// server has written every one of them.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ROzozi/DQ7/KIPC/KSocketIpcChannel.h"
#include "ROzozi/KLogMessage.h"
#include "ROzozi/KLogger.h"
#include "Tools/LogDepot/KRemoteLogServer.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using rozozi::test::KTestEnvironment;

constexpr int Clients = 8;
const std::string Line =
    "N|19/12/2026 13:00:00.000|ISDN    | call 12345678 answered on channel   7\n";

uint16_t Server() {
    static uint16_t port = [] {
        KTestEnvironment::Get().WriteKlogCfg("MaxLogFileSize=4000000000\n");
        rozozi::KRemoteLogServer::Run(false, 0);
        return rozozi::KRemoteLogServer::ListeningPort();
    }();
    return port;
}

void RemoteLines(benchmark::State& state) {
    const uint16_t port = Server();
    const auto lines = uint64_t(state.range(0));
    std::vector<std::unique_ptr<rozozi::KSocketIpcChannel>> channels;
    for (int c = 0; c < Clients; ++c)
        channels.push_back(std::make_unique<rozozi::KSocketIpcChannel>("127.0.0.1", port));
    uint64_t round = 0;
    for (auto _ : state) {
        ++round;
        std::vector<std::thread> senders;
        for (int c = 0; c < Clients; ++c)
            senders.emplace_back([&, c] {
                rozozi::KLogMessage record(rozozi::fstring("remote%d", c), Line.c_str());
                for (uint64_t i = 0; i < lines; ++i)
                    channels[c]->Send(record);
            });
        for (auto& t : senders)
            t.join();
        for (int c = 0; c < Clients; ++c) {
            const std::string file = KTestEnvironment::Get().LogFile("remote" + std::to_string(c));
            while (!std::filesystem::exists(file) ||
                   std::filesystem::file_size(file) < round * lines * Line.size())
                std::this_thread::yield();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * Clients * lines));
}
BENCHMARK(RemoteLines)->Arg(2000)->UseRealTime()->Unit(benchmark::kMillisecond);

void LocalLines(benchmark::State& state) {
    Server();
    const auto lines = uint64_t(state.range(0));
    std::vector<std::unique_ptr<KLogger>> loggers;
    for (int c = 0; c < Clients; ++c)
        loggers.push_back(std::make_unique<KLogger>(klsISDN, 1, "ISDN",
                                                    rozozi::fstring("local%d", c).c_str()));
    for (auto _ : state) {
        std::vector<std::thread> writers;
        for (int c = 0; c < Clients; ++c)
            writers.emplace_back([&, c] {
                for (uint64_t i = 0; i < lines; ++i)
                    loggers[c]->Notice("call %8d answered on channel %3d", 12345678, 7);
            });
        for (auto& t : writers)
            t.join();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * Clients * lines));
}
BENCHMARK(LocalLines)->Arg(2000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
