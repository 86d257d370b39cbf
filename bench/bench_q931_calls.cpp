// links: pristkcore pri
// Q.931 calls set up and cleared per second, one after the other: between a
// user and a network interface of our stack bridged frame to frame in this
// process, and from our user side to libpri as the network; against them the
// floor, libpri as the user calling libpri as the network over the same
// bridge: both libpri ends in a thread of their own, as both of ours are in
// the stack thread, every frame handed to the carrier thread and back, as
// ours are. libpri calling libpri inside the carrier thread, with no hand-off
// at all, runs beside them for information. Our calls run with no other call and with 9 to 1999 more
// calls active on other interfaces, as the call list finds a record by id or
// by call reference in one step; the cost of one such search is measured on
// its own. Each call reports the frames both ends sent for it, the process
// CPU time it took (every thread) and the resident size: every frame of our
// stack waits for its confirmation from the carrier thread before the next
// leaves, so a call costs about one thread hand-off round trip (measured on
// its own, below) per frame we send, while libpri answers inside the carrier
// thread.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "KIsdn/KIsdnExports.h"
#include "KIsdn/Q931/Q931Call.h"
#include "KIsdn/Q931/Q931Mgr.h"
#include "KIsdn/Q931Indications.h"
#include "KIsdn/Q931Requests.h"
#include "KIsdn/interop/tests/KLibpriPeer.h"
#include "KIsdn/tests/KQ931Script.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using isdntest::KLibpriPeer;
using isdntest::KPriEvent;
using Frame = std::vector<uint8_t>;

constexpr int kDialler = 0;   // user side, bridged to kAnswerer
constexpr int kAnswerer = 1;  // network side
constexpr int kToLibpri = 2;  // user side; libpri is the network
constexpr int kFirstBackground = 10;
constexpr int kChannels = 30;  // E1: 1 to 31 without 16
constexpr uint8_t kLibpriChannel = 1;
constexpr auto kPatience = std::chrono::seconds(10);

bool IsBChannel(int c) {
    return c >= 1 && c <= 31 && c != 16;
}
// Background pairs: the user side dials, the network side (NAI + 1) answers.
bool IsBackgroundDialler(int nai) {
    return nai >= kFirstBackground && (nai - kFirstBackground) % 2 == 0;
}

// The user of the stack: the callback table, a channel map per interface, and
// the application that answers, clears and counts calls. The callbacks run
// in the stack thread; the frames are carried by a thread of its own, which
// also runs libpri.
class KCallBench {
public:
    static KCallBench& Get() {
        static KCallBench* bench = new KCallBench;
        return *bench;
    }

    bool Start() {
        for (auto& other : partner)
            other = -1;
        partner[kDialler] = kAnswerer;
        partner[kAnswerer] = kDialler;
        VX9Interface table{&OnIndication, &OnManagement, &OnGetFreeTimeslot, &OnGetTimeSlot,
                           &OnGetCallId,  &OnSetCallId,  &OnLinkActivate,    &OnPhyDataReq};
        if (kIsdnRegisterInterfaceCallbacks(&table) != 0 || kIsdnInit() != 1)
            return false;
        carrier = std::thread([this] { Carry(); });
        bridgedPair = std::thread([this] { RunBridgedPair(); });
        return Enable(kDialler, ivUser) && Enable(kAnswerer, ivNetwork) &&
               Enable(kToLibpri, ivUser, true) && AwaitLinks(3);
    }
    void Stop() {
        stop = true;
        bridgedArrived.notify_one();
        if (bridgedPair.joinable())
            bridgedPair.join();
        if (carrier.joinable())
            carrier.join();
        kIsdnShutDown();
    }

    // Active calls on bridged pairs of other interfaces, up to the count.
    bool EnsureBackground(int count) {
        int links = 3;
        for (int n = 0; n < 256; ++n)
            links += partner[n] >= 0 && n >= kFirstBackground ? 1 : 0;
        while (background < count) {
            const int pair = background / kChannels;
            const int user = kFirstBackground + 2 * pair;
            if (background % kChannels == 0) {
                partner[user] = user + 1;
                partner[user + 1] = user;
                if (!Enable(user, ivUser) || !Enable(user + 1, ivNetwork) ||
                    !AwaitLinks(links += 2))
                    return false;
            }
            Dial(user);
            if (!Await(connected, ++background))
                return false;
        }
        lastBackgroundCall = lastDialled;
        return true;
    }
    int Background() const { return background; }

    // One call from the NAI, answered by the far end and cleared by the
    // dialler with cause 16; true once every side has released it.
    bool CallAndClear(int nai, uint64_t& cleared) {
        const int callId = kIsdnCreateCall(nai);
        if (nai == kToLibpri)
            Bind(nai, kLibpriChannel, callId);
        Request(isdntest::NewSetup("3344", 0x21, "771122", 0x41), callId, nai);
        cleared += nai == kToLibpri ? 1 : 2;
        return Await(released, cleared);
    }
    // The floor: one call from libpri as the user to libpri as the network,
    // both run by the carrier thread that carries our frames, answered and
    // cleared as ours are; true once the caller has its release.
    bool LibpriCallAndClear(uint64_t& cleared) {
        if (!Await(pairLinkUp, 1))
            return false;
        {
            std::lock_guard<std::mutex> hold(framesMutex);
            ++pairCallsWanted;
        }
        framesArrived.notify_one();
        return Await(released, ++cleared);
    }
    // The same call between the libpri pair whose frames cross the carrier.
    bool BridgedLibpriCallAndClear(uint64_t& cleared) {
        if (!Await(bridgedLinkUp, 1))
            return false;
        {
            std::lock_guard<std::mutex> hold(bridgedMutex);
            ++bridgedCallsWanted;
        }
        bridgedArrived.notify_one();
        return Await(released, ++cleared);
    }
    uint64_t Released() {
        std::lock_guard<std::mutex> hold(mutex);
        return released;
    }
    // Frames sent by our stack and by libpri since the start.
    uint64_t OurFrames() const { return ourFrames.load(); }
    uint64_t LibpriFrames() const { return libpriFrames.load(); }
    uint64_t PairFrames() const { return pairLibpriFrames.load(); }
    uint64_t BridgedFrames() const { return bridgedLibpriFrames.load(); }
    int LastBackgroundCall() const { return lastBackgroundCall; }

private:
    KCallBench() = default;

    bool Enable(int nai, int variant, bool alwaysSendChannel = false) {
        ISDNInterfaceConfig config;
        config.RestartProcedureOnLinkEstablish = 0;
        config.AlwaysSendChannelId = alwaysSendChannel ? 1 : 0;
        kIsdnSetConfig(nai, &config);
        if (!kIsdnLinkConfigure(nai, 0, nai, variant) || !kIsdnLinkEnabledInd(nai))
            return false;
        kIsdnLinkActivateInd(nai);
        return true;
    }
    bool AwaitLinks(uint64_t n) { return Await(linksUp, n); }
    bool Await(const uint64_t& counter, uint64_t n) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, kPatience, [&] { return counter >= n; });
    }
    void Count(uint64_t& counter) {
        {
            std::lock_guard<std::mutex> hold(mutex);
            ++counter;
        }
        changed.notify_all();
    }

    void Dial(int nai) {
        lastDialled = kIsdnCreateCall(nai);
        Request(isdntest::NewSetup("3344", 0x21, "771122", 0x41), lastDialled, nai);
    }
    template <typename Record>
    static void Request(Record* request, int callId, int nai) {
        kIsdnMessageInit(request, request->msgType, callId, nai);
        kIsdnServerEntry(request);
    }
    static void Clear(int callId, int nai) {
        auto* request = new Q931DiscReq;
        request->cause = new Q931Cause(16);
        Request(request, callId, nai);
    }

    // ---- The application, in the stack thread ------------------------------
    static void OnIndication(Q931ClientMsg* m) {
        KCallBench& self = Get();
        const bool measured = m->nai == kDialler || m->nai == kToLibpri;
        switch (m->msgType) {
            case Q931_SETUP_IND:
                Request(new Q931SetupResp, m->callId, m->nai);
                break;
            case Q931_CONNECTED_IND:
                if (measured)
                    Clear(m->callId, m->nai);
                else if (IsBackgroundDialler(m->nai))
                    self.Count(self.connected);
                break;
            case Q931_DISC_IND:
                Request(new Q931RelReq, m->callId, m->nai);
                break;
            case Q931_RELEASE_IND:
                self.Unbind(m->callId);
                self.Count(self.released);
                break;
            default:
                break;
        }
    }
    static void OnManagement(IsdnEvent* e) {
        if (e->msgType == ISDN_DL_ESTABLISHED)
            Get().Count(Get().linksUp);
    }

    // ---- Channels: (NAI, channel) to call id and back --------------------------
    static uint32_t Key(uint32_t nai, uint8_t channel) { return nai << 8 | channel; }
    // Under the mutex.
    bool BindLocked(uint32_t key, int32_t callId) {
        if (!holders.emplace(key, callId).second)
            return false;
        keys[callId] = key;
        return true;
    }
    void UnbindLocked(uint32_t key) {
        auto found = holders.find(key);
        if (found == holders.end())
            return;
        keys.erase(found->second);
        holders.erase(found);
    }
    void Bind(int nai, uint8_t channel, int callId) {
        std::lock_guard<std::mutex> hold(mutex);
        UnbindLocked(Key(nai, channel));
        BindLocked(Key(nai, channel), callId);
    }
    void Unbind(int callId) {
        std::lock_guard<std::mutex> hold(mutex);
        auto found = keys.find(callId);
        if (found != keys.end())
            UnbindLocked(found->second);
    }
    static uint8_t OnGetFreeTimeslot(uint32_t nai, uint32_t callId, uint8_t) {
        KCallBench& self = Get();
        std::lock_guard<std::mutex> hold(self.mutex);
        for (uint8_t c = 1; c <= 31; ++c)
            if (IsBChannel(c) && self.BindLocked(Key(nai, c), static_cast<int32_t>(callId)))
                return c;
        return 255;
    }
    static uint8_t OnGetTimeSlot(uint32_t callId) {
        KCallBench& self = Get();
        std::lock_guard<std::mutex> hold(self.mutex);
        auto found = self.keys.find(static_cast<int32_t>(callId));
        return found == self.keys.end() ? 255 : static_cast<uint8_t>(found->second);
    }
    static int32_t OnGetCallId(uint32_t nai, uint8_t channel) {
        KCallBench& self = Get();
        std::lock_guard<std::mutex> hold(self.mutex);
        auto found = self.holders.find(Key(nai, channel));
        return found == self.holders.end() ? -1 : found->second;
    }
    static void OnSetCallId(uint32_t nai, uint8_t channel, uint32_t callId, uint8_t) {
        if (static_cast<int32_t>(callId) == -1) {
            KCallBench& self = Get();
            std::lock_guard<std::mutex> hold(self.mutex);
            self.UnbindLocked(Key(nai, channel));
        } else {
            Get().Bind(static_cast<int>(nai), channel, static_cast<int32_t>(callId));
        }
    }
    static int OnLinkActivate(uint32_t) { return 0; }

    // ---- Frames --------------------------------------------------------------
    struct Sent {
        int nai;
        Frame bytes;
    };
    static int OnPhyDataReq(uint32_t nai, uint8_t* header, uint32_t headerLength, uint8_t* payload,
                            uint32_t payloadLength) {
        KCallBench& self = Get();
        self.ourFrames.fetch_add(1, std::memory_order_relaxed);
        Sent sent{static_cast<int>(nai), Frame(header, header + headerLength)};
        if (payload)
            sent.bytes.insert(sent.bytes.end(), payload, payload + payloadLength);
        {
            std::lock_guard<std::mutex> hold(self.framesMutex);
            self.frames.push_back(std::move(sent));
        }
        self.framesArrived.notify_one();
        return 0;
    }
    static void Feed(int nai, const Frame& bytes) {
        auto* frame = static_cast<uint8_t*>(malloc(bytes.size() + 1));
        memcpy(frame, bytes.data(), bytes.size());
        frame[bytes.size()] = 0;
        kIsdnPhyDataInd(nai, frame, static_cast<int32_t>(bytes.size()));
    }
    // libpri as the network: it answers every call and hangs up when told.
    void OnPriEvent(KLibpriPeer& pri, const KPriEvent& e) {
        switch (e.type) {
            case PRI_EVENT_RING:
                pri_proceeding(pri.Pri(), e.call, e.channel, 0);
                pri_answer(pri.Pri(), e.call, e.channel, 1);
                break;
            case PRI_EVENT_HANGUP_REQ:
            case PRI_EVENT_HANGUP:
                pri_hangup(pri.Pri(), e.call, e.cause);
                break;
            default:
                break;
        }
    }
    // The pair's caller: it clears when answered and releases when the
    // network does; the network side counts the call once its RELEASE is
    // completed.
    void OnPairCallerEvent(KLibpriPeer& pri, const KPriEvent& e, uint64_t& linkUp) {
        switch (e.type) {
            case PRI_EVENT_ANSWER:
                pri_hangup(pri.Pri(), e.call, 16);
                break;
            case PRI_EVENT_HANGUP:
            case PRI_EVENT_HANGUP_REQ:
                pri_hangup(pri.Pri(), e.call, e.cause);
                break;
            case PRI_EVENT_DCHAN_UP:
                Count(linkUp);
                break;
            default:
                break;
        }
    }
    void Carry() {
        KLibpriPeer pri(PRI_NETWORK, [this](const Frame& frame) {
            libpriFrames.fetch_add(1, std::memory_order_relaxed);
            Feed(kToLibpri, frame);
        });
        pri_set_debug(pri.Pri(), 0);
        pri.onEvent = [&](const KPriEvent& e) { OnPriEvent(pri, e); };
        // libpri against libpri: their frames queue here, in this thread,
        // until the loop hands them to the other.
        std::deque<std::pair<bool, Frame>> pairFrames;  // to the network side?
        KLibpriPeer pairUserPeer(PRI_CPE, [&](const Frame& frame) {
            pairFrames.emplace_back(true, frame);
        });
        KLibpriPeer pairNetworkPeer(PRI_NETWORK, [&](const Frame& frame) {
            pairFrames.emplace_back(false, frame);
        });
        KLibpriPeer* pairUser = &pairUserPeer;
        KLibpriPeer* pairNetwork = &pairNetworkPeer;
        pri_set_debug(pairUser->Pri(), 0);
        pri_set_debug(pairNetwork->Pri(), 0);
        pairUser->onEvent = [&](const KPriEvent& e) { OnPairCallerEvent(*pairUser, e, pairLinkUp); };
        pairNetwork->onEvent = [&](const KPriEvent& e) {
            OnPriEvent(*pairNetwork, e);
            if (e.type == PRI_EVENT_HANGUP_ACK)
                Count(released);
        };
        std::deque<std::pair<bool, Frame>> bridged;
        while (!stop) {
            std::deque<Sent> batch;
            int calls = 0;
            {
                std::unique_lock<std::mutex> hold(framesMutex);
                framesArrived.wait_for(hold, std::chrono::milliseconds(5), [this, &pairFrames] {
                    return !frames.empty() || pairCallsWanted > 0 || !pairFrames.empty() ||
                           !bridgedToCarrier.empty();
                });
                batch.swap(frames);
                bridged.swap(bridgedToCarrier);
                calls = std::exchange(pairCallsWanted, 0);
            }
            if (!bridged.empty()) {
                {
                    std::lock_guard<std::mutex> hold(bridgedMutex);
                    for (auto& frame : bridged)
                        bridgedIn.push_back(std::move(frame));
                }
                bridged.clear();
                bridgedArrived.notify_one();
            }
            for (; calls > 0; --calls)
                pairUser->Setup(kLibpriChannel, "3344", "771122", PRI_NATIONAL_ISDN,
                                PRES_ALLOWED_USER_NUMBER_NOT_SCREENED);
            while (!pairFrames.empty()) {
                auto [toNetwork, frame] = std::move(pairFrames.front());
                pairFrames.pop_front();
                pairLibpriFrames.fetch_add(1, std::memory_order_relaxed);
                (toNetwork ? pairNetwork : pairUser)->Receive(frame);
            }
            for (const Sent& sent : batch) {
                kIsdnPhyDataConf(sent.nai, 1);
                if (sent.nai == kToLibpri)
                    pri.Receive(sent.bytes);
                else if (const int other = partner[sent.nai]; other >= 0)
                    Feed(other, sent.bytes);
            }
            pri.RunTimers();
            pairUser->RunTimers();
            pairNetwork->RunTimers();
        }
    }

    // The same-bridge floor's pair, in this thread: what either end writes
    // goes to the carrier thread, one frame at a time, and the carrier hands
    // it back here for the other end.
    void RunBridgedPair() {
        std::deque<std::pair<bool, Frame>> out;  // to the network side?
        KLibpriPeer user(PRI_CPE, [&](const Frame& frame) { out.emplace_back(true, frame); });
        KLibpriPeer network(PRI_NETWORK, [&](const Frame& frame) {
            out.emplace_back(false, frame);
        });
        pri_set_debug(user.Pri(), 0);
        pri_set_debug(network.Pri(), 0);
        user.onEvent = [&](const KPriEvent& e) { OnPairCallerEvent(user, e, bridgedLinkUp); };
        network.onEvent = [&](const KPriEvent& e) {
            OnPriEvent(network, e);
            if (e.type == PRI_EVENT_HANGUP_ACK)
                Count(released);
        };
        std::deque<std::pair<bool, Frame>> in;
        bool inFlight = false;  // a frame is with the carrier
        while (!stop) {
            // One frame at a time, the next once the last is back, as each
            // of ours waits for its confirmation.
            if (!inFlight && !out.empty()) {
                bridgedLibpriFrames.fetch_add(1, std::memory_order_relaxed);
                {
                    std::lock_guard<std::mutex> hold(framesMutex);
                    bridgedToCarrier.push_back(std::move(out.front()));
                }
                out.pop_front();
                inFlight = true;
                framesArrived.notify_one();
            }
            int calls = 0;
            {
                std::unique_lock<std::mutex> hold(bridgedMutex);
                bridgedArrived.wait_for(hold, std::chrono::milliseconds(5), [this] {
                    return stop || !bridgedIn.empty() || bridgedCallsWanted > 0;
                });
                in.swap(bridgedIn);
                calls = std::exchange(bridgedCallsWanted, 0);
            }
            for (; calls > 0; --calls)
                user.Setup(kLibpriChannel, "3344", "771122", PRI_NATIONAL_ISDN,
                           PRES_ALLOWED_USER_NUMBER_NOT_SCREENED);
            for (auto& [toNetwork, frame] : in) {
                inFlight = false;
                (toNetwork ? network : user).Receive(frame);
            }
            in.clear();
            user.RunTimers();
            network.RunTimers();
        }
    }

    std::atomic<int> partner[256];                  // the NAI a bridged NAI's frames go to
    std::unordered_map<uint32_t, int32_t> holders;  // by Key()
    std::unordered_map<int32_t, uint32_t> keys;     // by call id
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t linksUp = 0;
    uint64_t connected = 0;
    uint64_t released = 0;
    uint64_t pairLinkUp = 0;
    int background = 0;
    int lastDialled = 0;
    int lastBackgroundCall = 0;

    std::mutex framesMutex;
    std::condition_variable framesArrived;
    std::deque<Sent> frames;
    std::thread carrier;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> ourFrames{0};
    std::atomic<uint64_t> libpriFrames{0};
    std::atomic<uint64_t> pairLibpriFrames{0};
    int pairCallsWanted = 0;  // under framesMutex
    std::deque<std::pair<bool, Frame>> bridgedToCarrier;  // under framesMutex

    std::thread bridgedPair;
    std::mutex bridgedMutex;
    std::condition_variable bridgedArrived;
    std::deque<std::pair<bool, Frame>> bridgedIn;  // under bridgedMutex
    int bridgedCallsWanted = 0;                    // under bridgedMutex
    uint64_t bridgedLinkUp = 0;                    // under mutex
    std::atomic<uint64_t> bridgedLibpriFrames{0};
};

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
double ResidentKib() {
    long pages = 0, resident = 0;
    if (FILE* statm = fopen("/proc/self/statm", "r")) {
        if (fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

void Calls(benchmark::State& state, int nai) {
    KCallBench& bench = KCallBench::Get();
    if (!bench.EnsureBackground(static_cast<int>(state.range(0)) - 1)) {
        state.SkipWithError("the background calls did not connect");
        return;
    }
    uint64_t cleared = bench.Released();
    const uint64_t ours = bench.OurFrames();
    const uint64_t libpri = bench.LibpriFrames();
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state)
        if (!bench.CallAndClear(nai, cleared)) {
            state.SkipWithError("a call was not cleared");
            return;
        }
    state.SetItemsProcessed(state.iterations());
    state.counters["in_progress"] = static_cast<double>(bench.Background() + 1);
    const double calls = static_cast<double>(state.iterations());
    // Every thread of the process: the stack's, the carrier's and libpri's.
    state.counters["cpu_us_per_call"] = (ProcessCpuSeconds() - cpuBefore) * 1e6 / calls;
    state.counters["rss_kib"] = ResidentKib();
    state.counters["our_frames"] = static_cast<double>(bench.OurFrames() - ours) / calls;
    state.counters["libpri_frames"] = static_cast<double>(bench.LibpriFrames() - libpri) / calls;
}
void BridgedCalls(benchmark::State& state) {
    Calls(state, kDialler);
}
void CallsToLibpri(benchmark::State& state) {
    Calls(state, kToLibpri);
}

// What one search of the call list costs with that many records in use (the
// stack is idle meanwhile): a known call found by id (the last one set up),
// and a call reference that no call holds, as for every new SETUP.
// libpri as the user calling libpri as the network, the same call each
// time. libpri keeps the calls of each D channel on their own, so the
// background calls of our stack have no counterpart here.
void LibpriCalls(benchmark::State& state, bool overTheBridge) {
    KCallBench& bench = KCallBench::Get();
    uint64_t cleared = bench.Released();
    const uint64_t frames = overTheBridge ? bench.BridgedFrames() : bench.PairFrames();
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state)
        if (!(overTheBridge ? bench.BridgedLibpriCallAndClear(cleared)
                            : bench.LibpriCallAndClear(cleared))) {
            state.SkipWithError("a libpri call was not cleared");
            return;
        }
    state.SetItemsProcessed(state.iterations());
    const double calls = static_cast<double>(state.iterations());
    const uint64_t sent = overTheBridge ? bench.BridgedFrames() : bench.PairFrames();
    state.counters["libpri_frames"] = static_cast<double>(sent - frames) / calls;
    state.counters["cpu_us_per_call"] = (ProcessCpuSeconds() - cpuBefore) * 1e6 / calls;
}
// The floor of BridgedCalls: every frame crosses the carrier thread.
void LibpriBridgedToLibpri(benchmark::State& state) {
    LibpriCalls(state, true);
}
// For information: both libpri ends inside the carrier thread, no hand-off.
void LibpriToLibpri(benchmark::State& state) {
    LibpriCalls(state, false);
}

void CallListSearch(benchmark::State& state) {
    KCallBench& bench = KCallBench::Get();
    if (!bench.EnsureBackground(static_cast<int>(state.range(0)))) {
        state.SkipWithError("the background calls did not connect");
        return;
    }
    const int callId = bench.LastBackgroundCall();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Q931Mgr_lookupCall(callId));
        benchmark::DoNotOptimize(Q931Mgr_callIdOfCallRef(kDialler, 0x7FFF));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

// The floor of one of our frames: a record handed to a waiting thread and an
// answer handed back, both through a mutex, a queue and a condition
// variable, as a frame goes to the carrier and its confirmation comes back.
void HandOffRoundTrip(benchmark::State& state) {
    std::mutex lock;
    std::condition_variable toFar, toNear;
    std::deque<int> there, back;
    bool done = false;
    std::thread far([&] {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            toFar.wait(hold, [&] { return done || !there.empty(); });
            if (done)
                return;
            back.push_back(there.front());
            there.pop_front();
            toNear.notify_one();
        }
    });
    int n = 0;
    for (auto _ : state) {
        std::unique_lock<std::mutex> hold(lock);
        there.push_back(++n);
        toFar.notify_one();
        toNear.wait(hold, [&] { return !back.empty(); });
        back.pop_front();
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        done = true;
    }
    toFar.notify_one();
    far.join();
    state.SetItemsProcessed(state.iterations());
}

// In order: the background calls are set up once and stay. A call's time
// through the bridge swings by a fifth from one repetition to the next on a
// shared host, and the runs with 1 and with 2000 calls in progress cannot
// take turns (the background only grows): those two take nine repetitions,
// so that the median of their ratio stands on more than three moments.
constexpr int kHeldRepetitions = 9;
BENCHMARK(LibpriToLibpri)->UseRealTime();
BENCHMARK(LibpriBridgedToLibpri)->UseRealTime();
BENCHMARK(BridgedCalls)->Arg(1)->UseRealTime()->Repetitions(kHeldRepetitions);
BENCHMARK(CallsToLibpri)->Arg(1)->UseRealTime();
BENCHMARK(CallListSearch)->Arg(1);
BENCHMARK(BridgedCalls)->Arg(10)->Arg(100)->Arg(1000)->UseRealTime();
BENCHMARK(BridgedCalls)->Arg(2000)->UseRealTime()->Repetitions(kHeldRepetitions);
BENCHMARK(CallsToLibpri)->Arg(2000)->UseRealTime();
BENCHMARK(CallListSearch)->Arg(2000);
BENCHMARK(HandOffRoundTrip)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The stack's lines go to a folder of this run; its traces are off.
    rozozi::test::KTestEnvironment::Get().WriteKlogCfg("[ISDN]\nValue=never\n");
    benchmark::Initialize(&argc, argv);
    if (!KCallBench::Get().Start()) {
        fprintf(stderr, "the stack did not start\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    KCallBench::Get().Stop();
    benchmark::Shutdown();
    return 0;
}
