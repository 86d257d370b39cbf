/*
 * Checks how the identification image and the bridge type together decide which device class
 * KMixerDeviceCreator makes. The tests build images with BoardImage and pass them to Create, to
 * Refusal when the text of the exception is wanted, or straight to CreateDeviceType when the
 * rewritten image is of interest. Simulated types come from a devtypes.cfg in the work directory,
 * which has to be written before the first board is looked at and is removed after each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <typeinfo>

#include "KVpdBoards.h"
#include "ROzozi/KHostSystem.h"
#include "VX9/Devices/KMixerDeviceCreator.h"
#include "VX9/KApiGlobals.h"
#include "VX9/Conference/KConfDevice.h"
#include "VX9/E1/KE1FXSSpxDevice.h"
#include "VX9/FXS/KFXSDevice.h"
#include "VX9/E1/KE1PRDevice.h"
#include "VX9/FXO/KFXODevice.h"
#include "VX9/FXO/KFXOVoIPDevice.h"
#include "VX9/Gateway/KE1AdHocDevice.h"
#include "VX9/Gateway/KE1GWDevice.h"
#include "VX9/Gateway/KE1IPDevice.h"
#include "VX9/Mixer/tests/KMixerTestSupport.h"
#include "VX9/GSM/KGsmDevice.h"
#include "VX9/GSM/KGsmUSBDevice.h"

using namespace vpdtest;

namespace {

// The number is repeated as text in the expected messages and as a key in the simulation files, so
// those have to change with it.
constexpr uint16_t kSerial = 1234;
// The filled slots are what counts as links: this image is reported with "links:2", the one of
// kEightLines with "links:1".
constexpr std::array<uint8_t, 8> kTwoLinks{30, 30, 0, 0, 0, 0, 0, 0};
constexpr std::array<uint8_t, 8> kEightLines{8, 0, 0, 0, 0, 0, 0, 0};

class KBoards : public KBridge {
public:
    explicit KBoards(KBridgeType type = kbtPci) : KBridge(type) {}
    void StartInitialization() override {}
    void FinishInitialization() override {}
};

class KMixerDeviceCreatorTest : public ::testing::Test {
protected:
    // Removing a file that does not exist is no error, so tests without a simulation pass here
    // too. A file left behind would change the type of boards with the same serials in later
    // tests.
    void TearDown() override { std::filesystem::remove(SimulationFile()); }
    static std::string SimulationFile() {
        return std::string(KHostSystem::GetWorkDirectory()) + "devtypes.cfg";
    }
    static void Simulate(const std::string& lines) {
        rozozi::test::KTestEnvironment::WriteFile(SimulationFile(), lines);
    }
    // Makes a new bridge, record and creator for each call, but hands over the one simulation
    // object of the fixture. The record points to the fixture's handle, which outlives the devices
    // a test makes.
    std::unique_ptr<KMixerDevice> Create(std::vector<uint8_t> image,
                                         KBridgeType bridgeType = kbtPci) {
        KBoards bridge(bridgeType);
        KBoardInitRecord record{&handle, KVPD_PEX8311, std::move(image), -1, false};
        return KMixerDeviceCreator(Library(), simulation).CreateDevice(bridge, record);
    }
    // Gives the text of the exception, or an empty text when nothing was thrown. That holds for a
    // skipped board too, so a null device has to be checked through Create. Exceptions of other
    // types pass through and fail the test.
    std::string Refusal(std::vector<uint8_t> image, KBridgeType bridgeType = kbtPci) {
        try {
            Create(std::move(image), bridgeType);
        } catch (const KBaseException& e) {
            return e.what();
        }
        return "";
    }

    int handle = 0;
    KDeviceTypeSimulation simulation;
};

TEST_F(KMixerDeviceCreatorTest, GsmBoardsBecomeTheirDeviceClasses) {
    const struct {
        uint8_t boardType;
        KBridgeType bridge;
        const std::type_info& made;
    } cases[] = {
        {11, kbtPci, typeid(KGsmDevice)},
        {12, kbtPci, typeid(KGsmSpxDevice)},
        {14, kbtUsb, typeid(KGsmUSBDevice)},
        {15, kbtUsb, typeid(KGsmUSBSpxDevice)},
    };
    for (const auto& c : cases) {
        std::unique_ptr<KMixerDevice> device =
            Create(BoardImage(c.boardType, 1, kSerial, kEightLines), c.bridge);
        // Printed as int because a uint8_t would come out as a character.
        ASSERT_NE(device, nullptr) << int(c.boardType);
        // Compares the exact class; a device of a derived or a base class fails, which a
        // dynamic_cast would not show in both cases.
        EXPECT_EQ(typeid(*device), c.made);
        EXPECT_EQ(device->GetDeviceType(), c.boardType);
        EXPECT_EQ(device->GetDeviceSubtype(), 1);
        EXPECT_EQ(device->GetSerial(), kSerial);
    }
}

TEST_F(KMixerDeviceCreatorTest, AnFxoBoardBecomesAnFxoDeviceWithTheBoardsIdentity) {
    // Bit 7 of the identification board type is not part of the device type.
    const std::vector<uint8_t> image = BoardImage(0x81, 3, kSerial, kEightLines);
    std::unique_ptr<KMixerDevice> device = Create(image);
    auto* fxo = dynamic_cast<KFXODevice*>(device.get());
    ASSERT_NE(fxo, nullptr);
    // The cast above would also accept a derived class, so the VoIP class is ruled out separately.
    EXPECT_EQ(dynamic_cast<KFXOVoIPDevice*>(device.get()), nullptr);
    EXPECT_EQ(fxo->GetDeviceType(), 1);
    EXPECT_EQ(fxo->GetDeviceSubtype(), 3);
    EXPECT_EQ(fxo->GetSerial(), kSerial);
    EXPECT_EQ(fxo->GetVpdKind(), KVPD_PEX8311);
    // The device keeps the image as it was read, with 0x81 as the board type; just the reported
    // type is reduced to 1.
    EXPECT_EQ(fxo->GetVpdImage(), image);

    // The assignment destroys the first device, so fxo must not be used from here on.
    device = Create(BoardImage(5, 0, kSerial, kEightLines, 4));
    EXPECT_NE(dynamic_cast<KFXOVoIPDevice*>(device.get()), nullptr);
    EXPECT_EQ(device->GetDeviceType(), 5);
}

TEST_F(KMixerDeviceCreatorTest, EveryE1ConferenceAndGatewayTypeBecomesItsClass) {
    const struct {
        uint8_t boardType;
        uint8_t subType;
        uint32_t resources;
        bool (*isClass)(KMixerDevice*);
    } cases[] = {
        {0, 0, 0, [](KMixerDevice* d) { return typeid(*d) == typeid(KnE1Device); }},
        {2, 1, 0, [](KMixerDevice* d) { return typeid(*d) == typeid(KConfDevice); }},
        {3, 0, 0, [](KMixerDevice* d) { return typeid(*d) == typeid(KE1PRDevice); }},
        {4, 0, 30, [](KMixerDevice* d) { return typeid(*d) == typeid(KE1GWDevice); }},
        {6, 0, 60, [](KMixerDevice* d) { return typeid(*d) == typeid(KE1IPDevice); }},
        {7, 0, 0, [](KMixerDevice* d) { return typeid(*d) == typeid(KE1SpxDevice); }},
        {9, 1, 30, [](KMixerDevice* d) { return typeid(*d) == typeid(KFXSDevice); }},
        {10, 0, 0, [](KMixerDevice* d) { return typeid(*d) == typeid(KFXSSpxDevice); }},
        {13, 3, 0, [](KMixerDevice* d) { return typeid(*d) == typeid(KE1AdHocDevice); }},
        {16, 0, 0, [](KMixerDevice* d) { return typeid(*d) == typeid(KE1FXSSpxDevice); }},
    };
    // The ad hoc board reads its behaviour through the library's binding.
    VPDLib = const_cast<BDILib*>(&Library());
    for (const auto& c : cases) {
        std::unique_ptr<KMixerDevice> device =
            Create(BoardImage(c.boardType, c.subType, kSerial, kTwoLinks, c.resources));
        // Has to stop the test on null: typeid of a dereferenced null pointer throws
        // std::bad_typeid in the class checks below.
        ASSERT_NE(device, nullptr) << int(c.boardType);
        EXPECT_TRUE(c.isClass(device.get())) << int(c.boardType);
        EXPECT_EQ(device->GetDeviceType(), c.boardType);
    }
    // The binding is global and would otherwise stay set for the tests that follow.
    VPDLib = nullptr;
}

// Type 8 is skipped with a null device and no exception, while the cases in the table throw.
// Several of them differ from an accepted board in one point: type 14 is made on USB but refused
// on PCI, type 1 the other way round, and type 4 is made with 30 resources but refused with 31.
TEST_F(KMixerDeviceCreatorTest, BoardsThatMakeNoDeviceAreSkippedOrRefusedWithTheirReason) {
    EXPECT_EQ(Create(BoardImage(8, 0, kSerial, kTwoLinks)), nullptr);
    const struct {
        uint8_t boardType;
        uint32_t resources;
        KBridgeType bridge;
        const char* refusal;
    } cases[] = {
        {14, 0, kbtPci, "Hardware error, unknow pci/pcie device: 1234"},
        {17, 0, kbtPci, "Hardware error, unknow pci/pcie device: 1234"},
        {4, 31, kbtPci, "VoIP board[1234] hardware error"},
        {6, 34, kbtPci, "VoIP board[1234] hardware error"},
        {1, 0, kbtUsb, "Hardware error, unknow usb device: 1234"},
        {1, 0, static_cast<KBridgeType>(7), "Invalid bridge interface type[ 7 ]!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Refusal(BoardImage(c.boardType, 0, kSerial, kTwoLinks, c.resources), c.bridge),
                  c.refusal)
            << int(c.boardType);
}

TEST_F(KMixerDeviceCreatorTest, ABoardWithBadIdentificationDataIsStillCreated) {
    std::vector<uint8_t> image = BoardImage(1, 0, 4321, kEightLines);
    // Flipping all bits makes the stored value wrong whatever it was before.
    image[Offsets(KVPD_PEX8311).fields + 11] ^= 0xFF;  // the stored checksum
    EXPECT_NE(dynamic_cast<KFXODevice*>(Create(image).get()), nullptr);
    EXPECT_EQ(mixtest::ApiLogCount("Device [dev:4321 type:4] - has VPD problems."), 1u);
}

TEST_F(KMixerDeviceCreatorTest, ASimulatedTypeRewritesTheIdentificationData) {
    Simulate("1234=2\n1235=3\n1236=4\n1237=6\n1238=xyz\n");
    // The boards start as type 0 with slots of 24 channels and a resources value of 7. For serial
    // 1236 the file says 4, so submodel 1 stays, the resources become 34 and the first slot 30.
    // Type 2 empties the first slot and turns submodel 1 into 0 but keeps 2. Serial 1238 has no
    // number in the file and keeps 0, 1, 7 and 24.
    const struct {
        uint16_t serial;
        uint8_t subType;
        int type, subModel;
        uint32_t resources;
        int firstSlot;
    } cases[] = {
        {1234, 1, 2, 0, 0, 0},  {1234, 2, 2, 2, 0, 0},   {1235, 2, 3, 3, 0, 30},
        {1235, 1, 3, 1, 0, 30}, {1236, 1, 4, 1, 34, 30}, {1237, 0, 6, 0, 60, 30},
        {1238, 1, 0, 1, 7, 24},  // not a number: no simulation
    };
    KMixerDeviceCreator creator(Library(), simulation);
    for (const auto& c : cases) {
        std::vector<uint8_t> image = BoardImage(0, c.subType, c.serial, {24, 24}, 7);
        const KDeviceTypeOf found = creator.CreateDeviceType(image, KVPD_PEX8311);
        EXPECT_EQ(found.type, c.type) << c.serial;
        EXPECT_EQ(found.subModel, c.subModel) << c.serial;
        // Reads the same buffer again, because CreateDeviceType writes the simulated values into
        // the image it is given.
        KBoardIdentification board(Library(), KVPD_PEX8311, image.data());
        EXPECT_EQ(board.Resources(), c.resources) << c.serial;
        EXPECT_EQ(board.ChannelCount(0), c.firstSlot) << c.serial;
    }
}

TEST_F(KMixerDeviceCreatorTest, OnlyAnE1BoardOfTwoLinksTakesASimulation) {
    Simulate("1234=2\n4321=5\n");
    std::unique_ptr<KMixerDevice> device = Create(BoardImage(1, 0, kSerial, kEightLines));
    EXPECT_NE(dynamic_cast<KFXODevice*>(device.get()), nullptr);
    EXPECT_EQ(mixtest::ApiLogCount("Unable to simulate device type [dev:1234 links:1 type:1] - "
                                   "this device does not accept simulation."),
              1u);
    // This board has the right type and links, but the value 5 is not accepted for it. That
    // refuses the board with an exception, whereas the board above was logged and created with its
    // own type.
    EXPECT_EQ(Refusal(BoardImage(0, 0, 4321, kTwoLinks)),
              "Unable to simulate device type [dev:4321 links:2 type:0] para [5] - incompatiple "
              "device types.");
}

TEST_F(KMixerDeviceCreatorTest, TheSimulationFileIsReadAtTheFirstBoardOnly) {
    KMixerDeviceCreator creator(Library(), simulation);
    std::vector<uint8_t> image = BoardImage(0, 0, kSerial, kTwoLinks);
    EXPECT_EQ(creator.CreateDeviceType(image, KVPD_PEX8311).type, 0);
    Simulate("1234=2\n");
    // A fresh image, so that the second answer cannot come from anything the first call left in
    // the buffer. The line for 1234 would make it type 2 if the file were read now.
    image = BoardImage(0, 0, kSerial, kTwoLinks);
    EXPECT_EQ(creator.CreateDeviceType(image, KVPD_PEX8311).type, 0);
}

}  // namespace
