// The GSM command set and modem control: unit registers and FIFOs, modem
// enables, SIM interface state, the modular GSM slots' control registers and
// the modem-control bytes on the GPIO link, on the GSM stand-ins.
#include <gtest/gtest.h>

#include "board/Arch/DaVinci/FpgaGsmCommandSet.h"
#include "board/Arch/DaVinci/KGpioBridge.h"
#include "board/Arch/DaVinci/tests/KFpgaTestSupport.h"
#include "platform/obxsim/KObxControl.h"
#include "platform/obxsim/KObxGsm.h"

namespace board::test {
namespace {

// Fixture with the GSM units and control registers attached to the simulated FPGA. Some of the
// functions tested are free functions without a layout argument, so the layout is also installed
// as the global KEmbeddedBoard::Hardware.
class FpgaGsmCommandSetTest : public KFpgaTest {
protected:
    FpgaGsmCommandSetTest() {
        gsm.Attach(fpga);
        control.Attach(fpga);
        saved = KEmbeddedBoard::Hardware;
        KEmbeddedBoard::Hardware = &layout;
    }
    ~FpgaGsmCommandSetTest() override {
        KEmbeddedBoard::Hardware = saved;
        EXPECT_EQ(gsm.faults, std::vector<std::string>{});
    }
    // The vector bursts carry no record of their own: what the port sent,
    // its delay bytes removed.
    Bytes SentSince(size_t& mark) {
        // mark is read and then moved to the end of the record, so consecutive calls return
        // consecutive stretches of traffic. A call whose result is ignored just skips what was
        // sent so far.
        const Bytes sent = soc::KSoc::Get().mcasp.Sent(0);
        Bytes since(sent.begin() + long(mark), sent.end());
        mark = sent.size();
        return since;
    }

    obxsim::KObxGsm gsm;
    obxsim::KObxControl control;
    KTestLayout layout;
    HardwareSet* saved = nullptr;
    FpgaGsmCommandSet commands{&layout};
};

TEST_F(FpgaGsmCommandSetTest, ModemEnablesAndTheSimInterfaceState) {
    commands.EnableModem(3);
    commands.DisableModem(3);
    control.values[0x04] = 0x01;
    EXPECT_EQ(commands.ModemStatus(4), 0x01);
    // Selecting with 0 puts the command set in state 0, where SimPowerOn sends nothing. Device 5
    // goes out as 0x85, with bit 7 set; the later call passes 0x85 directly and gives the same
    // address.
    commands.SimSelect(5, 0);
    const size_t bursts = nodes.bursts.size();
    commands.SimPowerOn(0x30);
    EXPECT_EQ(nodes.bursts.size(), bursts) << "only in state 1";
    control.values[0x04] = 0x00;
    EXPECT_EQ(commands.ModemStatus(4), 0x00) << "state 0 reads the FPGA";
    commands.SimSelect(0x85, 1);
    // The register still holds 0x00, so an answer of 1 can only come from the state that SimSelect
    // stored.
    EXPECT_EQ(commands.ModemStatus(4), 1) << "without a transfer";
    commands.SimPowerOn(0x30);
    commands.SimPowerOff(0x30);
    EXPECT_EQ(nodes.bursts, (std::vector<Bytes>{{0x28, 0xA3, 0x01},
                                                {0x28, 0xA3, 0x00},
                                                {0xA8, 0x04, 0xCC},
                                                {0x28, 0x85, 0x00},
                                                {0xA8, 0x04, 0xCC},
                                                {0x28, 0x85, 0x01},
                                                {0x28, 0x30, 0x01},
                                                {0x28, 0x30, 0x00}}));
}

TEST_F(FpgaGsmCommandSetTest, SimRegistersAndFlags) {
    obxsim::KObxGsm::KUnit& sim = gsm.units[6];
    commands.SimConfigure(6, 0x5B);
    EXPECT_EQ(sim.registers[0x18], 0x5B);
    sim.registers[0x12] = 0x44;
    sim.registers[0x13] = 0x45;
    commands.SimReset(6);
    EXPECT_EQ(sim.registers[0x12], 0);
    EXPECT_EQ(sim.registers[0x13], 0);
    // Flag 28 is register 0x1C and flag 27 is 0x1B. Only bit 0 counts: 0x03 gives 1 and 0x02 gives
    // 0.
    sim.registers[0x1C] = 0x03;
    sim.registers[0x1B] = 0x02;
    EXPECT_EQ(commands.SimReadFlag28(6), 1);
    EXPECT_EQ(commands.SimReadFlag27(6), 0);
    sim.registers[0x19] = 0x00;
    sim.registers[0x17] = 0x01;
    int out = -1;
    EXPECT_EQ(commands.SimReadStatus(6, out), FpgaSuccess);
    // Two registers are folded into one number: 0x19 at 0 and 0x17 at 1 come out as 2.
    EXPECT_EQ(out, 2);
    sim.registers[0x12] = 0x27;
    sim.registers[0x18] = 0x01;
    sim.registers[0x16] = 0x01;
    // The counter from 0x12 is the return value, while the flags in 0x18 and 0x16, both 1, combine
    // to 3 in out. The three reads travel in a single burst, in the order 0x12, 0x18, 0x16.
    EXPECT_EQ(commands.SimReadCounters(6, out), 0x27);
    EXPECT_EQ(out, 3);
    EXPECT_EQ(nodes.bursts.back(),
              (Bytes{0xEB, 0x12, 6, 0xCC, 0xEB, 0x18, 6, 0xCC, 0xEB, 0x16, 6, 0xCC}));
}

TEST_F(FpgaGsmCommandSetTest, UartAndSimDataGoThroughTheFifos) {
    size_t mark = soc::KSoc::Get().mcasp.Sent(0).size();
    obxsim::KObxGsm::KUnit& modem = gsm.units[2];
    modem.uartReceived = {'O', 'K', '\r'};
    const uint8_t waiting = GsmReadUartStatus(2);
    EXPECT_EQ(waiting, 3);
    uint8_t buffer[3] = {};
    EXPECT_EQ(GsmReadData(2, waiting, buffer), FpgaSuccess);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{'O', 'K', '\r'}));
    const uint8_t at[] = {'A', 'T', '\r'};
    EXPECT_EQ(GsmWriteData(2, 3, at), FpgaSuccess);
    EXPECT_EQ(modem.uartSent, (Bytes{'A', 'T', '\r'}));
    // Drops the traffic so far, so that the emptiness check below covers just the two calls with a
    // length of 0.
    SentSince(mark);
    EXPECT_EQ(GsmReadData(2, 0, buffer), FpgaSuccess);
    EXPECT_EQ(GsmWriteData(2, 0, at), FpgaSuccess);
    EXPECT_TRUE(SentSince(mark).empty()) << "n = 0 touches nothing";
    gsm.units[9].simReceived = {0x3B, 0x9F};
    uint8_t atr[2] = {};
    EXPECT_EQ(commands.SimRead(9, 2, atr), FpgaSuccess);
    EXPECT_EQ(Bytes(atr, atr + 2), (Bytes{0x3B, 0x9F}));
    EXPECT_EQ(commands.SimWrite(9, 2, atr), FpgaSuccess);
    EXPECT_EQ(gsm.units[9].simSent, (Bytes{0x3B, 0x9F}));
    // Header and data in one burst each, the port's delay bytes behind.
    EXPECT_EQ(SentSince(mark), (Bytes{0xFB, 0x10, 9, 2, 0x00, 0x00, 0x00, 0x00, 0x7B, 0x10, 9, 2,
                                      0x3B, 0x9F, 0x00, 0x00}));
}

TEST_F(FpgaGsmCommandSetTest, DataAbove255BytesGoesInBurstsWhoseCountIsExact) {
    // The header has one byte for the count, so 600 bytes need at least three bursts and 300 need
    // two. The pattern i * 7 changes from byte to byte, so a byte lost or sent twice where bursts
    // meet shows in the comparison.
    Bytes data(600);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    EXPECT_EQ(GsmWriteData(1, 600, data.data()), FpgaSuccess);
    EXPECT_EQ(gsm.units[1].uartSent, data);
    EXPECT_EQ(commands.SimWrite(4, 300, data.data()), FpgaSuccess);
    EXPECT_EQ(gsm.units[4].simSent, Bytes(data.begin(), data.begin() + 300));
    // 256 is the smallest length that does not fit the count; cut to one byte it would read as 0.
    gsm.units[1].uartReceived.assign(data.begin(), data.begin() + 256);
    Bytes into(256);
    EXPECT_EQ(GsmReadData(1, 256, into.data()), FpgaSuccess);
    EXPECT_EQ(into, Bytes(data.begin(), data.begin() + 256));
}

TEST_F(FpgaGsmCommandSetTest, UnitSettingsAndSlotIdentifiers) {
    EXPECT_EQ(FpgaFillRegisters(0xBF, 0, 16), FpgaSuccess);
    ASSERT_EQ(nodes.bursts.size(), 1u);
    // 16 units at four bytes each make one 64-byte burst. The range ends before unit 16, which the
    // last check confirms is untouched.
    EXPECT_EQ(nodes.bursts[0].size(), 64u);
    for (int unit = 0; unit < 16; ++unit)
        EXPECT_EQ(gsm.units[unit].registers[0x08], 0xBF) << unit;
    EXPECT_EQ(gsm.units[16].registers[0x08], 0);
    gsm.slotIds[1] = 0x12345678;
    EXPECT_EQ(ReadSlotId(1), 0x12345678u);
    EXPECT_EQ(nodes.bursts.back(), (Bytes{0x99, 0x04, 0xCC, 0xCC, 0xCC, 0xCC}));
    gsm.units[3].registers[0x03] = 0x61;
    EXPECT_EQ(GsmReadUartRegister3(3), 0x61);
}

TEST_F(FpgaGsmCommandSetTest, ModularSlotsDriveTheirModulesControlRegisters) {
    // The test layout gives SubDeviceAddrOf (3, m) = m % 2; modem 2 is the
    // one of address 0, so add 2 by taking the model's rule as it stands.
    class KSlotLayout : public KTestLayout {
    public:
        int SubDeviceAddrOf(int type, int device) override {
            return type == 3 ? (device == 0 ? 2 : 4) : KTestLayout::SubDeviceAddrOf(type, device);
        }
    } slots;
    // The slot functions look up the layout through the global, so replacing it here is enough.
    // The fixture's destructor puts the saved one back.
    KEmbeddedBoard::Hardware = &slots;
    EXPECT_EQ(InitG30ModularSlot(0), FpgaSuccess);
    EXPECT_EQ(nodes.bursts.back(), (Bytes{0x28, 0x98, 0x01, 0x28, 0x9A, 0x01, 0x28, 0x9F, 0x01}));
    InitLeonModularSlot(1);
    EXPECT_EQ(nodes.bursts.back(), (Bytes{0x28, 0xA8, 0x01, 0x28, 0xA9, 0x01, 0x28, 0xAA, 0x01,
                                          0x28, 0xAB, 0x01, 0x28, 0xAC, 0x01, 0x28, 0xAD, 0x01}));
    // The slot's register block is 0x10 for slot 0 and 0x20 for slot 1, with the register number
    // added: 0x20 + 3 and 0x10 + 3. The init bursts above address the same blocks with bit 7 set,
    // 0x98 being 0x80 + 0x18.
    EXPECT_EQ(G30ModularRegister(1, 3), 0x23);
    EXPECT_EQ(LeonModularRegister(0, 3), 0x13);
    ModularCtrlSet(0x23, 1);
    ModularCtrlClear(0x23, 1);
    // Set and clear are two addresses 0x80 apart, both triggered by writing 1. A 1 is therefore
    // left at 0x23 and at 0xA3 after the pair of calls.
    EXPECT_EQ(control.values[0x23], 1);
    EXPECT_EQ(control.values[0xA3], 1);
    control.values[0x11] = 1;
    // Both status reads return the inverse of the register: 1 reads as 0 and 0 reads as 1.
    EXPECT_EQ(TelitModularReadStatus(0x11), 0);
    control.values[0x11] = 0;
    EXPECT_EQ(LeonModularReadStatus(0x11), 1);
}

TEST_F(FpgaGsmCommandSetTest, ModemControlBytesGoOutOnTheGpioLink) {
    obxsim::KObxModemControl logic;
    logic.Wire(soc::KSoc::Get());
    // Clears the static state of the GPIO bridge so that the link opened below starts on the newly
    // wired chip.
    KGpioBridge::_Instances = 0;
    KGpioBridge::_Constructed = false;
    KGpioBridge::node = -1;
    {
        KGpioTxRx link;
        KGpioTxRx* handle = nullptr;
        KGpioTxRx::Acquire(handle);
        EXPECT_EQ(handle, &KGpioTxRx::GpioTxRx());
        GsmCtrlLine1High(&link, 18);
        GsmCtrlLine0Low(&link, 3);
        GsmCtrlLine2High(&link, 15);
        GsmCtrlSetup3(&link);
        GsmCtrlSetup5(&link);
        KGpioTxRx::Release(handle);
    }
    // The first three bytes carry the modem number in their low bits: 0x40 + 18 = 0x52, 0x00 + 3 =
    // 0x03 and 0x60 + 15 = 0x6F. The two setup calls send the other eight.
    EXPECT_EQ(logic.Bytes(),
              (Bytes{0x52, 0x03, 0x6F, 0x39, 0x7A, 0x78, 0x7B, 0x7C, 0x3D, 0x3E, 0x3F}));
    // The local link has already gone with its scope, and the shared one is deleted before the
    // bridge is released, so no link outlives the bridge.
    KGpioTxRx::DeleteShared();
    EXPECT_FALSE(KGpioTxRx::SharedExists());
    KGpioBridge::ReleaseResource();
}

TEST_F(FpgaGsmCommandSetTest, ModemsGoToTheDspOnlyOnTheGsmBoard) {
    layout.cpuChannels = 4;
    SystemInfo::Ref().BaseBoard = 3;
    commands.SwitchModemsToDsp(2);
    EXPECT_TRUE(nodes.bursts.empty());
    SystemInfo::Ref().BaseBoard = 2;
    // A count above the four CPU channels is refused as a whole; the first four modems are not
    // switched either.
    commands.SwitchModemsToDsp(5);
    EXPECT_TRUE(nodes.bursts.empty()) << "more modems than CPU channels";
    commands.SwitchModemsToDsp(2);
    // Two entries for each of two modems: modem 0 joins 330 to 512 + 72, modem 1 joins 331 to 512
    // + 73.
    EXPECT_EQ(nodes.bursts.size(), 4u);
    EXPECT_EQ(fpga.Switch(330).source, 512 + 72);
    EXPECT_EQ(fpga.Switch(512 + 73).source, 331);
}

}  // namespace
}  // namespace board::test
