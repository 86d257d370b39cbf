/*
 * Puts the tests between the assistant and the API in both directions. Commands leave through the
 * installed KAssistantApi, where KScriptedApi records them and answers from its public fields;
 * tone ends enter through End, which calls the event handler's bridge directly. The fixture
 * installs its API object before a test builds an assistant and takes it out afterwards. The
 * recording classes guard their lists with a mutex, because the assistant may run on a thread
 * other than the test's.
 */
#pragma once
// What the assistant's tests share: a scripted API (devices, channel
// status, commands recorded with their virtual time, event parameters),
// an assistant that records its progress lines, and tone events.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ROzozi/KHostSystem.h"
#include "Tools/vx9cpassistant/KAssistantApi.h"
#include "Tools/vx9cpassistant/KCPConfigAssistant.h"
#include "Tools/vx9cpassistant/KEventHandler.h"
#include "tests/support/KTestClock.h"

namespace cpatest {

struct KSentCommand {
    int device;
    int32_t object;
    int32_t code;
    std::string params;
    uint32_t tick;
};

class KScriptedApi : public KAssistantApi {
public:
    // Just the seize can be made to fail, through seizeResult. The parameter text is copied, as
    // the caller's pointer need not outlive the call; a null one is recorded as empty.
    int SendCommand(int device, VX9_COMMAND* command) override {
        std::lock_guard<std::mutex> hold(mutex);
        sent.push_back({device, command->Object, command->Code,
                        command->Params ? static_cast<const char*>(command->Params) : "",
                        KHostSystem::GetTick()});
        return command->Code == KCPConfigAssistant::CM_SEIZE ? seizeResult : ksSuccess;
    }
    int GetDeviceCount() override { return static_cast<int>(serials.size()); }
    int GetDeviceConfig(int device, unsigned object, void* record, int size) override {
        // The record's size is checked before the cast, so a caller with another structure gets an
        // error and no write outside its record.
        if (device < 0 || device >= GetDeviceCount() || object != 1000000000u ||
            size != static_cast<int>(sizeof(VX9_DEVICE_CONFIG)))
            return ksInvalidParams;
        static_cast<VX9_DEVICE_CONFIG*>(record)->SerialNumber = serials[device];
        return ksSuccess;
    }
    // The same status answers for each device and channel, so a test sets one line state at a
    // time.
    int GetDeviceStatus(int, unsigned, void* record, int size) override {
        if (size != static_cast<int>(sizeof(VX9_CHANNEL_STATUS)))
            return ksInvalidParams;
        auto* status = static_cast<VX9_CHANNEL_STATUS*>(record);
        status->AudioStatus = audioStatus;
        status->EnabledFeatures = enabledFeatures;
        return ksSuccess;
    }
    // The value of name="value" in the event's text.
    int GetEventParam(VX9_EVENT* event, const char* name, char* buffer, int size) override {
        if (!event->Params)
            return ksInvalidParams;
        const std::string text(static_cast<const char*>(event->Params));
        // For duration="250" the key is duration=" with 10 characters, so the value starts at 10
        // and runs to the next quote: 250.
        const std::string key = std::string(name) + "=\"";
        const size_t at = text.find(key);
        if (at == std::string::npos)
            return ksInvalidParams;
        const size_t from = at + key.size();
        const std::string value = text.substr(from, text.find('"', from) - from);
        std::strncpy(buffer, value.c_str(), static_cast<size_t>(size));
        return ksSuccess;
    }
    // Nothing to keep: End reaches the handler without a registered callback.
    void RegisterEventHandler(KEventHandler) override {}

    // Returns a copy made under the lock, so a test can walk it while the assistant goes on
    // sending.
    std::vector<KSentCommand> Sent() {
        std::lock_guard<std::mutex> hold(mutex);
        return sent;
    }

    std::vector<int32_t> serials{4711, 100};
    // Atomic because tests change it while the assistant runs. The plain fields beside it have to
    // be set before the run starts.
    std::atomic<uint32_t> audioStatus{0};
    uint32_t enabledFeatures = 0;
    int seizeResult = ksSuccess;

private:
    std::mutex mutex;
    std::vector<KSentCommand> sent;
};

class KRecordingAssistant : public KCPConfigAssistant {
public:
    using KCPConfigAssistant::KCPConfigAssistant;
    void OnStep(const rozozi::kstring& text) override {
        std::lock_guard<std::mutex> hold(mutex);
        lines.push_back(text.c_str());
        changed.notify_all();
    }
    // Waits (real time, bounded) until a line holds the text.
    bool Await(const std::string& text,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> hold(mutex);
        // The condition is tested before the first wait, so a line recorded earlier also counts.
        // False means that the limit passed without it.
        return changed.wait_for(hold, limit, [&] { return Has(text); });
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> hold(mutex);
        return lines;
    }

private:
    // The caller must hold the mutex, as Await does; locking it again here would deadlock.
    bool Has(const std::string& text) const {
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
};

constexpr int32_t kSilence = 0;
constexpr int32_t kTone = 1;

// The end (93) of a tone or silence of the channel, through the API's
// callback.
inline void End(int32_t channel, int32_t device, int32_t kind, uint32_t ms) {
    std::string text = "duration=\"" + std::to_string(ms) + "\"";
    // The event points into the local text, which lives until the bridge returns. The length
    // counts the closing zero.
    VX9_EVENT event{93, kind, device, 0, text.data(), static_cast<int32_t>(text.size() + 1), 1};
    cpa::KEventHandler::EventHandlerBridge(channel, &event);
}

class KAssistantFixture : public ::testing::Test {
protected:
    void SetUp() override {
        rozozi::test::ProgramClock();
        KAssistantApi::Install(&api);
    }
    // The API object dies with the fixture, so the installed pointer must not outlast it.
    void TearDown() override { KAssistantApi::Install(nullptr); }

    KScriptedApi api;
};

}  // namespace cpatest
