/*
 * Sets up an audio session with the media server and moves TDM buffers through it. CreateSession
 * picks the local end with GetFastestConn, sends it with the stream's dimensions, and hands the
 * answer to Open, which builds the matching transport, shared memory or UDP. Sending and receiving
 * go through that transport under the mutex that also guards the session name and the new-session
 * flag. A held session moves no buffer until IsNewSession has been called after Open.
 */
#include "VX9/Interface/KTdmClientSession.h"

#include <atomic>

#include "ROzozi/DQ7/KIPC/KSharedMemIpcChannel.h"
#include "ROzozi/DQ7/KIPC/KUdpIpcChannel.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KEnvelope.h"
#include "VX9/Config/NetworkConfig.h"

namespace riviz {

namespace {
// Atomic so that sessions constructed on different threads get different numbers: the first logs
// as CLI:0, the second as CLI:1.
std::atomic<int> SessionCounter{0};

bool IsLoopback(const rozozi::kstring& address) {
    return address == "localhost" || address.compare(0, 4, "127.") == 0;
}
}  // namespace

KTdmClientSession::KTdmClientSession(bool holdUntilAcknowledged)
    : hold(holdUntilAcknowledged),
      logger(klsMedia, 2, "AUDIO", "audio"),
      context(rozozi::fstring("CLI:%d", SessionCounter++)) {}

KTdmClientSession::~KTdmClientSession() = default;

void KTdmClientSession::Log(KLogLevel level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    rozozi::kstring text = context + " ";
    text.vAppendFormat(fmt, args);
    va_end(args);
    logger.Log(level, text);
}

KConnectionInfo KTdmClientSession::GetFastestConn(const rozozi::kstring& serverAddress) {
    KConnectionInfo local;
    local.kind = KConnectionInfo::KindForServer(serverAddress);
    // The Network section is not read on this path, so a loopback LocalAudioInterface is no error
    // for a shared-memory session.
    if (local.kind == ckSharedMemory)
        return local;
    const auto network = config::KConfig<config::NetworkConfig>::instance()->Get();
    // A server on another host could not send audio back to a loopback address, so the setting is
    // refused before any request goes out.
    if (IsLoopback(network->LocalAudioInterface))
        throw KTdmSessionException(
            "Invalid configuration for QmxClient:LocalAudioInterface, cannot use loopback "
            "address");
    local.address = network->LocalAudioInterface;
    local.port = network->LocalAudioPort;
    return local;
}

void KTdmClientSession::CreateSession(hmp::ZAruClient& client, const rozozi::kstring& serverAddress,
                                      uint32_t serial, uint32_t channels, uint32_t frameSize,
                                      uint32_t codec, uint32_t packetFormat) {
    KConnectionRequest request;
    request.info = GetFastestConn(serverAddress);
    request.firstDimension = channels;
    request.device = serial;
    request.secondDimension = frameSize;
    request.codec = codec;
    request.packetFormat = packetFormat;
    // The result is dropped: the call is made for its exception, ahead of SendCommand, so bad
    // dimensions never reach the server.
    request.SampleBytes();  // refuses dimensions a buffer cannot carry

    comm::KEnvelope envelope(AudioModule, SessionRequest, comm::KEnvelope::NoRoute,
                             comm::KEnvelope::NoRoute, request);
    KConnectionInfo answer;
    const int result = client.SendCommand(envelope, answer);
    // Throwing before Open leaves the transport of an earlier session in place.
    if (result != 0)
        throw KTdmSessionException("Media server refused the TDM session of device %u (%d)", serial,
                                   result);
    Open(request.info, answer, serverAddress);
    Log(klInfo, "TDM session %s of device %u: %u channels, %s", answer.name.c_str(), serial,
        channels, GetStringKConnectionKind(answer.kind));
}

void KTdmClientSession::Open(const KConnectionInfo& local, const KConnectionInfo& answer,
                             const rozozi::kstring& serverAddress) {
    // The two kinds read the answer differently: port is a segment size for shared memory and a
    // UDP port otherwise, so a mixed pair must not get further.
    if (answer.kind != local.kind)
        throw KTdmSessionException("Media server answered a %s session to a %s request",
                                   GetStringKConnectionKind(answer.kind),
                                   GetStringKConnectionKind(local.kind));
    // Built in a local before the mutex is taken: if a constructor throws, the previous transport,
    // name and flag stay as they were.
    std::unique_ptr<rozozi::KIpcChannel> opened;
    if (answer.kind == ckSharedMemory) {
        // The media server created both segments: the answer names them and
        // gives the size of each.
        opened = std::make_unique<rozozi::KSharedMemIpcInvoker>(answer.address.c_str(),
                                                                answer.port, answer.port);
    } else {
        opened = std::make_unique<rozozi::KUdpIpcChannel>(
            static_cast<unsigned short>(answer.port), serverAddress,
            static_cast<unsigned short>(local.port), local.address);
    }
    std::lock_guard<std::recursive_mutex> guard(mutex);
    // The previous transport is destroyed under the mutex, so no Send or Receive can still be
    // using it.
    transport = std::move(opened);
    sessionName = answer.name;
    newSession = true;
}

bool KTdmClientSession::SendTdmBuffer(KClientTdmBuffer& buffer) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    // The flag matters here only with hold set; without it, buffers move as soon as Open has
    // stored the transport.
    if (!transport || (hold && newSession))
        return false;
    return transport->Send(buffer);
}

bool KTdmClientSession::ReceiveTdmBuffer(KClientTdmBuffer& buffer) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (!transport || (hold && newSession))
        return false;
    return transport->Receive(buffer);
}

bool KTdmClientSession::IsActive() const {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return transport != nullptr;
}

// Reads and clears the flag in one locked step, so one caller gets true per session. For a held
// session this call is the acknowledgement that lets audio through.
bool KTdmClientSession::IsNewSession() {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    const bool fresh = newSession;
    newSession = false;
    return fresh;
}

rozozi::kstring KTdmClientSession::GetSessionName() const {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return sessionName;
}

}  // namespace riviz
