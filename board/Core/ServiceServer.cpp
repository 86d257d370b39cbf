#include "board/Core/ServiceServer.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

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
    // Ends the blocking receive within its next slice.
    SetAsync();
    thread.join();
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
        running = true;
        std::vector<unsigned char> buffer(kReceiveBytes);
        while (running && !stopping)
            ServeOne(buffer.data());
    } catch (const std::exception& e) {
        if (logger)
            DeviceLogFormat(*logger, "RServer exception: %s\n", e.what());
    }
    running = false;
    if (logger)
        DeviceLog(*logger, "Exiting RServer thread\n");
}

// One datagram and its answer; a refused datagram ends only this pass, and
// the provider keeps its state (its inactivity brings it back to the start).
void ServiceUdpServer::ServeOne(unsigned char* buffer) {
    try {
        rozozi::kstring address;
        uint16_t port = 0;
        const int got = RecvFrom(buffer, kReceiveBytes, &address, &port);
        if (got <= 0)
            return;
        lastAddress = address;
        lastPort = port;
        const CryptoPP::SecByteBlock answer =
            provider.ProcessData(CryptoPP::SecByteBlock(buffer, size_t(got)), {address, port});
        SendTo(answer.data(), uint32_t(answer.size()), address, port);
    } catch (const std::exception& e) {
        if (logger && !stopping)
            DeviceLogFormat(*logger, "RServer Error: %s", e.what());
    }
}

namespace {
// The module's server, serving until the process ends.
ServiceUdpServer* moduleServer = nullptr;
}  // namespace

KServiceKeyFiles ModuleServiceKeys() {
    return KServiceKeyFiles::Provider(std::string(KHostSystem::GetWorkDirectory()) + "config");
}

void StartServiceServer() {
    // A second hardware start keeps the socket of the first.
    if (moduleServer)
        return;
    // Only the module's own address: the channel is not offered on other
    // networks the module may be attached to.
    const rozozi::kstring address = PravikEnv::GetModuleAddress();
    if (address.empty()) {
        DeviceLog(HardwareInit::error,
                  "service channel server not started: no module address on the kernel command line");
        return;
    }
    try {
        auto server = std::make_unique<ServiceUdpServer>(ModuleServiceKeys());
        server->Provider().RegisterCallback(ServiceProtocol::kRebootCommand,
                                            &PravikEnv::RebootCommand);
        server->Bind(address, KServicePorts::Provider());
        server->Start();
        moduleServer = server.release();
    } catch (const std::exception& e) {
        DeviceLogFormat(HardwareInit::error, "service channel server not started: %s", e.what());
    }
}
