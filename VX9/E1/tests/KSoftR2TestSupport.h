#pragma once
// Host-run R2 channels on a device that only carries bits and tones. The
// cable records what each channel sends (line bits, MFC tones, MFC modes,
// cadences) and, when cabled, hands it to the other channel of the pair
// (0 with 1) as its board would report it: every change of the received
// bits, every start and end of a detected tone. Nothing is delivered before
// the test pumps the cable, as a board's events arrive after the command
// that caused them. Timers run by hand; events wait in the device's list.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ROzozi/KConfig.h"
#include "VX9/Channels/Behaviours/tests/KBehaviorTestSupport.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Config/DeviceConfigs.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/E1/KSoftR2Channel.h"
#include "VX9/E1/tests/KE1LineTestSupport.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KCommandParams.h"
#include "VX9/KMonitor.h"
#include "VX9/Links/KLink.h"
#include "VX9/Links/tests/KLinkTestSupport.h"

namespace r2test {

using Sent = std::vector<std::string>;
constexpr uint32_t kSerial = 7400;

class KR2Cable : public e1test::KRecordingTransport {
public:
    void SetLine(const KChannelRef& channel, uint8_t bits) override {
        Record(channel, "L" + KCASChannel::GetLineStateStr(bits));
        Queue(channel, true, bits);
    }
    void SendMfc(const KChannelRef& channel, uint8_t signal) override {
        Record(channel, "M" + std::to_string(signal));
        const uint32_t from = channel->GetNumber();
        if (tone[from] == signal)
            return;  // the far detector sees no change
        tone[from] = signal;
        Queue(channel, false, signal);
    }
    void ConfigureMFC(const KChannelRef& channel, KCallStatus mode) override {
        Record(channel, "mode" + std::to_string(mode));
    }
    void EnableAudioCAS(const KChannelRef& channel, bool on) override {
        std::lock_guard<std::mutex> hold(audioMutex);
        audio[channel->GetNumber()].push_back(on ? "on" : "off");
    }
    void RequestLineState(const KChannelRef&) override {}
    void GenerateCadence(const KChannelRef& channel, const uint32_t* times, uint32_t count,
                         uint32_t) override {
        std::string text = "cadence";
        for (uint32_t i = 0; i < count; ++i)
            text += (i ? "," : " ") + std::to_string(times[i]);
        Record(channel, text);
    }
    void ClearCadence(const KChannelRef&) override {}

    // What the channel sent, oldest first, and forgets it.
    Sent Take(uint32_t channel) {
        Sent taken = std::move(sent[channel]);
        sent[channel].clear();
        return taken;
    }
    // Delivers to the far end everything sent, including what the far end
    // answers, until the line is quiet.
    void Pump();

    // The audio path switches each channel asked for, oldest first, and
    // forgets them.
    Sent TakeAudio(uint32_t channel) {
        std::lock_guard<std::mutex> hold(audioMutex);
        Sent taken = std::move(audio[channel]);
        audio[channel].clear();
        return taken;
    }

    bool cabled = false;
    KDevice* device = nullptr;

private:
    struct Item {
        uint32_t from;
        bool line;
        uint8_t value;
    };
    void Record(const KChannelRef& channel, std::string what) {
        sent[channel->GetNumber()].push_back(std::move(what));
    }
    void Queue(const KChannelRef& channel, bool line, uint8_t value) {
        if (cabled)
            queue.push_back({channel->GetNumber(), line, value});
    }
    Sent sent[2];
    std::mutex audioMutex;
    Sent audio[2];
    uint8_t tone[2] = {};
    std::deque<Item> queue;
};

inline void KR2Cable::Pump() {
    for (int steps = 0; !queue.empty(); ++steps) {
        ASSERT_LT(steps, 10000) << "the two ends never settle";
        const Item item = queue.front();
        queue.pop_front();
        auto& far = device->GetChannelList().GetChannel(item.from ^ 1u).Get<KSoftR2Channel>();
        if (item.line)
            far.HandleLineStateChange(item.value);
        else
            far.OnMfcReceived(item.value);
    }
}

// Timers run by hand. With `late` set, a stop comes too late: the expiry
// was already taken by the timer thread and still runs.
class KLateTimers : public vx9test::KManualTimers {
public:
    void* Stop(unsigned id) override { return late ? nullptr : KManualTimers::Stop(id); }
    bool late = false;
};

// One E1 link whose two timeslots carry host-run R2.
class KSoftR2Device : public e1test::KE1LineDevice {
public:
    explicit KSoftR2Device(e1test::KRecordingTransport& transport)
        : KE1LineDevice(transport, kSerial, KEventQueue::Mode::Polled), link(*this, 0, transport) {}
    int GetLinkCount() const override { return 1; }
    KLink* GetLink(uint32_t index) override { return index == 0 ? &link : nullptr; }
    KLink link;
};

struct KSeen {
    int object;
    int code;
    int addInfo;
    std::string params;
    bool operator==(const KSeen&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const KSeen& e) {
    return out << "{ch " << e.object << " ev " << e.code << " info " << e.addInfo << " '"
               << e.params << "'}";
}

// The profile, system and devices documents of one test.
struct KR2Setup {
    uint32_t country = KR2Country::Brazil;
    std::string profile = "{Type: R2}";
    std::string system;    // more System keys, each "  Key: value\n"
    std::string features;  // Features keys

    static KR2Setup In(uint32_t country) {
        KR2Setup setup;
        setup.country = country;
        return setup;
    }
    KR2Setup& Profile(std::string text) {
        profile = std::move(text);
        return *this;
    }
    KR2Setup& System(std::string text) {
        system = std::move(text);
        return *this;
    }
    KR2Setup& Features(std::string text) {
        features = std::move(text);
        return *this;
    }
};

class KSoftR2Fixture : public ::testing::Test {
protected:
    void SetUp() override { Start({}); }

    void Start(const KR2Setup& setup) {
        static KMonitor* const monitor = new KMonitor();
        Monitor = monitor;
        device.reset();
        vx9test::WriteConfig("profiles.yaml",
                             "ChannelGroupProfiles:\n- Soft: " + setup.profile + "\n");
        vx9test::WriteConfig("system.yaml", "System:\n  MfcPatternCountry: " +
                                                std::to_string(setup.country) + "\n" +
                                                setup.system + "---\nFeatures:\n" +
                                                (setup.features.empty() ? "  {}\n" : setup.features));
        vx9test::WriteConfig("devices.yaml", "Devices:\n" + vx9test::DeviceEntry(kSerial, {"Soft"}));
        config::KConfig<config::KChannelGroupProfiles>::instance(true);
        config::KConfig<config::SystemConfig>::instance(true);
        config::KConfig<config::FeaturesConfig>::instance(true);
        config::KConfig<config::DeviceConfigs>::instance(true);
        device = std::make_unique<KSoftR2Device>(cable);
        cable.device = device.get();
        device->AddGroup(ksigR2Digital, 2);
        device->link.Configure();
        // Both ends come up idle.
        for (uint32_t n = 0; n < 2; ++n) {
            Channel(n).OnPhysicalOk();
            if (!cable.cabled)
                Line("1001", n);
        }
        cable.Pump();
        for (uint32_t n = 0; n < 2; ++n)
            cable.Take(n);
        Events();
    }

    KSoftR2Channel& Channel(uint32_t n) { return device->Ref(n).Get<KSoftR2Channel>(); }

    // The events raised since the last call, in order.
    std::vector<KSeen> Events() {
        std::vector<KSeen> seen;
        device->FlushSaveEvents([&](int object, VX9_EVENT* event) {
            std::string params;
            if (event->Params && event->ParamSize > 0)
                params.assign(static_cast<const char*>(event->Params),
                              static_cast<size_t>(event->ParamSize) - 1);
            seen.push_back({object, event->Code, event->AddInfo, params});
        });
        return seen;
    }
    // The event codes raised since the last call, in order.
    std::vector<int> Codes() {
        std::vector<int> codes;
        for (const KSeen& e : Events())
            codes.push_back(e.code);
        return codes;
    }

    // The far end of channel 0, by hand: new received bits, a tone report.
    void Line(const char* abcd, uint32_t n = 0) {
        Channel(n).HandleLineStateChange(static_cast<uint8_t>(std::stoi(abcd, nullptr, 2)));
    }
    void Mfc(uint8_t signal, uint32_t n = 0) { Channel(n).OnMfcReceived(signal); }
    // A forward or backward signal from the far end: its tone on, then off.
    void Tone(uint8_t signal, uint32_t n = 0) {
        Mfc(signal, n);
        Mfc(0, n);
    }
    Sent Take(uint32_t n = 0) { return cable.Take(n); }
    void Advance(uint64_t ms) { timers.Advance(ms); }

    int MakeCall(std::string text, uint32_t n = 0) {
        KMakeCallParams params(text.data());
        return Channel(n).MakeCall(&params);
    }
    int Disconnect(std::string text, uint32_t n = 0) {
        KDisconnectParams params(text.data());
        return Channel(n).Disconnect(&params);
    }
    int RingBack(std::string text, uint32_t n = 0) {
        KRingBackParams params(text.data());
        return Channel(n).RingBack(&params);
    }
    int LineCondition(int code, uint8_t value, uint32_t n = 0) {
        char byte = static_cast<char>(value);
        VX9_COMMAND command{static_cast<int32_t>(n), code, &byte};
        return code == 130 ? KSoftR2Channel::CmdSetCallerCategory(device->Ref(n), &command)
                           : KSoftR2Channel::CmdSendLineCond(device->Ref(n), &command);
    }

    // Declared first: the channels free their timers before it goes.
    KLateTimers timers;
    KR2Cable cable;
    std::unique_ptr<KSoftR2Device> device;
};

}  // namespace r2test
