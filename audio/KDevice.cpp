#include "audio/KDevice.h"

#include <cstring>

#include "ROzozi/DQ7/Basics/GenericWriterTraits.h"
#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KRunningLog.h"
#include "ROzozi/KTime.h"
#include "audio/Interlacer.h"
#include "audio/KConnection.h"
#include "audio/KConnectionManager.h"
#include "audio/KServer.h"
#include "audio/KSystem.h"

namespace audio {

std::map<uint32_t, KDevice*> KDevice::Devices;
KReadWriteLock KDevice::DevicesMutex;
std::atomic<bool> KDevice::Active{false};

namespace {

const uint8_t* SilenceBuffer() {
    static const std::vector<uint8_t> silence(SilenceBufferSize, SilenceByte);
    return silence.data();
}

void FillSilence(uint8_t* place, uint32_t size) { std::memset(place, SilenceByte, size); }

using ReaderSide = rozozi::KLockSide<&KReadWriteLock::LockReader, &KReadWriteLock::UnlockReader>;
using WriterSide = rozozi::KLockSide<&KReadWriteLock::LockWriter, &KReadWriteLock::UnlockWriter>;

// Passes through a device's lock as writer, so that no application call is
// inside it, then deletes it.
void DeleteDevice(KDevice* device, KReadWriteLock& lock) {
    { WriterSide pass(lock); }
    delete device;
}

// An application's buffer holds an interval of audio; what = "Destination"
// or "Source".
bool BufferFits(const unsigned char* buffer, unsigned int length, unsigned int interval,
                const char* what) {
    if (!buffer) {
        KDevice::Logger().Notice("%s buffer is NULL!!!", what);
        return false;
    }
    if (length < uint64_t(interval) * 8) {
        KDevice::Logger().Notice("%s buffer is smaller than the interval.!!!", what);
        return false;
    }
    return true;
}

}  // namespace

// The device found for an application call, held through its lock as reader
// until the call returns.
class KDevice::KFound {
public:
    ~KFound() {
        if (device)
            device->deviceLock.UnlockReader();
    }
    KDevice* device = nullptr;
};

KLogger& KDevice::Logger() {
    static KLogger logger(klsMedia, 512, "DEVICE", "vx9audio");
    return logger;
}

KDevice::KChannel::KChannel(unsigned int i, unsigned int capacity)
    : index(i), received(capacity), toSend(capacity) {}

void KDevice::KChannel::NormalizeJitter(Ringbuffer& ring) {
    if (ring.Room() >= jitterDepth)
        ring.Provide(SilenceBuffer(), jitterDepth);
}

KDevice::KDevice(KConnection* c, riviz::KConnectionRequest& r, const rozozi::kstring& peer)
    : number(r.device),
      connection(c),
      logger(klsMedia, 4, "AUDIO", "audio.vx9audio", 16, true),
      request(r),
      peerAddress(peer),
      scratch(size_t(codec::MilliSize(ScratchMs)) * r.firstDimension) {
    logger.context = request.GetUniqueName();
    channels.reserve(r.firstDimension);
    for (unsigned int index = 0; index < r.firstDimension; ++index)
        channels.push_back(std::make_unique<KChannel>(index, RingCapacity));
}

KDevice::~KDevice() {
    running = false;
    KConnectionManager::Manager()->TerminateTransport(connection);
    if (started)
        Join(0xFFFFFFFFu);
    for (auto& channel : channels)
        channel->semaphore.Release();
    rozozi::time::Delay(100);
    channels.clear();
}

void KDevice::Log(KLogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logger.vLog(level, format, args);
    va_end(args);
}

riviz::KConnectionInfo KDevice::Create(comm::KEnvelope& envelope,
                                       const rozozi::kstring& peerAddress) {
    riviz::KConnectionRequest request;
    envelope.GetPayload(request);
    const rozozi::kstring name = request.GetUniqueName();
    Logger().Notice("[d=%u] Starting session [%s]", request.device, name.c_str());
    Active = true;

    WriterSide registry(DevicesMutex);
    auto found = Devices.find(request.device);
    KDevice* old = found == Devices.end() ? nullptr : found->second;
    if (old) {
        const bool oldOpen = old->connection->IsOpen();
        const rozozi::kstring oldName = old->request.GetUniqueName();
        if (oldOpen && oldName == name)
            return riviz::KConnectionInfo(old->connection->GetLocalInfo().kind,
                                          old->connection->GetLocalInfo().address,
                                          old->connection->GetLocalInfo().port, name);
        // Only the running session's own peer may take its device over.
        if (oldOpen && old->peerAddress != peerAddress)
            throw rozozi::KException("Device %u has a running session [%s] of another peer",
                                     request.device, oldName.c_str());
        Logger().Info(
            "[d=%u] Device already created, but with wrong unique name [%s <> %s] and "
            "active=[%s], recreating...",
            request.device, oldName.c_str(), name.c_str(), oldOpen ? "true" : "false");
    }
    KConnection* connection = KConnectionManager::Manager()->GetConnection(request, peerAddress);
    auto device = std::make_unique<KDevice>(connection, request, peerAddress);
    KDevice* fresh = device.release();
    Devices[request.device] = fresh;
    if (old)
        DeleteDevice(old, old->deviceLock);
    riviz::KConnectionInfo answer(connection->GetLocalInfo().kind,
                                  connection->GetLocalInfo().address,
                                  connection->GetLocalInfo().port, name);
    fresh->started = true;
    fresh->Start();
    return answer;
}

void KDevice::Execute() {
    _NotifyThreadInit("audio/KDevice", "Execute", __LINE__);
    rozozi::KThread::SetPriority(4);
    Log(klInfo, "TDM session started!");
    try {
        Run();
    } catch (const std::exception& e) {
        errorText = rozozi::fstring("Exception [%s]", e.what());
        Log(klError, "%s", errorText.c_str());
    } catch (...) {
        errorText = rozozi::fstring("Unknown exception on %s", "Execute");
        Log(klError, "%s", errorText.c_str());
    }
    try {
        KConnectionManager::Manager()->ReleaseConnection(request);
    } catch (const std::exception& e) {
        Log(klWarning, "[%s] handled", e.what());
    }
    if (!errorText.empty())
        KServer::NotifyError(errorText);
    Log(klInfo, "Leaving audio Loop");
}

void KDevice::Prefill() {
    for (auto& channel : channels) {
        channel->NormalizeJitter(channel->received);
        channel->NormalizeJitter(channel->toSend);
    }
}

void KDevice::CountBuffers(unsigned int& count, unsigned int& tick, unsigned int expected) {
    const unsigned int now = KHostSystem::GetTick();
    if (now - tick < 1000)
        return;
    if (count < expected) {
        Log(klNotice, "Missing packets (received %u, expected %u)", count, expected);
        count = 0;
    } else {
        Log(klTrace, "Pack/s %u", count);
        count -= expected;
    }
    tick = now;
}

void KDevice::Run() {
    const unsigned int expected = 1000 / request.secondDimension;
    unsigned int tick = KHostSystem::GetTick();
    unsigned int count = 0;
    Prefill();
    request.SampleBytes();
    riviz::KClientTdmBuffer buffer(uint16_t(request.firstDimension),
                                   uint16_t(request.secondDimension));
    while (Active && running) {
        try {
            if (!KSystem::System) {
                Log(klInfo, "System is shutting down, leaving TDM session");
                return;
            }
            CountBuffers(count, tick, expected);
            if (!connection->IsOpen()) {
                Log(klInfo, "Connection is not active!");
                return;
            }
            rozozi::KIpcChannel* transport = connection->GetTransport();
            if (!transport) {
                Log(klInfo, "Cannot send nor receive, closing connection.");
                return;
            }
            if (!transport->Receive(buffer)) {
                Log(klInfo, "Receive failed, closing connection");
                return;
            }
            TdmToChannels(buffer);
            ChannelsToTdm(buffer);
            if (!transport->Send(buffer)) {
                Log(klNotice, "Transmit with problems");
                continue;
            }
            ++count;
        } catch (const rozozi::GenericWriterTraits::BufferFull&) {
            Log(klNotice, "Input jitter full (should never happen)");
        } catch (const rozozi::KSocketException& e) {
            Log(klInfo, "Transmit session ended [%s]", e.what());
            return;
        } catch (const rozozi::KException& e) {
            Log(klWarning, "Exception [%s] handled", e.what());
        } catch (const std::exception& e) {
            errorText = rozozi::fstring("Exception [%s]", e.what());
            Log(klError, "%s", errorText.c_str());
        } catch (...) {
            errorText = rozozi::fstring("Unknown exception on %s", "Execute");
            Log(klError, "%s", errorText.c_str());
        }
    }
}

void KDevice::CheckShape(const riviz::KClientTdmBuffer& buffer) const {
    if (buffer.firstDimension != request.firstDimension)
        throw rozozi::KException("Sample count mismatch (in) (my=%u its=%u)",
                                 request.firstDimension, unsigned(buffer.firstDimension));
    // A buffer of another interval would spill over the scratch block or
    // bring the channels' audio out of step.
    if (buffer.secondDimension != request.secondDimension)
        throw rozozi::KException("Interval mismatch (in) (my=%u its=%u)", request.secondDimension,
                                 unsigned(buffer.secondDimension));
    const uint64_t block = request.SampleBytes();
    if (buffer.samples.GetSize() != block)
        throw rozozi::KException("Block size mismatch (in) (my=%u its=%u)", unsigned(block),
                                 buffer.samples.GetSize());
}

bool KDevice::TdmToChannels(riviz::KClientTdmBuffer& buffer) {
    CheckShape(buffer);
    const uint32_t blockSize = codec::MilliSize(buffer.secondDimension);
    const uint32_t total = blockSize * buffer.firstDimension;
    const uint8_t* blocks = buffer.samples.GetData();
    if (request.packetFormat == InterleavedFormat) {
        Interlacer(buffer.firstDimension, total).Run(scratch.data(), blocks);
        blocks = scratch.data();
    }
    for (auto& channel : channels) {
        if (channel->clear) {
            channel->received.Clear();
            channel->toSend.Clear();
            channel->NormalizeJitter(channel->received);
            channel->NormalizeJitter(channel->toSend);
            channel->clear = false;
        }
        // A full ring drops this block of the channel.
        channel->received.Provide(blocks + size_t(channel->index) * blockSize, blockSize);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (channel->waiting.exchange(false))
            channel->semaphore.Release();
    }
    return true;
}

bool KDevice::ChannelsToTdm(riviz::KClientTdmBuffer& buffer) {
    const uint32_t blockSize = codec::MilliSize(buffer.secondDimension);
    const uint32_t total = blockSize * buffer.firstDimension;
    const bool interleaved = request.packetFormat == InterleavedFormat;
    uint8_t* blocks = interleaved ? scratch.data() : buffer.samples.GetData();
    for (uint32_t index = 0; index < buffer.firstDimension && index < channels.size(); ++index) {
        uint8_t* place = blocks + size_t(index) * blockSize;
        const uint32_t taken = channels[index]->toSend.Consume(place, blockSize, false);
        FillSilence(place + taken, blockSize - taken);
    }
    if (interleaved)
        Interlacer(blockSize, total).Run(buffer.samples.GetData(), scratch.data());
    return true;
}

KDevice::KChannel* KDevice::Find(unsigned int device, unsigned int channel, KFound& found) {
    {
        ReaderSide registry(DevicesMutex);
        auto it = Devices.find(device);
        if (it == Devices.end()) {
            Logger().Notice("Device [%u] not found!!!", device);
            return nullptr;
        }
        it->second->deviceLock.LockReader();
        found.device = it->second;
    }
    if (channel >= found.device->channels.size()) {
        Logger().Notice("Channel [%u] not found!!!", channel);
        return nullptr;
    }
    return found.device->channels[channel].get();
}

bool KDevice::Read(unsigned int device, unsigned int channel, unsigned int interval,
                   unsigned char* destination, unsigned int length) {
    if (!BufferFits(destination, length, interval, "Destination"))
        return false;
    const uint64_t size = uint64_t(interval) * 8;
    KFound found;
    KChannel* target = Find(device, channel, found);
    if (!target)
        return false;
    if (target->received.Consume(destination, uint32_t(size), true) == size)
        return true;
    found.device->Log(klTrace, "(d=%u,c=%u) Read: Input buffer empty!!!", device, channel);
    return false;
}

unsigned int KDevice::Read(unsigned int device, unsigned int channel, unsigned char* destination,
                           unsigned int length) {
    if (!destination) {
        Logger().Notice("Destination buffer is NULL!!!");
        return 0;
    }
    KFound found;
    KChannel* target = Find(device, channel, found);
    if (!target)
        return 0;
    return target->received.Consume(destination, length, false);
}

bool KDevice::Write(unsigned int device, unsigned int channel, unsigned int interval,
                    unsigned char* source, unsigned int length) {
    if (!BufferFits(source, length, interval, "Source"))
        return false;
    const uint64_t size = uint64_t(interval) * 8;
    KFound found;
    KChannel* target = Find(device, channel, found);
    if (!target)
        return false;
    if (size <= target->toSend.Capacity() && target->toSend.Provide(source, uint32_t(size)))
        return true;
    found.device->Log(klTrace, "(d=%u,c=%u) Write: Output buffer full!!!", device, channel);
    return false;
}

bool KDevice::Wait(unsigned int device, unsigned int channel, unsigned int interval) {
    KFound found;
    KChannel* target = Find(device, channel, found);
    if (!target)
        return false;
    const uint64_t size = uint64_t(interval) * 8;
    while (Active) {
        // The flag goes up before the ring is looked at: a block that the
        // worker writes after the look finds the flag and wakes this wait.
        target->waiting = true;
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (target->received.Held() >= size) {
            target->waiting = false;
            break;
        }
        found.device->Log(klTrace, "(d=%u,c=%u) Wait: Input buffer empty!!!", device, channel);
        if (!target->semaphore.Wait(WaitRoundMs)) {
            target->waiting = false;
            found.device->Log(klNotice, "(d=%u,c=%u) Wait with problem!!!", device, channel);
            return false;
        }
    }
    return Active;
}

bool KDevice::Clear(unsigned int device, unsigned int channel) {
    KFound found;
    KChannel* target = Find(device, channel, found);
    if (!target)
        return false;
    target->clear = true;
    found.device->Log(klTrace, "(d=%u,c=%u) Clear Input/output buffers!!!", device, channel);
    return true;
}

void KDevice::Destroy() {
    Logger().Info("Stopping all sessions");
    Active = false;
    WriterSide registry(DevicesMutex);
    for (auto& [number, device] : Devices)
        DeleteDevice(device, device->deviceLock);
    Devices.clear();
}

}  // namespace audio
