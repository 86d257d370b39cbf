#pragma once
// The audio streaming state of every device channel the application reads
// or writes: for a new channel it asks the media server for the stream
// (STREAM_START), builds the channel's connection from the answer and hands
// it to a worker; when both directions stop it ends the stream
// (STREAM_STOP). One lock guards the maps, the workers and the ports, and is
// held for a whole exchange with the media server.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "board/Common/RivizRecords/KConnectionInfo.h"
#include "client/KClientAudioConnection.h"

namespace vx9client {

class KClientAudioThread;

// The local UDP ports of new streams, handed out in turn.
class KPortManager {
public:
    static constexpr uint32_t Descending = 1, Wrap = 2;
    explicit KPortManager(uint32_t flags) : flags(flags) {}
    void SetRange(uint16_t minimum, uint16_t maximum);
    uint16_t Next();

private:
    uint16_t minimum = 0, maximum = 0;
    uint32_t current = 0;  // 0: no range set yet
    uint32_t flags;
};

struct KAudioChannelData {
    KAudioChannelData(uint32_t device, uint32_t channel) : device(device), channel(channel) {}
    uint32_t device;
    uint32_t channel;
    std::recursive_mutex lock;
    std::unique_ptr<KClientAudioConnection> connection;
    std::atomic<bool> reading{false};
    std::atomic<bool> writing{false};
    std::atomic<bool> closing{false};
    // A socket error ended the stream; its calls fail until it is stopped.
    std::atomic<bool> failed{false};
    // Application calls that looked the state up and have not finished:
    // the worker frees a closing state only once none is left.
    std::atomic<int> users{0};
};

// An application call's hold on a channel state.
class KChannelUse {
public:
    explicit KChannelUse(KAudioChannelData* data) : data(data) { ++data->users; }
    ~KChannelUse() { --data->users; }
    KChannelUse(const KChannelUse&) = delete;
    KChannelUse& operator=(const KChannelUse&) = delete;
    KAudioChannelData* operator->() const { return data; }
    KAudioChannelData& operator*() const { return *data; }

private:
    KAudioChannelData* data;
};

class KAudioConnectionManager {
public:
    // Throws "Invalid port range %d-%d (<%d)" for fewer than 100 ports.
    KAudioConnectionManager();
    ~KAudioConnectionManager();

    // The channel's state, opened with that codec when it has none; held
    // for the caller until the returned use ends.
    std::unique_ptr<KChannelUse> Connection(uint32_t device, uint32_t channel, uint32_t codec);
    void BreakConnection(uint32_t device, uint32_t channel);
    riviz::KConnectionInfo ConnectionInfo();

    // For tests: the channels each worker serves, in creation order, and
    // the workers' indexes (counted through the process) in that order.
    std::vector<uint32_t> ServedChannels();
    std::vector<int> WorkerIndexes();

private:
    // What read gives of each worker, in creation order, under the lock.
    template <typename T, typename Read>
    std::vector<T> OfEachWorker(Read read);
    KAudioChannelData* Data(uint32_t device, uint32_t channel, uint32_t codec, bool create);
    KAudioChannelData* CreateConnection(uint32_t device, uint32_t channel, uint32_t codec);
    KAudioChannelData* DestroyData(uint32_t device, uint32_t channel);
    void AddToProcessingThread(KAudioChannelData* data);

    std::recursive_mutex lock;
    std::map<uint32_t, std::map<uint32_t, KAudioChannelData*>> channels;
    std::vector<std::unique_ptr<KClientAudioThread>> threads;
    KPortManager ports{KPortManager::Wrap};
};

}  // namespace vx9client
