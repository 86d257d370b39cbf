#include "server/KClientSession.h"

#include <sys/socket.h>

#include <cstdarg>
#include <memory>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/DQ7/KIPC/KBufferedSocketIpcChannel.h"
#include "ROzozi/KConfig.h"
#include "VX9/vx9api.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "server/KServer.h"
#include "vx9comm/KProtocol.h"

namespace vx9server {

namespace {

// The session's reader has ended, however it ended, so that a Terminate
// that waits for it (the server's stop, the channel's destruction) is
// released at once.
struct KReaderEnd {
    comm::KCommChannel& channel;
    ~KReaderEnd() { channel.SignTermination(); }
};

}  // namespace

KClientSession::KClientSession(rozozi::KClientSocket* s)
    : socket(s), logger(klsVX9Client, 4, "SERVER", "vx9Server", 16), channel(logger) {}

void KClientSession::Log(KLogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logger.vLog(level, format, args);
    va_end(args);
}

void KClientSession::Abort(bool waitForReader) {
    if (socket && socket->GetHandle() != -1)
        shutdown(socket->GetHandle(), SHUT_RDWR);
    channel.Terminate(waitForReader);
}

unsigned int KClientSession::GetBufferSize() {
    unsigned int channels = 0;
    const int devices = vx9GetDeviceCount();
    for (int index = 0; index < devices; ++index) {
        VX9_DEVICE_CONFIG record{};
        if (vx9GetDeviceConfig(index, 1000000000u, &record, int(sizeof record)) == ksSuccess &&
            record.ChannelCount > 0)
            channels += unsigned(record.ChannelCount);
    }
    unsigned int size = BytesPerChannel * channels;
    if (size < MinBufferSize)
        size = MinBufferSize;
    const unsigned int limit = rozozi::KBufferedSocketOptions::DEFAULT_FLUSH_LIMIT;
    return (size + limit - 1) / limit * limit;
}

void KClientSession::StartAndWait() {
    KReaderEnd readerEnd{channel};
    // A local user who may not run the API gets no hello: the connection
    // closes before the first frame.
    const rozozi::kstring refusal = KServer::PeerRefusal(socket->GetHandle());
    if (!refusal.empty()) {
        Log(klWarning, "API client session refused [%s: %s]", socket->GetRemoteAddressText().c_str(),
            refusal.c_str());
        return;
    }
    rozozi::KBufferedSocketOptions options;
    options.flushSleep = 0;
    options.bufferSize = GetBufferSize();
    options.priority = 3;
    // A client that stays silent, or stops half-way through a frame, is
    // closed after the peer wait instead of holding its session.
    const uint32_t peerWait = config::KConfig<config::NetworkConfig>::instance()->Get()->VX9ServerPeerTimeout;
    options.frameDeadlineMs = peerWait;
    channel.SetHandshakeWaitMs(peerWait);
    channel.ClearConnection();
    channel.SetConnection(std::make_unique<rozozi::KBufferedSocketIpcChannel>(socket, options));
    comm::KHelloMsg hello = vx9comm::Hello();
    rozozi::kstring peer;
    try {
        channel.HandShake(hello, peer);
    } catch (const std::exception& e) {
        Log(klError, "API client session failed to start [%s]", e.what());
        return;
    }
    logger.context = peer;
    handler.GetLogger().context = peer;
    Log(klInfo, "API client control session started");
    HandleRemoteMessages(channel);
}

void KClientSession::HandleRemoteMessages(comm::KCommChannel& ch) {
    while (true) {
        comm::KEnvelope envelope;
        try {
            if (!ch.Receive(envelope)) {
                Log(klNotice, "Leaving control messages loop");
                return;
            }
            Dispatch(envelope, ch);
            if (envelope.sync && !envelope.answered) {
                Log(klNotice, "Message not answered properly. Dummy response [%s]",
                    envelope.GetDescription());
                ch.SyncFailResponse(envelope, "Internal fail, dummy response", vx9comm::FailGeneral);
            }
        } catch (const rozozi::KSocketException& e) {
            Log(klInfo, "Connection closed [%s], leaving message loop", e.what());
            return;
        } catch (const std::exception& e) {
            Log(klWarning, "Unexpected exception [%s] while handling message [%s]", e.what(),
                envelope.GetDescription());
            ch.SyncFailResponse(envelope, e.what(), vx9comm::FailGeneral);
        } catch (...) {
            Log(klWarning, "Unknown exception in %s while handling [%s]", "HandleRemoteMessages",
                envelope.GetDescription());
            ch.SyncFailResponse(envelope, "UNKNOWN EXCEPTION", vx9comm::FailGeneral);
        }
    }
}

void KClientSession::Dispatch(comm::KEnvelope& envelope, comm::KCommChannel& ch) {
    switch (envelope.module) {
        case vx9comm::kmComm:
            return HandleCommMessage(envelope, ch);
        case vx9comm::kmApi:
            if (envelope.code == vx9comm::kacEventsOn) {
                Log(klInfo, "Client requested events");
                events = true;
                rozozi::KEmptyData none;
                ch.SyncResponse(envelope, ksSuccess, none);
                return;
            }
            handler.HandleApiMessages(envelope, ch);
            return;
        default:
            Log(klNotice, "Invalid message discharged [%s]", envelope.GetDescription());
            ch.SyncFailResponse(envelope, "Invalid message", vx9comm::FailInvalidMessage);
    }
}

void KClientSession::HandleCommMessage(comm::KEnvelope& envelope, comm::KCommChannel& ch) {
    if (envelope.code == vx9comm::EventsSwitchCode) {
        // One byte, read as a byte: any value but 0 switches them on.
        rozozi::KPlainData<uint8_t> on;
        envelope.GetPayload(on);
        Log(klTrace, "Client requested events %s", on.value ? "ON" : "OFF");
        events = on.value != 0;
        return;
    }
    Log(klNotice, "COMM message not handled properly");
    if (envelope.sync)
        ch.SyncFailResponse(envelope, "Message not handled", vx9comm::FailGeneral);
}

}  // namespace vx9server
