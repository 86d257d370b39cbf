/*
 * Lets mixer code run without hardware, real waiting or a live audio session. KMixerFixture
 * installs the clock, the definition tables and the interface factory, and its Board() then writes
 * a descriptor, builds a KTestBoard and binds it to the bridge. Interfaces made on the way are
 * noted in madeInterfaces, where Intf() finds those of the latest board, and each leaves its log
 * in retiredLogs when destroyed. Both lists are shared by the whole process and emptied at the
 * start of each fixture test.
 */
#pragma once
// Doubles of a mixer board's transport and channels, and a board built on
// them: interfaces that log every command block and hold DSP memory, a
// bridge that makes them, an audio session that records what it is sent.

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ROzozi/KClock.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KLogFilter.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/tests/KLogTestSupport.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/KApi.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/Mixer/KMixerDevice.h"
#include "VX9/Mixer/KMixerLog.h"
#include "VX9/Interface/KTestBoardInterface.h"

namespace mixtest {

using Bytes = std::vector<uint8_t>;

// Logging ends with the last logger of the process; this one outlives every test.
inline KLogger keepLogging(klsVX9, -1, "TEST", "mixtest");

inline std::string ApiLogText() {
    return rozozi::test::KTestEnvironment::ReadFile(
        rozozi::test::KTestEnvironment::Get().LogFile("vx9"));
}
// Counts matching lines, not occurrences: a line that holds the text twice adds one.
inline size_t ApiLogCount(const std::string& text) {
    size_t n = 0;
    for (const std::string& line : rozozi::test::LogLines("vx9"))
        n += line.find(text) != std::string::npos;
    return n;
}
// Value=true writes the source's general Trace lines; the options given
// (each "Name=true\n") add theirs.
inline void EnableApiTraces(const std::string& options = "") {
    rozozi::test::KTestEnvironment::Get().WriteKlogCfg(
        "[KLogger]\nFullLog=false\n[VX9]\nValue=true\n" + options);
    // Rewriting the file does not by itself change a filter already in memory, so an existing one
    // is told to load it again. Without a manager or filter, only the file is written.
    if (KLogManager* manager = KLogManager::GetMe(false))
        if (KLogFilter* filter = manager->GetFilter())
            filter->LoadConfig();
}

// Sleeps pass at once and are added up.
class KSkippingClock : public rozozi::KClock {
public:
    uint64_t NowMs() override { return now; }
    void Sleep(uint32_t ms) override { now += ms; }
    // Ends at once without touching the condition or the mutex. Time moves up to the deadline but
    // never back: at 50, a deadline of 200 gives 200 and a deadline of 20 leaves 50.
    bool WaitUntil(pthread_cond_t*, pthread_mutex_t*, uint64_t deadline) override {
        now = std::max<uint64_t>(now, deadline);
        return false;
    }
    uint64_t now = 0;
};

// A board interface of the class the descriptor chose.
inline std::vector<std::vector<std::string>> retiredLogs;

// Most overrides note the call and then pass it to the base interface, so the memory and the
// command log behave as usual while tests read the counters or switch on failures.
class KTestInterface : public vx9test::KTestBoardInterface {
public:
    explicit KTestInterface(KMixerInterfaceKind made) : kind(made) {}
    // Saves the command log before the base part is destroyed, so a test can still see what was
    // sent while the board was shutting down.
    ~KTestInterface() override { retiredLogs.push_back(log); }
    void SetDevice(int n, KInterfaceDevice* owner) override {
        KTestBoardInterface::SetDevice(n, owner);
        number = n;
        device = owner;
    }
    void SetBridge(KBridge* bridge, std::unique_ptr<KBridgeContext> context) override {
        // Has to be read before the context is moved on, since the parameter is null afterwards.
        bound = context != nullptr;
        KTestBoardInterface::SetBridge(bridge, std::move(context));
    }
    // Only counted; unlike the locks, the pulse is not passed to the base.
    void PulseDispatchHandle() override { ++pulses; }
    void LockAccess() override {
        ++locks;
        KTestBoardInterface::LockAccess();
    }
    void UnlockAccess() override {
        ++unlocks;
        KTestBoardInterface::UnlockAccess();
    }
    bool ReadBlock(uint32_t address, uint16_t* words, uint32_t count) override {
        // The address is recorded even when the read is made to fail. In that case the base is not
        // called and the caller's words stay unchanged.
        blockReads.push_back(address);
        return !blocksFail && KTestBoardInterface::ReadBlock(address, words, count);
    }
    bool ReadSingleData(uint32_t address, uint16_t* word) override {
        return !wordsFail && KTestBoardInterface::ReadSingleData(address, word);
    }
    bool WriteSingleData(uint32_t address, uint16_t word) override {
        // Notes the address of every single-word write, in order; the write itself still takes
        // place.
        freed.push_back(address);
        return KTestBoardInterface::WriteSingleData(address, word);
    }
    // DSP memory from a word address as bytes.
    Bytes DspBytes(uint32_t address, size_t length) {
        const std::vector<uint16_t> words = Dsp();
        // The address counts 16-bit words but the length counts bytes, so address 10 starts at
        // byte 20. Bytes come out in the host's order, and the range must lie within the memory.
        const auto* bytes = reinterpret_cast<const uint8_t*>(words.data() + address);
        return Bytes(bytes, bytes + length);
    }
    void SetDspBytes(uint32_t address, const Bytes& bytes) {
        std::lock_guard<std::mutex> hold(mutex);
        // Copies under the lock that guards the memory. The address is again in words, and the
        // bytes must fit behind it because nothing here checks the range.
        std::memcpy(&dsp[address], bytes.data(), bytes.size());
    }
    void SetIndex(uint16_t index) {
        std::lock_guard<std::mutex> hold(mutex);
        // The index occupies the word directly before StatusAddress.
        dsp[StatusAddress - 1] = index;
    }

    KMixerInterfaceKind kind;
    // Stays -1 until SetDevice assigns the interface to a board.
    int number = -1;
    KInterfaceDevice* device = nullptr;
    bool bound = false;
    int pulses = 0, locks = 0, unlocks = 0;
    bool blocksFail = false;
    bool wordsFail = false;
    std::vector<uint32_t> blockReads;
    std::vector<uint32_t> freed;
};

// Every interface made, in the order made, and the logs of those destroyed.
inline std::vector<KTestInterface*> madeInterfaces;
// The caller owns the interface and the list keeps only a plain pointer. The entry remains after
// the interface is destroyed, so it may be followed only while the owning board exists.
inline std::unique_ptr<KBaseInterface> MakeInterface(KMixerInterfaceKind kind) {
    auto made = std::make_unique<KTestInterface>(kind);
    madeInterfaces.push_back(made.get());
    return made;
}

class KTestBridge : public KBridge {
public:
    KTestBridge() : KBridge(kbtPci) {}
    void StartInitialization() override {}
    void FinishInitialization() override {}
    void InitializeDevice(KMixerDevice*) override { ++initialized; }
    std::unique_ptr<KBridgeContext> CreateContext(KMixerDevice*, int interface) override {
        // Records the interface numbers in the order in which contexts are requested.
        contexts.push_back(interface);
        return std::make_unique<KBridgeContext>();
    }
    void StopDevice(KBoardHandle handle, bool) override { stopped.push_back(handle); }
    void RealignBuffer(void* buffer, int size, int count) override {
        // A big-endian board.
        auto* bytes = static_cast<uint8_t*>(buffer);
        // Swaps each pair of neighbouring bytes over size * count bytes: 2 * 3 = 6 bytes make
        // three swaps. The bound n + 1 leaves the last byte of an odd length alone.
        for (int n = 0; n + 1 < size * count; n += 2)
            std::swap(bytes[n], bytes[n + 1]);
    }
    int initialized = 0;
    std::vector<int> contexts;
    std::vector<KBoardHandle> stopped;
};

class KTestSession : public KMixerAudioSession {
public:
    void CreateSession(const rozozi::kstring& address, uint32_t serial, uint32_t channels,
                       uint16_t frame, uint32_t codecId, uint32_t format) override {
        opened.push_back({address.c_str(), serial, channels, frame, codecId, format});
    }
    void SendTdmBuffer(const KMixerTdmBuffer& buffer) override { sent.push_back(buffer); }
    bool ReceiveTdmBuffer(KMixerTdmBuffer& buffer) override {
        // With no answer queued, the buffer stays untouched and the call reports false. Otherwise
        // the oldest answer replaces only the data field, and each answer is delivered once.
        if (answers.empty())
            return false;
        buffer.data = answers.front();
        answers.pop_front();
        return true;
    }
    void Log(KLogLevel level, const rozozi::kstring& text) override {
        // Passing the text as an argument of "%s" keeps percent signs in it from being read as
        // format codes.
        KDevice::ApiLog().Log(level, "%s", text.c_str());
    }

    struct Opened {
        std::string address;
        uint32_t serial, channels;
        uint16_t frame;
        uint32_t codec, format;
    };
    std::vector<Opened> opened;
    std::vector<KMixerTdmBuffer> sent;
    std::deque<Bytes> answers;
};

// Writes a descriptor file of the data folder.
inline void WriteDescriptor(const std::string& name, const std::string& text) {
    rozozi::test::KTestEnvironment::WriteFile(
        std::string(KHostSystem::GetWorkDirectory()) + "data/" + name, text);
}

// A system.yaml whose DSP section has no entry, so that a board's common
// DSP settings take their defaults.
inline void LoadDefaultDspDocument() {
    rozozi::test::KTestEnvironment::WriteFile(
        std::string(KHostSystem::GetWorkDirectory()) + "config/system.yaml", "---\nDSP: {}\n");
    // Has to follow the write, so that the reload sees the new file.
    config::KConfig<config::DSPConfig>::instance(true);
}

// Gives boards mixers 0 to 3 with tracks 0 to 7, the limits that the track tests rely on. Changing
// these numbers moves the edges between accepted and refused values.
inline const std::string kDescriptor =
    "MaxIntfStatusSize=10\nMixerCount=4\nMixerCapacity=8\nAudioBufferSize=4\n"
    "AudioChannelCount=3\n";

// An API event as the board queued it.
struct KQueuedEvent {
    int code, object, info;
    bool operator==(const KQueuedEvent&) const = default;
};

// A mixer device whose answers come from public fields, so a test can change what the board
// reports, such as its echo canceller or link count, at any point after construction.
class KTestBoard : public KMixerDevice {
public:
    KTestBoard(uint32_t deviceType, uint32_t channels, int group0 = 0, int group1 = 1)
        : KMixerDevice(group0, group1) {
        // Configuration entries keyed by serial, such as '4711.1', match through this fixed
        // number, which every test board shares.
        serial = 4711;
        type = deviceType;
        channelCount = channels;
        GetChannelList().AddChannels(ksigContinuousEM, channels);
        GetChannelList().Initialize();
    }
    KMixerChannel* Channel(uint32_t n) { return GetChannelList().GetChannel(n).Channel(); }
    const char* GetDeviceFileName() const override { return "mixtest.dat"; }
    int GetChannelAutoEnableFeatures(int) override { return 0; }
    void GetGsmStatus(int, VX9_GSM_CHANNEL_STATUS*) override {}
    void SendFirmware() override { ++firmware; }
    void InitializeChannels() override {}
    void InitializeCallbacks() override { ++callbacks; }
    rozozi::kstring GetTech() const override { return "E1"; }
    int GetBridgeType() const override { return bridgeType; }
    void LedEvent() override { ++leds; }
    void GetDspSettings(int32_t (&)[DspSettingCount]) override {}
    void GetH100Status(VX9_H100_STATUS*) override {}
    // The bus is mutable because this const method hands out a pointer through which it can be
    // changed.
    KH100* GetBoardH100() const override { return h100 ? &bus : nullptr; }
    bool HasEchoCanceller() const override { return echoCanceller; }
    int GetEchoLocation() const override { return echoLocation; }
    int GetLinkCount() const override { return links; }
    void OnDtmfDetected(KChannelRef&, uint8_t* event, uint32_t tick) override {
        // The tone is recorded before the optional throw, so a test of the exception path still
        // finds it in the list.
        dtmf.push_back({event[2], tick});
        if (dtmfThrowsApi)
            throw KTemplateException<KApi>("bad tone %d", event[2]);
    }

    // Kept here instead of the board's dispatcher, which delivers later.
    void EnqueueEvent(int object, KEventBlock event) override {
        // An empty event block is skipped, since its code and info could not be read.
        if (event)
            queued.push_back({event->Code, object, event->AddInfo});
    }

    using KMixerDevice::SetEchoConfig;
    // These setters reach fields that the device does not expose, and take effect on a board that
    // is already built.
    void SetVoip(uint32_t count) { voipChannelCount = count; }
    void SetCtbus(uint32_t count) { ctbusChannelCount = count; }
    void SetRecordOnly() { recordOnlyAudio = true; }
    void SetSubModel(uint32_t model) { subModel = model; }

    int firmware = 0, callbacks = 0, leds = 0;
    bool h100 = false;
    mutable KH100 bus;
    bool echoCanceller = false;
    int echoLocation = 0;
    int links = 0;
    int bridgeType = kbtPci;
    std::vector<std::pair<uint8_t, uint32_t>> dtmf;
    bool dtmfThrowsApi = false;
    std::vector<KQueuedEvent> queued;
};

// A board bound to the test bridge from a descriptor, with the definition
// tables, a clock whose sleeps pass at once and the API log's Trace lines.
class KMixerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        rozozi::KClock::Install(&clock);
        ProtocolDefsManager = new KProtocolDefsManager();
        // Pointers left by the previous test refer to destroyed interfaces, so the list must start
        // empty.
        madeInterfaces.clear();
        retiredLogs.clear();
        // Comes before any board is made, because the boards obtain their interfaces from this
        // factory.
        KMixerTransport::InstallInterfaces(&MakeInterface);
        EnableApiTraces();
    }
    void TearDown() override {
        // Boards go first, while the clock and the definition tables that they may use on
        // destruction are still in place.
        boards.clear();
        KMixerTransport::InstallInterfaces(nullptr);
        delete ProtocolDefsManager;
        ProtocolDefsManager = nullptr;
        rozozi::KClock::Install(nullptr);
    }
    // A board read from the descriptor text and bound to the bridge.
    KTestBoard& Board(uint32_t type, uint32_t channels, const std::string& descriptor = kDescriptor,
                      int group0 = 0, int group1 = 1) {
        // The descriptor must be on disk before the board is initialized from it.
        WriteDescriptor("mixtest.dat", descriptor);
        boards.push_back(std::make_unique<KTestBoard>(type, channels, group0, group1));
        KTestBoard& board = *boards.back();
        // Taken before initialization and binding, so that it marks where this board's interfaces
        // begin. If an earlier board made two, this is 2 and Intf(1) reads entry 3.
        firstInterface = madeInterfaces.size();
        // The qualified name calls the KDevice version directly and bypasses any override in a
        // derived class.
        board.KDevice::Initialize();
        board.SetBridge(&bridge);
        return board;
    }
    // Interface n of the last board made.
    KTestInterface& Intf(size_t n) { return *madeInterfaces.at(firstInterface + n); }

    KSkippingClock clock;
    KTestBridge bridge;
    // Owns every board of the test until TearDown, so references returned by Board() survive later
    // calls.
    std::vector<std::unique_ptr<KTestBoard>> boards;
    size_t firstInterface = 0;
};

}  // namespace mixtest
