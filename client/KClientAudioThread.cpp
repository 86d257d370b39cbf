#include "client/KClientAudioThread.h"

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <exception>

#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "client/KAudioConnectionManager.h"
#include "client/KGlobalData.h"

namespace vx9client {

namespace {

constexpr auto kPass = std::chrono::milliseconds(4);
constexpr auto kRest = std::chrono::milliseconds(1000);

void Free(KAudioChannelData* data) {
    data->connection.reset();
    delete data;
}

}  // namespace

KClientAudioThread::KClientAudioThread(int index) : index(index) {
    thread = std::thread([this] { Execute(); });
}

KClientAudioThread::~KClientAudioThread() {
    stop = true;
    if (thread.joinable())
        thread.join();
    Log(klTrace, "ClientAudioThread: Clearing leftover connections.");
    std::lock_guard<std::mutex> hold(listLock);
    for (std::list<KAudioChannelData*>* list : {&processing, &pending})
        for (KAudioChannelData* data : *list) {
            data->connection->Log(klTrace, "Clearing connection");
            Free(data);
        }
    processing.clear();
    pending.clear();
}

uint32_t KClientAudioThread::ConnectionCount() {
    std::lock_guard<std::mutex> hold(listLock);
    return static_cast<uint32_t>(processing.size());
}

void KClientAudioThread::AddConnection(KAudioChannelData* data) {
    std::lock_guard<std::mutex> hold(listLock);
    data->connection->Transport().SetAsync();
    pending.push_back(data);
}

void KClientAudioThread::Log(KLogLevel level, const char* format, ...) {
    if (!Globals)
        return;
    va_list arguments;
    va_start(arguments, format);
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    Globals->audioLogger.Log(level, "%d|%s", index, text);
}

void KClientAudioThread::Execute() {
    bool resting = false;
    try {
        while (!stop) {
            bool idle;
            {
                std::lock_guard<std::mutex> hold(listLock);
                idle = processing.empty() && pending.empty();
                if (!idle) {
                    processing.splice(processing.end(), pending);
                }
            }
            if (idle) {
                if (!resting)
                    Log(klNotice, "KClientAudioThread begin to rest (no channels)");
                resting = true;
                for (auto slept = std::chrono::milliseconds(0); slept < kRest && !stop; slept += kPass * 5)
                    std::this_thread::sleep_for(kPass * 5);
                continue;
            }
            if (resting)
                Log(klNotice, "KClientAudioThread thread woke up!");
            resting = false;
            for (auto it = processing.begin(); it != processing.end();) {
                KAudioChannelData* data = *it;
                // A closing state goes once no application call holds it.
                if (data->closing && data->users == 0) {
                    data->connection->Log(klTrace, "Freeing this connection");
                    Free(data);
                    std::lock_guard<std::mutex> hold(listLock);
                    it = processing.erase(it);
                    continue;
                }
                if (!data->closing && !data->failed)
                    Serve(*data);
                ++it;
            }
            std::this_thread::sleep_for(kPass);
        }
    } catch (const std::exception& e) {
        Log(klError, "KClientAudioThread error: %s", e.what());
    } catch (...) {
        Log(klError, "KClientAudioThread unknown error.");
    }
    Log(klNotice, "Leaving KClientAutiothread");
    stop = true;
}

void KClientAudioThread::Serve(KAudioChannelData& data) {
    KClientAudioConnection& connection = *data.connection;
    const hmp::KStreamCodec& codec = connection.Codec();
    try {
        for (int i = 0; i < 2 && connection.receivedCount <= 1; ++i) {
            hmp::KAudioPacket packet;
            packet.audio.Allocate(codec.packetAudioSize);
            if (!connection.Transport().Receive(packet))
                break;
            const uint32_t size = packet.audio.GetSize();
            if (packet.type == hmp::KAudioPacket::Receive) {
                ++connection.receivedCount;
                connection.ReceiveRing().Put(packet.audio.GetData(), size);
            } else if (packet.type == hmp::KAudioPacket::Transmit) {
                ++connection.receivedCount;
                connection.TransmitRing().Put(packet.audio.GetData(), size);
            } else {
                connection.Log(klError, "Invalid packet (Type=Play) received!");
            }
        }
        hmp::KAudioPacket& outgoing = connection.Outgoing();
        if (outgoing.type == hmp::KAudioPacket::Empty) {
            uint8_t* audio = outgoing.audio.GetData();
            if (!connection.PlayRing().Take(audio, codec.packetAudioSize))
                std::memset(audio, codec.fill, codec.packetAudioSize);
            outgoing.type = hmp::KAudioPacket::Play;
        }
        if (connection.receivedCount > 1 && outgoing.type == hmp::KAudioPacket::Play &&
            connection.Transport().Send(outgoing)) {
            outgoing.type = hmp::KAudioPacket::Empty;
            connection.receivedCount -= 2;
        }
    } catch (const rozozi::KSocketException& e) {
        // Only this stream ends; its calls answer ksFail until it is stopped.
        connection.Log(klError, "ClientAudioConnection error, closing connection: %s", e.what());
        data.failed = true;
    }
}

}  // namespace vx9client
