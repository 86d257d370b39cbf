#pragma once
// The modems' tests run the real drivers, device set and manager on the
// board simulator: the loaded FPGA with its GSM units and control
// registers, the modem-control logic on the GPIO link and the modems behind
// them. A test ends with the drivers deleted, the device set empty and the
// control link released; the GSM units report no fault.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "ROzozi/TimerManager.h"
#include "board/Arch/DaVinci/KGpioBridge.h"
#include "board/Arch/DaVinci/tests/KFpgaTestSupport.h"
#include "board/Core/ModemDevice.h"
#include "board/Core/ModemHal.h"
#include "board/Core/ModemManager.h"
#include "board/Core/TelitGsm.h"
#include "platform/obxsim/KObxControl.h"
#include "platform/obxsim/KObxGsm.h"
#include "platform/obxsim/KObxModems.h"

namespace board::test {

// The dispatcher's findings, in order.
class KRecordedModemEvents : public KModemEvents {
public:
    struct Event {
        char kind;  // 'A' AT output, 'S' SIM presence
        uint32_t modem;
        std::string bytes;
        uint32_t value;
        bool operator==(const Event&) const = default;
    };
    void AtOutput(uint32_t modem, const uint8_t* bytes, uint32_t length) override {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back({'A', modem, std::string(bytes, bytes + length), 0});
    }
    void SimPresence(uint32_t modem, uint32_t value) override {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back({'S', modem, "", value});
    }
    std::vector<Event> Take() {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<Event> taken;
        taken.swap(events);
        return taken;
    }

private:
    std::mutex lock;
    std::vector<Event> events;
};

// Sub-device addresses of the GSM modems as a modular board's slots give
// them (by default the modem's index).
class KModemLayout : public KTestLayout {
public:
    int SubDeviceAddrOf(int type, int device) override {
        if (type != 3)
            return KTestLayout::SubDeviceAddrOf(type, device);
        return size_t(device) < subDevices.size() ? subDevices[size_t(device)] : device;
    }
    std::vector<int> subDevices;
};

class KModemTest : public KFpgaTest {
protected:
    using Board = obxsim::KObxModems::Board;

    KModemTest() : modems(gsm, control, &logic) {
        gsm.Attach(fpga);
        control.Attach(fpga);
        modems.Attach(fpga);
        logic.Wire(soc::KSoc::Get());
        KGpioBridge::_Instances = 0;
        KGpioBridge::_Constructed = false;
        KGpioBridge::node = -1;
        saved = KEmbeddedBoard::Hardware;
        KEmbeddedBoard::Hardware = &layout;
        ModemManager::InstallEvents(&events);
        TimerManager::instance();
    }
    ~KModemTest() override {
        for (ModemDevice* driver : DeviceSet)
            delete driver;
        DeviceSet.clear();
        ModemManager::InstallEvents(nullptr);
        ModemManager::ModemCount = 0;
        if (KGpioTxRx::SharedExists())
            KGpioTxRx::DeleteShared();
        KGpioBridge::ReleaseResource();
        KEmbeddedBoard::Hardware = saved;
        EXPECT_EQ(gsm.faults, std::vector<std::string>{});
    }

    // The board description of a board with modems of one model.
    static void Describe(uint32_t board, uint32_t model, uint32_t count,
                         std::list<SlotModule> slots = {}) {
        SystemInfo& info = SystemInfo::Ref();
        info.BaseBoard = board;
        info.ModemDevice = model;
        info.ModemCount = count;
        info.Slots = std::move(slots);
    }
    // The bytes the control link carried since the last call.
    Bytes LinkBytes() {
        const Bytes all = logic.Bytes();
        Bytes since(all.begin() + long(linkMark), all.end());
        linkMark = all.size();
        return since;
    }
    // The control register writes (register, value) since the last call.
    std::vector<std::pair<uint8_t, uint8_t>> ControlWrites() {
        std::lock_guard<std::mutex> hold(control.lock);
        std::vector<std::pair<uint8_t, uint8_t>> since(control.writes.begin() + long(writeMark),
                                                       control.writes.end());
        writeMark = control.writes.size();
        return since;
    }
    // The port's bytes since the last call (FIFO bursts included), its
    // delay bytes left in.
    Bytes PortBytes() {
        const Bytes sent = soc::KSoc::Get().mcasp.Sent(0);
        Bytes since(sent.begin() + long(portMark), sent.end());
        portMark = sent.size();
        return since;
    }
    void Mark() {
        LinkBytes();
        ControlWrites();
        PortBytes();
        nodes.bursts.clear();
    }

    // The threads blocked on the program clock while nothing of the test
    // runs (the timer thread at least).
    static int IdleWaiters() {
        EXPECT_TRUE(TestClock().AwaitWaiters(1, 5000));
        return TestClock().Waiters();
    }
    // Moves the program clock on by ms (at least one timer period); the timer thread's pass for the
    // new time is over when it returns.
    static void Elapse(uint64_t ms) {
        ASSERT_GE(ms, TimerManager::PassPeriodMs);
        const uint64_t pass = TimerManager::CompletedPasses();
        TestClock().Advance(ms);
        ASSERT_TRUE(TimerManager::WaitForPassAfter(pass, 5000));
    }

    obxsim::KObxGsm gsm;
    obxsim::KObxControl control;
    obxsim::KObxModemControl logic;
    obxsim::KObxModems modems;
    KModemLayout layout;
    KRecordedModemEvents events;
    HardwareSet* saved = nullptr;
    size_t linkMark = 0, writeMark = 0, portMark = 0;
};

}  // namespace board::test
