/*
 * Stands in for the main library with one shared KScriptedApi object: a test sets the answers in
 * it, the exported C functions return them and store what they were called with. Functions that
 * touch the lists, the query fields or commandResult hold the object's mutex, so a test that reads
 * them while the server's threads still run should hold it too. The start and stop counters, the
 * two callbacks and the other plain answers are used without the mutex.
 */
#include "server/tests/scripted/KScriptedApi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vx9comm/KCommand.h"

namespace vx9server::test {

KScriptedApi& KScriptedApi::Get() {
    // Built on the first call and shared by the whole process; the language makes that first
    // construction thread-safe.
    static KScriptedApi api;
    return api;
}

// Puts the answers back to the defaults of the declaration and empties the records. The start and
// stop counts, both callbacks and reportStop keep their values, so a test compares counts with
// those it read before.
void KScriptedApi::Reset() {
    std::lock_guard<std::mutex> hold(mutex);
    channelsPerDevice.clear();
    commandResult = 0;
    deviceType = 7;
    structSize = 16;
    recordResult = 0;
    queryAnswer = "answer";
    lastQuerySize = -1;
    commands.clear();
    rawCommands.clear();
    ss7Messages.clear();
    globalParams.clear();
    startFailure = nullptr;
}

}  // namespace vx9server::test

using vx9server::test::KScriptedApi;

namespace {
// A null pointer or a size of zero or less gives an empty vector, so such a call is still
// recorded, as an entry without bytes.
std::vector<uint8_t> Copy(const void* data, int size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    return size > 0 && bytes ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>{};
}
}  // namespace

extern "C" {

const char* vx9Start(int, int, int) {
    KScriptedApi& api = KScriptedApi::Get();
    ++api.starts;
    return api.startFailure;
}

void vx9Stop(void) {
    KScriptedApi& api = KScriptedApi::Get();
    ++api.stops;
    if (api.reportStop)
        fprintf(stderr, "library stopped\n");
}

void vx9RegisterEventHandler(KEventHandler handler) { KScriptedApi::Get().eventHandler = handler; }

int vx9Ss7RegisterReceivedMessageCallback(KSs7ReceivedMessageCallback callback) {
    KScriptedApi::Get().ss7Callback = callback;
    return 0;
}

int vx9SendCommand(int device, VX9_COMMAND* command) {
    KScriptedApi& api = KScriptedApi::Get();
    std::lock_guard<std::mutex> hold(api.mutex);
    vx9server::test::KRecordedCommand recorded{device, command->Object, command->Code, {}};
    const auto* bytes = static_cast<const uint8_t*>(command->Params);
    // As far as the library reads: a block command's fixed size, a text
    // command's text with its NUL.
    const unsigned int fixed = vx9comm::KCommand::GetFixedSize(unsigned(command->Code), 0);
    // Null Params records no bytes. With a fixed size of 0 the loop runs until it has copied the
    // NUL, so "ab" is stored as three bytes.
    for (size_t i = 0; bytes && (fixed ? i < fixed : true); ++i) {
        recorded.params.push_back(bytes[i]);
        if (!fixed && bytes[i] == 0)
            break;
    }
    api.commands.push_back(recorded);
    return api.commandResult;
}

int vx9SendRawCommand(int, int interface, const void* data, int size) {
    KScriptedApi& api = KScriptedApi::Get();
    std::lock_guard<std::mutex> hold(api.mutex);
    api.rawCommands.push_back(Copy(data, size));
    return interface;
}

int vx9Ss7SendCustomMessage(unsigned char* data, int length) {
    if (length <= 0)
        return ksInvalidParams;
    KScriptedApi& api = KScriptedApi::Get();
    std::lock_guard<std::mutex> hold(api.mutex);
    api.ss7Messages.push_back(Copy(data, length));
    return ksSuccess;
}

int vx9GetDeviceCount(void) {
    KScriptedApi& api = KScriptedApi::Get();
    std::lock_guard<std::mutex> hold(api.mutex);
    return int(api.channelsPerDevice.size());
}

int vx9GetDeviceType(int device) { return KScriptedApi::Get().deviceType + device; }

int vx9GetDeviceConfig(int device, unsigned int object, void* record, int size) {
    KScriptedApi& api = KScriptedApi::Get();
    std::lock_guard<std::mutex> hold(api.mutex);
    if (object == 1000000000u) {
        if (device < 0 || size_t(device) >= api.channelsPerDevice.size() ||
            size != int(sizeof(VX9_DEVICE_CONFIG)))
            return ksInvalidParams;
        // The serial number tells the devices apart: device 2 reports 4702.
        VX9_DEVICE_CONFIG config{};
        config.SerialNumber = 4700 + device;
        config.ChannelCount = api.channelsPerDevice[size_t(device)];
        memcpy(record, &config, sizeof config);
        return ksSuccess;
    }
    // Any other object gets a record filled with one recognisable byte, even when recordResult is
    // set to an error.
    memset(record, 0xC0, size_t(size));
    return api.recordResult;
}

int vx9GetDeviceStatus(int, unsigned int object, void* record, int size) {
    KScriptedApi& api = KScriptedApi::Get();
    // Each byte depends on the object and its position, wrapping at 256: object 254 with size 4
    // gives 254, 255, 0, 1.
    for (int i = 0; i < size; ++i)
        static_cast<uint8_t*>(record)[i] = uint8_t(object + unsigned(i));
    return api.recordResult;
}

int vx9GetStructSize(int, unsigned int) { return KScriptedApi::Get().structSize; }

int vx9GetChannelStats(int device, int object, unsigned int statistic, uint32_t* value) {
    *value = unsigned(device * 1000 + object * 10) + statistic;
    // Device 2, object 3, statistic 5 gives 2035. The value is written even when a statistic of 16
    // or more is refused.
    return statistic < 16 ? ksSuccess : ksInvalidParams;
}

int vx9SetGlobalParam(int index, int value) {
    KScriptedApi& api = KScriptedApi::Get();
    std::lock_guard<std::mutex> hold(api.mutex);
    api.globalParams.emplace_back(index, value);
    // Index 0 is the scripted refusal; the call is recorded all the same.
    return index == 0 ? ksNotAvailable : ksSuccess;
}

// As the library: the NUL into the last byte first, then at most size - 1
// characters.
int vx9QueryInformation(const char*, char* buffer, int size) {
    KScriptedApi& api = KScriptedApi::Get();
    std::lock_guard<std::mutex> hold(api.mutex);
    api.lastQuerySize = size;
    buffer[size - 1] = '\0';
    // With "answer" and size 4, n is 3 and the caller gets "ans". With size 20, n is 6 and a
    // second NUL follows the text. Size must be at least 1.
    const size_t n = std::min(api.queryAnswer.size(), size_t(size - 1));
    memcpy(buffer, api.queryAnswer.data(), n);
    if (n < size_t(size - 1))
        buffer[n] = '\0';
    return ksSuccess;
}

}  // extern "C"
