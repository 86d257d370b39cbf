#pragma once
// What the caller-ID tests share: an analog line of a test device (a module
// or a board) whose DSP features all reach one recording handler, virtual
// time for the detectors' timers and a fixed local time for the FSK
// messages.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ROzozi/KTime.h"
#include "VX9/CallerId/CallerIdFSKGenerator.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KDspHandlerList.h"
#include "VX9/Channels/KFXOChannel.h"
#include "VX9/Channels/KPlainFXSChannel.h"
#include "VX9/Channels/tests/KChannelTestSupport.h"
#include "VX9/Handlers/FSKGenParams.h"
#include "VX9/Handlers/KNotImplementedHandler.h"
#include "VX9/KCommandParams.h"

namespace cidtest {

// What the DSP is asked: DTMF strings with their timing, FSK transmissions
// and FSK-detection switches; everything else is refused as a board does.
class KRecordingDsp : public KNotImplementedHandler {
public:
    void SendDtmfBuffer(const KChannelRef&, const rozozi::kstring& digits, uint32_t tone,
                        uint32_t pause) override {
        Note("dial " + std::string(digits.c_str()) + " " + std::to_string(tone) + "/" +
             std::to_string(pause));
    }
    void SendFSK(const KChannelRef&, FSKGenParams& params) override {
        std::lock_guard<std::mutex> hold(mutex);
        sent.push_back(params);
        calls.push_back("fsk");
    }
    void ActivateFskDetection(const KChannelRef&, bool on, KDemodFSKFrequencies::Frequency set,
                              char trigger) override {
        Note(std::string("detection ") + (on ? "on " : "off ") + KDemodFSKFrequencies::NameOf(set) +
             " " + std::to_string(static_cast<int>(trigger)));
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> hold(mutex);
        return calls;
    }
    std::vector<FSKGenParams> Sent() {
        std::lock_guard<std::mutex> hold(mutex);
        return sent;
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(mutex);
        calls.clear();
        sent.clear();
    }

private:
    void Note(const std::string& what) {
        std::lock_guard<std::mutex> hold(mutex);
        calls.push_back(what);
    }
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<FSKGenParams> sent;
};

// 3 July, 10:05.
inline void ThirdOfJuly(rozozi::time::KSystemTime* time) {
    *time = {};
    time->year = 2026;
    time->month = 7;
    time->day = 3;
    time->hour = 10;
    time->minute = 5;
}

// One FXO and one FXS line on a module (or a board), each with the
// recording DSP behind every feature.
class KLineFixture : public vx9test::KMonitorFixture {
protected:
    void SetUp() override {
        KMonitorFixture::SetUp();
        CallerIdFSKGenerator::SetLocalTime(&ThirdOfJuly);
    }
    void TearDown() override {
        CallerIdFSKGenerator::SetLocalTime(nullptr);
        KMonitorFixture::TearDown();
    }
    // Made on first use: the device's kind is the test's.
    vx9test::KChannelTestDevice& Device() {
        if (!device) {
            device = std::make_unique<vx9test::KChannelTestDevice>(module ? 22 : 1, serial);
            device->obx = module;
            device->AddGroup(ksigAnalogFXO, 1);
            if (module)
                device->AddGroup(ksigAnalogFXS, 1);
            for (uint32_t n = 0; n < static_cast<uint32_t>(device->GetChannelCount()); ++n)
                for (uint32_t feature = 0; feature < KDspFeatures::Count; ++feature)
                    device->Ref(n)->DspHandlers().Set(feature, &dsp);
        }
        return *device;
    }
    KFXOChannel& Fxo() { return Device().Ref(0).Get<KFXOChannel>(); }
    KPlainFXSChannel& Fxs() { return Device().Ref(1).Get<KPlainFXSChannel>(); }
    ChannelCIdDetector& Detector() { return *Fxo().GetCallerIdDetector(); }
    ChannelCIdGenerator& Generator() { return *Fxs().GetCallerIdGenerator(); }

    // Feeds a text one character at a time; what each onData answered.
    std::vector<bool> Feed(const std::string& symbols) {
        std::vector<bool> answers;
        for (char c : symbols)
            answers.push_back(Detector().onData(static_cast<unsigned char>(c)));
        return answers;
    }
    struct KHeld {
        int result;
        unsigned category;
        std::string number;
        std::string name;
    };
    KHeld Held() {
        unsigned category = 99;
        rozozi::kstring number("untouched"), name("untouched");
        const int result = Detector().getCallerId(category, number, name);
        return {result, category, number.c_str(), name.c_str()};
    }

    bool module = true;
    uint32_t serial = 7400;
    KRecordingDsp dsp;
    std::unique_ptr<vx9test::KChannelTestDevice> device;
};

// A make-call's parameters from their text.
class KCallText {
public:
    explicit KCallText(const std::string& text) : buffer(text.begin(), text.end()) {
        buffer.push_back('\0');
        params = std::make_unique<KMakeCallParams>(buffer.data());
    }
    KMakeCallParams* get() { return params.get(); }

private:
    std::vector<char> buffer;
    std::unique_ptr<KMakeCallParams> params;
};

}  // namespace cidtest
