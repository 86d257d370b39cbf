#pragma once
// One capture per run of the service: tcpdump on every interface with the
// given filter, its pcap stream piped through gzip -9 into one file of the
// capture folder. The capture ends when its duration elapses, when the file
// reaches its size limit, on an error or on a stop; then the service ends.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"

namespace rozozi::service {
class KServiceBase;
}

namespace wirecap {

class PacketCapture {
public:
    static constexpr uint32_t kDefaultSizeMb = 10;
    static constexpr uint32_t kDefaultDurationMin = 5;
    // The longest duration the timer service's 32-bit milliseconds hold.
    static constexpr uint32_t kMaxDurationMin = 71582;
    static constexpr size_t kReadChunk = 1024;
    // How long tcpdump may take to say that it listens; a tcpdump that ends
    // before, or is still silent then, is a failed start.
    static constexpr unsigned kStartLimitMs = 30000;

    static PacketCapture packetCapture;

    // The usage text every argument error carries.
    static const char* Usage();
    // "<log directory>/capture".
    static std::string CaptureFolder();

    // Parses the arguments, checks the tools, makes the capture folder,
    // starts tcpdump and gzip, waits until tcpdump listens and starts the
    // worker thread; every failure is an exception, with tcpdump's own
    // words when it could not start.
    static void Run(const std::vector<rozozi::kstring>& arguments,
                    rozozi::service::KServiceBase* service);
    // Ends tcpdump and waits for the worker to write what gzip still holds.
    static void Stop();

    void ParseArgs(const std::vector<rozozi::kstring>& arguments);
    void ChecrOzozi();
    int CreateDir(const std::string& path);
    int DeleteDir(const std::string& path);
    void StartTimer(unsigned int ms, void (*callback)(void*));
    void StopTimer();
    int WorkerThread();

    static void* ThreadCallback(void* argument);
    static void CaptureTimeout(void* argument);

    // What ends the process once the capture is over: the service's stop
    // request, unless a test puts its own in place.
    static void SetStopRequest(std::function<void()> request);
    // Back to the state of a new process (tests run several captures).
    void Reset();

    const std::string& FileName() const { return fileName; }
    const std::string& Filter() const { return filter; }
    uint32_t SizeLimitMb() const { return sizeLimitMb; }
    uint32_t DurationMin() const { return durationMin; }
    bool WorkerFinished() const { return workerFinished; }
    static KLogger& Logger();

private:
    // One chunk from gzip's stream to the file; a read failure is logged
    // here, a write failure by the caller, whose texts differ.
    enum class Moved { Bytes, End, ReadFailed, WriteFailed };
    Moved MoveChunk(int input, int file, char* buffer, size_t& got);
    void StartProcesses();
    void AwaitListening();
    // Waits until the stream has bytes or its end, keeping what tcpdump
    // says meanwhile.
    void AwaitStream(int input);
    // tcpdump's exit and last words, in the log.
    void ReportEnd(bool reaped, int status);
    void RequestStop();
    bool WriteAll(int fd, const char* data, size_t size);

    std::atomic<bool> stopRequested{false};
    std::atomic<bool> workerFinished{false};
    std::string fileName;
    std::string filter;
    uint32_t sizeLimitMb = kDefaultSizeMb;
    uint32_t durationMin = kDefaultDurationMin;
    void* workerThread = nullptr;
    std::atomic<unsigned int> timerId{0};
    rozozi::service::KServiceBase* service = nullptr;
    std::atomic<pid_t> captureProcess{-1};
    int streamInput = -1;    // gzip's output
    int tcpdumpErrors = -1;  // tcpdump's standard error
    std::string tcpdumpSaid;
    std::string tcpdumpPath;
    std::string gzipPath;
    std::function<void()> stopRequest;
};

}  // namespace wirecap
