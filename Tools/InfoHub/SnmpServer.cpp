#include "Tools/InfoHub/SnmpServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "ROzozi/DQ7/Basics/KUdpSocket2.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KRunningLog.h"
#include "Tools/InfoHub/SnmpError.h"
#include "Tools/InfoHub/SnmpProcessingError.h"
#include "Tools/InfoHub/SnmpTree.h"
#include "board/Common/ConfigSections/NetworkConfig.h"

namespace infohub::snmp {

namespace {

constexpr int kBindAttempts = 3;
constexpr auto kBindPause = std::chrono::milliseconds(250);
// The receive looks at the running flag this often; a stop wakes it at
// once anyway.
constexpr int kReceiveSliceMs = 1000;

const char* PathName(bool next) {
    return next ? "GETNEXT" : "GET";
}

// The answer in hexadecimal as the trace shows it: the community is a
// password, so the dump carries "***" in its place.
rozozi::kstring TraceDump(SnmpPacketV1 answer) {
    answer.community = "***";
    uint8_t bytes[KSnmpServer::DatagramCapacity];
    rozozi::kstring dump;
    try {
        const uint32_t size = answer.Encode(bytes, sizeof bytes);
        for (uint32_t i = 0; i < size; ++i)
            dump.AppendFormat("%02X ", bytes[i]);
    } catch (const std::exception& e) {
        dump.sprintf("(not shown: %s)", e.what());
    }
    return dump;
}

}  // namespace

namespace details {

void ProcessGet(SnmpGetV1& binding) {
    size_t position = 0;
    const auto& found = tree::Tree().Walk(position, binding.oid, callback::CallbackGet);
    found.get(binding, position);
}

void ProcessGetNext(SnmpGetV1& binding) {
    size_t position = 0;
    const auto& found = tree::Tree().NextOid(position, binding.oid);
    found.get(binding, position);
}

}  // namespace details

KSnmpServer::KSnmpServer()
    : logger(klsQuery, -1, "SNMP", "queryserver", 16),
      wakeHandle(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

KSnmpServer* KSnmpServer::Instance() {
    // Never destroyed: the agent thread may outlive a stop that left it.
    static KSnmpServer* server = new KSnmpServer();
    return server;
}

void KSnmpServer::Start() {
    std::lock_guard<std::mutex> hold(threadMutex);
    if (running || threadStarted) {
        logger.Notice("Can't start SNMP thread twice!");
        return;
    }
    // A thread that ended by itself (its socket never bound) clears the
    // mark as its last step: it is joined at once.
    if (thread.joinable())
        thread.join();
    uint64_t pending = 0;
    while (wakeHandle >= 0 && read(wakeHandle, &pending, sizeof pending) > 0) {
    }
    stopRequest = false;
    threadStarted = true;
    thread = std::thread([] { Execute(nullptr); });
}

void KSnmpServer::Stop() {
    std::thread ending;
    {
        std::lock_guard<std::mutex> hold(threadMutex);
        stopRequest = true;
        running = false;
        const uint64_t one = 1;
        if (wakeHandle >= 0)
            (void)!write(wakeHandle, &one, sizeof one);
        stopChanged.notify_all();
        ending = std::move(thread);
    }
    if (ending.joinable())
        ending.join();
}

bool KSnmpServer::PauseOrStop(std::chrono::milliseconds ms) {
    std::unique_lock<std::mutex> hold(threadMutex);
    return stopChanged.wait_for(hold, ms, [this] { return stopRequest.load(); });
}

bool KSnmpServer::WaitForRequest(int socketHandle, int ms) {
    pollfd waits[2] = {{socketHandle, POLLIN, 0}, {wakeHandle, POLLIN, 0}};
    const int ready = poll(waits, wakeHandle >= 0 ? 2 : 1, ms);
    if (ready < 0 && errno != EINTR)
        throw SnmpError("Wait for a request failed: %s", strerror(errno));
    return ready > 0 && running && (waits[0].revents & (POLLIN | POLLERR)) != 0;
}

int KSnmpServer::Execute(void*) {
    _NotifyThreadInit("Tools/InfoHub/SnmpServer", "Execute", __LINE__);
    KSnmpServer* server = Instance();
    server->MainLoop();
    server->threadStarted = false;
    return 0;
}

void KSnmpServer::MainLoop() {
    const auto network = config::KConfig<config::NetworkConfig>::instance(false)->Get();
    const uint16_t port = uint16_t(network->VX9SnmpPort);
    {
        std::lock_guard<std::mutex> hold(communityMutex);
        community = network->VX9SnmpCommunity;
    }
    if (network->VX9SnmpCommunity == DefaultCommunity)
        logger.Warning("SNMP community is the default one: set VX9SnmpCommunity");
    std::unique_ptr<rozozi::KUdpSocket2> socket;
    try {
        socket = std::make_unique<rozozi::KUdpSocket2>(rozozi::IPv4);
    } catch (const std::exception& e) {
        logger.Warning("Unable to create SNMP socket, SNMP is unavailable. %s", e.what());
        return;
    }
    logger.Trace("Opening SNMP server socket");
    bool bound = false;
    for (int left = kBindAttempts; left > 0 && !bound; --left) {
        try {
            socket->Bind("0.0.0.0", port);
            bound = true;
        } catch (const std::exception& e) {
            if (*e.what())
                logger.Notice("Unable to bind socket (try %d/%d): %s", left, kBindAttempts,
                              e.what());
            else
                logger.Notice("Unable to bind socket (try %d/%d): UNKNOWN ERROR, 0.0.0.0:%d", left,
                              kBindAttempts, port);
            if (PauseOrStop(kBindPause))
                break;
        }
    }
    if (!bound) {
        if (!stopRequest)
            logger.Warning("Unable to open SNMP socket, SNMP is unavailable");
        return;
    }
    logger.Notice("Starting SNMP thread");
    {
        // Under the stop's lock: a stop that came before this finds the
        // loop never running, one after it ends the loop.
        std::lock_guard<std::mutex> hold(threadMutex);
        running = !stopRequest;
    }
    // One byte more than a datagram may carry, to tell a longer one.
    uint8_t buffer[DatagramCapacity + 1];
    while (running) {
        rozozi::kstring address;
        uint16_t from = 0;
        int length = 0;
        try {
            if (!WaitForRequest(socket->GetHandle(), kReceiveSliceMs))
                continue;
            length = socket->RecvFrom(buffer, sizeof buffer, &address, &from);
        } catch (const std::exception& e) {
            logger.Notice("Receive failed: %s", e.what());
            continue;
        }
        if (length <= 0)
            continue;
        uint32_t size = 0;
        std::optional<SnmpPacketV1> response;
        try {
            if (uint32_t(length) > DatagramCapacity)
                throw SnmpError("Request larger than %u bytes", DatagramCapacity);
            response = ProcessRequest(buffer, uint32_t(length));
            size = response->Encode(buffer, DatagramCapacity);
        } catch (const std::exception& e) {
            if (*e.what())
                logger.Notice("Error processing SNMP request: %s.", e.what());
            else
                logger.Notice("Error processing SNMP request.");
            continue;
        }
        if (logger.IsActive(klTrace))
            logger.Trace("Sending to %s:%hu => %s", address.c_str(), from,
                         TraceDump(*response).c_str());
        try {
            socket->SendTo(buffer, size, address, from);
        } catch (const std::exception& e) {
            logger.Notice("Send failed, packet dropped: %s", e.what());
        }
    }
    logger.Notice("Stopping SNMP thread");
    socket.reset();
}

SnmpPacketV1 KSnmpServer::ProcessRequest(const uint8_t* data, uint32_t length) {
    const SnmpPacketV1 request(data, length);
    SnmpPacketV1 response(request.version, request.community, request.requestId,
                          request.requestType, request.errorStatus, request.errorIndex);
    logger.Trace("SNMP request id %d, type %u", request.requestId, unsigned(request.requestType));
    bool next = false;
    switch (request.requestType) {
        case SnmpRequestType::GetRequest:
            next = false;
            break;
        case SnmpRequestType::GetNextRequest:
            next = true;
            break;
        default:
            throw SnmpError("Unsupported request type %d", int(request.requestType));
    }
    response.requestType = SnmpRequestType::GetResponse;
    bool accepted;
    {
        std::lock_guard<std::mutex> hold(communityMutex);
        // Length and every byte: "right\0junk" is another community.
        accepted = request.community == community;
    }
    if (!accepted) {
        response.errorStatus = SnmpErrorStatus::GenErr;
        response.errorIndex = 0;
        response.SetVarBindList(request.GetVarBindList());
        logger.Notice("SNMP %s request with a community other than the configured one",
                      PathName(next));
        return response;
    }
    const VarBindList bindings = request.GetVarBindList();
    VarBindList answers;
    SnmpGetV1 work;
    uint32_t index = 0;
    try {
        for (const VarBind& binding : bindings) {
            ++index;
            work.Decode(binding);
            logger.Trace("SNMP-%s Oid: %s", PathName(next), tree::OidText(work.oid).c_str());
            if (next)
                details::ProcessGetNext(work);
            else
                details::ProcessGet(work);
            answers.push_back(work.Encode());
        }
    } catch (const std::exception& e) {
        const auto* failure = dynamic_cast<const SnmpProcessingError*>(&e);
        response.errorStatus =
            failure ? SnmpErrorStatus(failure->GetErrorStatus()) : SnmpErrorStatus::GenErr;
        response.errorIndex = index;
        answers = bindings;
        if (logger.IsActive(klTrace))
            logger.Notice("Error processing id %u [%s]: status %d, index %u: %s. (%u)",
                          unsigned(request.requestId), tree::OidText(work.oid).c_str(),
                          int(response.errorStatus), index, e.what(),
                          next ? (failure ? 265u : 270u) : (failure ? 228u : 233u));
    }
    response.SetVarBindList(answers);
    return response;
}

}  // namespace infohub::snmp
