#pragma once
// The module's kernel drivers in process, for the bridges' tests:
// - a module system that records every command as the module's shell line
//   and, like the module's insmod and rmmod, loads and unloads the serial
//   audio port driver's core over the system-on-chip stand-in;
// - the board simulator's device nodes (platform/obxsim), which open the
//   driver's minors and carry each request's record and the buffers it
//   points to into the stand-in's user memory and back.
// Requests the table does not know fail the test.

#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ROzozi/KLogManager.h"
#include "board/Arch/DaVinci/KDeviceNode.h"
#include "board/Arch/DaVinci/KDeviceRecords.h"
#include "board/Arch/DaVinci/KGpioBridge.h"
#include "kgpio_core.h"
#include "board/Common/ModuleSystem/tests/KRecordingModuleSystem.h"
#include "board/Core/tests/KBoardTestSupport.h"
#include "kmcasp_core.h"
#include "platform/obxsim/KObxDevices.h"
#include "platform/soc/KSoc.h"

namespace board::test {

// Writes out the Trace lines the log writer holds back.
inline void FlushLog() {
    if (KLogManager* manager = KLogManager::Instance())
        manager->FlushWriters();
}

// A test's log start past the lines an earlier test left held back.
inline size_t LogStartAfterHeldLines() {
    FlushLog();
    return BoardLogLines(rozozi::test::KTestEnvironment::Get().LogDir()).size();
}

class KSocModuleSystem : public KRecordingModuleSystem {
public:
    using KRecordingModuleSystem::KRecordingModuleSystem;
    ~KSocModuleSystem() override {
        if (loaded)
            kmcasp_exit();
        if (gpioLoaded)
            kgpio_exit();
    }

    int Run(const std::vector<std::string>& arguments, bool quiet) override {
        std::vector<std::string> line = arguments;
        if (quiet)
            line.push_back("2>&-");
        KRecordingModuleSystem::Run(line, false);
        if (arguments.size() == 2 && arguments[1] == "pelmo_am17_gpio.ko") {
            if (arguments[0] == "insmod")
                return gpioLoaded || kgpio_init(&gpio) != 0 ? 1 : (gpioLoaded = true, 0);
            if (arguments[0] == "rmmod") {
                if (!gpioLoaded)
                    return 1;
                kgpio_exit();
                gpioLoaded = false;
                return 0;
            }
        }
        if (arguments.size() == 2 && arguments[1] == "pelmo_am17_mcaspol.ko") {
            if (arguments[0] == "insmod")
                return Insmod();
            if (arguments[0] == "rmmod")
                return Rmmod();
        }
        return runStatus;
    }

    // The board program finds its images in its working directory: with
    // this set, that is the module root too.
    std::string Path(const std::string& modulePath) override {
        if (imagesBelowRoot && !modulePath.empty() && modulePath.front() != '/')
            return Root() + "/" + modulePath;
        return KRecordingModuleSystem::Path(modulePath);
    }

    bool loaded = false;
    bool gpioLoaded = false;
    bool imagesBelowRoot = false;
    // The result insmod gives the driver's load.
    bool refuseLoad = false;

private:
    int Insmod() {
        if (loaded || refuseLoad)
            return 1;
        if (kmcasp_init(devices, &engine, &kmcasp_offload) != 0)
            return 1;
        loaded = true;
        return 0;
    }
    int Rmmod() {
        if (!loaded)
            return 1;
        kmcasp_exit();
        loaded = false;
        return 0;
    }

    kos_cdev devices[2]{};
    kos_cdev engine{};
    kos_cdev gpio{};
};

// The simulator's device table installed as the process's nodes; a request
// without a routing row fails the test.
class KSocDeviceNodes : public obxsim::KObxDevices {
public:
    KSocDeviceNodes() { KDeviceNode::Install(this); }
    ~KSocDeviceNodes() override { KDeviceNode::Install(nullptr); }

protected:
    long Unrouted(unsigned long request) override {
        ADD_FAILURE() << "request without a marshalling row: " << std::hex << request;
        return -ENOTTY;
    }
};

}  // namespace board::test
