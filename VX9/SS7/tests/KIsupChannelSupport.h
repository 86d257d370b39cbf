#pragma once
// Devices of ISUP channels for the SS7 server's tests: E1 links whose
// channels are ISUP channels, a board handler that records the bearer
// audio switched, and the API events the device delivered, waited for
// with a bound.

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/TimerManager.h"
#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/Commands/KChannelCommands.h"
#include "VX9/Channels/KChannelList.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/Channels/KISUPChannel.h"
#include "VX9/Channels/KTChannelRef.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/Handlers/KNotImplementedHandler.h"
#include "VX9/Interface/KHDLCManager.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDevice.h"
#include "VX9/Links/KLink.h"
#include "VX9/Neighbours/KApiDeviceManager.h"
#include "VX9/SS7/KSS7Server.h"
#include "VX9/tests/KBareDevice.h"
#include "callprogress/KFreqDetectedData.h"
#include "tests/support/KTestEnvironment.h"

#include <deque>
#include <map>
#include <thread>

namespace isupchannel {

constexpr auto kPatience = std::chrono::seconds(10);

// The API events of the ISUP channels.
enum KEventCode : int {
    EV_CHANNEL_FREE = 1,
    EV_CONNECT = 3,
    EV_DISCONNECT = 4,
    EV_CALL_SUCCESS = 5,
    EV_CALL_FAIL = 6,
    EV_NO_ANSWER = 7,
    EV_SEIZURE_START = 11,
    EV_NEW_CALL = 14,
    EV_ISUP_PROGRESS_INDICATOR = 46,
    EV_CHANNEL_FAIL = 48,
};

// Two boards whose ISUP links are cabled back to back: A (1-2-3) signals
// on device 100's link 0, B (2-100-5) on device 101's, one circuit group
// each way with CICs 1 to 31.
inline const char* const kCabledBoards = R"(Mtp2:
  - a: {Device: 100, Link: 0, Timers: {ProvingNormal: 100, TransmissionInterval: 10}}
  - b: {Device: 101, Link: 0, Timers: {ProvingNormal: 100, TransmissionInterval: 10}}
PointCodes:
  - A: [1, 2, 3]
  - B: [2, 100, 5]
Mtp3:
  LinkSets:
    - LS1: {Origin: A, Adjacent: B, Links: [{L1: {Mtp2: a, Slc: 0}}]}
    - LS2: {Origin: B, Adjacent: A, Links: [{L2: {Mtp2: b, Slc: 0}}]}
  Routes:
    - toB: {PointCode: B, LinkSets: [LS1]}
    - toA: {PointCode: A, LinkSets: [LS2]}
Isup:
  CircuitGroups:
    - G: {Origin: A, Destination: B, Address: 127.0.0.1, Device: 100, Link: 0, BaseCIC: 1, TimeslotMap: 0xFFFEFFFE}
    - H: {Origin: B, Destination: A, Address: 127.0.0.1, Device: 101, Link: 0, BaseCIC: 1, TimeslotMap: 0xFFFEFFFE}
)";

// The system documents that the channels' features read.
inline void LoadChannelDocuments() {
    rozozi::test::KTestEnvironment::WriteFile(
        rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
        "System:\n  CRC4: '*.*'\n---\nDSP:\n  Other: 1\n---\nFeatures:\n  AutoAGC: ''\n");
    config::KConfig<config::SystemConfig>::instance(true);
    config::KConfig<config::DSPConfig>::instance(true);
    config::KConfig<config::FeaturesConfig>::instance(true);
}

struct KEvent {
    int channel;
    int code;
    int addInfo;
    int objectInfo;
    std::string text;
};

// Shared with the device's delivery, which may run while the device goes.
class KEventLog {
public:
    // Called with each event after it was recorded, in the delivering thread.
    std::function<void(const KEvent&)> onEvent;

    void Add(int object, const VX9_EVENT* e) {
        std::string text;
        if (e->Params && e->ParamSize > 0)
            text.assign(static_cast<const char*>(e->Params),
                        strnlen(static_cast<const char*>(e->Params), size_t(e->ParamSize)));
        const KEvent event{object, e->Code, e->AddInfo, e->ObjectInfo, text};
        {
            std::lock_guard<std::mutex> hold(mutex);
            events.push_back(event);
            changed.notify_all();
        }
        if (onEvent)
            onEvent(event);
    }
    std::vector<KEvent> All() {
        std::lock_guard<std::mutex> hold(mutex);
        return events;
    }
    // The codes of one channel's events, in order.
    std::vector<int> Codes(int channel) {
        std::vector<int> codes;
        for (const KEvent& e : All())
            if (e.channel == channel)
                codes.push_back(e.code);
        return codes;
    }
    // Waits until the channel has delivered n events of the code.
    bool WaitFor(int channel, int code, size_t n = 1, std::chrono::milliseconds limit = kPatience) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, limit, [&] { return Count(channel, code) >= n; });
    }
    size_t CountOf(int channel, int code) {
        std::lock_guard<std::mutex> hold(mutex);
        return Count(channel, code);
    }
    // The last event of the code on the channel.
    KEvent Last(int channel, int code) {
        KEvent found{-1, -1, 0, 0, ""};
        for (const KEvent& e : All())
            if (e.channel == channel && e.code == code)
                found = e;
        return found;
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(mutex);
        events.clear();
    }

private:
    size_t Count(int channel, int code) const {
        size_t n = 0;
        for (const KEvent& e : events)
            n += e.channel == channel && e.code == code;
        return n;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<KEvent> events;
};

// One thread that runs what is handed to it in order, so that a delivery
// never runs inside the sender's locks.
class KDeliveryThread {
public:
    KDeliveryThread() : thread([this] { Run(); }) {}
    ~KDeliveryThread() {
        {
            std::lock_guard<std::mutex> hold(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }
    // False (nothing queued) once stopping.
    bool Post(std::function<void()> work) {
        std::lock_guard<std::mutex> hold(mutex);
        if (stopping)
            return false;
        queue.push_back(std::move(work));
        wake.notify_all();
        return true;
    }
    // Nothing waits and nothing runs.
    bool Idle() {
        std::lock_guard<std::mutex> hold(mutex);
        return queue.empty() && !delivering;
    }
    // Waits until Idle().
    void Drain() {
        std::unique_lock<std::mutex> hold(mutex);
        drained.wait(hold, [&] { return queue.empty() && !delivering; });
    }

private:
    void Run() {
        std::unique_lock<std::mutex> hold(mutex);
        while (!stopping) {
            if (queue.empty()) {
                wake.wait(hold);
                continue;
            }
            std::function<void()> work = std::move(queue.front());
            queue.pop_front();
            delivering = true;
            hold.unlock();
            work();
            hold.lock();
            delivering = false;
            drained.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable drained;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    bool delivering = false;
    std::thread thread;
};

// The bearer timeslots between the two boards: channel n of one board
// reaches channel n of the other. The continuity-check equipment of each
// end is modelled as a DSP does it: a transceiver hears its check tone
// while the far end loops it back (and the line is not cut), and its
// detector (transceiver or receiver) reports the tone's start and end on
// the channel, from a thread of the line's own as a module's events come.
class KToneLine {
public:
    static constexpr uint8_t kNone = 0, kTransceiver = 1, kLoop = 2, kReceiver = 3;

    void Attach(KDevice& device) {
        std::lock_guard<std::mutex> hold(mutex);
        devices[device.GetSerial()] = &device;
    }
    // No detection reaches a board from the return on.
    void Detach() {
        {
            std::lock_guard<std::mutex> hold(mutex);
            devices.clear();
        }
        delivery.Drain();
    }
    void Connect(int serial, uint32_t channel, uint8_t equipment) {
        std::lock_guard<std::mutex> hold(mutex);
        const End end{serial, channel};
        equipment_[end] = equipment;
        requests[end].push_back(equipment);
        Settle(end);
        Settle(Peer(end));
    }
    // A cut line carries nothing from then on.
    void Cut(bool on) {
        std::lock_guard<std::mutex> hold(mutex);
        cut = on;
        for (auto& [end, equipment] : equipment_)
            Settle(end);
    }
    // The equipment requests of one end, in order.
    std::vector<int> Requests(int serial, uint32_t channel) {
        std::lock_guard<std::mutex> hold(mutex);
        const auto& list = requests[End{serial, channel}];
        return std::vector<int>(list.begin(), list.end());
    }
    // The detections reported on one end: 1 the tone came, 0 it went.
    std::vector<int> Reports(int serial, uint32_t channel) {
        std::lock_guard<std::mutex> hold(mutex);
        return reports[End{serial, channel}];
    }
    bool Idle() { return delivery.Idle(); }

private:
    using End = std::pair<int, uint32_t>;
    // The serials of kCabledBoards' two boards.
    static End Peer(const End& end) { return {end.first == 100 ? 101 : 100, end.second}; }
    uint8_t Equipment(const End& end) const {
        auto found = equipment_.find(end);
        return found == equipment_.end() ? kNone : found->second;
    }
    // Under the mutex: reports a change of what the end's detector hears.
    void Settle(const End& end) {
        const uint8_t mine = Equipment(end);
        const bool listening = mine == kTransceiver || mine == kReceiver;
        const bool hears = mine == kTransceiver && Equipment(Peer(end)) == kLoop && !cut;
        bool& was = heard[end];
        if (!listening) {
            was = false;
            return;
        }
        if (hears == was)
            return;
        was = hears;
        reports[end].push_back(hears ? 1 : 0);
        delivery.Post([this, end, hears] {
            KDevice* board = nullptr;
            {
                std::lock_guard<std::mutex> hold(mutex);
                auto found = devices.find(end.first);
                board = found == devices.end() ? nullptr : found->second;
            }
            if (!board)
                return;
            const uint32_t channel = end.second;
            KFreqDetectedData tone;
            tone.frequency0 = KISUPChannel::kCheckToneHz;
            tone.begin = hears;
            board->GetChannelList().GetChannel(channel)->HandleFrequencyDetection(tone, false);
        });
    }

    std::mutex mutex;
    std::map<int, KDevice*> devices;
    std::map<End, uint8_t> equipment_;
    std::map<End, bool> heard;
    std::map<End, std::vector<uint8_t>> requests;
    std::map<End, std::vector<int>> reports;
    bool cut = false;
    KDeliveryThread delivery;
};

class KAudioHandler : public KNotImplementedHandler {
public:
    void SetAudioCCS(const KChannelRef&, int16_t channel, bool on) override {
        std::lock_guard<std::mutex> hold(mutex);
        calls.push_back(std::to_string(channel) + (on ? " on" : " off"));
    }
    void ConnectTestEquipment(const KChannelRef& channel, uint8_t equipment) override {
        if (!line)
            throw KNotImplementedException("Function %s not implemented", "ConnectTestEquipment");
        line->Connect(channel->GetDevice()->GetSerial(), channel->GetNumber(), equipment);
    }
    // The line the channels' test equipment works on; none: refused.
    KToneLine* line = nullptr;
    void HdlcLinkActivateRequest(KDevice*, uint32_t) override {}
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> hold(mutex);
        return calls;
    }

private:
    std::mutex mutex;
    std::vector<std::string> calls;
};

// A board with E1 links of 30 ISUP (or ISUP Passive) channels each.
class KIsupDevice : public vx9test::KBareDevice {
public:
    KIsupDevice(uint32_t serialNumber, unsigned linkCount, KSignaling signaling = ksigISUP)
        : KIsupDevice(std::make_shared<KEventLog>(), serialNumber, linkCount, signaling) {}
    ~KIsupDevice() override = default;

    KTChannelRef<KISUPChannel> Channel(uint32_t n) {
        return KTChannelRef<KISUPChannel>(GetChannelList().GetChannel(n));
    }
    KEventLog& Events() { return *log; }
    KLink& Link(unsigned n) { return *links.at(n); }

    bool HasE1() const override { return true; }
    KDspHandler* GetDefaultDspHandler() override { return &audio; }
    int GetLinkCount() const override { return static_cast<int>(links.size()); }
    KLink* GetLink(uint32_t n) override { return links.at(n).get(); }
    KLink* GetLinkFromChannel(uint32_t channel) override { return links.at(channel / 30).get(); }
    // What the HDLC path asks to route a link's frames.
    KSignaling GetLinkSignaling(int) override { return signaling; }

    KAudioHandler audio;

private:
    KIsupDevice(std::shared_ptr<KEventLog> record, uint32_t serialNumber, unsigned linkCount,
                KSignaling signaling)
        : KBareDevice(audio, [record](int object, VX9_EVENT* e) { record->Add(object, e); }),
          log(std::move(record)), signaling(signaling) {
        serial = serialNumber;
        for (unsigned l = 0; l < linkCount; ++l) {
            links.push_back(std::make_unique<KLink>(*this, l, audio));
            GetChannelList().AddChannels(signaling, 30);
            channelCount += 30;
        }
        GetChannelList().Initialize();
        for (uint32_t n = 0; n < channelCount; ++n)
            for (uint32_t f = 0; f < KDspFeatures::Count; ++f)
                GetChannelList().GetChannel(n)->DspHandlers().Set(f, &audio);
    }

    std::shared_ptr<KEventLog> log;
    KSignaling signaling;
    std::vector<std::unique_ptr<KLink>> links;
};

// An API command on a channel through the channel's command handler
// (CM_ISUP_RESET_CIRCUIT through the handler of the devices' row).
inline int ChannelCommand(KDevice& device, int chn, int code, std::string params = "") {
    VX9_COMMAND command{chn, code, params.empty() ? nullptr : params.data()};
    KChannelRef ref = device.GetChannelList().GetChannel(uint32_t(chn));
    if (code == 179)
        return KISUPChannel::CmdResetCircuit(ref, &command);
    return KChannelCommands::Find(code)->handler(ref->Binding(), &command);
}

class KIsupDevices : public KApiDeviceManager {
public:
    void AddDevices(std::vector<KBridge*>&) override {}
    unsigned GetDeviceCount() const override { return static_cast<unsigned>(devices.size()); }
    KApiDevice* GetDevice(unsigned number) override {
        for (KDevice* device : devices)
            if (device->GetSerial() == static_cast<int>(number))
                return device;
        throw KBaseException("Invalid device, serial %u", number);
    }
    KCtBusState GetCtBusState() const override { return {}; }
    int SevranoCommand(VX9_COMMAND*) override { return ksSuccess; }
    void NotifySevranoStatus() override {}
    std::vector<KDevice*> devices;
};

// The boards' HDLC side: a frame sent on a cabled link arrives, on a
// thread of its own, as a signal unit of the link at the other end (handing
// it over in the sender's thread would take the peer's level-2 lock under
// the sender's). Frames of a link without a cable are dropped.
class KCabledHdlc : public KHDLCManager {
public:
    // Both directions between (dev a, link la) and (dev b, link lb).
    void Cable(int a, int la, int b, int lb) {
        std::lock_guard<std::mutex> hold(mutex);
        peers[{a, la}] = {b, lb};
        peers[{b, lb}] = {a, la};
    }
    // No frame waits for delivery (nor is being handed over).
    bool Idle() {
        std::lock_guard<std::mutex> hold(mutex);
        return delivery.Idle();
    }
    void LinkActivateInd(KDevice*, int) override {}
    void LinkDeactivateInd(KDevice*, int) override {}
    int LinkActivateRequest(KDevice*, uint8_t) override { return 0; }
    void DataConf(KDevice*, uint8_t*) override {}
    void DataInd(KDevice*, uint8_t*) override {}
    void ErrorInd(KDevice*, uint8_t*) override {}
    int PhyDataReq(KDevice* device, uint8_t link, const uint8_t* data, uint32_t length) override {
        std::lock_guard<std::mutex> hold(mutex);
        auto peer = peers.find({device->GetSerial(), link});
        if (peer == peers.end())
            return 0;
        const std::pair<int, int> to = peer->second;
        delivery.Post([to, bytes = std::vector<uint8_t>(data, data + length)] {
            if (KSS7Manager* manager = KSS7Manager::Instance.load())
                manager->SignalUnit(to.first, to.second, bytes.data(), unsigned(bytes.size()),
                                    rozozi::kstring());
        });
        return 0;
    }

private:
    std::mutex mutex;
    std::map<std::pair<int, int>, std::pair<int, int>> peers;
    KDeliveryThread delivery;
};

// The SS7 server of a stack and the two boards of kCabledBoards on it,
// their links cabled; torn down in the order that leaves no thread a
// freed object: the cable (level 2's units find no line from then on), the
// server (no indication reaches a channel after it), the boards.
class KCabledPair {
public:
    KCabledPair(SS7& stack, ISUPManager& isup) {
        LoadChannelDocuments();
        TimerManager::instance();
        auto cabled = std::make_unique<KCabledHdlc>();
        cabled->Cable(100, 0, 101, 0);
        cable = cabled.get();
        KHDLCManager::Install(std::move(cabled));
        server = std::make_unique<KSS7Server>(stack, isup);
        KSS7Manager::Instance = server.get();
        a = std::make_unique<KIsupDevice>(100, 1);
        b = std::make_unique<KIsupDevice>(101, 1);
        for (KIsupDevice* board : {a.get(), b.get()}) {
            board->audio.line = &line;
            line.Attach(*board);
        }
        devices.devices = {a.get(), b.get()};
        DeviceManager = &devices;
    }
    ~KCabledPair() {
        a->Events().onEvent = nullptr;
        b->Events().onEvent = nullptr;
        KHDLCManager::Install(nullptr);
        KSS7Manager::Instance = nullptr;
        server.reset();
        line.Detach();
        DeviceManager = nullptr;
        a.reset();
        b.reset();
    }
    // Announces both boards' links: they align and their circuits come up.
    void AddLinks() {
        server->AddLink(a.get(), 0, ksigISUP);
        server->AddLink(b.get(), 0, ksigISUP);
    }

    KCabledHdlc* cable = nullptr;
    // Before the boards, so that it outlives them.
    KToneLine line;
    std::unique_ptr<KSS7Server> server;
    KIsupDevices devices;
    std::unique_ptr<KIsupDevice> a;
    std::unique_ptr<KIsupDevice> b;
};

}  // namespace isupchannel
