// The exported functions: no exception leaves them; the data functions
// answer 0 while the library is not initialised.

#include <atomic>
#include <cstdio>

#include "ROzozi/KLogManager.h"
#include "audio/KDevice.h"
#include "audio/KSystem.h"
#include "audio/vx9audio.h"

namespace {

std::atomic<bool> initialized{false};
char ErrorMessage[1024];

const char* Fail(const char* text) {
    std::snprintf(ErrorMessage, sizeof ErrorMessage, "%s", text);
    rozozi::Finalize();
    return ErrorMessage;
}

// Any failure inside is a 0 result.
template <typename F>
int32_t Guarded(F&& call) {
    if (!initialized)
        return 0;
    try {
        return int32_t(call());
    } catch (...) {
        return 0;
    }
}

}  // namespace

VX9AUDIO_API const char* vx9AudioInitialize(void) {
    try {
        rozozi::Initialize();
        audio::KSystem::Start();
        initialized = true;
        return nullptr;
    } catch (const std::exception& e) {
        return Fail(e.what());
    } catch (...) {
        return Fail("Unknown error");
    }
}

VX9AUDIO_API void vx9AudioFinalize(void) {
    if (!initialized.exchange(false))
        return;
    try {
        audio::KSystem::Stop();
    } catch (...) {
    }
    rozozi::Finalize();
}

VX9AUDIO_API int32_t vx9AudioRead(uint32_t device, uint32_t channel, uint32_t interval,
                                  uint8_t* buffer, uint32_t length) {
    return Guarded([&] { return audio::KDevice::Read(device, channel, interval, buffer, length); });
}

VX9AUDIO_API int32_t vx9AudioReadAll(uint32_t device, uint32_t channel, uint8_t* buffer,
                                     uint32_t length) {
    return Guarded([&] { return audio::KDevice::Read(device, channel, buffer, length); });
}

VX9AUDIO_API int32_t vx9AudioWrite(uint32_t device, uint32_t channel, uint32_t interval,
                                   uint8_t* buffer, uint32_t length) {
    return Guarded(
        [&] { return audio::KDevice::Write(device, channel, interval, buffer, length); });
}

VX9AUDIO_API int32_t vx9AudioWait(uint32_t device, uint32_t channel, uint32_t interval) {
    return Guarded([&] { return audio::KDevice::Wait(device, channel, interval); });
}

VX9AUDIO_API int32_t vx9AudioClear(uint32_t device, uint32_t channel) {
    return Guarded([&] { return audio::KDevice::Clear(device, channel); });
}
