/*
 * Client side of the audio streaming calls. Each exported function goes through AudioCall, which
 * finds the serial number of the device and turns exceptions into result codes; the KAudioClient
 * method then gets the channel's connection from the manager and works on it. The flags reading
 * and writing are kept per channel: a start call sets one, Read and WaitForData need the first,
 * Write needs the second. Once both are off, the connection is broken.
 */
#include "client/KAudioClient.h"

#include <cstdarg>
#include <new>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "VX9/KCommandParams.h"
#include "VX9/vx9api.h"
#include "client/KGlobalData.h"

namespace vx9client {

namespace {

// A stream whose socket failed is not served any more: its calls fail
// until both directions are stopped.
void CheckUsable(const KAudioChannelData& data) {
    // Read, Write and WaitForData call this with the channel's lock held. Stop does not call it,
    // so a failed stream can still be stopped, which is the way out of this state.
    if (data.failed)
        throw KBaseException("Streaming connection D%d C%d was closed after a socket error", data.device,
                             data.channel);
}

}  // namespace

uint32_t KAudioClient::TranslateCodecId(uint32_t codecId) {
    // Codecs 0, 1 and 2 pass unchanged and 3 is the first refused. The type of the exception
    // matters: AudioCall answers this one with ksInvalidParams and others with ksFail.
    if (codecId > 2)
        throw KTemplateException<KSingleParam>("Invalid value for CodecId (%d)", codecId);
    return codecId;
}

int KAudioClient::StartReading(uint32_t device, uint32_t channel, uint32_t codecId) {
    // The codec is checked before the manager is asked, so a wrong one neither touches a
    // connection nor sets the flag.
    auto data = manager.Connection(device, channel, TranslateCodecId(codecId));
    (*data)->reading = true;
    return ksSuccess;
}

int KAudioClient::StartWriting(uint32_t device, uint32_t channel, uint32_t codecId) {
    auto data = manager.Connection(device, channel, TranslateCodecId(codecId));
    (*data)->writing = true;
    return ksSuccess;
}

// Clears one direction and ends the connection when the other is off too. With both on,
// StopReading leaves the connection to the writer, and the later StopWriting breaks it. A stop
// without a start finds both flags off and breaks it as well.
int KAudioClient::Stop(uint32_t device, uint32_t channel, bool reading) {
    bool bothStopped;
    {
        // The inner block ends the use of the connection before BreakConnection is called, so this
        // call does not itself hold what is to be broken.
        auto data = manager.Connection(device, channel, 0);
        (reading ? (*data)->reading : (*data)->writing) = false;
        bothStopped = !(*data)->reading && !(*data)->writing;
    }
    if (bothStopped)
        manager.BreakConnection(device, channel);
    return ksSuccess;
}

int KAudioClient::StopReading(uint32_t device, uint32_t channel) { return Stop(device, channel, true); }

int KAudioClient::StopWriting(uint32_t device, uint32_t channel) { return Stop(device, channel, false); }

int KAudioClient::Read(uint32_t device, uint32_t channel, uint8_t* transmit, uint32_t transmitSize,
                       uint8_t* receive, uint32_t receiveSize) {
    // The use is declared before the lock and so outlives it: the mutex belongs to the data
    // reached through it and must be released first.
    auto use = manager.Connection(device, channel, 0);
    KAudioChannelData& data = **use;
    std::lock_guard<std::recursive_mutex> hold(data.lock);
    // The flag is checked before the failure, so a direction that is not started gives
    // ksInvalidState even on a failed stream.
    if (!data.reading)
        return ksInvalidState;
    CheckUsable(data);
    // One call serves both directions, transmit first and receive second. A false result becomes
    // ksUnderrun.
    return data.connection->Read(transmit, transmitSize, receive, receiveSize) ? ksSuccess : ksUnderrun;
}

int KAudioClient::Write(uint32_t device, uint32_t channel, const uint8_t* bytes, uint32_t size) {
    auto use = manager.Connection(device, channel, 0);
    KAudioChannelData& data = **use;
    std::lock_guard<std::recursive_mutex> hold(data.lock);
    if (!data.writing)
        return ksInvalidState;
    CheckUsable(data);
    // An empty write succeeds without reaching the connection, but only after the checks above: on
    // a stream not started for writing it still gives ksInvalidState.
    if (size == 0)
        return ksSuccess;
    return data.connection->Write(bytes, size) ? ksSuccess : ksOverflow;
}

int KAudioClient::WaitForData(uint32_t device, uint32_t channel, uint32_t interval) {
    auto use = manager.Connection(device, channel, 0);
    KAudioChannelData& data = **use;
    std::lock_guard<std::recursive_mutex> hold(data.lock);
    if (!data.reading)
        return ksInvalidState;
    CheckUsable(data);
    // The bytes of 8 samples per unit of interval: with samples of 2 bytes, an interval of 20
    // gives 2 * 8 * 20 = 320. The product is taken in 64 bits because 32 could wrap: one byte * 8
    // * 536870912 would become 0 and pass the check below.
    const uint64_t n = static_cast<uint64_t>(data.connection->SampleWidth()) * 8 * interval;
    // More than the ring can hold would never be there at one time, so such a wait is refused at
    // once.
    if (n > data.connection->RingSize())
        return ksInvalidParams;
    // The second argument is twice the interval, 40 for an interval of 20. ksSuccess follows
    // however the wait ends, so it does not promise that the data is there.
    data.connection->WaitForData(static_cast<uint32_t>(n), 2 * interval);
    return ksSuccess;
}

}  // namespace vx9client

using namespace vx9client;

namespace {

// The frame of every audio export: not started gives ksFail silently;
// the device number becomes the device's serial number (an unknown one is
// refused); the call is logged; exceptions become result codes.
template <typename Body>
int AudioCall(const char* name, uint32_t device, Body body) {
    // Read once into a local, so the pointer that is tested is also the one used below.
    KGlobalData* state = Globals;
    if (!state)
        return ksFail;
    try {
        uint32_t serial = 0;
        // An unknown device leaves through the first handler below, so the caller gets
        // ksInvalidParams and the log a warning.
        if (!state->SerialOf(device, serial))
            throw KTemplateException<KSingleParam>("Invalid value for Device (%u)", device);
        return body(*state->audio, serial);
    } catch (const KTemplateException<KSingleParam>& e) {
        state->clientLogger.Warning("%s: Invalid params: %s", name, e.what());
        return ksInvalidParams;
    } catch (const std::exception& e) {
        state->clientLogger.Warning("%s: Fail: %s", name, e.what());
        return ksFail;
    }
}

// Declared apart from the definition because GCC does not take a trailing attribute on a
// definition. The numbers name the format text and the first of the arguments to check against it.
void Trace(const char* format, ...) KPRINTF_FORMAT(1, 2);
void Trace(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // Uses Globals without a test, so Trace may be called only from a body run by AudioCall, which
    // has already found it set.
    Globals->functionLogger.vLog(klTrace, format, arguments);
    va_end(arguments);
}

}  // namespace

extern "C" {

VX9_API int vx9AudioStartReading(unsigned int Device, unsigned int Channel, unsigned int CodecId) {
    return AudioCall(__func__, Device, [&](KAudioClient& audio, uint32_t serial) {
        // The trace shows the serial number under the name Device, not the number the caller
        // passed.
        Trace("%s( Device=%u, Channel=%u, CodecId=%u )", __func__, serial, Channel, CodecId);
        return audio.StartReading(serial, Channel, CodecId);
    });
}

VX9_API int vx9AudioStopReading(unsigned int Device, unsigned int Channel) {
    return AudioCall(__func__, Device, [&](KAudioClient& audio, uint32_t serial) {
        Trace("%s( Device=%u, Channel=%u )", __func__, serial, Channel);
        return audio.StopReading(serial, Channel);
    });
}

VX9_API int vx9AudioStartWriting(unsigned int Device, unsigned int Channel, unsigned int CodecId) {
    return AudioCall(__func__, Device, [&](KAudioClient& audio, uint32_t serial) {
        Trace("%s( Device=%u, Channel=%u, CodecId=%u )", __func__, serial, Channel, CodecId);
        return audio.StartWriting(serial, Channel, CodecId);
    });
}

VX9_API int vx9AudioStopWriting(unsigned int Device, unsigned int Channel) {
    return AudioCall(__func__, Device, [&](KAudioClient& audio, uint32_t serial) {
        Trace("%s( Device=%u, Channel=%u )", __func__, serial, Channel);
        return audio.StopWriting(serial, Channel);
    });
}

VX9_API int vx9AudioRead(unsigned int Device, unsigned int Channel, unsigned char* RxBuf, unsigned int RxBufSize) {
    return AudioCall(__func__, Device, [&](KAudioClient& audio, uint32_t serial) {
        Trace("%s( Device=%u, Channel=%u, RxBuf=%p, RxBufSize=%u )", __func__, serial, Channel,
              static_cast<void*>(RxBuf), RxBufSize);
        // Both rings advance alike; the transmit side's bytes are dropped.
        std::vector<uint8_t> scratch(RxBufSize);
        return audio.Read(serial, Channel, scratch.data(), RxBufSize, RxBuf, RxBufSize);
    });
}

VX9_API int vx9AudioReadDuplex(unsigned int Device, unsigned int Channel, unsigned char* RxBuf,
                               unsigned int RxBufSize, unsigned char* TxBuf, unsigned int TxBufSize) {
    return AudioCall(__func__, Device, [&](KAudioClient& audio, uint32_t serial) {
        Trace("%s( Device=%u, Channel=%u, RxBuf=%p, RxBufSize=%u, TxBuf=%p, TxBufSize=%u )", __func__, serial,
              Channel, static_cast<void*>(RxBuf), RxBufSize, static_cast<void*>(TxBuf), TxBufSize);
        // The order changes here: the export takes the receive buffer first, KAudioClient::Read
        // the transmit buffer. Both are byte pointers, so the compiler would not notice a swap.
        return audio.Read(serial, Channel, TxBuf, TxBufSize, RxBuf, RxBufSize);
    });
}

VX9_API int vx9AudioWrite(unsigned int Device, unsigned int Channel, const unsigned char* SrcBuf,
                          unsigned int BufSize) {
    return AudioCall(__func__, Device, [&](KAudioClient& audio, uint32_t serial) {
        Trace("%s( Device=%u, Channel=%u, SrcBuf=%p, BufSize=%u )", __func__, serial, Channel,
              static_cast<const void*>(SrcBuf), BufSize);
        return audio.Write(serial, Channel, SrcBuf, BufSize);
    });
}

VX9_API int vx9AudioWait(unsigned int Device, unsigned int Channel, unsigned int Interval) {
    return AudioCall(__func__, Device, [&](KAudioClient& audio, uint32_t serial) {
        Trace("%s( Device=%u, Channel=%u, Interval=%u)", __func__, serial, Channel, Interval);
        // An interval too long for the ring comes back as a plain ksInvalidParams with no warning
        // in the log, unlike an unknown device.
        return audio.WaitForData(serial, Channel, Interval);
    });
}

}  // extern "C"
