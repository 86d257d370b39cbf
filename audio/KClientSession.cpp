#include "audio/KClientSession.h"

#include <sys/socket.h>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/DQ7/KIPC/KBufferedSocketIpcChannel.h"
#include "ROzozi/KBaseException.h"
#include "audio/KDevice.h"

namespace audio {

namespace {

// However the session's reader ends, a Terminate that waits for it is
// released at once.
struct KReaderEnd {
    comm::KCommChannel& channel;
    ~KReaderEnd() { channel.SignTermination(); }
};

}  // namespace

KClientSession::KClientSession(rozozi::KClientSocket* s)
    : socket(s),
      logger(klsMedia, 2, "CLIENT", "mediacontrol.vx9audio"),
      commLogger(klsMedia, 1024, "COMM", "mediacontrol.vx9audio"),
      channel(commLogger) {}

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

void KClientSession::StartAndWait() {
    KReaderEnd readerEnd{channel};
    rozozi::KBufferedSocketOptions options;
    options.flushLimit = 1500;
    options.flushSleep = 0;
    options.bufferSize = 90 * 1500;
    options.retryCount = 10;
    options.priority = 3;
    channel.ClearConnection();
    channel.SetConnection(std::make_unique<rozozi::KBufferedSocketIpcChannel>(socket, options));
    comm::KHelloMsg hello(comm::KHelloMsg::MediaServer, 3, 4, 5);
    try {
        rozozi::kstring peer;
        channel.HandShake(hello, peer);
        logger.context = peer;
        Log(klNotice, "Audio control session started");
    } catch (const std::exception& e) {
        Log(klError, "Audio client session failed to start [%s]", e.what());
        return;
    }
    HandleRemoteMessages();
}

void KClientSession::HandleRemoteMessages() {
    while (true) {
        comm::KEnvelope envelope;
        try {
            if (!channel.Receive(envelope)) {
                Log(klNotice, "Leaving control messages loop");
                return;
            }
            if (envelope.module == AudioModule) {
                HandleRivizMessages(envelope);
            } else if (envelope.IsComm(comm::kcmReqBroadcasts)) {
                HandleCommMessage(envelope);
            } else if (envelope.module == DeviceModule && envelope.sync) {
                rozozi::KEmptyData none;
                channel.SyncResponse(envelope, NotAvailable, none);
            }
            if (envelope.sync && !envelope.answered) {
                Log(klNotice, "Message not answered properly. Dummy response [%s]",
                    envelope.GetDescription());
                channel.SyncFailResponse(envelope, "Internal fail, dummy response", Failure);
            }
        } catch (const rozozi::KSocketException& e) {
            Log(klInfo, "Connection closed [%s], leaving message loop", e.what());
            return;
        } catch (const std::exception& e) {
            Log(klWarning, "Unexpected exception [%s] while handling message [%s]", e.what(),
                envelope.GetDescription());
            if (envelope.sync && !envelope.answered)
                channel.SyncFailResponse(envelope, "Unexpected exception", Failure);
        } catch (...) {
            Log(klError, "Unknown exception in %s while handling [%s]", "HandleRemoteMessages",
                envelope.GetDescription());
            if (envelope.sync && !envelope.answered)
                channel.SyncFailResponse(envelope, "Unknown exception", Failure);
        }
    }
}

void KClientSession::HandleCommMessage(comm::KEnvelope& envelope) {
    // One byte: any value but 0 switches the events on.
    rozozi::KPlainData<uint8_t> on;
    envelope.GetPayload(on);
    events = on.value != 0;
    Log(klTrace, "Peer requested events %s", events ? "ON" : "OFF");
}

void KClientSession::HandleRivizMessages(comm::KEnvelope& envelope) {
    switch (envelope.code) {
        case TdmSessionRequest: {
            Log(klInfo, "TDM session request");
            try {
                riviz::KConnectionInfo answer =
                    KDevice::Create(envelope, socket->GetRemoteAddressText());
                channel.SyncResponse(envelope, 0, answer);
            } catch (const std::exception& e) {
                channel.SyncFailResponse(envelope, e.what(), Failure);
                // Also a socket failure of the session's own transport: the
                // loop logs it, and the control connection stays up.
                throw rozozi::KException("%s", e.what());
            }
            return;
        }
        case NotAvailableCode:
            if (envelope.sync)
                channel.SyncFailResponse(envelope, "Not available", NotAvailable);
            return;
        default:
            if (envelope.sync)
                channel.SyncFailResponse(envelope, "Message unkonwn", InvalidParameters);
            Log(klWarning, "OBX message not handled [%s]", envelope.GetDescription());
    }
}

}  // namespace audio
