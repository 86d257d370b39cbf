#include "board/Core/ServiceServer.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "ROzozi/DQ7/Basics/KSocketAddress.h"
#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/KClock.h"
#include "ROzozi/KHostSystem.h"
#include "Tools/ServiceChannel/KServicePorts.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/PravikEnv.h"

ServiceUdpServer::ServiceUdpServer(const KServiceKeyFiles& keys, const KLogChannel* logger)
    : provider(keys, [] { return rozozi::KClock::Current().NowMs(); }), logger(logger) {
    provider.Initialize();
}

ServiceUdpServer::~ServiceUdpServer() {
    if (!thread.joinable())
        return;
    stopping = true;
    thread.join();
}

rozozi::kstring ServiceUdpServer::LastAddress() const {
    std::lock_guard<std::mutex> hold(lastLock);
    return lastAddress;
}

uint16_t ServiceUdpServer::LastPort() const {
    std::lock_guard<std::mutex> hold(lastLock);
    return lastPort;
}

void ServiceUdpServer::Start() {
    thread = std::thread(&ServiceUdpServer::ThreadStarter, this);
}

void* ServiceUdpServer::ThreadStarter(void* context) {
    if (!context)
        return nullptr;
    try {
        static_cast<ServiceUdpServer*>(context)->Run();
    } catch (...) {
        fprintf(stderr, "RServer unknown unhandled exception...\n");
    }
    return nullptr;
}

void ServiceUdpServer::Run() {
    try {
        provider.GenerateEphemeralKey();
        SetRunning(true);
        std::vector<unsigned char> buffer(kReceiveBytes);
        while (running && !stopping)
            ServeOne(buffer.data());
    } catch (const std::exception& e) {
        if (logger)
            DeviceLogFormat(*logger, "RServer exception: %s\n", e.what());
    }
    SetRunning(false);
    if (logger)
        DeviceLog(*logger, "Exiting RServer thread\n");
}

void ServiceUdpServer::SetRunning(bool on) {
    {
        std::lock_guard<std::mutex> hold(runLock);
        running = on;
    }
    runChanged.notify_all();
}

bool ServiceUdpServer::AwaitRunning(unsigned timeoutMs) {
    std::unique_lock<std::mutex> hold(runLock);
    return runChanged.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return running.load(); });
}

// One datagram and its answer; a refused datagram ends only this pass, and
// the provider keeps its state (its inactivity brings it back to the start).
void ServiceUdpServer::ServeOne(unsigned char* buffer) {
    try {
        rozozi::kstring address;
        uint16_t port = 0;
        const int got = Receive(buffer, address, port);
        if (got <= 0)
            return;
        {
            std::lock_guard<std::mutex> hold(lastLock);
            lastAddress = address;
            lastPort = port;
        }
        const CryptoPP::SecByteBlock answer =
            provider.ProcessData(CryptoPP::SecByteBlock(buffer, size_t(got)), {address, port});
        SendTo(answer.data(), uint32_t(answer.size()), address, port);
    } catch (const std::exception& e) {
        if (logger && !stopping)
            LogRefusal(e.what());
    }
}

void ServiceUdpServer::LogRefusal(const char* text) {
    const uint64_t now = rozozi::KClock::Current().NowMs();
    if (!refusalWindow || now - *refusalWindow >= kRefusalWindowMs) {
        if (refusalsLeftOut)
            DeviceLogFormat(*logger, "RServer Error: %u more refused datagrams not logged",
                            refusalsLeftOut);
        refusalWindow = now;
        refusalsLogged = 0;
        refusalsLeftOut = 0;
    }
    if (refusalsLogged == kRefusalLines) {
        ++refusalsLeftOut;
        return;
    }
    ++refusalsLogged;
    DeviceLogFormat(*logger, "RServer Error: %s", text);
}

namespace {
// The module's server, serving until the process ends.
ServiceUdpServer* moduleServer = nullptr;
}  // namespace

// The wait is sliced so that the end of the server is seen; a datagram of no
// bytes (the requester's closing message) is no error, just nothing to do.
int ServiceUdpServer::Receive(unsigned char* buffer, rozozi::kstring& address, uint16_t& port) {
    if (!WaitForData(kWaitSliceMs))
        return 0;
    sockaddr_storage sender{};
    socklen_t length = sizeof sender;
    const ssize_t got = recvfrom(GetHandle(), buffer, kReceiveBytes, 0,
                                 reinterpret_cast<sockaddr*>(&sender), &length);
    if (got < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        throw rozozi::KSocketException(rozozi::kstring("Error receiving UDP datagram"));
    }
    if (got > 0)
        rozozi::GetAddressPort(sender, &address, &port);
    return int(got);
}

KServiceKeyFiles ModuleServiceKeys() {
    return KServiceKeyFiles::Provider(std::string(KHostSystem::GetWorkDirectory()) + "config");
}

std::unique_ptr<ServiceUdpServer> CreateServiceServer(const KServiceKeyFiles& keys,
                                                      const rozozi::kstring& address,
                                                      uint16_t port) {
    // Only the module's own address: the channel is not offered on other
    // networks the module may be attached to.
    if (address.empty()) {
        DeviceLog(HardwareInit::error,
                  "service channel server not started: no module address on the kernel command line");
        return nullptr;
    }
    try {
        // Refusals go to the board's log: an attack is seen there.
        auto server = std::make_unique<ServiceUdpServer>(keys, &HardwareInit::warn);
        server->Provider().RegisterCallback(ServiceProtocol::kRebootCommand,
                                            &PravikEnv::RebootCommand);
        server->Bind(address, port);
        server->Start();
        return server;
    } catch (const std::exception& e) {
        DeviceLogFormat(HardwareInit::error, "service channel server not started: %s", e.what());
    }
    return nullptr;
}

void StartServiceServer() {
    // A second hardware start keeps the socket of the first.
    if (moduleServer)
        return;
    uint16_t port = 0;
    try {
        port = KServicePorts::Provider();
    } catch (const std::exception& e) {
        DeviceLogFormat(HardwareInit::error, "service channel server not started: %s", e.what());
        return;
    }
    moduleServer =
        CreateServiceServer(ModuleServiceKeys(), PravikEnv::GetModuleAddress(), port).release();
}
