#pragma once
// The client library's audio functions: a channel's audio read from and
// written to the media server's stream of that channel, through the rings
// of its streaming connection.

#include <cstdint>

#include "client/KAudioConnectionManager.h"

namespace vx9client {

class KAudioClient {
public:
    int StartReading(uint32_t device, uint32_t channel, uint32_t codecId);
    int StopReading(uint32_t device, uint32_t channel);
    int StartWriting(uint32_t device, uint32_t channel, uint32_t codecId);
    int StopWriting(uint32_t device, uint32_t channel);
    int Read(uint32_t device, uint32_t channel, uint8_t* transmit, uint32_t transmitSize, uint8_t* receive,
             uint32_t receiveSize);
    int Write(uint32_t device, uint32_t channel, const uint8_t* bytes, uint32_t size);
    int WaitForData(uint32_t device, uint32_t channel, uint32_t interval);

    // 0, 1 and 2; anything else throws "Invalid value for CodecId (%d)".
    static uint32_t TranslateCodecId(uint32_t codecId);

    KAudioConnectionManager& Manager() { return manager; }

private:
    int Stop(uint32_t device, uint32_t channel, bool reading);

    KAudioConnectionManager manager;
};

}  // namespace vx9client

extern "C" {
int vx9AudioStartReading(unsigned int Device, unsigned int Channel, unsigned int CodecId);
int vx9AudioStopReading(unsigned int Device, unsigned int Channel);
int vx9AudioStartWriting(unsigned int Device, unsigned int Channel, unsigned int CodecId);
int vx9AudioStopWriting(unsigned int Device, unsigned int Channel);
int vx9AudioRead(unsigned int Device, unsigned int Channel, unsigned char* RxBuf, unsigned int RxBufSize);
int vx9AudioReadDuplex(unsigned int Device, unsigned int Channel, unsigned char* RxBuf, unsigned int RxBufSize,
                       unsigned char* TxBuf, unsigned int TxBufSize);
int vx9AudioWrite(unsigned int Device, unsigned int Channel, const unsigned char* SrcBuf, unsigned int BufSize);
int vx9AudioWait(unsigned int Device, unsigned int Channel, unsigned int Interval);
}
