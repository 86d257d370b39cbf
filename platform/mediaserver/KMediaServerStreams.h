#pragma once
// The media server's end of the channels' audio streams: each STREAM_START
// gets a server end (shared memory when the client asked for it, UDP to the
// client's port otherwise) and one pump sends every stream a Transmit and
// a Receive packet of the codec's silence every 20 ms, on fixed deadlines,
// so that a late pass is made up and the rate holds over time. Play packets
// from the client are counted, the last one kept, and their arrival times
// recorded for the interval jitter.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include "ROzozi/DQ7/KIPC/KIpcChannel.h"
#include "ROzozi/DQ7/KIPC/KSharedMemIpcChannel.h"
#include "ROzozi/DQ7/KIPC/KUdpIpcChannel.h"
#include "ROzozi/DQ7/Basics/KUdpSocket.h"
#include "client/KAudioPacket.h"

namespace mediaserver {

class KMediaServerStreams {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto Period = std::chrono::milliseconds(20);
    // Passes made up at once after a stall; older ones are given up.
    static constexpr int MaxCatchUp = 5;

    struct KStats {
        uint64_t pairsSent = 0;
        uint64_t plays = 0;
        std::vector<uint8_t> lastPlay;
    };

    // `streamBufferMs` is the clients' StreamBufferSize, which sizes the
    // shared-memory segments on both ends; `address` is where the UDP ends
    // are bound, on the first free port from `firstPort` on (a media
    // server's own audio range), or on ports of the system's choice (0).
    static constexpr uint16_t PortsTried = 100;
    explicit KMediaServerStreams(uint32_t streamBufferMs = 100, std::string address = "127.0.0.1",
                                 uint16_t firstPort = 0)
        : bufferMs(streamBufferMs), bindAddress(std::move(address)), firstPort(firstPort) {
        pump = std::thread([this] { Pump(); });
    }
    ~KMediaServerStreams() {
        {
            std::lock_guard<std::mutex> hold(mutex);
            stop = true;
        }
        wake.notify_all();
        pump.join();
    }
    KMediaServerStreams(const KMediaServerStreams&) = delete;
    KMediaServerStreams& operator=(const KMediaServerStreams&) = delete;

    // The server end of a stream (group, id); fills in `details.server`
    // and answers 0, or a failure code for a codec or transport it cannot
    // serve. A stream opened again replaces the old one.
    int Open(uint32_t group, uint32_t id, hmp::KStreamingConnectionInfo& details) {
        auto stream = std::make_unique<KStream>();
        try {
            stream->codec = std::make_unique<hmp::KStreamCodec>(details.codec);
            const uint32_t audio = stream->codec->packetAudioSize;
            if (details.client.kind == riviz::ckSharedMemory) {
                const std::string name = "/pelmo-ms-" + std::to_string(getpid()) + "-" +
                                         std::to_string(group) + "-" + std::to_string(id) + "-" +
                                         std::to_string(++opened);
                const uint32_t request = bufferMs / 8 * (audio + 1);
                stream->transport =
                    std::make_unique<rozozi::KSharedMemIpcProvider>(name.c_str(), request, 2 * request);
                details.server = riviz::KConnectionInfo(riviz::ckSharedMemory, "", 0, name.c_str());
            } else {
                auto udp = UdpEnd(details.client);
                stream->serverPort = udp->GetSocket().GetLocalPort();
                details.server =
                    riviz::KConnectionInfo(riviz::ckUdp, bindAddress, stream->serverPort, "");
                stream->transport = std::move(udp);
            }
        } catch (const std::exception&) {
            return 5;
        }
        stream->transport->SetAsync();
        for (uint32_t type : {hmp::KAudioPacket::Transmit, hmp::KAudioPacket::Receive}) {
            hmp::KAudioPacket& packet = type == hmp::KAudioPacket::Transmit ? stream->transmit
                                                                            : stream->receive;
            packet.type = type;
            packet.audio.Allocate(stream->codec->packetAudioSize);
            std::memset(packet.audio.GetData(), stream->codec->fill, stream->codec->packetAudioSize);
        }
        std::lock_guard<std::mutex> hold(mutex);
        streams[{group, id}] = std::move(stream);
        return 0;
    }

    void Close(uint32_t group, uint32_t id) {
        std::unique_ptr<KStream> gone;
        std::lock_guard<std::mutex> hold(mutex);
        auto found = streams.find({group, id});
        if (found == streams.end())
            return;
        gone = std::move(found->second);
        streams.erase(found);
    }

    size_t Count() {
        std::lock_guard<std::mutex> hold(mutex);
        return streams.size();
    }

    KStats Stats(uint32_t group, uint32_t id) {
        std::lock_guard<std::mutex> hold(mutex);
        auto found = streams.find({group, id});
        return found == streams.end() ? KStats{} : found->second->stats;
    }

    // The UDP port of a stream's server end; 0 for none.
    uint16_t ServerPort(uint32_t group, uint32_t id) {
        std::lock_guard<std::mutex> hold(mutex);
        auto found = streams.find({group, id});
        return found == streams.end() ? 0 : found->second->serverPort;
    }

    // Play packets of every stream, and the intervals between consecutive
    // Play packets of each stream in microseconds (taken from then on).
    uint64_t TotalPlays() {
        std::lock_guard<std::mutex> hold(mutex);
        uint64_t total = 0;
        for (auto& [key, stream] : streams)
            total += stream->stats.plays;
        return total;
    }
    void RecordIntervals(bool on) {
        std::lock_guard<std::mutex> hold(mutex);
        recording = on;
        intervals.clear();
        for (auto& [key, stream] : streams)
            stream->lastPlayAt = {};
    }
    std::vector<int64_t> Intervals() {
        std::lock_guard<std::mutex> hold(mutex);
        return intervals;
    }
    // CPU time the pump has used, in seconds.
    double PumpCpuSeconds() {
        clockid_t clock;
        timespec used{};
        if (pthread_getcpuclockid(pump.native_handle(), &clock) != 0 || clock_gettime(clock, &used) != 0)
            return 0;
        return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
    }

private:
    struct KStream {
        std::unique_ptr<hmp::KStreamCodec> codec;
        std::unique_ptr<rozozi::KIpcChannel> transport;
        hmp::KAudioPacket transmit;
        hmp::KAudioPacket receive;
        KStats stats;
        uint16_t serverPort = 0;
        Clock::time_point lastPlayAt{};
    };

    std::unique_ptr<rozozi::KUdpIpcChannel> UdpEnd(const riviz::KConnectionInfo& client) {
        const auto port = static_cast<unsigned short>(client.port);
        if (firstPort == 0)
            return std::make_unique<rozozi::KUdpIpcChannel>(port, client.address, 0, bindAddress);
        for (uint16_t n = 0;; ++n) {
            try {
                return std::make_unique<rozozi::KUdpIpcChannel>(
                    port, client.address, static_cast<unsigned short>(firstPort + n), bindAddress);
            } catch (const std::exception&) {
                if (n + 1 >= PortsTried)
                    throw;
            }
        }
    }

    void Serve(KStream& stream, int pairs) {
        try {
            for (int i = 0; i < pairs; ++i) {
                if (!stream.transport->Send(stream.transmit) || !stream.transport->Send(stream.receive))
                    break;
                ++stream.stats.pairsSent;
            }
            hmp::KAudioPacket play;
            while (stream.transport->Receive(play)) {
                if (play.type != hmp::KAudioPacket::Play)
                    continue;
                ++stream.stats.plays;
                stream.stats.lastPlay.assign(play.audio.GetData(),
                                             play.audio.GetData() + play.audio.GetSize());
                const Clock::time_point now = Clock::now();
                if (recording && stream.lastPlayAt != Clock::time_point{})
                    intervals.push_back(
                        std::chrono::duration_cast<std::chrono::microseconds>(now - stream.lastPlayAt)
                            .count());
                stream.lastPlayAt = now;
            }
        } catch (const std::exception&) {
            // A stream whose client went away stays silent until it is closed.
        }
    }

    void Pump() {
        Clock::time_point next = Clock::now() + Period;
        std::unique_lock<std::mutex> hold(mutex);
        while (!stop) {
            if (wake.wait_until(hold, next, [this] { return stop; }))
                break;
            int due = 0;
            const Clock::time_point now = Clock::now();
            while (next <= now) {
                next += Period;
                ++due;
            }
            if (due > MaxCatchUp) {
                due = MaxCatchUp;
                next = now + Period;
            }
            for (auto& [key, stream] : streams)
                Serve(*stream, due);
        }
    }

    const uint32_t bufferMs;
    const std::string bindAddress;
    const uint16_t firstPort;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool recording = false;
    uint64_t opened = 0;
    std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<KStream>> streams;
    std::vector<int64_t> intervals;
    std::thread pump;
};

}  // namespace mediaserver
