#pragma once
// The audio streaming library: an application that links it serves the TDM
// audio sessions of its devices in its own process and reads and writes each
// channel's audio here. Device is the device number of the session, channel
// its index in the session from 0, interval a duration in ms (8 bytes of
// audio per ms, one byte per sample). No function raises; failures are 0
// results, logged with their reason.
//
// These vx9Audio functions are not those of libvx9client: a program links
// one of the two libraries, never both.

#include <stdint.h>

#ifdef __cplusplus
#define VX9AUDIO_API extern "C" __attribute__((visibility("default")))
#else
#define VX9AUDIO_API __attribute__((visibility("default")))
#endif

// NULL once started; otherwise the text of the failure (valid until the
// next failed call).
VX9AUDIO_API const char* vx9AudioInitialize(void);
VX9AUDIO_API void vx9AudioFinalize(void);
// 1 when exactly 8 × interval received bytes were copied; nothing is
// consumed otherwise.
VX9AUDIO_API int32_t vx9AudioRead(uint32_t device, uint32_t channel, uint32_t interval,
                                  uint8_t* buffer, uint32_t length);
// The number of received bytes copied, at most length.
VX9AUDIO_API int32_t vx9AudioReadAll(uint32_t device, uint32_t channel, uint8_t* buffer,
                                     uint32_t length);
// 1 when 8 × interval bytes of buffer were queued for sending.
VX9AUDIO_API int32_t vx9AudioWrite(uint32_t device, uint32_t channel, uint32_t interval,
                                   uint8_t* buffer, uint32_t length);
// 1 once 8 × interval bytes are there to read; 0 after 3000 ms without new
// audio, on error and when the sessions stop.
VX9AUDIO_API int32_t vx9AudioWait(uint32_t device, uint32_t channel, uint32_t interval);
// 1 when both of the channel's buffers were marked to be emptied.
VX9AUDIO_API int32_t vx9AudioClear(uint32_t device, uint32_t channel);
