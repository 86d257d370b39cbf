#pragma once
// The media server as the library meets it, in the test's own process: an
// envelope server on loopback (port of the system's choice) with the media
// server's hello ("MEDS" 3.4.5). It records every request, answers each one
// with the result set for its module and code (0 unless set), answers the
// TDM session request with the connection set here, and pushes events to
// every connected client; asked to, it serves the channels' audio streams
// itself. Requests of modules it does not serve, and of the SIP device's
// module any code but the device's own (39, 70 to 73, 81), are refused with
// a failure answer, so that a caller relying on them fails.
//
// Once told to serve TDM sessions, it opens the media server's end of each
// requested session instead (the provider of a pair of shared-memory
// segments named after the session, or a UDP channel towards the
// requester's audio port) and hands that end to the test.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ROzozi/DQ7/Basics/KUdpSocket.h"
#include "ROzozi/DQ7/KIPC/KSharedMemHeader.h"
#include "ROzozi/DQ7/KIPC/KSharedMemIpcChannel.h"
#include "ROzozi/DQ7/KIPC/KUdpIpcChannel.h"
#include "ROzozi/KEnvelope.h"
#include "board/Common/RivizRecords/KConnectionRequest.h"
#include "board/Common/RivizRecords/KConnectionInfo.h"
#include "client/KAudioPacket.h"
#include "platform/mediaserver/KMediaServerIceRelay.h"
#include "platform/mediaserver/KMediaServerStreams.h"
#include "tests/support/KScriptedCommServer.h"

namespace mediaserver {

class KMediaServerStandIn : public rozozi::test::KScriptedCommServer {
public:
    static constexpr uint8_t DeviceModule = 2;
    static constexpr uint8_t VoIPModule = 3;
    static constexpr uint8_t AudioModule = 4;
    static constexpr uint16_t TdmSessionCode = 1;
    static constexpr uint16_t StreamStartCode = 100;
    static constexpr uint16_t StreamStopCode = 101;
    static constexpr uint16_t MediaStartCode = 71;
    static constexpr uint16_t MediaStopCode = 72;
    static constexpr uint16_t MediaUpdateCode = 73;
    // Builds the answer to a STREAM_START from its request (the handler
    // may set up the server end of the stream first) and its result code.
    using StreamAnswer = std::function<int(const comm::KEnvelope&, hmp::KStreamingConnectionInfo&)>;
    static constexpr int NotServed = 12;

    // On a port of the system's choice (0), or on the given one.
    explicit KMediaServerStandIn(uint16_t port = 0)
        : KScriptedCommServer(comm::KHelloMsg(comm::KHelloMsg::MediaServer, 3, 4, 5), port) {
        SetHandler([this](comm::KCommChannel& channel, comm::KEnvelope& request) {
            AnswerRequest(channel, request);
        });
    }
    ~KMediaServerStandIn() override { Down(); }

    void SetResult(uint8_t module, uint16_t code, int result) {
        std::lock_guard<std::mutex> hold(answersMutex);
        results[{module, code}] = result;
    }
    void SetStreamAnswer(StreamAnswer answer) {
        std::lock_guard<std::mutex> hold(answersMutex);
        streamAnswer = std::move(answer);
    }
    // From now on the stand-in serves the streams itself: STREAM_START gets
    // a server end pumped every 20 ms, STREAM_STOP closes it. `bufferMs` is
    // the clients' StreamBufferSize; UDP ends are bound to `address`, from
    // `firstPort` on (0: ports of the system's choice).
    KMediaServerStreams& ServeStreams(uint32_t bufferMs = 100, const std::string& address = "127.0.0.1",
                                      uint16_t firstPort = 0) {
        std::lock_guard<std::mutex> hold(answersMutex);
        if (!streams)
            streams = std::make_shared<KMediaServerStreams>(bufferMs, address, firstPort);
        std::weak_ptr<KMediaServerStreams> served = streams;
        streamAnswer = [served](const comm::KEnvelope& request, hmp::KStreamingConnectionInfo& details) {
            auto owner = served.lock();
            return owner ? owner->Open(request.group, request.id, details) : NotServed;
        };
        return *streams;
    }
    // From now on the stand-in relays the media ports' STUN and ICE
    // packets (KMediaServerIceRelay.h).
    KMediaServerIceRelay& ServeIceRelay() {
        std::lock_guard<std::mutex> hold(answersMutex);
        if (!relay)
            relay = std::make_shared<KMediaServerIceRelay>(
                [this](const comm::KEnvelope& event) { Push(event); });
        return *relay;
    }
    // From now on the stand-in also carries the RTP of the media it is
    // told to start, on the relay's ports.
    KMediaServerIceRelay& ServeRtp() {
        KMediaServerIceRelay& ports = ServeIceRelay();
        std::lock_guard<std::mutex> hold(answersMutex);
        carryingRtp = true;
        return ports;
    }
    void SetSessionAnswer(const riviz::KConnectionInfo& info) {
        std::lock_guard<std::mutex> hold(answersMutex);
        session = info;
    }

    // From now on TDM session requests open a session: UDP ends are bound
    // to udpAddress on a port of the system's choice.
    void ServeTdmSessions(const std::string& udpAddress = "127.0.0.1") {
        std::lock_guard<std::mutex> hold(answersMutex);
        tdmAddress = udpAddress;
        servingTdm = true;
    }
    // The media server's end of the n-th session served (from 0); null when
    // it was not opened within the limit.
    rozozi::KIpcChannel* WaitForTdmSession(size_t n, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(answersMutex);
        if (!tdmOpened.wait_for(hold, limit, [&] { return tdmSessions.size() > n; }))
            return nullptr;
        return tdmSessions[n].get();
    }
    // Buffers a segment of a served shared-memory session holds.
    static constexpr uint32_t SegmentBuffers = 64;

    // The requests of one module and code received so far, in order.
    std::vector<comm::KEnvelope> Requests(uint8_t module, uint16_t code) {
        std::vector<comm::KEnvelope> matching;
        for (comm::KEnvelope& e : Received())
            if (e.Is(module, code))
                matching.push_back(e);
        return matching;
    }

    // An event of the media server to every client.
    void InjectEvent(uint8_t module, uint16_t code, uint32_t group, uint32_t id,
                     const rozozi::KSerializable& payload) {
        Push(comm::KEnvelope(module, code, group, id, payload));
    }
    void InjectEvent(uint8_t module, uint16_t code, uint32_t group, uint32_t id) {
        InjectEvent(module, code, group, id, rozozi::KEmptyData());
    }

    // The answer the stand-in gives a request; a handler set by the user
    // (to watch the requests) passes them on to it.
    void AnswerRequest(comm::KCommChannel& channel, comm::KEnvelope& request) {
        Answer(channel, request);
    }

private:
    bool Serves(uint8_t module) const {
        return module == DeviceModule || module == VoIPModule || module == AudioModule;
    }
    // The SIP device's requests: in-band DTMF (39), the channel count (70),
    // media start, stop and update (71 to 73) and the reload notice (81).
    static bool ServesVoIP(uint16_t code) {
        return code == 39 || (code >= 70 && code <= 73) || code == 81;
    }

    void Answer(comm::KCommChannel& channel, comm::KEnvelope& request) {
        if (request.Is(VoIPModule, KMediaServerIceRelay::StunRequestCode)) {
            std::shared_ptr<KMediaServerIceRelay> relaying;
            {
                std::lock_guard<std::mutex> hold(answersMutex);
                relaying = relay;
            }
            if (relaying)
                relaying->Relay(request);
            return;
        }
        if (!request.sync)
            return;
        if (request.module == VoIPModule && !CarryRtp(request)) {
            channel.SyncFailResponse(request, "media not carried by the media server stand-in", 1);
            return;
        }
        if (!Serves(request.module) ||
            (request.module == VoIPModule && !ServesVoIP(request.code))) {
            channel.SyncFailResponse(request, "not served by the media server stand-in", NotServed);
            return;
        }
        int result = 0;
        riviz::KConnectionInfo info;
        StreamAnswer stream;
        std::shared_ptr<KMediaServerStreams> served;
        {
            std::lock_guard<std::mutex> hold(answersMutex);
            stream = streamAnswer;
            served = streams;
            auto found = results.find({request.module, request.code});
            if (found != results.end())
                result = found->second;
            info = session;
        }
        if (request.Is(DeviceModule, StreamStartCode) && stream) {
            hmp::KStreamingConnectionInfo details;
            request.GetPayload(details);
            const int answered = stream(request, details);
            channel.SyncResponse(request, answered, details);
            return;
        }
        if (request.Is(DeviceModule, StreamStopCode) && served)
            served->Close(request.group, request.id);
        if (request.Is(AudioModule, TdmSessionCode)) {
            if (ServingTdm()) {
                ServeTdmSession(channel, request);
                return;
            }
            channel.SyncResponse(request, result, info);
            return;
        }
        rozozi::KEmptyData none;
        channel.SyncResponse(request, result, none);
    }

    // MEDIA_START and MEDIA_UPDATE (71, 73) start the media's RTP,
    // MEDIA_STOP (72) stops it, when the stand-in carries RTP; false when
    // a media's port could not be bound or its record read.
    bool CarryRtp(comm::KEnvelope& request) {
        std::shared_ptr<KMediaServerIceRelay> ports;
        {
            std::lock_guard<std::mutex> hold(answersMutex);
            if (carryingRtp)
                ports = relay;
        }
        if (!ports || request.code < MediaStartCode || request.code > MediaUpdateCode)
            return true;
        try {
            comm::KEnvelope copy = request;
            if (request.code == MediaStopCode) {
                voip::KVoipMediaStopMsg stop;
                copy.GetPayload(stop);
                ports->StopMedia(stop.call_id, stop.media_context_id);
                return true;
            }
            voip::KVoipMediaStartMsg start;
            copy.GetPayload(start);
            return ports->StartMedia(start);
        } catch (const std::exception&) {
            return false;  // a record it cannot read
        }
    }

    bool ServingTdm() {
        std::lock_guard<std::mutex> hold(answersMutex);
        return servingTdm;
    }

    void ServeTdmSession(comm::KCommChannel& channel, comm::KEnvelope& envelope) {
        riviz::KConnectionRequest request;
        riviz::KConnectionInfo answer;
        std::unique_ptr<rozozi::KIpcChannel> end;
        try {
            envelope.GetPayload(request);
            answer.kind = request.info.kind;
            answer.name = request.GetUniqueName();
            if (request.info.kind == riviz::ckSharedMemory) {
                const uint64_t record = rozozi::KSharedMemHeader::LengthSize + 8 +
                                        request.SampleBytes();
                const auto size = static_cast<uint32_t>(
                    record * SegmentBuffers + rozozi::KSharedMemHeader::Size);
                end = std::make_unique<rozozi::KSharedMemIpcProvider>(answer.name.c_str(), size,
                                                                      size);
                answer.address = answer.name;
                answer.port = size;
            } else {
                std::string address;
                {
                    std::lock_guard<std::mutex> hold(answersMutex);
                    address = tdmAddress;
                }
                auto udp = std::make_unique<rozozi::KUdpIpcChannel>(
                    static_cast<uint16_t>(request.info.port), request.info.address, 0, address);
                answer.port = udp->GetSocket().Receiving().GetLocalPort();
                end = std::move(udp);
            }
        } catch (const std::exception& e) {
            channel.SyncFailResponse(envelope, e.what(), 1);
            return;
        }
        {
            std::lock_guard<std::mutex> hold(answersMutex);
            tdmSessions.push_back(std::move(end));
        }
        tdmOpened.notify_all();
        channel.SyncResponse(envelope, 0, answer);
    }

    std::mutex answersMutex;
    std::condition_variable tdmOpened;
    bool servingTdm = false;
    bool carryingRtp = false;
    std::string tdmAddress = "127.0.0.1";
    std::vector<std::unique_ptr<rozozi::KIpcChannel>> tdmSessions;
    std::map<std::pair<uint8_t, uint16_t>, int> results;
    riviz::KConnectionInfo session;
    StreamAnswer streamAnswer;
    std::shared_ptr<KMediaServerStreams> streams;
    std::shared_ptr<KMediaServerIceRelay> relay;
};

}  // namespace mediaserver
