// The modem drivers and the modem device set on the board simulator: the
// control bytes and registers each model writes, the modems' UART data, the
// device set as each board builds it, the power sequences and the traces.
#include <thread>
#include <typeinfo>

#include "board/Core/tests/KModemTestSupport.h"

namespace board::test {
namespace {

using Writes = std::vector<std::pair<uint8_t, uint8_t>>;

class ModemDriversTest : public KModemTest {};

TEST_F(ModemDriversTest, Gsm16DriversDriveTheirLinesWithTheIndexModulo16) {
    struct Case {
        const char* model;
        obxsim::KObxModems::Model sim;
        ModemDevice* (*make)(int);
        // The order of the bytes counts, as the vectors are compared element by element.
        Bytes construct, off, on, disable, enable;
        Writes constructWrites;
    } cases[] = {
        {"G24",
         obxsim::KObxModems::G24,
         [](int m) -> ModemDevice* { return new G24Gsm16(m); },
         {0x11, 0x01},
         {0x01},
         {0x41},
         {0x11},
         {0x51},
         {}},
        {"G30",
         obxsim::KObxModems::G30,
         [](int m) -> ModemDevice* { return new G30Gsm16(m); },
         {0x21, 0x01},
         {0x01},
         {0x41},
         {0x21},
         {0x61},
         {}},
        // Leon: line 1 high before line 0 low, line 1 low before line 0 high;
        // the SIM-select state cleared.
        {"Leon",
         obxsim::KObxModems::Leon,
         [](int m) -> ModemDevice* { return new LeonGsm16(m); },
         {0x51, 0x21, 0x01},
         {0x51, 0x01},
         {0x11, 0x41},
         {0x21},
         {0x61},
         {{0x91, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        modems.Fit(17, Board::Gsm16, c.sim);
        // Marked before the driver is made, so that the bytes its constructor sends are part of
        // the first comparison. Each later LinkBytes() or ControlWrites() expectation lists just
        // what was sent since the previous one.
        Mark();
        std::unique_ptr<ModemDevice> modem(c.make(17));
        EXPECT_EQ(LinkBytes(), c.construct);
        EXPECT_EQ(ControlWrites(), c.constructWrites);
        modem->Control(ModemDevice::PowerOn);
        EXPECT_EQ(LinkBytes(), c.on);
        EXPECT_TRUE(modems.Powered(17));
        modem->Control(ModemDevice::Enable);
        EXPECT_EQ(ControlWrites(), (Writes{{0xB1, 1}}));
        EXPECT_EQ(LinkBytes(), c.enable);
        ASSERT_TRUE(modems.Up(17));
        // The modem answers on the driver's UART channel: the index itself.
        const uint8_t at[] = {'a', 't', '\r'};
        modem->Write(3, at);
        uint8_t buffer[256];
        int count = -1;
        modem->Read(count, buffer);
        // The text is the echo "at\r" followed by "\r\nOK\r\n", 9 bytes. It is built from the
        // count, so a wrong count fails here as well.
        EXPECT_EQ(std::string(buffer, buffer + count), "at\r\r\nOK\r\n");
        modem->Control(ModemDevice::Disable);
        EXPECT_EQ(ControlWrites(), (Writes{{0xB1, 0}}));
        EXPECT_EQ(LinkBytes(), c.disable);
        EXPECT_FALSE(modems.Up(17));
        modem->Control(ModemDevice::PowerOff);
        EXPECT_EQ(LinkBytes(), c.off);
        EXPECT_FALSE(modems.Powered(17));
        control.values[17] = 0x06;
        EXPECT_EQ(modem->Control(ModemDevice::ReadStatus), 0x06);
        EXPECT_EQ(nodes.bursts.back(), (Bytes{0xA8, 17, 0xCC}));
        EXPECT_EQ(modem->Control(7), 0) << "an unknown operation";
        // The status read and the unknown operation must both leave the modem's lines and
        // registers untouched.
        EXPECT_EQ(LinkBytes(), Bytes{});
        EXPECT_EQ(ControlWrites(), Writes{});
        // The read that finds nothing waiting is the count transfer alone.
        nodes.bursts.clear();
        modem->Read(count, buffer);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(nodes.bursts, (std::vector<Bytes>{{0xEB, 0x02, 17, 0xCC}}));
    }
}

TEST_F(ModemDriversTest, ModularDriversAddressTheirModulesRegisters) {
    // Both modems of the module in slot position 1.
    layout.subDevices = {2, 3};
    struct Case {
        const char* model;
        obxsim::KObxModems::Model sim;
        ModemDevice* (*make)(int);
        int modem, channel;
        Writes off, on, disable, enable;
    } cases[] = {
        // G30 picks the even modem; line 7 is the module's.
        {"G30 first",
         obxsim::KObxModems::G30,
         [](int m) -> ModemDevice* { return new G30GsmModular(m); },
         0,
         3,
         {{0x17, 0}},
         {{0x17, 1}},
         {{0x9E, 0}, {0x18, 0}},
         {{0x9E, 1}, {0x18, 1}}},
        {"G30 second",
         obxsim::KObxModems::G30,
         [](int m) -> ModemDevice* { return new G30GsmModular(m); },
         1,
         2,
         {{0x17, 0}},
         {{0x17, 1}},
         {{0x96, 0}, {0x10, 0}},
         {{0x96, 1}, {0x10, 1}}},
        // Leon picks the odd one.
        {"Leon first",
         obxsim::KObxModems::Leon,
         [](int m) -> ModemDevice* { return new LeonGsmModular(m); },
         0,
         2,
         {{0x11, 1}, {0x12, 0}, {0x13, 0}},
         {{0x11, 0}, {0x12, 1}, {0x13, 1}},
         {{0x96, 0}, {0x10, 0}, {0x14, 0}},
         {{0x96, 1}, {0x10, 1}, {0x14, 1}}},
        {"Leon second",
         obxsim::KObxModems::Leon,
         [](int m) -> ModemDevice* { return new LeonGsmModular(m); },
         1,
         3,
         {{0x19, 1}, {0x1A, 0}, {0x1B, 0}},
         {{0x19, 0}, {0x1A, 1}, {0x1B, 1}},
         {{0x9E, 0}, {0x18, 0}, {0x1C, 0}},
         {{0x9E, 1}, {0x18, 1}, {0x1C, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        modems.Fit(c.channel, Board::Modular, c.sim);
        std::unique_ptr<ModemDevice> modem(c.make(c.modem));
        // Marked after the driver is made, unlike in the 16-modem test: construction writes are
        // not compared here.
        Mark();
        modem->Control(ModemDevice::PowerOn);
        EXPECT_EQ(ControlWrites(), c.on);
        modem->Control(ModemDevice::Enable);
        EXPECT_EQ(ControlWrites(), c.enable);
        ASSERT_TRUE(modems.Up(c.channel));
        const uint8_t at[] = {'A', 'T', '\r'};
        modem->Write(3, at);
        EXPECT_EQ(gsm.units[c.channel].uartSent, (Bytes{'A', 'T', '\r'}));
        // Neighbouring cases can share a channel, as "G30 second" and "Leon first" both use
        // channel 2, so the sent bytes are dropped before the next case compares its own.
        gsm.units[c.channel].uartSent.clear();
        modem->Control(ModemDevice::Disable);
        EXPECT_EQ(ControlWrites(), c.disable);
        modem->Control(ModemDevice::PowerOff);
        EXPECT_EQ(ControlWrites(), c.off);
        EXPECT_FALSE(modems.Powered(c.channel));
        // Cleared just before the status read, so that an empty list proves G30 answers 0 without
        // a transfer.
        nodes.bursts.clear();
        const int status = modem->Control(ModemDevice::ReadStatus);
        if (c.sim == obxsim::KObxModems::G30) {
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(nodes.bursts.empty()) << "G30 has no status to read";
        } else {
            modems.SetStatus(c.channel, 0x05);
            EXPECT_EQ(modem->Control(ModemDevice::ReadStatus), 0x05);
        }
    }
}

// The two modems share power register 0x17, so writing 0 there for modem 0 (channel 3) also cuts
// modem 1 (channel 2), whose own driver was never told to power off. Code that powers off one G30
// modem must expect to lose its partner.
TEST_F(ModemDriversTest, G30PowerOffOfOneModemSwitchesItsModulePartnerOff) {
    layout.subDevices = {2, 3};
    modems.Fit(3, Board::Modular, obxsim::KObxModems::G30);
    modems.Fit(2, Board::Modular, obxsim::KObxModems::G30);
    G30GsmModular first(0), second(1);
    for (ModemDevice* modem :
         {static_cast<ModemDevice*>(&first), static_cast<ModemDevice*>(&second)}) {
        modem->Control(ModemDevice::PowerOn);
        modem->Control(ModemDevice::Enable);
    }
    ASSERT_TRUE(modems.Up(3));
    ASSERT_TRUE(modems.Up(2));
    first.Control(ModemDevice::PowerOff);
    EXPECT_FALSE(modems.Powered(3));
    EXPECT_FALSE(modems.Powered(2));
}

// The "not completed" line gives model, board, number of slots, modem count and drivers built. So
// ( 0, 1, 3, 4, 2 ) is model 0 on board 1 with three slots, where 4 modems were asked for and 2
// got a driver. With a module list, the third number of a GSM slot picks the driver: 2 gives G30
// and 5 gives Telit, while 1 gives none on this board. Without a list the model decides, as 3 does
// for Leon.
TEST_F(ModemDriversTest, EachBoardBuildsTheDriversOfItsModels) {
    TraceCommands();
    const SlotModule fxs{2, 8, 0, 0, 0};
    struct Case {
        const char* name;
        uint32_t board, model, count;
        std::list<SlotModule> slots;
        // The dynamic types expected in DeviceSet, in modem order; type_info cannot be copied,
        // hence the pointers.
        std::vector<const std::type_info*> drivers;
        std::vector<std::string> lines;
    } cases[] = {
        {"16-modem board, unsupported model",
         2,
         4,
         8,
         {},
         {},
         {"OBX DeviceSet not completed ( 4, 2, 0, 8, 0 )"}},
        {"G30 and G24 modules",
         1,
         0,
         4,
         {{1, 2, 2, 0, 0}, fxs, {1, 2, 1, 0, 0}},
         {&typeid(G30GsmModular), &typeid(G30GsmModular)},
         {"---- G30Modular with channel: 0", "---- G30Modular with channel: 1",
          "OBX DeviceSet not completed ( 0, 1, 3, 4, 2 )"}},
        {"no module list",
         1,
         3,
         2,
         {},
         {&typeid(LeonGsmModular), &typeid(LeonGsmModular)},
         {"---- LeonModular with channel: 0", "---- LeonModular with channel: 1"}},
        {"Telit modules",
         1,
         0,
         2,
         {{1, 2, 5, 0, 0}},
         {&typeid(TelitGsmModular), &typeid(TelitGsmModular)},
         {"---- TelitModular with channel: 0", "---- TelitModular with channel: 1"}},
        {"16 Telit modems",
         2,
         6,
         16,
         {},
         std::vector<const std::type_info*>(16, &typeid(TelitGsm16)),
         {}},
        {"other board", 3, 1, 2, {}, {}, {"OBX DeviceSet not completed ( 1, 3, 0, 2, 0 )"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Describe(c.board, c.model, c.count, c.slots);
        // The log keeps growing over the cases, so the lines already there are counted now and cut
        // off before the comparison.
        const size_t lines = FpgaLines().size();
        BuildDeviceSet();
        // This has to stop the test on a mismatch, because the loop below indexes c.drivers by the
        // positions of DeviceSet.
        ASSERT_EQ(DeviceSet.size(), c.drivers.size());
        for (size_t i = 0; i < DeviceSet.size(); ++i)
            EXPECT_EQ(typeid(*DeviceSet[i]), *c.drivers[i]) << i;
        std::vector<std::string> texts = FpgaLines();
        texts.erase(texts.begin(), texts.begin() + long(lines));
        std::erase_if(texts, [](const std::string& t) {
            return t.rfind("----", 0) != 0 && t.rfind("OBX", 0) != 0;
        });
        EXPECT_EQ(texts, c.lines);
        // A modem without a driver is left alone.
        nodes.bursts.clear();
        Mark();
        // Starts at 7 so that the 0 expected below must have been stored by ModemRead. The index
        // used is one past the last driver, which is 0 when none was built.
        uint32_t count = 7;
        uint8_t buffer[256];
        ModemRead(uint32_t(c.drivers.size()), count, buffer);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(ModemControl(uint32_t(c.drivers.size()), ModemDevice::ReadStatus), 0);
        ModemControl(uint32_t(c.drivers.size()), ModemDevice::PowerOn);
        ModemSetLed(uint32_t(c.drivers.size()), 1);
        ModemWrite(uint32_t(c.drivers.size()), 3, buffer);
        EXPECT_TRUE(nodes.bursts.empty());
        EXPECT_EQ(LinkBytes(), Bytes{});
        // DeviceSet holds raw pointers that the test must free. Clearing it afterwards leaves no
        // dangling entries for the next case, which checks the size and type of what it finds
        // there.
        for (ModemDevice* driver : DeviceSet)
            delete driver;
        DeviceSet.clear();
    }
}

TEST_F(ModemDriversTest, The16ModemBoardSetsItsLogicUpAfterTheDrivers) {
    Describe(2, 1, 2);
    Mark();
    BuildDeviceSet();
    EXPECT_EQ(LinkBytes(), (Bytes{0x10, 0x00, 0x11, 0x01, 0x79, 0x3A, 0x78}));
}

// Model 2 on this board is G30: for modem n, 0x2n disables it and 0x4n powers it on. The sequence
// sleeps on the test clock, so it runs in a thread of its own while the test advances the time.
TEST_F(ModemDriversTest, PowerOnDisablesThenPowersEachModemPausingAfterEverySecond) {
    Describe(2, 2, 4);
    BuildDeviceSet();
    Mark();
    // Threads already waiting on the clock are counted first; one more waiter then means that the
    // power sequence has reached its pause. Comparing the bytes earlier would race with the thread
    // still sending them.
    const int others = IdleWaiters();
    std::thread power([] { ModemsPowerOn(); });
    ASSERT_TRUE(TestClock().AwaitWaiters(others + 1, 5000));
    EXPECT_EQ(LinkBytes(), (Bytes{0x20, 0x40, 0x21, 0x41}));
    EXPECT_EQ(ControlWrites(), (Writes{{0xA0, 0}, {0xA1, 0}}));
    TestClock().Advance(1);
    ASSERT_TRUE(TestClock().AwaitWaiters(others + 1, 5000));
    EXPECT_EQ(LinkBytes(), (Bytes{0x22, 0x42, 0x23, 0x43}));
    // The sequence pauses after the last pair too, so join() would hang without this second step.
    TestClock().Advance(1);
    power.join();
    EXPECT_EQ(LinkBytes(), Bytes{});
    // Called on the test's own thread with nobody to advance the clock, so it can return only if
    // it does not pause on it.
    ModemsPowerOff();
    EXPECT_EQ(LinkBytes(), (Bytes{0x20, 0x00, 0x21, 0x01, 0x22, 0x02, 0x23, 0x03}));
}

TEST_F(ModemDriversTest, DataGoesToTheModemAsItIsAndComesBackTerminated) {
    Describe(2, 1, 3);
    modems.Fit(2, Board::Gsm16, obxsim::KObxModems::G24);
    BuildDeviceSet();
    Mark();
    const uint8_t at[] = {'A', 'T', '\r'};
    ModemWrite(2, 3, at);
    // The header ends with the modem index 2 and the length 3; the text follows unchanged, then
    // the two delay bytes.
    EXPECT_EQ(PortBytes(), (Bytes{0x7B, 0x00, 0x02, 0x03, 0x41, 0x54, 0x0D, 0x00, 0x00}));
    EXPECT_EQ(modems.Polls(2), 0u);
    ModemWrite(2, 0, at);
    EXPECT_EQ(PortBytes(), Bytes{}) << "0 bytes: nothing written";
    // 1000 bytes in bursts of at most 255, byte for byte.
    gsm.units[2].uartSent.clear();
    // As 13 is odd, the values repeat only after 256 bytes. A burst of 255 therefore does not
    // start with the same byte as the one before it (1, then 244), and a lost, repeated or swapped
    // burst would show.
    Bytes long_(1000);
    for (size_t i = 0; i < long_.size(); ++i)
        long_[i] = uint8_t(i * 13 + 1);
    ModemWrite(2, uint32_t(long_.size()), long_.data());
    EXPECT_EQ(gsm.units[2].uartSent, long_);
    // Each burst: its header, its bytes, the port's two delay bytes.
    const Bytes port = PortBytes();
    std::vector<int> bursts;
    // Steps from header to header by the length in the fourth byte: the first burst takes 4 + 255
    // + 2 = 261 bytes, so the second starts at 261. The condition keeps that length byte inside
    // the data.
    for (size_t at = 0; at + 4 <= port.size(); at += 4 + port[at + 3] + 2) {
        ASSERT_EQ(Bytes(port.begin() + long(at), port.begin() + long(at) + 3),
                  (Bytes{0x7B, 0x00, 0x02}));
        bursts.push_back(port[at + 3]);
    }
    EXPECT_EQ(bursts, (std::vector<int>{255, 255, 255, 235}));
    // Powered and enabled, the modem answers; the buffer ends after it.
    ModemControl(2, ModemDevice::PowerOn);
    ModemControl(2, ModemDevice::Enable);
    ModemWrite(2, 3, at);
    uint8_t buffer[256];
    // No byte is zero beforehand, so the terminator that ends the string below must come from
    // ModemRead. The count of 9 covers the 3 echoed bytes and the 6 of the answer, not the
    // terminator.
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    uint32_t count = 0;
    ModemRead(2, count, buffer);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), "AT\r\r\nOK\r\n");
    EXPECT_EQ(count, 9u);
}

TEST_F(ModemDriversTest, TracesShowTheBytesButNeverTheSimsSecrets) {
    Describe(2, 1, 3);
    modems.Fit(1, Board::Gsm16, obxsim::KObxModems::G24);
    BuildDeviceSet();
    ModemControl(1, ModemDevice::PowerOn);
    ModemControl(1, ModemDevice::Enable);
    TraceCommands();
    const std::string pin = "AT+CPIN=4711\r";
    ModemWrite(1, uint32_t(pin.size()), reinterpret_cast<const uint8_t*>(pin.data()));
    // Collects the modem traces logged so far, not just the new ones, so the last comparison also
    // proves that nothing was traced before the option was switched on.
    auto traces = [this] {
        std::vector<std::string> texts;
        for (const std::string& line : FpgaLines())
            if (line.rfind("Modem", 0) == 0)
                texts.push_back(line);
        return texts;
    };
    EXPECT_EQ(traces(), std::vector<std::string>{}) << "no trace while MobileControl is off";
    uint32_t count = 0;
    uint8_t buffer[256];
    // Takes the answer to the PIN command while tracing is still off; otherwise it would turn up
    // in the first traced read.
    ModemRead(1, count, buffer);
    KLogger::OverwriteOption(klsRIViZ, klRivizMobileControl);
    // The lower-case command must be masked as well. Everything between "=" and ";" is hidden, 4 +
    // 1 + 6 + 1 + 6 = 18 bytes, and then the mask ends: the PIN query after it carries no secret
    // and is shown.
    const std::string commands = "at+cpwd=\"SC\",\"1234\",\"9876\";+CPIN?\r";
    ModemWrite(1, uint32_t(commands.size()), reinterpret_cast<const uint8_t*>(commands.data()));
    // A facility lock shows its facility and mode, never its password.
    const std::string lock = "AT+CLCK=\"SC\",1,\"4321\"\r";
    ModemWrite(1, uint32_t(lock.size()), reinterpret_cast<const uint8_t*>(lock.data()));
    // The echo comes back in two pieces; the mask holds across them.
    {
        std::lock_guard<std::mutex> hold(gsm.lock);
        // Drops what the modem has queued for the two commands above, so that the next read
        // returns exactly the first piece of the echo.
        gsm.units[1].uartReceived.clear();
        // The cut falls inside the PIN: "AT+CPIN=47" is read first and "11\r" second. The second
        // piece has no command name in it, so masking its two digits needs state kept from the
        // previous read. The mask ends at the carriage return, which is shown as 0D.
        for (char c : pin.substr(0, 10))
            gsm.units[1].uartReceived.push_back(uint8_t(c));
    }
    ModemRead(1, count, buffer);
    modems.Print(1, pin.substr(10));
    ModemRead(1, count, buffer);
    std::string hidden;
    for (int i = 0; i < 18; ++i)
        hidden += " **";
    EXPECT_EQ(
        traces(),
        (std::vector<std::string>{
            "ModemTx[01]< 34>{ 61 74 2B 63 70 77 64 3D" + hidden + " 3B 2B 43 50 49 4E 3F 0D }",
            "ModemTx[01]< 22>{ 41 54 2B 43 4C 43 4B 3D 22 53 43 22 2C 31 2C ** ** ** ** ** ** 0D }",
            "ModemRx[01]< 10>{ 41 54 2B 43 50 49 4E 3D ** ** }", "ModemRx[01]<  3>{ ** ** 0D }"}));
}

}  // namespace
}  // namespace board::test
