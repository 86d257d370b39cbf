#pragma once
// The media server's end of the channels' audio streams: each STREAM_START
// gets a server end (shared memory when the client asked for it, UDP to the
// client's port otherwise) and a pump sends every stream a Transmit and a
// Receive packet of the codec's silence every 20 ms, on fixed deadlines,
// so that a late pass is made up and the rate holds over time. Play packets
// from the client are counted, the last one kept, and their arrival times
// recorded for the interval jitter.

#include <algorithm>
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
    static constexpr uint16_t PortsTried = 100;

    struct KStats {
        uint64_t pairsSent = 0;
        uint64_t plays = 0;
        std::vector<uint8_t> lastPlay;
    };

    // `streamBufferMs` is the clients' StreamBufferSize, which sizes the
    // shared-memory segments on both ends; `address` is where the UDP ends
    // are bound, on the first free port from `firstPort` on (a media
    // server's own audio range), or on ports of the system's choice (0).
    // Streams are spread over `pumpThreads` pumps, as a media server
    // spreads its channels over its threads.
    explicit KMediaServerStreams(uint32_t streamBufferMs = 100, std::string address = "127.0.0.1",
                                 uint16_t firstPort = 0, unsigned pumpThreads = 1)
        : bufferMs(streamBufferMs), bindAddress(std::move(address)), firstPort(firstPort) {
        for (unsigned n = 0; n < std::max(1u, pumpThreads); ++n)
            pumps.push_back(std::make_unique<KPump>());
        for (auto& pump : pumps)
            pump->thread = std::thread([this, p = pump.get()] { Run(*p); });
    }
    ~KMediaServerStreams() {
        {
            std::lock_guard<std::mutex> hold(mutex);
            stop = true;
        }
        for (auto& pump : pumps) {
            pump->wake.notify_all();
            pump->thread.join();
        }
    }
    KMediaServerStreams(const KMediaServerStreams&) = delete;
    KMediaServerStreams& operator=(const KMediaServerStreams&) = delete;

    // The server end of a stream (group, id); fills in `details.server`
    // and answers 0, or a failure code for a codec or transport it cannot
    // serve. A stream opened again replaces the old one.
    int Open(uint32_t group, uint32_t id, hmp::KStreamingConnectionInfo& details) {
        auto stream = std::make_shared<KStream>();
        const uint64_t number = ++opened;
        uint32_t audio = 0;
        try {
            stream->codec = std::make_unique<hmp::KStreamCodec>(details.codec);
            audio = stream->codec->packetAudioSize;
            if (details.client.kind == riviz::ckSharedMemory) {
                const std::string name = "/pelmo-ms-" + std::to_string(getpid()) + "-" +
                                         std::to_string(group) + "-" + std::to_string(id) + "-" +
                                         std::to_string(number);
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
            packet.audio.Allocate(audio);
            std::memset(packet.audio.GetData(), stream->codec->fill, audio);
        }
        std::lock_guard<std::mutex> hold(mutex);
        stream->pump = pumps[number % pumps.size()].get();
        streams[{group, id}] = stream;
        std::lock_guard<std::mutex> list(stream->pump->mutex);
        stream->pump->streams.push_back(stream);
        return 0;
    }

    void Close(uint32_t group, uint32_t id) {
        std::shared_ptr<KStream> gone;
        {
            std::lock_guard<std::mutex> hold(mutex);
            auto found = streams.find({group, id});
            if (found == streams.end())
                return;
            gone = found->second;
            streams.erase(found);
        }
        std::lock_guard<std::mutex> list(gone->pump->mutex);
        auto& served = gone->pump->streams;
        served.erase(std::remove(served.begin(), served.end(), gone), served.end());
    }

    size_t Count() {
        std::lock_guard<std::mutex> hold(mutex);
        return streams.size();
    }

    KStats Stats(uint32_t group, uint32_t id) {
        std::shared_ptr<KStream> stream = Find(group, id);
        if (!stream)
            return {};
        std::lock_guard<std::mutex> hold(stream->statsMutex);
        return stream->stats;
    }

    // Until the stats of a stream satisfy `done`, at most timeoutMs of real
    // time; woken by every pass that served the stream. False on time-out.
    template <typename Done>
    bool AwaitStats(uint32_t group, uint32_t id, Done done, uint32_t timeoutMs) {
        std::shared_ptr<KStream> stream = Find(group, id);
        if (!stream)
            return false;
        std::unique_lock<std::mutex> hold(stream->statsMutex);
        return stream->statsChanged.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                             [&] { return done(stream->stats); });
    }

    // Held, the pumps send nothing and still take the clients' Play
    // packets, so that a client can answer every pair it was sent; released,
    // they go on from the next deadline without making up the held ones.
    void Hold(bool on) { held = on; }

    // The UDP port of a stream's server end; 0 for none.
    uint16_t ServerPort(uint32_t group, uint32_t id) {
        std::shared_ptr<KStream> stream = Find(group, id);
        return stream ? stream->serverPort : 0;
    }

    // Play packets of every stream, and the intervals between consecutive
    // Play packets of each stream in microseconds (taken from then on).
    uint64_t TotalPlays() {
        uint64_t total = 0;
        for (auto& stream : All()) {
            std::lock_guard<std::mutex> hold(stream->statsMutex);
            total += stream->stats.plays;
        }
        return total;
    }
    void RecordIntervals(bool on) {
        std::lock_guard<std::mutex> hold(intervalsMutex);
        recording = on;
        intervals.clear();
        for (auto& pump : pumps)
            pump->recordFrom = Clock::now();
    }
    std::vector<int64_t> Intervals() {
        std::lock_guard<std::mutex> hold(intervalsMutex);
        return intervals;
    }
    // CPU time the pumps have used, in seconds.
    double PumpCpuSeconds() {
        double total = 0;
        for (auto& pump : pumps) {
            clockid_t clock;
            timespec used{};
            if (pthread_getcpuclockid(pump->thread.native_handle(), &clock) == 0 &&
                clock_gettime(clock, &used) == 0)
                total += static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
        }
        return total;
    }

private:
    struct KPump;
    struct KStream {
        std::unique_ptr<hmp::KStreamCodec> codec;
        std::unique_ptr<rozozi::KIpcChannel> transport;
        hmp::KAudioPacket transmit;
        hmp::KAudioPacket receive;
        std::mutex statsMutex;
        std::condition_variable statsChanged;
        KStats stats;
        uint16_t serverPort = 0;
        Clock::time_point lastPlayAt{};
        KPump* pump = nullptr;
    };
    struct KPump {
        std::mutex mutex;
        std::condition_variable wake;
        std::vector<std::shared_ptr<KStream>> streams;
        Clock::time_point recordFrom{};
        std::thread thread;
    };

    std::shared_ptr<KStream> Find(uint32_t group, uint32_t id) {
        std::lock_guard<std::mutex> hold(mutex);
        auto found = streams.find({group, id});
        return found == streams.end() ? nullptr : found->second;
    }
    std::vector<std::shared_ptr<KStream>> All() {
        std::lock_guard<std::mutex> hold(mutex);
        std::vector<std::shared_ptr<KStream>> all;
        for (auto& [key, stream] : streams)
            all.push_back(stream);
        return all;
    }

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

    void Serve(KStream& stream, int pairs, std::vector<int64_t>& gaps, Clock::time_point recordFrom) {
        uint64_t sent = 0;
        try {
            for (int i = 0; i < pairs; ++i) {
                if (!stream.transport->Send(stream.transmit) || !stream.transport->Send(stream.receive))
                    break;
                ++sent;
            }
            hmp::KAudioPacket play;
            while (stream.transport->Receive(play)) {
                if (play.type != hmp::KAudioPacket::Play)
                    continue;
                const Clock::time_point now = Clock::now();
                if (recordFrom != Clock::time_point{} && stream.lastPlayAt >= recordFrom)
                    gaps.push_back(
                        std::chrono::duration_cast<std::chrono::microseconds>(now - stream.lastPlayAt)
                            .count());
                stream.lastPlayAt = now;
                std::lock_guard<std::mutex> hold(stream.statsMutex);
                ++stream.stats.plays;
                stream.stats.lastPlay.assign(play.audio.GetData(),
                                             play.audio.GetData() + play.audio.GetSize());
            }
        } catch (const std::exception&) {
            // A stream whose client went away stays silent until it is closed.
        }
        {
            std::lock_guard<std::mutex> hold(stream.statsMutex);
            stream.stats.pairsSent += sent;
        }
        stream.statsChanged.notify_all();
    }

    // One pump: its streams on fixed 20 ms deadlines, served outside every
    // lock but its own list's.
    void Run(KPump& pump) {
        Clock::time_point next = Clock::now() + Period;
        std::vector<int64_t> gaps;
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(mutex);
                if (pump.wake.wait_until(hold, next, [this] { return stop; }))
                    return;
            }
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
            Clock::time_point recordFrom{};
            {
                std::lock_guard<std::mutex> hold(intervalsMutex);
                if (recording)
                    recordFrom = pump.recordFrom;
            }
            if (held)
                due = 0;
            std::lock_guard<std::mutex> list(pump.mutex);
            for (auto& stream : pump.streams)
                Serve(*stream, due, gaps, recordFrom);
            if (!gaps.empty()) {
                std::lock_guard<std::mutex> hold(intervalsMutex);
                if (recording)
                    intervals.insert(intervals.end(), gaps.begin(), gaps.end());
                gaps.clear();
            }
        }
    }

    const uint32_t bufferMs;
    const std::string bindAddress;
    const uint16_t firstPort;
    std::mutex mutex;  // the stream map and the stop flag
    bool stop = false;
    std::atomic<bool> held{false};
    std::atomic<uint64_t> opened{0};
    std::map<std::pair<uint32_t, uint32_t>, std::shared_ptr<KStream>> streams;
    std::mutex intervalsMutex;
    bool recording = false;
    std::vector<int64_t> intervals;
    std::vector<std::unique_ptr<KPump>> pumps;
};

}  // namespace mediaserver
