// obxsim: the module's board below its kernel drivers, for a module run on
// a development host. It loads the drivers' cores over the system-on-chip
// stand-in, wires the FPGA's configuration pins and the DSP, and serves the module
// programs' device-node requests on its Unix socket until SIGINT or
// SIGTERM. Its /dev/watchdog resets the module when no ping came within 60 s
// (PELMO_OBXSIM_WATCHDOG_MS, 1000 to 3600000, sets another time-out): a
// module in a PID namespace of its own is ended; a module whose namespace
// the simulator shares (the board of an obxboot boot) loses its board as
// in a reboot: the simulator stops and ends with status 129, which obxboot
// takes as the module's restart. "obxsim: ready" on standard
// output once it listens. Beside that socket, at "<socket path>.cable", the
// cable control unplugs and plugs the E1 links' cable (KObxCableControl).
// With PELMO_OBXSIM_TAP naming a file, the D-channel frames that cross the
// cable are written there as a LAPD capture. The audio port's samples
// travel through the FPGA's switch and the cable to the other link and back
// (KObxTdmPath), a block of frames every 4 ms. The board plays the older
// serial audio port driver (voxd reads and writes the port's blocks); with
// PELMO_OBXSIM_AUDIO=packet-engine it plays the combined driver with its
// packet engine (/dev/kpol), whose frames go out and come in on eth0 of the
// module (KObxEthernet); with PELMO_OBXSIM_AUDIO=offloader it plays the older
// serial audio port driver beside the older packet offloader, whose /dev/kpol
// takes the packets voxd pushes and whose transmit program sends them on
// eth0 (voxd still reads the port's blocks and receives the stream itself).
//   obxsim [--serial <n>] [<socket path>]
//     --serial: the serial number in the identification data (1 to
//     16777215, default 100234), so that a booted module is the one its
//     host's configuration names.
//     socket path default: PELMO_OBXSIM_SOCKET, /var/run/obxsim.sock
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ROzozi/KClock.h"
#include "board/Arch/DaVinci/KRemoteDeviceNode.h"
#include "kaemecu_core.h"
#include "kgpio_core.h"
#include "kmcasp_core.h"
#include "kpol_core.h"
#include "board/Common/KNvpd/KNvpd.h"
#include "platform/obxsim/KObxDevices.h"
#include "platform/obxsim/KObxFlash.h"
#include "platform/obxsim/KObxDsp.h"
#include "platform/obxsim/KObxEthernet.h"
#include "platform/obxsim/KObxFpga.h"
#include "platform/obxsim/KObxCableControl.h"
#include "platform/obxsim/KObxControl.h"
#include "platform/obxsim/KObxFpgaCore.h"
#include "platform/obxsim/KObxGsm.h"
#include "platform/obxsim/KObxModems.h"
#include "platform/obxsim/KObxServer.h"
#include "platform/obxsim/KObxTdmPath.h"
#include "platform/obxsim/KObxToneRenderer.h"
#include "platform/obxsim/KObxTrunk.h"
#include "platform/obxsim/KObxVecTexas.h"
#include "platform/obxsim/KObxVecZarlink.h"
#include "platform/obxsim/KObxVoicePath.h"
#include "platform/obxsim/KObxWatchdog.h"
#include "platform/soc/KSoc.h"

namespace {

// The module the simulator plays: a modular board with a Texas E1 module
// (two links, BNC), an FXS module and a Telit GSM module, as its
// identification data and its slot identifiers tell.
constexpr uint32_t kSlotIds[4] = {0, 0xEC0, 0x4800, 0x480};

constexpr uint32_t kDefaultSerial = 100234;
constexpr unsigned kFramesPerBlock = 32;

KNvpd ModuleVpd(uint32_t serial) {
    KNvpd vpd;
    vpd.AppendWord(KNvpd::SerialNumber, serial);
    vpd.AppendWord(KNvpd::SerialYear, 2026);
    vpd.AppendWord(KNvpd::BaseBoardType, 1);
    vpd.AppendWord(KNvpd::BaseResourceCount, 0);
    vpd.AppendWord(KNvpd::FpgaType, 1);
    vpd.AppendWords(KNvpd::DeclaredModule, {0, 4, 2});
    vpd.AppendWords(KNvpd::DeclaredModule, {1, 2, 8});
    vpd.AppendWords(KNvpd::DeclaredModule, {2, 1, 2});
    return vpd;
}

// A whole decimal number from 1 to 16777215 (the serial's 24 bits), nothing
// else: no sign, no blanks, no trailing text.
bool ParseNumber(const char* text, uint32_t low, uint32_t high, uint32_t& number) {
    if (*text == '\0' || strlen(text) > 8)
        return false;
    uint32_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + uint32_t(*c - '0');
    }
    if (value < low || value > high)
        return false;
    number = value;
    return true;
}

bool ParseSerial(const char* text, uint32_t& serial) {
    return ParseNumber(text, 1, 0xFFFFFF, serial);
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t serial = kDefaultSerial;
    int next = 1;
    if (next < argc && strcmp(argv[next], "--serial") == 0) {
        if (next + 1 >= argc || !ParseSerial(argv[next + 1], serial)) {
            fprintf(stderr, "obxsim: --serial needs a number from 1 to 16777215\n");
            return 64;
        }
        next += 2;
    }
    if (argc - next > 1 || (next < argc && argv[next][0] == '-')) {
        fprintf(stderr, "usage: obxsim [--serial <n>] [<socket path>]\n");
        return 64;
    }
    const std::string socketPath =
        next < argc ? argv[next] : board::KRemoteDeviceNode::SocketPath();
    const char* audioSetting = getenv("PELMO_OBXSIM_AUDIO");
    const std::string audio = audioSetting ? audioSetting : "";
    if (!audio.empty() && audio != "plain" && audio != "packet-engine" && audio != "offloader") {
        fprintf(stderr, "obxsim: PELMO_OBXSIM_AUDIO is plain, packet-engine or offloader\n");
        return 64;
    }
    const bool packetEngine = audio == "packet-engine";
    const bool offloader = audio == "offloader";
    uint32_t watchdogMs = obxsim::KObxWatchdog::kTimeoutMs;
    const char* watchdogSetting = getenv("PELMO_OBXSIM_WATCHDOG_MS");
    if (watchdogSetting && !ParseNumber(watchdogSetting, 1000, 3600000, watchdogMs)) {
        fprintf(stderr, "obxsim: PELMO_OBXSIM_WATCHDOG_MS needs a number from 1000 to 3600000\n");
        return 64;
    }
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    soc::KSoc& chip = soc::KSoc::Get();
    obxsim::KObxFpga fpga;
    fpga.Wire(chip);
    // The loaded FPGA at the control port's far end, the devices behind it
    // and the modem-control logic on the GPIO link; their protocol errors
    // and faults are printed at the stop, one line each.
    obxsim::KObxFpgaCore core;
    core.Wire(chip);
    obxsim::KObxTrunk trunk;
    trunk.Attach(core);
    // The E1 module's two links (framers 0 and 1 of the first trunk block)
    // are cabled to each other.
    trunk.Cable(0x00, 0x01);
    trunk.hdlcCable.Cable(0, 1);
    const char* tap = getenv("PELMO_OBXSIM_TAP");
    if (tap && *tap && !trunk.hdlcCable.Tap(tap)) {
        fprintf(stderr, "obxsim: unable to write the cable's capture %s\n", tap);
        return 1;
    }
    obxsim::KObxGsm gsm;
    gsm.Attach(core);
    obxsim::KObxControl control;
    control.Attach(core);
    obxsim::KObxAnalog analog(control);
    analog.Attach(core);
    // The FXS board's twelve Vp880 chips, two lines each, at their device
    // numbers.
    constexpr uint8_t kFxsChips = 12;
    for (uint8_t address = 0; address < kFxsChips; ++address)
        analog.Vp880(address);
    // The echo cancellers: the trunk slots' TI DSPs behind the mailbox, the
    // CPU-side TI DSP on the GPIO SPI link, the FXO modules' Zarlink chips
    // behind their chip selects, the base board's Zarlink chip on the
    // external bus; the E1 modules' Zarlink chips sit on the framer bus.
    obxsim::KObxVecTexasSlots texasSlots;
    texasSlots.Attach(core);
    for (uint8_t canceller = 12; canceller <= 14; ++canceller)
        analog.FxoCanceller(canceller);
    obxsim::KObxVecZarlink baseCanceller;
    baseCanceller.WireToExternalBus(chip);
    obxsim::KObxModemControl modemControl;
    modemControl.Wire(chip);
    obxsim::KObxVecTexasCpu texasCpu;
    texasCpu.Wire(chip, core);
    // The Telit module of slot 3 carries the modems of units 4 and 5.
    obxsim::KObxModems modems(gsm, control, &modemControl);
    modems.Attach(core);
    for (int unit : {4, 5})
        modems.Fit(unit, obxsim::KObxModems::Board::Modular, obxsim::KObxModems::Telit);
    kos_cdev ports[2]{}, engine{}, gpio{}, aemecu{}, pol{};
    // The older serial audio port driver has no packet engine (no
    // /dev/kpol): voxd then reads and writes the audio port's blocks, and
    // with the older packet offloader loaded beside it pushes the packets
    // it sends there.
    if (kmcasp_init(ports, &engine, packetEngine ? &kmcasp_offload : &kmcasp_plain) != 0 ||
        kgpio_init(&gpio) != 0 || kaemecu_init(&aemecu) != 0 ||
        (offloader && kpol_init(&pol, &kpol_offloader) != 0)) {
        fprintf(stderr, "obxsim: the drivers' cores did not load\n");
        return 1;
    }
    obxsim::KObxDsp dsp;
    dsp.Wire(chip);
    // The DSP's generators sound on the cable: channel n of the first E1
    // link hears channel n of the second and the other way round, so that
    // the R2 registers of a call between them hear each other's signals.
    // Each channel's sound is kept beside the socket, one file a channel.
    const std::string tones = socketPath + ".tones";
    mkdir(tones.c_str(), 0755);
    obxsim::KObxToneRenderer renderer(tones);
    dsp.renderer = &renderer;
    constexpr uint32_t kLinkChannels = 30;
    for (uint32_t n = 0; n < kLinkChannels; ++n) {
        dsp.Hear(n, kLinkChannels + n);
        dsp.Hear(kLinkChannels + n, n);
    }
    // The audio port's samples through the switch, the DSP and the two
    // links' timeslots (first switch timeslots 0 and 32) across the cable.
    obxsim::KObxTdmPath samplePath(core, trunk);
    samplePath.AddLink(0x00, 0);
    samplePath.AddLink(0x01, 32);
    samplePath.Wire(chip.mcasp);
    std::copy(std::begin(kSlotIds), std::end(kSlotIds), gsm.slotIds);
    obxsim::KObxFlash flash;
    flash.HoldVpd("pelmo_am17_01", ModuleVpd(serial));
    obxsim::KObxDevices devices;
    devices.fpga = &core;
    devices.flash = &flash;
    obxsim::KObxServer server(devices);
    devices.dsp = &dsp;
    // The hardware watchdog, looked at once a second. Its reset of the
    // module this simulator is the board of is the simulator's own end.
    std::atomic<bool> boardReset{false};
    obxsim::KObxWatchdog watchdog(watchdogMs, [&boardReset](pid_t owner) {
        if (obxsim::KObxWatchdog::NamespaceInit(owner) > 0) {
            obxsim::KObxWatchdog::EndModule(owner);
            return;
        }
        boardReset = true;
        kill(getpid(), SIGTERM);
    });
    devices.watchdog = &watchdog;
    server.requestFrom = [&devices](pid_t pid) { devices.requester = pid; };
    std::mutex watching;
    std::condition_variable watchingEnds;
    bool stopping = false;
    std::thread watchdogTimer([&] {
        std::unique_lock<std::mutex> hold(watching);
        while (!watchingEnds.wait_for(hold, std::chrono::seconds(1), [&] { return stopping; }))
            watchdog.Poll(rozozi::KClock::Current().NowMs());
    });
    if (!server.Start(socketPath)) {
        fprintf(stderr, "obxsim: unable to listen on %s: %s\n", socketPath.c_str(),
                strerror(errno));
        return 1;
    }
    // Both ends of the cable see it go and come back.
    obxsim::KObxCableControl cable([&trunk](bool plugged) { trunk.Plug(0x00, plugged); });
    if (!cable.Start(socketPath + ".cable")) {
        fprintf(stderr, "obxsim: unable to listen on %s.cable: %s\n", socketPath.c_str(),
                strerror(errno));
        return 1;
    }
    // The audio port's frame sync from the FPGA: a block of 32 frames every
    // 4 ms while the port runs; a host that fell far behind skips the
    // frames it missed rather than sending them in a rush.
    std::atomic<bool> clocking{true};
    std::thread frameClock([&] {
        using namespace std::chrono;
        constexpr auto kBlock = microseconds(125 * kFramesPerBlock);
        auto next = steady_clock::now();
        while (clocking) {
            std::this_thread::sleep_until(next);
            chip.mcasp.RunFrames(kFramesPerBlock);
            next += kBlock;
            if (steady_clock::now() - next > milliseconds(100))
                next = steady_clock::now();
        }
    });
    obxsim::KObxEthernet ethernet(chip);
    if ((packetEngine || offloader) && !ethernet.Start("eth0")) {
        fprintf(stderr, "obxsim: unable to open the packet engine's port on eth0: %s\n",
                strerror(errno));
        return 1;
    }
    printf("obxsim: ready\n");
    fflush(stdout);
    int signal = 0;
    sigwait(&stops, &signal);
    {
        std::lock_guard<std::mutex> hold(watching);
        stopping = true;
    }
    watchingEnds.notify_all();
    watchdogTimer.join();
    cable.Stop();
    // The clock runs until the connections are gone: a read waiting for
    // the port's next block gets it.
    server.Stop();
    clocking = false;
    frameClock.join();
    ethernet.Stop();
    printf("obxsim: stopped, FPGA personality '%s'\n", fpga.Personality().c_str());
    for (const std::string& error : core.ProtocolErrors())
        printf("obxsim: FPGA protocol error: %s\n", error.c_str());
    for (const std::vector<std::string>* faults :
         {&trunk.faults, &gsm.faults, &analog.faults, &texasSlots.faults})
        for (const std::string& fault : *faults)
            printf("obxsim: device fault: %s\n", fault.c_str());
    for (uint8_t address = 0; address < kFxsChips; ++address)
        for (const std::string& fault : analog.Vp880(address).Faults())
            printf("obxsim: device fault: %s\n", fault.c_str());
    if (offloader)
        kpol_exit();
    kaemecu_exit();
    kgpio_exit();
    kmcasp_exit();
    return boardReset ? obxsim::KObxWatchdog::kBoardResetStatus : 0;
}
