#include "board/Common/TdmSession/KTdmClientSession.h"

#include <time.h>

#include <atomic>
#include <cstring>
#include <exception>

#include "ROzozi/DQ7/Basics/KUdpSocket2.h"
#include "ROzozi/DQ7/KIPC/KSharedMemIpcChannel.h"
#include "ROzozi/DQ7/KIPC/KUdpIpcChannel.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KEnvelope.h"
#include "board/Common/ConfigSections/NetworkConfig.h"

namespace riviz {

namespace {

std::atomic<int> SessionCounter{0};
std::atomic<uint32_t> PortCounter{0};

bool IsLoopbackName(const rozozi::kstring& address) {
    return address == "localhost" || address == "127.0.0.1";
}

rozozi::kstring ServerAddress() {
    const auto network = config::KConfig<config::NetworkConfig>::instance()->Get();
    return network->MediaServerAddress.empty() ? rozozi::kstring("127.0.0.1")
                                               : network->MediaServerAddress;
}

}  // namespace

uint32_t curr_time() {
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 0;
    return static_cast<uint32_t>(now.tv_sec);
}

KTdmClientSession::KTdmClientSession(bool holdUntilAcknowledged)
    : hold(holdUntilAcknowledged), logger(klsMedia, 2, "AUDIO", "audio") {
    logger.context = rozozi::fstring("CLI:%d", SessionCounter++);
}

KTdmClientSession::~KTdmClientSession() {
    Log(klInfo, "TDM session ended");
    Free();
}

void KTdmClientSession::Log(KLogLevel level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    if (device != 0)
        logger.vLogDev(level, static_cast<int>(device), fmt, args);
    else
        logger.vLog(level, fmt, args);
    va_end(args);
}

KConnectionInfo KTdmClientSession::GetFastestConn(const rozozi::kstring& localAddress) {
    if (IsLoopbackName(localAddress))
        throw KTdmSessionException(
            "Invalid configuration for QmxClient:LocalAudioInterface, cannot use loopback "
            "address");
    const auto network = config::KConfig<config::NetworkConfig>::instance()->Get();
    const rozozi::kstring server = ServerAddress();
    KConnectionInfo local;
    local.address = localAddress;
    local.port = network->LocalAudioPort + PortCounter++;
    if (!IsLoopbackName(server)) {
        local.kind = ckUdp;
        if (local.address.empty())
            local.address = rozozi::GetAddressToConnectTo(server);
        Log(klNotice, "Fast conn=UDP (raddr=%s, laddr=%s, lport=%u)", server.c_str(), local.address.c_str(), local.port);
    } else {
        local.kind = ckSharedMemory;
        Log(klNotice, "Fast conn=SHAREDMEM (srv addr=%s)", server.c_str());
    }
    return local;
}

void KTdmClientSession::CreateSession(comm::KCommClient& client, const rozozi::kstring& localAddress,
                                      uint32_t deviceNumber, uint32_t channelCount,
                                      uint32_t bufferMs, uint32_t codecId, uint32_t format) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    created = true;
    device = deviceNumber;
    channels = channelCount;
    milliseconds = bufferMs;
    codec = codecId;
    packetFormat = format;

    KConnectionRequest request;
    request.info = GetFastestConn(localAddress);
    request.firstDimension = channels;
    request.device = device;
    request.secondDimension = milliseconds;
    request.codec = codec;
    request.packetFormat = packetFormat;

    comm::KEnvelope envelope(AudioModule, SessionRequest, comm::KEnvelope::NoRoute,
                             comm::KEnvelope::NoRoute, request);
    KConnectionInfo answer;
    const int result = client.SendCommand(envelope, answer);
    if (result != 0) {
        Log(klError, "Could not create new OBX audio session (%d)", result);
        throw rozozi::KException("Could not create new OBX audio session (%d)", result);
    }
    sessionName = answer.name;
    newSession = true;
    starvationCount = 0;
    starvationSecond = 0;
    startSecond = curr_time();
    localPort = remotePort = 0;
    Free();
    Open(request, answer);
    Log(klNotice, "Connection success [%s]", request.GetUniqueName().c_str());
}

void KTdmClientSession::Open(const KConnectionRequest& request, const KConnectionInfo& answer) {
    const KConnectionInfo& local = request.info;
    std::unique_ptr<rozozi::KIpcChannel> opened;
    if (local.kind == ckUdp) {
        const rozozi::kstring server = ServerAddress();
        Log(klNotice,
            "Creating UDP audio session[%s] (rport=%u raddr=%s lport=%u laddr=%s packfmt=%u)",
            answer.name.c_str(), answer.port, server.c_str(), local.port, local.address.c_str(),
            packetFormat);
        opened = std::make_unique<rozozi::KUdpIpcChannel>(
            static_cast<unsigned short>(answer.port), server,
            static_cast<unsigned short>(local.port), local.address);
    } else {
        Log(klNotice, "Creating sharedmem audio session[%s] (name=%s size=%u packfmt=%u)",
            answer.name.c_str(), answer.address.c_str(), answer.port, packetFormat);
        // The media server created both segments: the answer names them and
        // gives the size of each.
        opened = std::make_unique<rozozi::KSharedMemIpcInvoker>(answer.address.c_str(),
                                                               answer.port, answer.port);
    }
    opened->SetAsync();
    auto cushion = std::make_unique<KTdmJitterRing>(JitterSlots);
    NormalizeJitter(*cushion);
    // Only a session that opened completely moves audio.
    transport = std::move(opened);
    ring = std::move(cushion);
    if (local.kind == ckUdp) {
        localPort = local.port;
        remotePort = answer.port;
    }
}

void KTdmClientSession::RecreateSession(comm::KCommClient& client,
                                        const rozozi::kstring& localAddress) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (!created) {
        // A board without extra audio channels never asked for a session.
        Log(klInfo, "No TDM session to recreate");
        return;
    }
    Log(klInfo, "Recreating TDM session (dev=%u)", device);
    Free();
    CreateSession(client, localAddress, device, channels, milliseconds, codec, packetFormat);
}

void KTdmClientSession::Free() {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    ring.reset();
    transport.reset();
}

void KTdmClientSession::NormalizeJitter(KTdmJitterRing& cushion) {
    if (channels > KConnectionRequest::MaxDimension ||
        milliseconds > KConnectionRequest::MaxDimension)
        throw rozozi::KException("Invalid client TDMoE buffer initialization info (%d,%d)",
                                 static_cast<int>(channels), static_cast<int>(milliseconds));
    // The TDM side carries G.711: 8 bytes per millisecond of each channel.
    KClientTdmBuffer silence(static_cast<uint16_t>(channels), static_cast<uint16_t>(milliseconds));
    if (silence.samples.GetSize() > 0)
        std::memset(silence.samples.GetData(), Silence, silence.samples.GetSize());
    for (uint32_t n = 0; n < JitterPrefill; ++n)
        cushion.Append(silence);
}

void KTdmClientSession::SendTdmBuffer(KClientTdmBuffer& buffer) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (!transport || (hold && newSession))
        return;
    try {
        transport->Send(buffer);
    } catch (const std::exception& e) {
        Log(klNotice, "Exception [%s] on %s", e.what(), "SendTdmBuffer");
    }
}

KTdmClientSession::KPull KTdmClientSession::FillJitter() {
    while (ring->Fill() < JitterHighMark) {
        if (ring->Full()) {
            Log(klNotice, "Dropping TDM buffer (jitter full, should never happen)");
            return kpReady;
        }
        try {
            if (!transport->Receive(ring->WriteSlot()))
                return ring->Fill() == 0 ? kpStarved : (NoteRecovery(), kpReady);
        } catch (const std::exception& e) {
            Log(klInfo, "Connection closed [%s]", e.what());
            return kpFailed;
        }
        ring->Commit();
    }
    return kpReady;
}

void KTdmClientSession::NoteStarvation() {
    if (starvationCount == 0) {
        Log(klTrace, "Jitter buffer starvation detected...");
        starvationSecond = curr_time();
    }
    ++starvationCount;
    if (hold && curr_time() - startSecond <= StartupSeconds) {
        Log(klNotice, "Buffer underrun on startup, normalizing jitter...");
        NormalizeJitter(*ring);
    }
}

void KTdmClientSession::NoteRecovery() {
    if (starvationCount != 0 && curr_time() != starvationSecond) {
        Log(klTrace, "Jitter buffer starved %u times (%ums buffer)", starvationCount,
            milliseconds);
        starvationCount = 0;
    }
}

bool KTdmClientSession::ReceiveTdmBuffer(KClientTdmBuffer& buffer) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (!ring || !transport || (hold && newSession))
        return false;
    switch (FillJitter()) {
        case kpFailed:
            return false;
        case kpStarved:
            // A pre-fill after an underrun cushions the next cycles.
            NoteStarvation();
            return false;
        case kpReady:
            break;
    }
    return ring->TakeOldest(buffer);
}

bool KTdmClientSession::IsNewSession() {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    const bool fresh = newSession;
    newSession = false;
    return fresh;
}

uint32_t KTdmClientSession::JitterBufferFillPos() const {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (!ring)
        return 0;
    const uint32_t position = ring->Fill() * 100 / 40;
    return position > 100 ? 100 : position;
}

bool KTdmClientSession::IsActive() const {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return transport != nullptr;
}

rozozi::kstring KTdmClientSession::GetSessionName() const {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return sessionName;
}

uint32_t KTdmClientSession::GetLocalPort() const {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return localPort;
}

uint32_t KTdmClientSession::GetRemotePort() const {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return remotePort;
}

}  // namespace riviz
