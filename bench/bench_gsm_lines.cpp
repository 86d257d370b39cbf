// links: vx9_gsm vx9_core
// Modem lines parsed and dispatched by 64 modem objects in service: final
// results of the commands in flight, +CSQ, +CREG, +COPS, +CLCC and +CMGL
// lines. Compared with what 64 modems at 115200 baud can send:
// 11520 bytes per second each, about 384 lines of 30 bytes, 24576 lines per
// second together; the counter "ratio" is the measured rate over that.
// BM_ModemBytes takes the same kind of traffic as bytes through the GSM
// channel's modem link, one byte at a time as the transports deliver them:
// line assembly, the line to the modem (parse and dispatch) and the
// EV_RECV_FROM_MODEM event block of each line; its "ratio" is the byte rate
// over 64 modems at 11520 bytes per second.
// Trace lines are off, as in service.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "VX9/Config/KGsmProfile.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "VX9/KEventBlock.h"
#include "gsm/KGsmChannelLink.h"
#include "gsm/KGsmModem.h"

namespace {

constexpr int kModems = 64;
constexpr double kLinesPerSecondAt115200 = kModems * (115200.0 / 10.0) / 30.0;
constexpr double kBytesPerSecondAt115200 = kModems * 115200.0 / 10.0;

class KQuietOwner : public KGsmModemOwner {
public:
    bool DispatchATCommand(const rozozi::kstring&, bool, bool) override {
        ++written;
        return true;
    }
    void SetRawByteCount(int) override {}
    void IndNewUSSD(const UssdRecvInfo&) override {}
    void IndSeizureStart() override {}
    void IndNewCallEvent(const char*, const char*) override {}
    void IndConnect() override {}
    void IndCallSuccess() override {}
    void IndCallFail(int) override {}
    void IndDisconnect() override {}
    void IndRelease() override {}
    void IndChannelFail(int) override {}
    void IndNewSMS() override {}
    void IndSMSInfo(const SmsRecvInfo&) override {}
    void IndSMSSendResult() override {}
    void IndUSSDSendResult() override {}
    void IndCallWaitingState(int, bool) override {}
    void IndMissedCall(const char*) override {}
    void IndSIMSelectionFinished(bool) override {}
    int ResetModem() override { return 0; }
    rozozi::kstring GetPinFromSys() override { return {}; }
    unsigned GetDtmfGenTime() override { return 100; }
    void DescribeModem() override {}
    void CheckModemDevice() override {}
    void LogModemAnomaly(const char*) override {}
    bool IsOBX() override { return false; }
    const KGsmProfile& GetProfile() override { return profile; }
    void GsmLog(KLogLevel, const rozozi::kstring&) override {}
    bool IsGsmLogActive(KLogLevel level) override { return level < klTrace; }

    KGsmProfile profile;
    size_t written = 0;
};

struct KModemPark {
    KModemPark() {
        for (int i = 0; i < kModems; ++i) {
            owners.push_back(std::make_unique<KQuietOwner>());
            modems.push_back(std::make_unique<KGsmModem>(*owners.back()));
            modems.back()->State(mdsReady);
        }
    }
    std::vector<std::unique_ptr<KQuietOwner>> owners;
    std::vector<std::unique_ptr<KGsmModem>> modems;
};

// One round of a modem in service: the answer to the signal query, a
// registration report (which asks for the operator), the operator answer,
// the call list of a connected call and a listed message with its PDU. Each command is
// answered, so the queue neither fills nor runs dry.
const char* const kTraffic[] = {
    "+CSQ: 15,99", "OK", "+CREG: 1,\"00A1\",\"1C2D\"", "+COPS: 0,0,\"Operadora\"", "OK",
    "+CLCC: 1,1,0,0,0,\"5551234\",129", "+CMGL: 3,0,,25",
    "07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07",
};

void BM_ModemLines(benchmark::State& state) {
    KModemPark park;
    size_t lines = 0;
    for (auto _ : state) {
        for (auto& modem : park.modems) {
            modem->EnqueueATCommand("AT+CSQ", 30000);
            for (const char* line : kTraffic)
                modem->ReceiveMessage(line);
            lines += std::size(kTraffic);
        }
    }
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(lines),
                                                       benchmark::Counter::kIsRate);
    state.counters["ratio"] = benchmark::Counter(
        static_cast<double>(lines) / kLinesPerSecondAt115200, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ModemLines)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The parser alone over the same lines, to show what the dispatch adds.
void BM_ParseOnly(benchmark::State& state) {
    size_t lines = 0;
    for (auto _ : state) {
        for (const char* line : kTraffic) {
            KATEventParser parser(line);
            benchmark::DoNotOptimize(parser.count);
        }
        lines += std::size(kTraffic);
    }
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(lines),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseOnly);

// A channel in service whose events are built as the real channel builds
// them, then dropped.
class KQuietPort : public KGsmChannelPort {
public:
    void SendAtCommand(const char*, bool) override { ++written; }
    void EnableModem() override {}
    void DisableModem() override {}
    void SendModemControl(uint32_t) override {}
    void GsmLedControl(char) override {}
    void QueueEvent(int code, int addInfo, const void* bytes, size_t size) override {
        KEventBlock block = NewEventBlock(code, addInfo, 0, 0, bytes, size, 0);
        benchmark::DoNotOptimize(block);
    }
    void QueueTextEvent(int code, int addInfo, const rozozi::kstring& text) override {
        KEventBlock block = NewTextEventBlock(code, addInfo, 0, 0, text.c_str(), 0);
        benchmark::DoNotOptimize(block);
    }
    void RaiseSeizureStart() override {}
    void RaiseNewCall(const char*, const char*) override {}
    void RaiseConnect() override {}
    void RaiseCallSuccess() override {}
    void RaiseCallFail(int) override {}
    void RaiseDisconnect(int) override {}
    void RaiseRelease() override {}
    void RaiseChannelFail(int) override {}
    void IncStatByCause(unsigned) override {}
    void StopAutoFeatures() override {}
    bool IsBoard() override { return true; }
    unsigned DeviceSerial() override { return 4711; }
    unsigned ChannelIndex() override { return 1; }
    const KGsmProfile& GetProfile() override { return profile; }
    rozozi::kstring GetPin() override { return {}; }
    unsigned GetDtmfGenTime() override { return 100; }
    void ChannelLog(KLogLevel, const rozozi::kstring&) override {}
    void GsmLog(KLogLevel, const rozozi::kstring&) override {}
    void ModemLog(KLogLevel, const rozozi::kstring&) override {}
    bool IsLogActive(KLogLevel level) override { return level < klTrace; }
    void MonitorNotice(const rozozi::kstring&) override {}

    KGsmProfile profile;
    size_t written = 0;
};

// One round of a modem in service, as bytes on its serial line: the
// answer to a signal query, a registration report, the operator, a call
// list, a listed message with its PDU and the final results.
const std::string kTrafficBytes =
    "\r\n+CSQ: 15,99\r\n\r\nOK\r\n"
    "\r\n+CREG: 1,\"00A1\",\"1C2D\"\r\n"
    "\r\n+COPS: 0,0,\"Operadora\"\r\n\r\nOK\r\n"
    "\r\n+CLCC: 1,1,0,0,0,\"5551234\",129\r\n\r\nOK\r\n"
    "\r\n+CMGL: 3,0,,25\r\n"
    "07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07\r\n"
    "\r\nOK\r\n";

void BM_ModemBytes(benchmark::State& state) {
    std::vector<std::unique_ptr<KQuietPort>> ports;
    std::vector<std::unique_ptr<KGsmChannelLink>> links;
    for (int i = 0; i < kModems; ++i) {
        ports.push_back(std::make_unique<KQuietPort>());
        links.push_back(std::make_unique<KGsmChannelLink>(*ports.back()));
        links.back()->Modem().State(mdsReady);
    }
    size_t bytes = 0;
    for (auto _ : state) {
        for (auto& link : links) {
            link->Modem().EnqueueATCommand("AT+CSQ", 30000);
            for (char byte : kTrafficBytes)
                link->HandleRecvByteFromModem(static_cast<unsigned char>(byte));
            bytes += kTrafficBytes.size();
        }
    }
    state.counters["bytes_per_s"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsRate);
    state.counters["ratio"] = benchmark::Counter(
        static_cast<double>(bytes) / kBytesPerSecondAt115200, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ModemBytes)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The monitor runs the timer service the modems' response timers need;
    // its logs go to a folder of this run.
    const std::string root =
        (std::filesystem::temp_directory_path() / ("bench_gsm." + std::to_string(getpid())))
            .string();
    for (const char* sub : {"log", "work", "run"})
        std::filesystem::create_directories(root + "/" + sub);
    setenv("PELMO_LOG_DIR", (root + "/log").c_str(), 1);
    setenv("PELMO_WORK_DIR", (root + "/work").c_str(), 1);
    setenv("PELMO_RUN_DIR", (root + "/run").c_str(), 1);
    Monitor = new KMonitor();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(root);
    return 0;
}
