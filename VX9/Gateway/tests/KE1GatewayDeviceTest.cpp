/*
 * Builds ad hoc, gateway and IP boards over a fake bridge and checks their counts, handler rows,
 * firmware files and pauses. Bind writes the descriptor file, gives the bridge the identification
 * image, initializes the board and hands it the bridge. Commands and loaded files are then read
 * back from the interfaces in madeInterfaces, and sleeps from the clock. The clock, VPD library,
 * protocol definitions and interface factory are process-wide, so the fixture installs them before
 * each test and removes them afterwards.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "VX9/Config/tests/KConfigTestSupport.h"
#include "VX9/E1/KR2Channel.h"
#include "VX9/Gateway/KE1AdHocDevice.h"
#include "VX9/Mixer/KRowHandlers.h"
#include "VX9/Gateway/KE1GWDevice.h"
#include "VX9/Gateway/KE1IPDevice.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDynamicLibrary.h"
#include "VX9/KMonitor.h"
#include "VX9/Mixer/tests/KMixerTestSupport.h"
#include "libbdi/tests/VpdImages.h"

using namespace mixtest;
using config::test::MessageOf;

namespace {

constexpr uint32_t kFpgaAddress = 0x100;
// One text serves every board here, because Bind writes it under whatever file name the board
// reports.
const std::string kBoardDescriptor =
    "MaxIntfStatusSize=10\nMixerCount=78\nMixerCapacity=8\nAudioBufferSize=4\n"
    "AudioChannelCount=3\nDspIdmaDataMemAddr=100\n";

// Identification data of a board: subtype, links of 30 channels, resources.
std::vector<uint8_t> Identification(uint8_t subtype, int links, uint8_t resources = 0) {
    vpdtest::Fields fields = vpdtest::SampleFields();
    fields[1] = subtype;
    // Fields 15 to 22 hold the channels of eight links, so two links give 30, 30 and then six
    // zeros.
    for (int n = 0; n < 8; ++n)
        fields[15 + n] = n < links ? 30 : 0;
    fields[23] = resources;
    return vpdtest::Image(KVPD_PCI9030, fields);
}

// Sleeps pass at once; those of the test's own thread are kept.
class KPauseClock : public KSkippingClock {
public:
    void Sleep(uint32_t ms) override {
        // Other threads may sleep on this clock while the test reads the list, hence the lock.
        // Dropping their sleeps keeps the expected pauses independent of thread timing.
        std::lock_guard<std::mutex> hold(mutex);
        if (std::this_thread::get_id() == owner)
            pauses.push_back(ms);
        KSkippingClock::Sleep(ms);
    }
    std::vector<uint32_t> Pauses() {
        std::lock_guard<std::mutex> hold(mutex);
        // The exchange leaves the list empty, so each call reports just the pauses since the one
        // before.
        return std::exchange(pauses, {});
    }

private:
    std::mutex mutex;
    // Taken when the fixture is constructed, which gtest does on the thread that runs the test
    // body.
    const std::thread::id owner = std::this_thread::get_id();
    std::vector<uint32_t> pauses;
};

// Serves one identification image to whichever board asks, ignoring the handle, and counts resets.
class KVpdBridge : public KTestBridge {
public:
    bool Reset(KBoardHandle, bool) override {
        ++resets;
        return true;
    }
    const uint8_t* StartDeviceVPD(KVPD_Device_Type* kind, KBoardHandle, int* length) override {
        *kind = KVPD_PCI9030;
        *length = static_cast<int>(image.size());
        // Points into the vector's own storage, so the pointer holds only until the next Bind
        // replaces the image.
        return image.data();
    }
    std::vector<uint8_t> image;
    int resets = 0;
};

// Opens the record fields that the device classes set.
template <typename Board>
class KOpen : public Board {
public:
    using Board::Board;
    uint32_t Secondary() const { return this->secondaryChannelCount; }
    uint32_t Voip() const { return this->voipChannelCount; }
    bool HasVoip() const { return this->hasVoIPChannels; }
};

class KE1GatewayTest : public ::testing::Test {
protected:
    void SetUp() override {
        rozozi::KClock::Install(&clock);
        VPDLib = &library;
        ProtocolDefsManager = new KProtocolDefsManager();
        // The list outlives a test; without the clearing, Intf(0) could be an interface of an
        // earlier one.
        madeInterfaces.clear();
        KMixerTransport::InstallInterfaces(&MakeInterface);
    }
    void TearDown() override {
        // Boards go first, so that none outlives the definitions, the library and the clock it was
        // built with.
        boards.clear();
        KMixerTransport::InstallInterfaces(nullptr);
        delete ProtocolDefsManager;
        ProtocolDefsManager = nullptr;
        VPDLib = nullptr;
        rozozi::KClock::Install(nullptr);
    }
    // Binds a board to a bridge whose board has the identification data.
    template <typename Board>
    Board& Bind(std::unique_ptr<Board> made, std::vector<uint8_t> image) {
        // Written ahead of Initialize and SetBridge, so the file exists whichever of them reads
        // it.
        WriteDescriptor(made->GetDeviceFileName(), kBoardDescriptor);
        bridge.image = std::move(image);
        // The reference is taken before the move empties the pointer. The object itself stays in
        // place, so the reference lasts until boards is cleared.
        Board& board = *made;
        boards.push_back(std::move(made));
        // The qualified name calls KDevice's own version, even if the board class overrides it.
        board.KDevice::Initialize();
        board.SetBridge(&bridge);
        return board;
    }
    KOpen<KE1AdHocDevice>& AdHoc(uint8_t subtype, int links) {
        const std::vector<uint8_t> image = Identification(subtype, links);
        // The constructor needs the raw bytes to pick the subtype before there is a bridge; Bind
        // gets a copy of the same image, so both agree.
        return Bind(std::make_unique<KOpen<KE1AdHocDevice>>(image.data(), KVPD_PCI9030), image);
    }
    static int Send(KDevice& board, int code) {
        // Null parameters are enough here, since the tests only tell a refusal from a failed
        // attempt.
        VX9_COMMAND command{0, code, nullptr};
        return board.SendCommand(&command);
    }
    // at() throws when too few interfaces were made, which fails the test instead of reading past
    // the list.
    KTestInterface& Intf(size_t n) { return *madeInterfaces.at(n); }
    static KDefHandler Handler(KMixerDevice& board, int code) {
        return board.GetEvtDef(code)->Handler;
    }
    static KDefHandler Command(KMixerDevice& board, int code) {
        return board.GetCmdDef(code)->Handler;
    }
    template <typename Function>
    static KDefHandler Row(Function* function) {
        // Brings handlers of differing signatures to one pointer type for comparison; the tests
        // never call the result. Function* matches static member functions, not pointers to
        // members.
        return reinterpret_cast<KDefHandler>(function);
    }

    BDILib library{VX9_BDI_SO};
    KPauseClock clock;
    KVpdBridge bridge;
    std::vector<std::unique_ptr<KDevice>> boards;
};

TEST_F(KE1GatewayTest, AdHocBoardsBySubtype) {
    // Subtype 5 gets two links because it is refused with one. Its behaviour names no secondary
    // count, and the board then stays at 0, although it has 4 VoIP channels.
    const struct {
        uint8_t subtype;
        int links;
        uint32_t voip, secondary;
        const char* descriptor;
    } cases[] = {
        {3, 1, 60, 60, "qe1ip.dat"},
        {1, 2, 0, 0, "q2e1spx.dat"},
        {5, 2, 4, 0, "q2e1600v.dat"},
    };
    for (const auto& c : cases) {
        auto& board = AdHoc(c.subtype, c.links);
        EXPECT_EQ(board.GetDeviceType(), 13);
        EXPECT_EQ(board.GetLinkCount(), c.links);
        EXPECT_EQ(board.GetChannelCount(), 30 * c.links);
        EXPECT_EQ(board.Voip(), c.voip);
        EXPECT_EQ(board.HasVoip(), c.voip != 0);
        EXPECT_EQ(board.Secondary(), c.secondary);
        EXPECT_EQ(board.GetCtbusChannelCount(), 0u);
        EXPECT_STREQ(board.GetDeviceFileName(), c.descriptor);
    }
}

TEST_F(KE1GatewayTest, AdHocBoardsRefuseWhatTheirBehaviourCannotDo) {
    auto& voip60 = AdHoc(3, 1);
    EXPECT_EQ(Send(voip60, 99), ksNotAvailable);
    // Not refused: the board that has not started answers the failure.
    EXPECT_EQ(Send(voip60, 13), ksFail);
    auto& none = AdHoc(1, 1);
    EXPECT_EQ(Send(none, 13), ksNotAvailable);
    EXPECT_EQ(Send(none, 131), ksNotAvailable);
    EXPECT_EQ(Send(none, 99), ksFail);
    // The list holds the interfaces of both boards: neither a refusal nor a failure before the
    // start may send anything.
    for (size_t n = 0; n < madeInterfaces.size(); ++n)
        EXPECT_TRUE(Intf(n).Commands().empty()) << n;
}

TEST_F(KE1GatewayTest, AdHocBoardOfFourVoipChannelsNeedsTwoLinks) {
    const std::string error = MessageOf<KDeviceException>([&] { AdHoc(5, 1); });
    EXPECT_NE(error.find("cannot have only one link"), std::string::npos) << error;
    // The constructor itself refuses subtype 7, so this case needs neither descriptor nor bridge.
    const std::vector<uint8_t> image = Identification(7, 2);
    EXPECT_EQ(MessageOf<KBaseException>([&] { KE1AdHocDevice board(image.data(), KVPD_PCI9030); }),
              "Invalid ad hoc model 7");
}

TEST_F(KE1GatewayTest, GatewayBoardHasOneLinkAndItsResources) {
    // The image lists two links, yet the board keeps one, hence 30 channels in each count. The 34
    // resources become its VoIP channels.
    auto& board = Bind(std::make_unique<KOpen<KE1GWDevice>>(), Identification(0, 2, 34));
    EXPECT_EQ(board.GetLinkCount(), 1);
    EXPECT_EQ(board.GetChannelCount(), 30);
    EXPECT_EQ(board.Secondary(), 30u);
    EXPECT_EQ(board.Voip(), 34u);
    EXPECT_TRUE(board.HasVoip());
    EXPECT_EQ(board.GetCtbusChannelCount(), 30u);
    board.SendEchoConfig();
    // Vectors compare in order and in length, so these three messages must be all that the
    // interface received, in this sequence.
    EXPECT_EQ(Intf(0).Commands(), (std::vector<Bytes>{{0x45, 0x00, 0x1E, 0x00, 0x00, 0x02, 0x00},
                                                      {0x45, 0xFF, 0x40, 0x03, 0x00, 0x02, 0x1E},
                                                      {0x43, 0x00, 0x40, 0x01}}));
}

TEST_F(KE1GatewayTest, IpBoardCountsItsLinksOnTheBus) {
    // The same image as in the gateway test, read differently: both links count, 2 x 30 = 60, and
    // the 34 resources are ignored.
    auto& board = Bind(std::make_unique<KOpen<KE1IPDevice>>(), Identification(0, 2, 34));
    EXPECT_EQ(board.GetDeviceType(), 6);
    EXPECT_EQ(board.GetLinkCount(), 2);
    EXPECT_EQ(board.GetChannelCount(), 60);
    EXPECT_EQ(board.Secondary(), 60u);
    EXPECT_EQ(board.Voip(), 0u);
    EXPECT_FALSE(board.HasVoip());
    EXPECT_EQ(board.GetCtbusChannelCount(), 60u);
}

TEST_F(KE1GatewayTest, HandlerRowsByBoard) {
    // Rows are read after all three boards are bound, so a board that overwrote the rows of
    // another type would be noticed.
    auto& adhoc = AdHoc(3, 1);
    auto& gateway = Bind(std::make_unique<KE1GWDevice>(), Identification(0, 1, 30));
    auto& ip = Bind(std::make_unique<KE1IPDevice>(), Identification(0, 1));
    EXPECT_EQ(Handler(adhoc, 241), Row(&KMixerDevice::EvtPutChar));
    EXPECT_EQ(Handler(gateway, 241), Row(&KMixerDevice::EvtPutWord));
    EXPECT_EQ(Handler(ip, 241), Row(&KMixerDevice::EvtPutWord));
    EXPECT_EQ(Handler(adhoc, 228), Row(&KE1Device::EvtReferenceFail));
    // A command that a board lacks still has a row, and this handler is expected in it.
    const KDefHandler notAvailable = Row(&KProtocolDefs::CmdNotAvailable);
    EXPECT_EQ(Command(adhoc, 144), notAvailable);
    EXPECT_EQ(Command(gateway, 144), Row(&KH100::CmdCtbus));
    EXPECT_EQ(Command(ip, 147), Row(&KE1Device::CmdSetupH100));
    // Commands and events are looked up separately: 241 is a link reset here and a character or
    // word event above.
    EXPECT_EQ(Command(adhoc, 241), Row(&KE1Device::CmdResetLink));
    // The channel events that the board's message handler decodes, on every board.
    using H = KMixerMessageHandler;
    // Some codes share a handler: 161, 165 and 167 have one, as do 130 and 172, and 173 and 191.
    const std::pair<int, KDefHandler> decoded[] = {
        {133, Row(&H::OnCLH_INDIC_TARIFACAO)}, {160, Row(&H::OnCLH_LIBERACAO)},
        {161, Row(&H::OnCLH_FALHA_E1)},        {165, Row(&H::OnCLH_FALHA_E1)},
        {167, Row(&H::OnCLH_FALHA_E1)},        {168, Row(&H::OnCLH_DEST_NAO_ATENDE)},
        {197, Row(&H::OnCLH_FIM_TRANS_DTMF)},  {201, Row(&H::OnCLH_PULSO_DETECTADO)},
        // The board-run R2 reports.
        {129, Row(&KR2Channel::OnCLH_OCUPACAO)},
        {130, Row(&KR2FwBaseChannel::OnCLH_RESP_OCUPACAO)},
        {132, Row(&KR2Channel::OnCLH_PERMIS_ATENDIMENTO)},
        {159, Row(&KR2Channel::OnCLH_TERM_REM_DISP)},
        {169, Row(&KR2FwBaseChannel::OnCLH_DESLIGAMENTO)},
        {172, Row(&KR2FwBaseChannel::OnCLH_RESP_OCUPACAO)},
        {173, Row(&KR2Channel::OnCLH_TERM_REM_INDISP)},
        {191, Row(&KR2Channel::OnCLH_TERM_REM_INDISP)},
    };
    // The channel method is a template argument; the comparison relies on the same method giving
    // the same row pointer each time.
    EXPECT_EQ(Command(gateway, 130),
              rowhandlers::ChannelCommandRow<&KR2Channel::CmdSetCallerCategory>());
    EXPECT_EQ(Command(adhoc, 128), rowhandlers::ChannelCommandRow<&KR2Channel::CmdSendLineCond>());
    // The casts give the braced list a single element type, which could not be deduced from three
    // different classes.
    for (KMixerDevice* board :
         {static_cast<KMixerDevice*>(&adhoc), static_cast<KMixerDevice*>(&gateway),
          static_cast<KMixerDevice*>(&ip)})
        for (const auto& [code, handler] : decoded)
            EXPECT_EQ(Handler(*board, code), handler) << board->GetDeviceType() << " " << code;
}

TEST_F(KE1GatewayTest, AdHocFirmwareLoadsTheSpxFpgaAndItsDspImages) {
    auto& board = AdHoc(4, 2);
    // Set before the load starts, so that a read of this address during SendFirmware finds these
    // bytes.
    Intf(0).SetDspBytes(kFpgaAddress, {1, 0, 0, 0});
    // Writing the setting here keeps the expected file names from depending on a configuration
    // left by another test.
    rozozi::test::KTestEnvironment::WriteFile(
        std::string(KHostSystem::GetWorkDirectory()) + "config/system.yaml",
        "System:\n  MfcPatternCountry: 0\n");
    // Forgets resets made while binding, so the 4 below belong to the load alone.
    bridge.resets = 0;
    board.SendFirmware();
    const std::string data = std::string(KHostSystem::GetWorkDirectory()) + "data/";
    EXPECT_EQ(bridge.resets, 4);
    EXPECT_EQ(Intf(0).files,
              (std::vector<std::string>{data + "q2e1600aSf0.qfw", data + "q2e1600aSf1.qfw",
                                        data + "q2e1600aSf2.qfw", data + "q2e1600aS85-60-BR.qfw"}));
    // The second interface gets a single image, the one the behaviour table gives for subtype 4.
    EXPECT_EQ(Intf(1).files, std::vector<std::string>{data + "q2e160v4.qfw"});
}

TEST_F(KE1GatewayTest, GatewayBoardPausesAfterReleasingItsObjects) {
    auto& gateway = Bind(std::make_unique<KE1GWDevice>(), Identification(0, 1, 30));
    auto& ip = Bind(std::make_unique<KE1IPDevice>(), Identification(0, 1));
    // Discards pauses recorded while the two boards were bound.
    clock.Pauses();
    gateway.ReleaseObjects();
    // The interfaces' own pause, then the board's.
    EXPECT_EQ(clock.Pauses(), (std::vector<uint32_t>{1000, 1000}));
    ip.ReleaseObjects();
    // The IP board adds no pause of its own, so only that of the interfaces remains.
    EXPECT_EQ(clock.Pauses(), std::vector<uint32_t>{1000});
}

}  // namespace
