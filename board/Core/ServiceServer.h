#pragma once
// The module's end of the encrypted service channel: one UDP socket and one
// provider of the service protocol, served by one thread that feeds every
// datagram to the provider and sends its answer back to the sender. The
// only command the module obeys is the reboot (message 1000).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "ROzozi/DQ7/Basics/KUdpSocket2.h"
#include "ROzozi/kstring.h"
#include "Tools/ServiceChannel/ServiceProtocolProvider.h"
#include "board/Core/BoardLoggers.h"

class ServiceUdpServer : public rozozi::KUdpSocket2 {
public:
    // A longer datagram is cut to this by the receive.
    static constexpr uint32_t kReceiveBytes = 1024;
    static constexpr unsigned kRefusalLines = 10;
    static constexpr uint64_t kRefusalWindowMs = 10000;

    // Reads the static keys (a missing key file, or one that others may
    // read, raises KTemplateException<ServiceProtocol>). The provider's
    // inactivity runs on the process clock. logger: where the serving
    // thread reports a refused datagram; none by default. Anyone on the
    // module's network may send datagrams: at most kRefusalLines refusals
    // are logged in each kRefusalWindowMs, and the next window's first line
    // counts those left out.
    explicit ServiceUdpServer(const KServiceKeyFiles& keys, const KLogChannel* logger = nullptr);
    // Ends the serving thread, if it runs.
    ~ServiceUdpServer() override;

    ServiceProtocolProvider& Provider() { return provider; }
    // Starts the serving thread on the bound socket.
    void Start();
    bool Running() const { return running; }
    // Waits up to timeoutMs of real time until the serving thread serves
    // (it has made its first key); false when it does not by then.
    bool AwaitRunning(unsigned timeoutMs);

    // Thread body: does nothing for a null context, otherwise runs Run and
    // writes anything that escapes it to the standard error stream.
    static void* ThreadStarter(void* context);
    void Run();

    // The sender of the last datagram.
    rozozi::kstring LastAddress() const;
    uint16_t LastPort() const;

private:
    static constexpr uint32_t kWaitSliceMs = 100;
    void ServeOne(unsigned char* buffer);
    void LogRefusal(const char* text);
    // One datagram, cut to kReceiveBytes, with its sender: the count, 0
    // when none came within a slice.
    int Receive(unsigned char* buffer, rozozi::kstring& address, uint16_t& port);

    ServiceProtocolProvider provider;
    const KLogChannel* logger;
    // The serving thread's own: the refusals of the current window.
    std::optional<uint64_t> refusalWindow;
    unsigned refusalsLogged = 0;
    unsigned refusalsLeftOut = 0;
    void SetRunning(bool on);

    std::atomic<bool> running{false};
    std::mutex runLock;  // the waits for `running`
    std::condition_variable runChanged;
    std::atomic<bool> stopping{false};
    mutable std::mutex lastLock;  // the sender is read from other threads
    rozozi::kstring lastAddress;
    uint16_t lastPort = 0;
    std::thread thread;
};

// The module's static keys: its own private key and the management tool's
// public key, root-only files of the configuration folder.
KServiceKeyFiles ModuleServiceKeys();

// Creates the server with the keys, registers the reboot command, binds the
// address (never every address) on the port and starts the thread; null
// after one error line when the address is empty, a key file is missing or
// loose, or the bind fails.
std::unique_ptr<ServiceUdpServer> CreateServiceServer(const KServiceKeyFiles& keys,
                                                      const rozozi::kstring& address,
                                                      uint16_t port);

// Creates the server with the module's keys, registers the reboot command,
// binds the module's own address (from the kernel command line) on the
// provider port and starts the thread. Any failure is one error line and
// leaves the module without a service channel. The server lives until the
// process ends.
void StartServiceServer();
