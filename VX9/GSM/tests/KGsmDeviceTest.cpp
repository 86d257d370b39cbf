// The GSM boards on the doubles of the board transport: channels and SIM
// slots, firmware, the rows of their device types, the CT-bus poll and
// status, the clock reference, the USB modem blocks and bulk audio, a lost
// USB board.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "ROzozi/KConfig.h"
#include "ROzozi/KConfigReloader.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KGsmChannel.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KChannelFeatures.h"
#include "VX9/KMonitor.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/Mixer/tests/KMixerTestSupport.h"
#include "VX9/Interface/KCTbusConfig.h"
#include "VX9/GSM/KGsmDevice.h"
#include "VX9/GSM/KGsmUSBDevice.h"

using namespace mixtest;

namespace {

// The selectors in the automatic-features test, '4812.GSM' and '4812.[1]', spell this serial out,
// so the two must change together.
constexpr uint16_t kSerial = 4812;
constexpr int kFpgaAddress = 0x100;
const std::string kPciDescriptor =
    "MaxIntfStatusSize=10\nMixerCount=8\nMixerCapacity=8\nDspIdmaDataMemAddr=100\n"
    "AudioBufferSize=4\nAudioChannelCount=12\n";
// The USB audio test rests on these sizes: three channels of 4 bytes make a 12-byte frame.
const std::string kUsbDescriptor =
    "CommunicationType=3\nMaxIntfStatusSize=0\nMixerCount=2\nMixerCapacity=8\n"
    "AudioBufferSize=4\nAudioChannelCount=3\n";

class KGsmBridge : public KTestBridge {
public:
    bool Reset(KBoardHandle, bool hardReset) override {
        // The flag is added as 0 or 1, so soft resets leave the count alone.
        resets += hardReset;
        return true;
    }
    void SetLedState(KDevice*, int led, KLedState state) override { leds.push_back({led, state}); }
    int resets = 0;
    std::vector<std::pair<int, KLedState>> leds;
};

class KRecordingCtbus : public KCTbusConfig {
public:
    void CheckConfigCTbus() override {}
    void ConfigDevice(KMixerDevice*, bool) override {}
    void AddDevice(KMixerDevice* device, bool) override { added.push_back(device); }
    std::vector<KMixerDevice*> added;
};

// A USB interface: bulk reads as scripted, bulk writes recorded.
class KUsbInterface : public KTestInterface {
public:
    using KTestInterface::KTestInterface;
    // A write is recorded before it is failed, so bulkWrites holds attempts as well as successes.
    // The last count of the audio test includes such a failed request.
    int WriteBuffer(int, const void* data, int length) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        bulkWrites.emplace_back(bytes, bytes + length);
        return failWrite ? -1 : length;
    }
    // Each call uses up one scripted read whole: what does not fit into length is dropped, not
    // kept for the next call. With nothing scripted it reports -1, like a failed transfer.
    int ReadBuffer(int, void* data, int length) override {
        if (reads.empty())
            return -1;
        Bytes next = reads.front();
        reads.pop_front();
        const size_t n = std::min(next.size(), static_cast<size_t>(length));
        std::memcpy(data, next.data(), n);
        return static_cast<int>(n);
    }
    std::deque<Bytes> reads;
    std::vector<Bytes> bulkWrites;
    bool failWrite = false;
};

// Makes the interface for the kind of board, so that one fixture serves PCI and USB boards. The
// caller owns the result; madeInterfaces only keeps a plain pointer through which the tests look
// at it.
std::unique_ptr<KBaseInterface> MakeAnyInterface(KMixerInterfaceKind kind) {
    auto made = kind == kikUsb ? std::make_unique<KUsbInterface>(kind)
                               : std::make_unique<KTestInterface>(kind);
    madeInterfaces.push_back(made.get());
    return made;
}

// A board class whose queued API events are kept here.
template <typename Device>
class KKept : public Device {
public:
    // Replaces the board's own queueing and does not forward, so the tests see exactly what the
    // board raised. An empty block is left out.
    void EnqueueEvent(int object, KEventBlock event) override {
        if (event)
            queued.push_back({event->Code, object, event->AddInfo});
    }
    std::vector<KQueuedEvent> queued;
};

// Builds the 8-byte header of a bulk audio transfer: length, then kind, both low byte first, then
// four zero bytes. Header(0, 25) starts with 25, 0, 0, 0.
Bytes Header(uint16_t kind, uint16_t length) {
    return {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(kind),   static_cast<uint8_t>(kind >> 8),
            0, 0, 0, 0};
}

// Builds boards of any GSM class on the test transport. A test calls Make, then usually Operate,
// and then looks at Intf(0), the bridge, the CT-bus recorder or the kept events.
class KGsmDeviceTest : public KMixerFixture {
protected:
    void SetUp() override {
        KMixerFixture::SetUp();
        KMixerTransport::InstallInterfaces(&MakeAnyInterface);
        for (const char* name : {"qgsm.dat", "qgsmspx.dat"})
            WriteDescriptor(name, kPciDescriptor);
        for (const char* name : {"qgsmusb.dat", "qgsmusbspx.dat"})
            WriteDescriptor(name, kUsbDescriptor);
        LoadDefaultDspDocument();
        // The plain pointer is taken before ownership moves to Install; it is good for reading
        // until TearDown installs null.
        auto recording = std::make_unique<KRecordingCtbus>();
        ctbus = recording.get();
        KCTbusConfig::Install(std::move(recording));
    }
    void TearDown() override {
        // The boards are destroyed first, while the CT-bus configuration and the session factory
        // they were built with are still installed.
        devices.clear();
        KCTbusConfig::Install(nullptr);
        KMixerTransport::InstallSessions(nullptr);
        KMixerFixture::TearDown();
    }
    // A board bound, loaded and with its channels.
    template <typename Device>
    KKept<Device>& Make(uint32_t type, uint32_t subModel) {
        // The identity is set before Initialize, and the FPGA answer is written before the DSP
        // check that follows it. The returned reference stays good when later boards are added,
        // because the vector moves the pointers and not the boards.
        auto made = std::make_unique<KKept<Device>>();
        made->SetBoardIdentity(&handle, KVPD_PEX8311, {}, type, subModel, kSerial);
        KKept<Device>& device = *made;
        devices.push_back(std::move(made));
        // Marks where this board's interfaces begin, so Intf(0) means the first interface of the
        // board made last. After a second Make the earlier board can no longer be inspected
        // through it.
        firstInterface = madeInterfaces.size();
        // The qualified name picks the KDevice version even where the board class has its own.
        device.KDevice::Initialize();
        device.SetBridge(&gsmBridge);
        // The DSP reports every FPGA image as loaded.
        Intf(0).WriteSingleData(kFpgaAddress, 1);
        device.CheckDspInitialization();
        device.InitializeChannels();
        return device;
    }
    // Starts the board as the device manager does once the configuration
    // is there.
    static void Operate(KMixerDevice& device, const std::string& system = "System: {}\nFeatures: {}\n") {
        // The configuration has to be loaded before SendConfig, which is the step that applies it
        // to the board.
        LoadSystem(system);
        device.SendConfig();
    }
    static void LoadSystem(const std::string& yaml) {
        const YAML::Node document = YAML::Load(yaml);
        config::KConfigReloader::Reload(*Live<config::SystemConfig>(), false, document["System"]);
        config::KConfigReloader::Reload(*Live<config::FeaturesConfig>(), false,
                                        document["Features"]);
    }
    // Gives the reloader an object to fill even when instance() throws: the pointer kept by the
    // class is used instead. LoadSystem dereferences the result, so it must not be null.
    template <typename Section>
    static Section* Live() {
        try {
            return config::KConfig<Section>::instance();
        } catch (const std::exception&) {
            return config::KConfig<Section>::object;
        }
    }
    // Reduces the loaded paths to file names, in loading order. For a path without a slash rfind
    // gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const std::string& path : Intf(0).files)
            names.push_back(path.substr(path.rfind('/') + 1));
        return names;
    }
    // Picks the commands whose first byte is the code. The poll test counts on each call seeing
    // only what was sent since the one before.
    std::vector<Bytes> CommandsOf(uint8_t code) {
        std::vector<Bytes> found;
        for (const Bytes& command : Intf(0).Commands())
            if (!command.empty() && command[0] == code)
                found.push_back(command);
        return found;
    }
    // The command record takes a non-const text pointer, hence the cast. The object is the channel
    // for channel commands and defaults to 0.
    static int Send(KMixerDevice& device, int code, const char* text, int object = 0) {
        VX9_COMMAND command{object, code, const_cast<char*>(text)};
        return device.SendCommand(&command);
    }
    static KGsmChannel& Channel(KMixerDevice& device, uint32_t n) {
        return device.GetChannelList().GetChannel(n).Get<KGsmChannel>();
    }
    // The cast is to a reference, so it throws std::bad_cast if the board made last is not a USB
    // board.
    KUsbInterface& Usb() { return dynamic_cast<KUsbInterface&>(Intf(0)); }

    int handle = 0;
    // One bridge serves all boards of a test, so its counts and LED records add up across them
    // unless a test clears them.
    KGsmBridge gsmBridge;
    KRecordingCtbus* ctbus = nullptr;
    std::vector<std::unique_ptr<KMixerDevice>> devices;
};

// For device type 11 the submodel decides between one and two SIM cards per channel, while the DSP
// image follows the device type.
TEST_F(KGsmDeviceTest, PciBoardsMakeFourChannelsAndLoadTheirFirmware) {
    const struct {
        uint32_t type;
        uint32_t subModel;
        unsigned sims;
        const char* dsp;
    } cases[] = {{11, 0, 1, "qgsm.qfw"}, {11, 1, 2, "qgsm.qfw"}, {12, 1, 2, "qgsmspx.qfw"}};
    for (const auto& c : cases) {
        // Names the failing case by type and submodel in one number: 110, 111 or 121.
        SCOPED_TRACE(c.type * 10 + c.subModel);
        gsmBridge.resets = 0;
        KMixerDevice& device = c.type == 11 ? static_cast<KMixerDevice&>(Make<KGsmDevice>(c.type, c.subModel))
                                            : Make<KGsmSpxDevice>(c.type, c.subModel);
        EXPECT_GE(gsmBridge.resets, 1);
        // The comparison covers order too: the three FPGA images go before the DSP image.
        EXPECT_EQ(Files(), (std::vector<std::string>{"qgsmf0.qfw", "qgsmf1.qfw", "qgsmf2.qfw", c.dsp}));
        ASSERT_EQ(device.GetChannelCount(), 4);
        EXPECT_EQ(device.GetTech(), "GSM");
        EXPECT_EQ(device.GetInterfaceStatusSize(), 0u);
        for (uint32_t n = 0; n < 4; ++n) {
            KGsmChannel& gsm = Channel(device, n);
            EXPECT_EQ(gsm.GetSimCardCount(), c.sims);
            EXPECT_EQ(gsm.DspHandlers().Get(0), device.GetDefaultDspHandler());
            // Tdd goes to the HMP handler even on these PCI boards, whose feature 0 stays with the
            // default DSP handler.
            EXPECT_EQ(gsm.DspHandlers().Get(KDspFeatures::Tdd), static_cast<KDspHandler*>(&KDevice::HmpDspHandler));
        }
        VX9_BOARD_CONFIG board{};
        dynamic_cast<KMixerDevice&>(device).GetBoardConfig(&board);
        // The descriptor says 8 for every PCI board here; the type 12 board reports 3 all the
        // same, and no CT-bus channels.
        EXPECT_EQ(board.MixerCapacity, c.type == 12 ? 3 : 8);
        EXPECT_EQ(board.CtBusChannelCount, c.type == 12 ? 0 : 4);
    }
}

// Command 77 carries a SIM slot counted from 0. With two slots "1" is the last valid one, "2" is
// out of range, and a leading blank also makes the text invalid. A board with a single slot turns
// the whole command down with a different code.
TEST_F(KGsmDeviceTest, SimSlotsOfTheBoardReachTheModem) {
    auto& two = Make<KGsmDevice>(11, 1);
    Operate(two);
    ASSERT_TRUE(two.IsReady());
    EXPECT_EQ(ctbus->added, std::vector<KMixerDevice*>{&two});
    // The modem is still starting: the switch reaches it and it refuses.
    EXPECT_EQ(Send(two, 77, "1", 2), 1);
    EXPECT_EQ(Send(two, 77, "2", 2), 5);
    EXPECT_EQ(Send(two, 77, " 1", 2), 5);
    auto& one = Make<KGsmDevice>(11, 0);
    Operate(one);
    EXPECT_EQ(Send(one, 77, "1"), 12);
    // The GSM status record of a board channel.
    VX9_GSM_CHANNEL_STATUS status{};
    // Channel 3 is the last of the four. No signal or registration has been reported yet, and both
    // fields then read 255.
    one.GetGsmStatus(3, &status);
    EXPECT_EQ(status.SignalStrength, 255);
    EXPECT_EQ(status.RegistryStatus, 255);
}

// '4812.GSM' selects all channels of the board by serial and technology, '4812.[1]' just channel
// 1. Channel 1 therefore ends with both features and the other three with DTMF suppression alone.
TEST_F(KGsmDeviceTest, AReloadSetsTheChannelsAutomaticFeatures) {
    auto& board = Make<KGsmDevice>(11, 0);
    Operate(board, "System: {}\nFeatures: {AutoDtmfSuppression: '4812.GSM', AutoAGC: '4812.[1]'}\n");
    // The mask leaves out other automatic features, which this test does not fix.
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(board.GetChannelAutoEnableFeatures(n) & (kcfDtmfSuppression | kcfAutoGainControl),
                  n == 1 ? kcfDtmfSuppression | kcfAutoGainControl : kcfDtmfSuppression)
            << n;
    // Another board type than 11 keeps its bus unconfigured.
    auto& spx = Make<KGsmSpxDevice>(12, 0);
    // The bus starts out as master, so the kcfNotConnected found after Operate shows a real change
    // and not an initial value.
    spx.GetBoardH100()->SetFunction(kcfMaster);
    Operate(spx);
    EXPECT_EQ(spx.GetBoardH100()->GetFunction(), kcfNotConnected);
    // The recorder still holds only the type 11 board, so the SPX board did not join the CT bus.
    EXPECT_EQ(ctbus->added, std::vector<KMixerDevice*>{&board});
}

// USB boards load a single image and no FPGA files. Submodel 0 has four SIM cards and submodel 2
// has one, the one channel being the same.
TEST_F(KGsmDeviceTest, UsbBoardsMakeOneChannel) {
    const struct {
        uint32_t subModel;
        unsigned sims;
    } cases[] = {{0, 4}, {2, 1}};
    for (const auto& c : cases) {
        KMixerDevice& device = Make<KGsmUSBDevice>(14, c.subModel);
        EXPECT_EQ(Files(), std::vector<std::string>{"qgsmusb.qfw"});
        ASSERT_EQ(device.GetChannelCount(), 1);
        KGsmChannel& gsm = Channel(device, 0);
        EXPECT_EQ(gsm.GetSimCardCount(), c.sims) << c.subModel;
        // Feature 0 is served by the HMP handler here, where the PCI boards use their default DSP
        // handler; DTMF generation has a handler of its own.
        EXPECT_EQ(gsm.DspHandlers().Get(0), static_cast<KDspHandler*>(&KDevice::HmpDspHandler));
        EXPECT_EQ(gsm.DspHandlers().Get(KDspFeatures::DtmfGeneration), static_cast<KDspHandler*>(KGsmDtmfHandler::GetInstance()));
        EXPECT_EQ(device.GetBridgeType(), kbtUsb);
        EXPECT_TRUE(device.SelfClocked());
    }
    Make<KGsmUSBSpxDevice>(15, 0);
    EXPECT_EQ(Files(), std::vector<std::string>{"qgsmusbspx.qfw"});
}

TEST_F(KGsmDeviceTest, SpxBoardsRefuseWhatTheyHaveNoAudioOrBusFor) {
    // Handlers are compared as pointers to members of KDefHandler's type, so the refusing handler
    // is cast to that type first. It is only compared, not called.
    const KDefHandler refused = reinterpret_cast<KDefHandler>(&KProtocolDefs::CmdNotAvailable);
    auto& pci = Make<KGsmSpxDevice>(12, 0);
    Operate(pci);
    EXPECT_EQ(Send(pci, 98, "file=\"a.wav\""), 12);
    EXPECT_EQ(pci.GetCmdDef(147)->Handler, refused);
    auto& usb = Make<KGsmUSBSpxDevice>(15, 0);
    Operate(usb);
    EXPECT_EQ(Send(usb, 98, "file=\"a.wav\""), 12);
    // The plain boards keep the GSM command rows.
    auto& plain = Make<KGsmDevice>(11, 0);
    EXPECT_NE(plain.GetCmdDef(27)->Handler, refused);
    EXPECT_NE(plain.GetCmdDef(27)->Handler, nullptr);
}

// A poll is due at the first tick that reaches the stored one, and the next is set 500 after that
// tick. Offsets 0, 500 and 1000 poll, while 250, 499 and 999 fall between, which gives three
// commands.
TEST_F(KGsmDeviceTest, OnlyTheCtbusBoardPollsItsBusEveryHalfSecond) {
    auto& ctbusBoard = Make<KGsmDevice>(11, 0);
    const uint32_t start = ctbusBoard.GetNextCtbusPoll();
    for (uint32_t offset : {0u, 250u, 499u, 500u, 999u, 1000u})
        ctbusBoard.SoftTimerEvent(start + offset);
    EXPECT_EQ(CommandsOf(KGsmDevice::CmdCtbusPoll),
              (std::vector<Bytes>{{89, 0xFF, 0, 0}, {89, 0xFF, 0, 0}, {89, 0xFF, 0, 0}}));
    // Across the wrap of the tick: a poll tick that wrapped is not due
    // while the tick has not.
    ctbusBoard.SoftTimerEvent(0x7FFFFFFFu);
    // The previous poll at 0x7FFFFFFF set the next to 0x800001F3. This tick is 0x7FFFFD0D past it,
    // which is still positive as a signed 32-bit difference.
    ctbusBoard.SoftTimerEvent(0xFFFFFF00u);
    // The sum wraps: 0xFFFFFF00 + 500 is 0xF4 in 32 bits.
    EXPECT_EQ(ctbusBoard.GetNextCtbusPoll(), 0xFFFFFF00u + 500u);
    EXPECT_EQ(CommandsOf(KGsmDevice::CmdCtbusPoll).size(), 2u);
    // As plain unsigned numbers 0xFFFFFFF0 is above 0xF4, so a simple comparison would poll here,
    // 260 ticks too early.
    ctbusBoard.SoftTimerEvent(0xFFFFFFF0u);
    EXPECT_EQ(CommandsOf(KGsmDevice::CmdCtbusPoll).size(), 0u);
    // The tick has wrapped too and is now 268 past 0xF4, so the poll is due.
    ctbusBoard.SoftTimerEvent(0x200u);
    EXPECT_EQ(CommandsOf(KGsmDevice::CmdCtbusPoll).size(), 1u);

    auto& spx = Make<KGsmSpxDevice>(12, 0);
    for (uint32_t offset : {0u, 500u, 1000u})
        spx.SoftTimerEvent(spx.GetNextCtbusPoll() + offset);
    EXPECT_TRUE(CommandsOf(KGsmDevice::CmdCtbusPoll).empty());
}

// Status 4 gives the same three bytes for a slave and a master. The other rows are each checked in
// one mode only.
TEST_F(KGsmDeviceTest, TheCtbusStatusBytes) {
    const struct {
        uint8_t status;
        KCtbusFunction mode;
        Bytes bytes;
    } cases[] = {
        {4, kcfSlave, {0x20, 0x01, 0x03}}, {4, kcfMaster, {0x20, 0x01, 0x03}},
        {3, kcfSlave, {0x10, 0x00, 0x00}}, {1, kcfSlave, {0x10, 0x00, 0x02}},
        {2, kcfMaster, {0x00, 0x00, 0x01}}, {7, kcfSlave, {0x30, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        uint8_t bytes[3];
        KGsmDevice::CtBusStatusBytes(c.status, c.mode, bytes);
        // The status is converted to int for the message, since a uint8_t would be printed as a
        // character.
        EXPECT_EQ(Bytes(bytes, bytes + 3), c.bytes) << int(c.status) << " " << c.mode;
    }
    // The board event stores them.
    auto& board = Make<KGsmDevice>(11, 0);
    // Status 4 on a slave is the first row of the table, so the stored bytes are 0x20, 0x01 and
    // 0x03, from which the two fields below are read.
    board.GetBoardH100()->SetFunction(kcfSlave);
    uint8_t event[] = {KGsmDevice::EvtCtBusStatusCode, 4, 0, 0};
    board.ProcessEvent(0, event, kdmDeferred, 0);
    VX9_H100_STATUS status{};
    EXPECT_EQ(board.GetBoardH100()->GetH100Status(&status), 3);
    EXPECT_EQ(status.Fields[1], 1);  // bit 5 of the first byte
    EXPECT_EQ(status.Fields[8], 1);  // low bits of the second
}

// Modem bytes arrive one per event, with the channel in the second byte. The four events for "OK"
// and its line end make a single API event, on channel 2. Each call returns 3, the length of the
// whole event, which is how the caller finds the next one.
TEST_F(KGsmDeviceTest, PciModemBytesReachTheirChannelAndTheModemStatusIsConsumed) {
    auto& board = Make<KGsmDevice>(11, 0);
    Operate(board);
    // Drops whatever starting the board has queued, so the count below is that of the modem bytes
    // alone.
    board.queued.clear();
    for (uint8_t byte : {'O', 'K', '\r', '\n'}) {
        uint8_t event[] = {187, 2, byte};
        EXPECT_EQ(board.ProcessEvent(0, event, kdmDeferred, 0), 3);
    }
    ASSERT_EQ(board.queued.size(), 1u);
    EXPECT_EQ(board.queued[0].code, kgeRecvFromModem);
    EXPECT_EQ(board.queued[0].object, 2);
    // The modem status event is stepped over by its full length but adds nothing to the queue.
    uint8_t status[] = {188, 2, 1};
    EXPECT_EQ(board.ProcessEvent(0, status, kdmDeferred, 0), 3);
    EXPECT_EQ(board.queued.size(), 1u);
}

TEST_F(KGsmDeviceTest, TheClockReferenceGoesToTheLinkLog) {
    // The monitor is made once and kept for the life of the process; the test clears only the
    // global pointer at its end.
    static KMonitor* const monitor = new KMonitor();
    Monitor = monitor;
    auto& board = Make<KGsmDevice>(11, 0);
    // The number in brackets is E4 and the code in two digits: code 9 gives E409. For code 0 the
    // bus function decides whether an API event follows: a slave raises one, a board that is not
    // connected only logs. The texts are matched letter for letter, spelling included.
    const struct {
        uint8_t code;
        KCtbusFunction mode;
        const char* line;
        bool raised;
    } cases[] = {
        {1, kcfMaster, "GSM baord Clock A sync [E401]", false},
        {2, kcfMaster, "GSM board Clock B sync [E402]", false},
        {9, kcfMaster, "Unknow GSM board clock [E409]", false},
        {0, kcfNotConnected, "GSM board without H100 clock [E400]", false},
        {0, kcfSlave, "GSM board without H100 clock [E400]", true},
    };
    for (const auto& c : cases) {
        board.queued.clear();
        board.GetBoardH100()->SetFunction(c.mode);
        uint8_t event[] = {KGsmDevice::EvtReferenceFailCode, c.code, 0};
        board.ProcessEvent(0, event, kdmDeferred, 0);
        EXPECT_GE(rozozi::test::LogLines("link").size(), 1u);
        size_t found = 0;
        for (const std::string& line : rozozi::test::LogLines("link"))
            found += line.find(c.line) != std::string::npos;
        EXPECT_GE(found, 1u) << c.line;
        if (c.raised) {
            ASSERT_EQ(board.queued.size(), 1u);
            EXPECT_EQ(board.queued[0].code, KGsmDevice::EvReferenceFail);
        } else {
            EXPECT_TRUE(board.queued.empty()) << c.line;
        }
    }
    Monitor = nullptr;
}

// A modem block is the code, the channel, a two-byte count with the high byte first, and the text.
// The return value is how far the caller moves on in the buffer, so it must not exceed the bytes
// left.
TEST_F(KGsmDeviceTest, UsbModemBlocksReachTheChannelAndNeverRunPastTheirBuffer) {
    auto& usb = Make<KGsmUSBDevice>(14, 0);
    Operate(usb);
    usb.queued.clear();
    uint8_t block[] = {189, 0, 0, 4, 'O', 'K', '\r', '\n', 0, 0};
    // 4 bytes of header and 4 of text give 8; the two zero bytes behind them are left for the
    // caller.
    EXPECT_EQ(usb.ProcessBufferedEvent(0, block, sizeof block, kdmDeferred, 0), 8);
    ASSERT_EQ(usb.queued.size(), 1u);
    EXPECT_EQ(usb.queued[0].code, kgeRecvFromModem);
    // The immediate pass only steps over it.
    usb.queued.clear();
    EXPECT_EQ(usb.ProcessBufferedEvent(0, block, sizeof block, kdmImmediate, 0), 8);
    EXPECT_TRUE(usb.queued.empty());
    // A count past the buffer drops the rest of the buffer.
    uint8_t past[] = {189, 0, 0x01, 0x00, 'O', 'K'};
    // The count 0x01 0x00 is 256, and with the header 260, as the log line says. Only 6 bytes are
    // there, so 6 is returned and no text is passed on. BD is 189 in hexadecimal.
    EXPECT_EQ(usb.ProcessBufferedEvent(0, past, sizeof past, kdmDeferred, 0), 6);
    EXPECT_TRUE(usb.queued.empty());
    EXPECT_EQ(ApiLogCount("Event BD of 260 bytes runs past its buffer (6 bytes left)."), 1u);
    // Another channel than the board's one is skipped whole.
    uint8_t other[] = {189, 1, 0, 2, 'O', 'K'};
    // Here the count is valid, so the block is skipped by its own length, 4 + 2, and only the
    // channel is refused.
    EXPECT_EQ(usb.ProcessBufferedEvent(0, other, sizeof other, kdmDeferred, 0), 6);
    EXPECT_EQ(ApiLogCount("Event BD received on invalid channel 1."), 1u);
    EXPECT_TRUE(usb.queued.empty());
}

// A cycle writes a request, reads a header with frames, hands each frame to the media session and
// writes all answers back at once. The session factory has to be installed before
// InitializeAudioManager, which opens the session.
TEST_F(KGsmDeviceTest, UsbAudioMovesWholeFramesInOneBulkWrite) {
    KMixerTransport::InstallSessions([](KMixerDevice&) -> std::unique_ptr<KMixerAudioSession> {
        return std::make_unique<KTestSession>();
    });
    rozozi::test::KTestEnvironment::WriteFile(
        std::string(KHostSystem::GetWorkDirectory()) + "config/system.yaml",
        "Network:\n  LocalAudioInterface: 10.1.2.3\n");
    auto& usb = Make<KGsmUSBDevice>(14, 0);
    usb.InitializeAudioManager();
    auto* session = dynamic_cast<KTestSession*>(usb.AudioPump().GetSession());
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->opened.size(), 1u);
    EXPECT_EQ(session->opened[0].channels, 2u);  // the first of three stays on the board

    // No frames: the cycle ends after the request.
    Usb().reads.push_back(Header(0, 0));
    usb.UpdateAudioBuffer();
    // Kind 1 with length 0 is the request for audio. Without frames no answer follows it.
    EXPECT_EQ(Usb().bulkWrites, std::vector<Bytes>{Header(1, 0)});

    // Two frames of three 4-byte slices, and a stray byte.
    Usb().bulkWrites.clear();
    // 25 bytes are two frames of 12 and one left over, which is neither sent on nor answered.
    Bytes frames = Header(0, 25);
    for (uint8_t n = 0; n < 25; ++n)
        frames.push_back(n);
    Usb().reads.push_back(frames);
    // Only one answer is scripted for the two frames: 8 bytes, 4 for each of the two session
    // channels.
    session->answers.push_back(Bytes(8, 0x11));
    usb.UpdateAudioBuffer();
    ASSERT_EQ(session->sent.size(), 2u);
    // Bytes 0 to 3 belong to the first channel and stay out; the session gets the slices of the
    // other two.
    EXPECT_EQ(session->sent[0].data, (Bytes{4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(session->sent[1].channels, 2);
    ASSERT_EQ(Usb().bulkWrites.size(), 2u);
    // The answer has kind 2 and 24 bytes, the two whole frames. In each the first channel's 4
    // bytes are 0xD5, A-law silence.
    Bytes answer = Header(2, 24);
    for (int frame = 0; frame < 2; ++frame) {
        answer.insert(answer.end(), 4, 0xD5);
        // The first frame's answer came from the media server, the second's
        // is silence.
        answer.insert(answer.end(), 8, frame == 0 ? 0x11 : 0xD5);
    }
    EXPECT_EQ(Usb().bulkWrites[1], answer);

    // Transfer errors end the cycle with their warning.
    Usb().bulkWrites.clear();
    Usb().reads.push_back(Header(3, 0));
    usb.UpdateAudioBuffer();
    EXPECT_EQ(ApiLogCount("Erro reading audio frame, unexpected response"), 1u);
    // The header announces 4 bytes, but the read carries none.
    Usb().reads.push_back(Header(0, 4));
    usb.UpdateAudioBuffer();
    EXPECT_EQ(ApiLogCount("Audio frame buffer size error"), 1u);
    // Two bytes are less than the 8-byte header; the warning ends with the length that was read.
    Usb().reads.push_back(Bytes{1, 2});
    usb.UpdateAudioBuffer();
    EXPECT_EQ(ApiLogCount("error: bulk read failed in audio size request 2"), 1u);
    // The failed request ends the cycle before any read, and the warning carries the -1 of the
    // write.
    Usb().failWrite = true;
    usb.UpdateAudioBuffer();
    EXPECT_EQ(ApiLogCount("error: bulk write failed in audio request -1"), 1u);
    EXPECT_EQ(Usb().bulkWrites.size(), 4u);  // requests only
}

// Starting an unplugged board reports the channel as failed and then the changed device status,
// each once and in this order, and does not start communication.
TEST_F(KGsmDeviceTest, ALostUsbBoardFailsItsChannelOnce) {
    auto& usb = Make<KGsmUSBDevice>(14, 0);
    Operate(usb);
    // Ready at first, so the later false can only come from SetUnplugged.
    EXPECT_TRUE(usb.IsReady());
    usb.queued.clear();
    usb.SetUnplugged(true);
    EXPECT_FALSE(usb.IsReady());
    usb.StartOperation();
    const std::vector<int> codes = [&] {
        std::vector<int> found;
        for (const KQueuedEvent& e : usb.queued)
            found.push_back(e.code);
        return found;
    }();
    EXPECT_EQ(codes, (std::vector<int>{kceChannelFail, KGsmUSBDevice::EvDeviceStatusChanged}));
    EXPECT_EQ(std::count(Intf(0).log.begin(), Intf(0).log.end(), "StartCommunication"), 0);
}

TEST_F(KGsmDeviceTest, ThePciBoardLedTogglesAndIsLitAtRelease) {
    auto& board = Make<KGsmDevice>(11, 0);
    board.StartOperation();
    board.LedEvent();
    // StartOperation and LedEvent each toggle LED 0, which makes two entries.
    EXPECT_EQ(gsmBridge.leds, (std::vector<std::pair<int, KLedState>>{{0, klsToggle}, {0, klsToggle}}));
    EXPECT_EQ(Intf(0).log.back(), "StartCommunication");
    board.ReleaseObjects();
    // Release ends with a plain "on", whichever state the toggles left.
    EXPECT_EQ(gsmBridge.leds.back(), (std::pair<int, KLedState>{0, klsOn}));
}

}  // namespace
