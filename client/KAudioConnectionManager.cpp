#include "client/KAudioConnectionManager.h"

#include "ROzozi/DQ7/Basics/KUdpSocket2.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KEnvelope.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "client/ZAruConnection.h"
#include "client/KClientAudioThread.h"
#include "client/KGlobalData.h"

namespace vx9client {

namespace {

constexpr uint8_t kMediaModule = 2;
constexpr uint16_t kStreamStart = 100, kStreamStop = 101;
constexpr uint32_t kMinimumPorts = 100;

std::atomic<int> workerIndex{0};

void AudioLog(KLogLevel level, uint32_t device, uint32_t channel, const char* text) {
    if (Globals)
        Globals->audioLogger.LogChannel(level, static_cast<int>(device), static_cast<int>(channel), "%s", text);
}

hmp::ZAruConnection& MediaServer() { return hmp::ZAruConnection::Connection(); }

// A port nothing on this host holds now.
bool Binds(uint16_t port) {
    try {
        rozozi::KUdpSocket2 probe;
        probe.Bind("", port);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

void KPortManager::SetRange(uint16_t newMinimum, uint16_t newMaximum) {
    if (current != 0 && current > newMaximum)
        throw KBaseException("It is not possible to change port range");
    minimum = newMinimum;
    maximum = newMaximum;
    current = (flags & Descending) ? maximum : minimum;
}

uint16_t KPortManager::Next() {
    const bool wrap = flags & Wrap;
    if (flags & Descending) {
        if (current < minimum) {
            if (!wrap)
                throw KBaseException("KPortManager overflow (%d-%d[0x%X])", minimum, maximum, flags);
            current = maximum;
        }
        return static_cast<uint16_t>(current--);
    }
    if (current > maximum) {
        if (!wrap)
            throw KBaseException("KPortManager overflow (%d-%d[0x%X])", minimum, maximum, flags);
        current = minimum;
    }
    return static_cast<uint16_t>(current++);
}

KAudioConnectionManager::KAudioConnectionManager() {
    const auto network = config::KConfig<config::NetworkConfig>::instance()->Get();
    const int minimum = static_cast<int>(network->AudioStreamingMinPort);
    const int maximum = static_cast<int>(network->AudioStreamingMaxPort);
    if (maximum - minimum < static_cast<int>(kMinimumPorts))
        throw KBaseException("Invalid port range %d-%d (<%d)", minimum, maximum, kMinimumPorts);
    ports.SetRange(static_cast<uint16_t>(minimum), static_cast<uint16_t>(maximum));
}

KAudioConnectionManager::~KAudioConnectionManager() {
    std::lock_guard<std::recursive_mutex> hold(lock);
    for (auto& [device, slots] : channels)
        for (auto& [channel, data] : slots)
            if (data)
                data->closing = true;
    channels.clear();
    threads.clear();  // each worker stops and frees what it holds
}

std::unique_ptr<KChannelUse> KAudioConnectionManager::Connection(uint32_t device, uint32_t channel,
                                                                 uint32_t codec) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    return std::make_unique<KChannelUse>(Data(device, channel, codec, true));
}

KAudioChannelData* KAudioConnectionManager::Data(uint32_t device, uint32_t channel, uint32_t codec, bool create) {
    auto slots = channels.find(device);
    if (slots != channels.end()) {
        auto slot = slots->second.find(channel);
        if (slot != slots->second.end() && slot->second)
            return slot->second;
    }
    if (!create)
        throw KBaseException("There is no connections for channel D%d C%d", device, channel);
    return CreateConnection(device, channel, codec);
}

KAudioChannelData* KAudioConnectionManager::CreateConnection(uint32_t device, uint32_t channel, uint32_t codec) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    AudioLog(klNotice, device, channel, "CreateConnection");
    KAudioChannelData*& slot = channels[device][channel];
    if (slot)
        throw KBaseException("There's already an open connection D%d C%d", device, channel);
    hmp::KStreamingConnectionInfo details;
    details.codec = codec;
    details.client = ConnectionInfo();
    details.server = riviz::KConnectionInfo(riviz::ckUdp, "", 0, "");
    comm::KEnvelope request(kMediaModule, kStreamStart, device, channel, details);
    AudioLog(klTrace, device, channel, "Asking for connection details");
    const int result = MediaServer().SendCommand(request, details);
    if (result != 0)
        throw KBaseException("Error sending command STREAM_START D%d C%d (%d)", device, channel, result);
    AudioLog(klTrace, device, channel, "Details received, creating connection");
    auto data = std::make_unique<KAudioChannelData>(device, channel);
    data->connection = std::make_unique<KClientAudioConnection>(details, device, channel);
    AudioLog(klTrace, device, channel,
             details.client.kind == riviz::ckSharedMemory ? "Streaming connection created (type=SHM)"
                                                         : "Streaming connection created (type=SOCK)");
    slot = data.release();
    AddToProcessingThread(slot);
    return slot;
}

riviz::KConnectionInfo KAudioConnectionManager::ConnectionInfo() {
    const auto network = config::KConfig<config::NetworkConfig>::instance()->Get();
    const rozozi::kstring server = network->MediaServerAddress.empty() ? rozozi::kstring("127.0.0.1")
                                                                       : network->MediaServerAddress;
    const rozozi::kstring local = rozozi::GetAddressToConnectTo(server);
    if (server == "localhost" || server == "127.0.0.1") {
        if (Globals)
            Globals->audioLogger.Notice("Fast conn=SHAREDMEM (srv addr=%s)", server.c_str());
        return riviz::KConnectionInfo(riviz::ckSharedMemory, local, 0, "");
    }
    // A port handed to the media server must be one this host can receive
    // on: a held one is passed over, once round the range at most.
    uint16_t port = ports.Next();
    const uint32_t range = network->AudioStreamingMaxPort - network->AudioStreamingMinPort + 1;
    for (uint32_t tried = 1; tried < range && !Binds(port); ++tried)
        port = ports.Next();
    if (Globals)
        Globals->audioLogger.Notice("Fast conn=UDP (raddr=%s, laddr=%s, lport=%d)", server.c_str(), local.c_str(),
                                    port);
    return riviz::KConnectionInfo(riviz::ckUdp, local, port, "");
}

void KAudioConnectionManager::BreakConnection(uint32_t device, uint32_t channel) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    comm::KEnvelope request(kMediaModule, kStreamStop, device, channel);
    int result = 13;
    try {
        result = MediaServer().SendCommand(request);
    } catch (...) {
        DestroyData(device, channel);
        throw;
    }
    DestroyData(device, channel);
    if (result != 0)
        throw KBaseException("Error breaking stream connection for D%d C%d", device, channel);
}

KAudioChannelData* KAudioConnectionManager::DestroyData(uint32_t device, uint32_t channel) {
    KAudioChannelData* data = Data(device, channel, 0, false);
    channels[device].erase(channel);
    data->closing = true;
    return data;
}

void KAudioConnectionManager::AddToProcessingThread(KAudioChannelData* data) {
    for (auto& thread : threads) {
        if (thread->ConnectionCount() < KClientAudioThread::MaxChannels) {
            thread->AddConnection(data);
            return;
        }
    }
    threads.push_back(std::make_unique<KClientAudioThread>(++workerIndex));
    threads.back()->AddConnection(data);
}

template <typename T, typename Read>
std::vector<T> KAudioConnectionManager::OfEachWorker(Read read) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    std::vector<T> values;
    for (auto& thread : threads)
        values.push_back(read(*thread));
    return values;
}

std::vector<uint32_t> KAudioConnectionManager::ServedChannels() {
    return OfEachWorker<uint32_t>([](KClientAudioThread& thread) { return thread.ConnectionCount(); });
}

std::vector<int> KAudioConnectionManager::WorkerIndexes() {
    return OfEachWorker<int>([](KClientAudioThread& thread) { return thread.Index(); });
}

}  // namespace vx9client
