/*
 * Stands in for the ISDN stack with inline functions that keep what the manager asks of it in
 * global variables, and runs a manager over a two-link device against them. Api hands the
 * functions to the manager, and Register copies the manager's callbacks into a table; a test then
 * injects management events through that table and reads back the calls, frames, configurations
 * and requests. One mutex guards those four records, since a test may wait for a request that
 * another thread delivers. The records outlive a test, so SetUp resets them before Start builds
 * the manager.
 */
#pragma once
// The ISDN manager and its channels against a stack that records what
// reaches it: the test drives the callbacks the manager registered.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KIsdn/Q931Indications.h"
#include "KIsdn/Q931Requests.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/tests/KChannelTestSupport.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/ISDN/KISDNChannel.h"
#include "VX9/ISDN/KISDNManager.h"
#include "VX9/ISDN/tests/KIsdnTestDevice.h"
#include "VX9/KCommandParams.h"
#include "VX9/Links/tests/KLinkTestSupport.h"

namespace isdntest {

inline constexpr uint32_t kSerial = 7600;
inline constexpr uint32_t kNetwork = 30;  // first channel of link 1

// The stack the manager drives: it records calls and keeps the requests.
namespace fake {
// Filled by Register with a copy of the manager's callbacks. Reset leaves it alone, so it keeps
// the last manager's entries until another one registers.
inline VX9Interface table;
inline std::vector<std::string> calls;
inline std::vector<std::pair<int, std::vector<uint8_t>>> frames;  // nai, frame
inline bool linkUp = true;
inline int32_t nextCall = 1;
inline std::mutex mutex;
inline std::condition_variable arrived;
// Owns the requests in the order they came. A request keeps its address while the vector grows, so
// a pointer from Request holds until Reset.
inline std::vector<std::unique_ptr<IsdnEvent>> requests;

inline void Note(std::string text) {
    std::lock_guard<std::mutex> hold(mutex);
    calls.push_back(std::move(text));
}
inline int Init() { return 1; }
inline void ShutDown() {}
inline int Register(VX9Interface* callbacks) {
    table = *callbacks;
    return 0;
}
inline int LinkConfigure(int32_t nai, int32_t, int32_t, int32_t variant) {
    Note("configure " + std::to_string(nai) + " " + std::to_string(variant));
    return 1;
}
inline std::map<int32_t, ISDNInterfaceConfig> configs;  // the last one given, by NAI
inline void SetConfig(int32_t nai, ISDNInterfaceConfig* config) {
    std::lock_guard<std::mutex> hold(mutex);
    configs[nai] = *config;
}
inline void SetDDRDigitCount(int32_t, int32_t) {}
inline int LinkEnabledInd(int32_t) { return 1; }
inline int LinkActivateInd(int32_t nai) {
    Note("activate " + std::to_string(nai));
    return 1;
}
inline int LinkDeactivateInd(int32_t nai) {
    Note("deactivate " + std::to_string(nai));
    return 1;
}
inline int LinkActivateReq(int32_t nai) {
    Note("activate request " + std::to_string(nai));
    return 1;
}
inline int LinkDeactivateReq(int32_t nai) {
    Note("deactivate request " + std::to_string(nai));
    return 1;
}
// Takes over the frame and releases it with free, so it has to come from malloc. The copy takes
// size + 1 bytes: a size of 4 stores 5, and the buffer must hold that extra byte.
inline int PhyDataInd(int32_t nai, uint8_t* frame, int32_t size) {
    {
        std::lock_guard<std::mutex> hold(mutex);
        frames.push_back({nai, std::vector<uint8_t>(frame, frame + size + 1)});
    }
    free(frame);
    return 1;
}
inline int PhyDataConf(int32_t, int32_t) { return 1; }
// Sets only the type, call and NAI of the request; its other fields stay as the caller left them.
inline int MessageInit(Q931ServerMsg* request, uint8_t type, int32_t callId, int32_t nai) {
    request->msgType = type;
    request->callId = callId;
    request->nai = nai;
    return 1;
}
// Takes ownership of the request. The lock is released before the notify, so that a thread waiting
// in Request can take it at once.
inline int ServerEntry(IsdnEvent* request) {
    {
        std::lock_guard<std::mutex> hold(mutex);
        requests.emplace_back(request);
    }
    arrived.notify_all();
    return 1;
}
// Numbers the calls 1, 2, 3 from each Reset, whatever the NAI, so a test can predict the id.
inline int32_t CreateCall(int32_t) { return nextCall++; }
// One flag answers for both links.
inline uint8_t IsLinkUp(int32_t) { return linkUp ? 1 : 0; }

inline KIsdnStackApi Api() {
    KIsdnStackApi api;
    api.Init = &Init;
    api.ShutDown = &ShutDown;
    api.RegisterInterfaceCallbacks = &Register;
    api.LinkConfigure = &LinkConfigure;
    api.SetConfig = &SetConfig;
    api.SetDDRDigitCount = &SetDDRDigitCount;
    api.LinkEnabledInd = &LinkEnabledInd;
    api.LinkActivateInd = &LinkActivateInd;
    api.LinkDeactivateInd = &LinkDeactivateInd;
    api.LinkActivateReq = &LinkActivateReq;
    api.LinkDeactivateReq = &LinkDeactivateReq;
    api.PhyDataInd = &PhyDataInd;
    api.PhyDataConf = &PhyDataConf;
    api.MessageInit = &MessageInit;
    api.ServerEntry = &ServerEntry;
    api.CreateCall = &CreateCall;
    api.IsLinkUp = &IsLinkUp;
    return api;
}

inline void Reset() {
    std::lock_guard<std::mutex> hold(mutex);
    calls.clear();
    frames.clear();
    requests.clear();
    configs.clear();
    linkUp = true;
    nextCall = 1;
}

// The n-th request, waiting for it a bounded time; null when none came.
inline IsdnEvent* Request(size_t n) {
    // The predicate is tested before the first wait, so a request already there returns at once. n
    // counts from 0: n = 2 waits for the third request.
    std::unique_lock<std::mutex> hold(mutex);
    arrived.wait_for(hold, std::chrono::seconds(5), [n] { return requests.size() > n; });
    return requests.size() > n ? requests[n].get() : nullptr;
}
}  // namespace fake

class KIsdnManagerTest : public vx9test::KMonitorFixture {
protected:
    void SetUp() override {
        KMonitorFixture::SetUp();
        fake::Reset();
        // Written before the two configuration instances are fetched, so that they can take these
        // settings.
        vx9test::WriteConfig("system.yaml", "System:\n  CRC4: '*.*'\n---\nFeatures:\n  {}\n");
        config::KConfig<config::FeaturesConfig>::instance(true);
        config::KConfig<config::SystemConfig>::instance(true);
    }
    void TearDown() override {
        // The manager goes first, while the device its lookup returns and the monitor fixture
        // still stand.
        manager.reset();
        KMonitorFixture::TearDown();
    }
    // The manager over a device of that type whose two links are configured.
    // With passive, both links monitor a span (ISDN Passive).
    void Start(uint32_t deviceType = 2, const KChannelGroupProfile* profile = nullptr,
               bool passive = false) {
        device = std::make_unique<isdntest::KTwoLinkDevice>(transport, kSerial, events.Delivery(),
                                                            deviceType);
        // The groups are added in link order, 30 channels each: channels 0 to 29 fall to link 0
        // and 30 to 59 to link 1, which kNetwork relies on.
        device->AddGroup(passive ? ksigISDNPassive : ksigISDNUser, 30);
        device->AddGroup(passive ? ksigISDNPassive : ksigISDNNetwork, 30);
        // The lookup ignores the serial number and returns the one device, which therefore has to
        // exist before the links are configured.
        manager = std::make_unique<KISDNManager>(fake::Api(),
                                                 [this](uint32_t) -> KDevice* { return device.get(); });
        for (uint8_t link = 0; link < 2; ++link) {
            KIsdnLink record;
            record.device = kSerial;
            record.link = link;
            record.signaling = passive ? ksigISDNPassive : link == 0 ? ksigISDNUser : ksigISDNNetwork;
            record.profile = profile;
            manager->ConfigureLink(record);
        }
    }
    // Plays the stack's side. Start must have run, since the entry comes from the callbacks the
    // manager registered; the event is a local, valid only during the call.
    void Manage(int nai, uint8_t type) {
        IsdnEvent event(nai, type, 4, 0);
        fake::table.ManagementEntry(&event);
    }
    KISDNChannel& Channel(uint32_t n) { return device->Ref(n).Get<KISDNChannel>(); }
    // The codes of the events of a channel so far.
    std::vector<int> CodesOf(int object, int objectType = VX9_OBJ_CHANNEL) {
        std::vector<int> codes;
        for (const auto& e : events.Taken())
            if (e.object == object && e.objectType == objectType)
                codes.push_back(e.code);
        return codes;
    }
    // The text is taken by value because the parameters are built over a writable buffer, which
    // lives until the channel's MakeCall has returned.
    int MakeCall(uint32_t channel, std::string text) {
        KMakeCallParams params(text.data());
        return Channel(channel).MakeCall(&params);
    }
    static size_t IsdnLog(const std::string& text) { return vx9test::LogCount("isdn_vx9", text); }

    // Declared ahead of the device and the manager: members are destroyed in reverse order, so the
    // transport and the recorder go last.
    e1test::KRecordingTransport transport;
    vx9test::KEventRecorder events;
    std::unique_ptr<isdntest::KTwoLinkDevice> device;
    std::unique_ptr<KISDNManager> manager;
};

}  // namespace isdntest
