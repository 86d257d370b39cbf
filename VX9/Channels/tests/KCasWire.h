#pragma once
// What CAS channels send to their board: "L" and the four line bits, "D"
// and the digits of a DTMF string, per channel number. Cabled, the wire
// also hands each item to the channel at the other end (channel n of the
// first link with channel n of the second, for links of `perLink` channels)
// as its board would report it: line bits through the board's CAS event,
// digits as DTMF detections. Nothing arrives before the test pumps the
// cable, as a board's events come after the command that caused them.

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ROzozi/KConfig.h"
#include "VX9/Channels/KCASChannel.h"
#include "VX9/Config/DeviceConfigs.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/E1/tests/KE1LineTestSupport.h"
#include "VX9/KDevice.h"
#include "VX9/Links/tests/KLinkTestSupport.h"
#include "VX9/Mixer/KMixerMessageHandler.h"

namespace castest {

using Sent = std::vector<std::string>;

// The documents of one device whose links carry the named profiles: the
// profiles (one "name: {...}" line each), more System keys (each
// "  Key: value\n").
inline void LoadDocuments(uint32_t serial, const std::string& profiles,
                          const std::vector<std::string>& links, const std::string& system) {
    vx9test::WriteConfig("profiles.yaml", "ChannelGroupProfiles:\n- " + profiles + "\n");
    vx9test::WriteConfig("system.yaml", "System:\n" + (system.empty() ? "  {}\n" : system) +
                                            "---\nFeatures:\n  {}\n");
    vx9test::WriteConfig("devices.yaml", "Devices:\n" + vx9test::DeviceEntry(serial, links));
    config::KConfig<config::KChannelGroupProfiles>::instance(true);
    config::KConfig<config::SystemConfig>::instance(true);
    config::KConfig<config::FeaturesConfig>::instance(true);
    config::KConfig<config::DeviceConfigs>::instance(true);
}

class KCasWire : public e1test::KRecordingTransport {
public:
    void SetLine(const KChannelRef& channel, uint8_t bits) override {
        Note(channel, "L" + KCASChannel::GetLineStateStr(bits), bits);
    }
    void SendDtmfBuffer(const KChannelRef& channel, const char* digits, uint32_t length) override {
        Note(channel, "D" + std::string(digits, length), 0);
    }
    void RequestLineState(const KChannelRef&) override {}
    void EnableAudioCAS(const KChannelRef&, bool) override {}

    // What the channel sent, oldest first, and forgets it.
    Sent Take(uint32_t channel) {
        std::lock_guard<std::mutex> hold(mutex);
        Sent taken = std::move(sent[channel]);
        sent[channel].clear();
        return taken;
    }
    void Cable(KDevice& to, uint32_t channelsPerLink) {
        device = &to;
        perLink = channelsPerLink;
    }
    // Delivers everything sent, also what the far ends answer, until the
    // line is quiet.
    void Pump() {
        for (int steps = 0;; ++steps) {
            ASSERT_LT(steps, 1000) << "the two ends never settle";
            Item item;
            {
                std::lock_guard<std::mutex> hold(mutex);
                if (queue.empty())
                    return;
                item = queue.front();
                queue.pop_front();
            }
            const uint32_t far = item.from < perLink ? item.from + perLink : item.from - perLink;
            KChannelRef ref = device->GetChannelList().GetChannel(far);
            if (item.what[0] == 'L') {
                uint8_t event[] = {0x87, static_cast<uint8_t>(far), item.bits};
                KMixerMessageHandler::OnCLH_SINALIZACAO_CAS(&ref, event);
            } else {
                for (char digit : item.what.substr(1))
                    ref->HandleDtmfDetection(digit, false, 0);
            }
        }
    }

private:
    struct Item {
        uint32_t from = 0;
        std::string what;
        uint8_t bits = 0;
    };
    // Line bits may come from the timer thread (the start-up's idle bits).
    void Note(const KChannelRef& channel, std::string what, uint8_t bits) {
        std::lock_guard<std::mutex> hold(mutex);
        const uint32_t from = channel->GetNumber();
        if (device)
            queue.push_back({from, what, bits});
        sent[from].push_back(std::move(what));
    }
    std::mutex mutex;
    std::map<uint32_t, Sent> sent;
    std::deque<Item> queue;
    KDevice* device = nullptr;
    uint32_t perLink = 0;
};

}  // namespace castest
