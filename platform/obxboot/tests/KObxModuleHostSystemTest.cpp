// A whole module on one host: the built folder booted by obxboot on the
// simulated board, against the host's boot server, log server, media server
// and API server (vx9server on the real helper libraries, its devices.yaml
// naming module 1234 at the module's address), with the API seen by a
// client of the test and by vx9call: the device and its links, the cable
// pulled and put back, an ISDN call and an R2 call between the two cabled
// links, a tone from one link's channel to the other's through a media
// server on the audio streaming library, and a module that the host
// terminates, which reboots and is served again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "ROzozi/KCommClient.h"
#include "VX9/Links/KE1Status.h"
#include "VX9/vx9api.h"
#include "platform/obxboot/tests/KObxBootSide.h"
#include "platform/obxsim/KObxCableControl.h"
#include "tests/support/KTsharkFile.h"
#include "vx9comm/KProtocol.h"

namespace {

using namespace bosy::test;
using namespace obxboot::test;

constexpr unsigned kDeviceConfigObject = 1000000000u;
// A boot takes about 35 s on an idle machine, and some 90 s in the
// sanitized build beside a loaded suite (its DSP image alone can take 40 s
// to come over the module's link): the wait leaves room beyond that.
constexpr int kBootWaitMs = 180000;

// The module of the host's configuration, with the profiles of its two E1
// links, which are cabled to each other on the simulated board.
std::string Devices(const std::string& first, const std::string& second,
                    const std::string& address = "10.8.0.7") {
    return "---\nDevices:\n"
           "- 1234:\n"
           "    Type: OBXE16000\n"
           "    IP: " + address + "\n"
           "    Links:\n"
           "    - 0: {Type: E1, Profile: " + first + "}\n"
           "      1: {Type: E1, Profile: " + second + "}\n";
}

// ISDN user side on link 0, network side on link 1.
const std::string kIsdnDevices = Devices("E1 ISDN", "E1 ISDN Network");

// The API as a client of vx9server sees it.
class KApiClient {
public:
    KApiClient() : client(klsVX9Client, -1, -1, "module-host-client", 16) {
        client.Connect("test", "127.0.0.1", 14123, vx9comm::Hello(), 10000, true);
    }
    ~KApiClient() { client.Shutdown(); }

    int DeviceCount() {
        rozozi::KPlainData<unsigned> count;
        comm::KEnvelope request(vx9comm::kmApi, vx9comm::kacDeviceCount, 0, 0);
        return client.SendCommand(request, count) == ksSuccess ? int(count.value) : -1;
    }
    // The record of an object of device 0; false when the server refused it.
    template <typename Record>
    bool Get(vx9comm::KApiCode code, unsigned object, Record& record) {
        rozozi::KBufferHolder block;
        comm::KEnvelope request(vx9comm::kmApi, code, 0, object);
        if (client.SendCommand(request, block) != ksSuccess || block.GetSize() != sizeof record)
            return false;
        std::memcpy(&record, block.GetData(), sizeof record);
        return true;
    }
    // The device has taken its configuration from the connected module.
    bool DeviceReady() {
        int32_t ready = 0;
        return Get(vx9comm::kacDeviceStatus, kDeviceConfigObject, ready) && ready == 1;
    }
    // The link's E1 status; -1 when it could not be read.
    int LinkAlarm(unsigned link) {
        VX9_LINK_STATUS status{};
        return Get(vx9comm::kacDeviceStatus, link, status) ? status.E1 : -1;
    }

private:
    comm::KCommClient client;
};

// The last bytes of a text.
std::string Tail(const std::string& text, size_t bytes) {
    return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

// The last count lines of a file, the lines that hold skip left out.
std::string LastLines(const std::string& file, size_t count, const std::string& skip) {
    std::vector<std::string> kept;
    for (const std::string& line : rozozi::test::SplitLines(KTestEnvironment::ReadFile(file)))
        if (line.find(skip) == std::string::npos)
            kept.push_back(line);
    std::string text;
    for (size_t n = kept.size() > count ? kept.size() - count : 0; n < kept.size(); ++n)
        text += kept[n] + "\n";
    return text;
}

// The host side and the module, started in this order and stopped in the
// reverse one: boot server, log server, media server, API server, module.
class KModuleOnHost {
public:
    KModuleOnHost(KTestNetwork& network, const std::string& devices,
                  const std::string& bosyDevices = "", const std::string& system = SampleSystem())
        : side(network, {.built = true,
                         .system = system,
                         .devices = devices,
                         .bosyDevices = bosyDevices}) {}
    ~KModuleOnHost() {
        for (KChildProcess* program : {obxboot.get(), vx9server.get(), media.get(), logdepot.get()})
            if (program)
                program->Signal(SIGTERM);
        for (KChildProcess* program : {obxboot.get(), vx9server.get(), media.get(), logdepot.get()})
            if (program)
                program->Wait(20000);
        if (side.bosy && side.bosy->Signal(SIGTERM))
            side.bosy->Wait(20000);
    }

    // The sample's settings: the module server on 14101, the API on 14123,
    // the media server on 14102, all free in the private network. Its
    // logging settings are left out: the test's logs keep every line.
    static std::string SampleSystem() {
        const std::string work = KTestEnvironment::Get().WorkDir();
        fs::copy(PELMO_SAMPLE_DIR, work,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::remove(work + "/config/klog.cfg");
        return KTestEnvironment::ReadFile(std::string(PELMO_SAMPLE_DIR) + "/config/system.yaml");
    }

    // Starts the host's servers and boots the module, with settings of the
    // module run added to its environment; a fatal failure when a server
    // does not come up.
    void Start(const std::vector<std::pair<std::string, std::string>>& moduleRun = {}) {
        ASSERT_TRUE(side.ready) << (side.bosy ? side.bosy->Err() : "")
                                << KTestEnvironment::ReadFile(side.root + "/bosy-syslog.log")
                                << KTestEnvironment::ReadFile(KTestEnvironment::Get().LogFile("bosy"));
        logdepot = std::make_unique<KChildProcess>(std::vector<std::string>{PELMO_LOGDEPOT, "nofork"});
        media = std::make_unique<KChildProcess>(
            std::vector<std::string>{PELMO_MEDIASERVER, "--address", mediaAddress});
        ASSERT_TRUE(media->WaitForOutput("media server: listening", 20000)) << media->Err();
        KChildProcess::Options options;
        options.environment = {{"LD_LIBRARY_PATH", PELMO_LIBRARY_DIR},
                               {"PELMO_SYSLOG_FILE", side.root + "/vx9server-syslog.log"},
                               {"PELMO_CORE_DIR", side.root + "/core"}};
        vx9server = std::make_unique<KChildProcess>(
            std::vector<std::string>{PELMO_VX9SERVER, "nofork"}, options);
        ASSERT_TRUE(vx9server->WaitForOutput("Starting vx9Server.... OK\n", 30000))
            << vx9server->Out() << KTestEnvironment::ReadFile(side.root + "/vx9server-syslog.log");
        // The simulated board writes what crosses its D channels.
        KChildProcess::Options board;
        board.environment = {{"PELMO_OBXSIM_TAP", DChannelCapture()}};
        board.environment.insert(board.environment.end(), moduleRun.begin(), moduleRun.end());
        obxboot = std::make_unique<KChildProcess>(
            std::vector<std::string>{PELMO_OBXBOOT, "--bridge", "br0", "--obxsim", PELMO_OBXSIM,
                                     "1234", side.module, "--", PELMO_EARLYBOOT},
            board);
    }

    // The module has said count times that it is ready, and the library
    // has accepted it as often.
    bool Ready(size_t count) {
        return Eventually(
            [&] {
                return Count(HostLogs(), "|D1234| OBX module ready") >= count &&
                       LogLinesWith("vx9", "OBX module connected (1234)") >= count;
            },
            kBootWaitMs);
    }

    std::string DChannelCapture() const { return side.root + "/d-channel.pcap"; }

    // The running board application of this module (its program lies in
    // the module's root); 0 when there is none.
    pid_t BoardApplication() const {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const fs::path program = fs::read_symlink(entry.path() / "exe", error);
            if (!error && program.filename() == "boardapp.am17" &&
                program.string().rfind(side.module + "/", 0) == 0)
                return pid_t(std::stol(name));
        }
        return 0;
    }

    // The simulated board's answer to a request of its cable control.
    std::string Cable(const std::string& request) {
        return obxsim::AskCableControl(side.module + "/var/run/obxsim.sock.cable", request);
    }

    // What the test reports when a step fails.
    std::string Report() {
        return "== obxboot\n" + obxboot->Out() + obxboot->Err() + "\n== module\n" +
               ModuleFiles(side.module) + "\n== module lines of the host\n" +
               ModuleLines(HostLogs()) + "\n== vx9\n" +
               KTestEnvironment::ReadFile(KTestEnvironment::Get().LogFile("vx9")).substr(0, 20000) +
               "\n== isdn (last lines)\n" + Tail(KTestEnvironment::ReadFile(KTestEnvironment::Get().LogFile("isdn")), 12000);
    }

    // The report of a step of the audio path: beside Report(), the last
    // lines of the logs that the audio daemon's lines reach the host in
    // (through the log server) and of the listening media server's own.
    // The media server's waits for audio, which come ten times a second,
    // are left out: its other lines say how many packets came each second.
    std::string AudioReport() {
        std::string report = Report();
        for (const char* log : {"fw_voxd", "voxd.mediacontrol", "audio.vx9audio",
                                "mediacontrol.vx9audio", "messages"})
            report += std::string("\n== ") + log + " (last lines)\n" +
                      LastLines(KTestEnvironment::Get().LogFile(log), 200, "Input buffer empty");
        return report;
    }

    KBootServerSide side;
    // Where the media server stand-in listens: on every address, so that
    // the host's API server reaches it on 127.0.0.1 and the module on the
    // modules' bridge, where its settings tell it to connect.
    std::string mediaAddress = "0.0.0.0";
    std::unique_ptr<KChildProcess> logdepot, media, vx9server, obxboot;
};

bool CanRun() {
    return access("/bin/busybox", X_OK) == 0 && HasProgram("unshare") && HasProgram("ip");
}

// Runs the body, in the private network, once the module is ready and the
// library has accepted it.
void OnBootedModule(void (*body)(KModuleOnHost&), const std::string& devices = kIsdnDevices) {
    if (!CanRun())
        GTEST_SKIP() << "needs busybox, util-linux and iproute2";
    BOSY_IN_TEST_NETWORK(
        [body, &devices](KTestNetwork& network) {
            KModuleOnHost host(network, devices);
            host.Start();
            if (testing::Test::HasFatalFailure())
                return;
            ASSERT_TRUE(host.Ready(1)) << host.Report();
            body(host);
        },
        kBootCaseLimitSeconds);
}

TEST(KObxModuleHostSystemTest, TheBootedModuleIsTheApiDeviceWithItsTwoLinksAndSixtyChannels) {
    OnBootedModule([](KModuleOnHost& host) {
        KApiClient api;
        EXPECT_EQ(api.DeviceCount(), 1);
        VX9_DEVICE_CONFIG config{};
        ASSERT_TRUE(api.Get(vx9comm::kacDeviceConfig, kDeviceConfigObject, config));
        EXPECT_EQ(config.SerialNumber, 1234);
        EXPECT_EQ(config.LinkCount, 2);
        EXPECT_EQ(config.ChannelCount, 60);
        EXPECT_TRUE(Eventually([&] { return api.DeviceReady(); }, 20000)) << host.Report();
    });
}

// Both links at once, as the library reports them.
bool LinksAre(KApiClient& api, bool signalLost) {
    for (unsigned link : {0u, 1u}) {
        const int alarm = api.LinkAlarm(link);
        const bool lost = alarm >= 0 && alarm != kesNotInitialized && (alarm & kesSignalLoss);
        if (signalLost ? !lost : alarm != kesNoAlarm)
            return false;
    }
    return true;
}

TEST(KObxModuleHostSystemTest, TheCabledLinksLoseTheirSignalWhileTheCableIsOut) {
    OnBootedModule([](KModuleOnHost& host) {
        KApiClient api;
        auto alarms = [&api] {
            return std::to_string(api.LinkAlarm(0)) + " " + std::to_string(api.LinkAlarm(1));
        };
        ASSERT_TRUE(Eventually([&] { return LinksAre(api, false); }, 30000)) << alarms();
        ASSERT_EQ(host.Cable("unplug"), "ok\n");
        EXPECT_TRUE(Eventually([&] { return LinksAre(api, true); }, 30000)) << alarms();
        ASSERT_EQ(host.Cable("plug"), "ok\n");
        EXPECT_TRUE(Eventually([&] { return LinksAre(api, false); }, 30000)) << alarms();
    });
}

// A line's time stamp ("dd/mm/yyyy hh:mm:ss.mmm" after its level) in an
// order that compares as text: year, month, day, time.
std::string TimeKey(const std::string& line) {
    return line.substr(8, 4) + line.substr(5, 2) + line.substr(2, 2) + line.substr(12, 13);
}

// The last line of the host's log that holds the text, is about module
// 1234's link (link -1: any line) and is not older than since (a TimeKey);
// "" when there is none.
std::string LastLine(const std::string& log, int link, const std::string& text,
                     const std::string& since = "") {
    const std::string tag = link < 0 ? "" : "|D1234 L" + std::to_string(link) + "|";
    std::string last;
    for (const std::string& line : rozozi::test::LogLines(log))
        if (line.size() > 25 && line.find(tag) != std::string::npos &&
            line.find(text) != std::string::npos && TimeKey(line) >= since)
            last = line;
    return last;
}

// The TimeKey of that line; "" when there is none.
std::string LastTime(const std::string& log, int link, const std::string& text,
                     const std::string& since = "") {
    const std::string line = LastLine(log, link, text, since);
    return line.empty() ? "" : TimeKey(line);
}

// The library has the link up (since the time given): the line comes once
// its channels have taken the link's activation (each is free again then).
bool LinkUp(int link, const std::string& since = "") {
    const std::string up = LastTime("link", link, "Physical link is up", since);
    return !up.empty() && up > LastTime("link", link, "Physical link is down", since);
}

// The link is up and its D channel established now: the last state its
// LAPD reported is the established one, and the link has not gone down
// since. The two come in either order.
bool DChannelUp(int link, const std::string& since = "") {
    const std::string state = LastLine("isdn", link, "LAPD STT ", since);
    return LinkUp(link, since) && state.find("LAPD STT ESTABLISHED") != std::string::npos &&
           TimeKey(state) >= LastTime("link", link, "Physical link is down", since);
}

// voxd's audio session with the media server, as the module's lines reach
// the host: the count-th came within the wait.
bool VoxdHasItsSession(size_t count = 1) {
    return Eventually(
        [count] { return Count(ModuleLines(HostLogs()), "Connection success [") >= count; },
        60000);
}

// vx9call, an application of the client library, places an ISDN call from
// the first channel of link 0, answers it where it arrives on link 1 and
// clears it; the D channel's frames on the cable are Q.931 to tshark.
// The lines older than since (a TimeKey) are of an earlier boot.
void IsdnCallConnectsAndClears(KModuleOnHost& host, const std::string& since = "") {
    // vx9call calls once the links report no alarm; the D channels
    // come up a little later.
    ASSERT_TRUE(Eventually([&] { return DChannelUp(0, since) && DChannelUp(1, since); }, 90000))
        << host.Report();
    KChildProcess call({PELMO_VX9CALL});
    ASSERT_EQ(call.Wait(90000), 0) << call.Out() << call.Err() << host.Report();
    const std::string out = call.Out();
    EXPECT_THAT(out, testing::HasSubstr("device 0: ready, links up"));
    EXPECT_THAT(out, testing::HasSubstr("call: connected, channel 0 to channel 30\n"));
    EXPECT_THAT(out, testing::HasSubstr("call: cleared (caller free, callee free)"));
    if (!HasProgram("tshark"))
        return;
    int status = -1;
    const std::string frames = rozozi::test::TsharkFields(
        host.DChannelCapture(), {"frame.protocols", "q931.message_type"}, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Count(frames, "malformed"), 0u) << frames;
    // SETUP, CONNECT, CONNECT ACKNOWLEDGE, DISCONNECT, RELEASE, RELEASE
    // COMPLETE, each at least once.
    for (const char* message : {"0x05", "0x07", "0x0f", "0x45", "0x4d", "0x5a"})
        EXPECT_GE(Count(frames, std::string("lapd:q931\t") + message + "\n"), 1u)
            << message << "\n" << frames;
}

TEST(KObxModuleHostSystemTest, AnIsdnCallFromChannelZeroToChannelThirtyConnectsAndClears) {
    OnBootedModule([](KModuleOnHost& host) {
        IsdnCallConnectsAndClears(host);
        EXPECT_TRUE(VoxdHasItsSession()) << host.AudioReport();
    });
}

// The board application dies (SIGKILL) once the module is ready: nothing
// feeds the watchdog any more, the board resets the module, obxboot boots it
// again, and the host serves it as before, an ISDN call included.
TEST(KObxModuleHostSystemTest, ABoardApplicationThatDiesLeavesTheWatchdogToRebootTheModule) {
    if (!CanRun())
        GTEST_SKIP() << "needs busybox, util-linux and iproute2";
    BOSY_IN_TEST_NETWORK(
        [](KTestNetwork& network) {
            KModuleOnHost host(network, kIsdnDevices);
            // Twice the board application's ping period.
            host.Start({{"PELMO_OBXSIM_WATCHDOG_MS", "20000"}});
            if (testing::Test::HasFatalFailure())
                return;
            ASSERT_TRUE(host.Ready(1)) << host.Report();
            const pid_t board = host.BoardApplication();
            ASSERT_GT(board, 0) << host.Report();
            ASSERT_EQ(kill(board, SIGKILL), 0);
            ASSERT_TRUE(host.obxboot->WaitForOutput(
                "obxboot: the module's first program ended with status 137: its watchdog "
                "resets module 1234\n",
                30000))
                << host.Report();
            ASSERT_TRUE(host.obxboot->WaitForOutput("obxboot: the board reset module 1234\n", 60000))
                << host.Report();
            ASSERT_TRUE(host.obxboot->WaitForOutput("obxboot: module 1234 restarts\n", 30000))
                << host.Report();
            // The board's own line is in the module's log.
            EXPECT_THAT(KTestEnvironment::ReadFile(host.side.module + "/var/log/messages"),
                        testing::HasSubstr("obxsim: watchdog expired, no ping for "));
            ASSERT_TRUE(host.Ready(2)) << host.Report();
            EXPECT_NE(host.BoardApplication(), board);
            IsdnCallConnectsAndClears(host, LastTime("vx9", -1, "OBX module connected (1234)"));
            EXPECT_TRUE(VoxdHasItsSession(2)) << host.AudioReport();
        },
        kBootCaseLimitSeconds);
}

// With R2 on both links, run by the module's R2 manager from the profiles
// the library sends it, a call to "1234" leaves channel 0 by line and
// register signalling and is answered on channel 30. vx9call calls once the
// links report no alarm; the library activates them a little later, and
// that frees their channels again, a call being placed among them.
TEST(KObxModuleHostSystemTest, WithModuleRunR2OnBothLinksACallToItsNumberConnects) {
    OnBootedModule(
        [](KModuleOnHost& host) {
            ASSERT_TRUE(Eventually([] { return LinkUp(0) && LinkUp(1); }, 90000)) << host.Report();
            KChildProcess call({PELMO_VX9CALL, "1234"});
            ASSERT_EQ(call.Wait(90000), 0) << call.Out() << call.Err() << host.Report();
            const std::string out = call.Out();
            EXPECT_THAT(out, testing::HasSubstr("object 30 EV_NEW_CALL (14) addinfo 0 "
                                                "dest_addr=\"1234\""));
            EXPECT_THAT(out, testing::HasSubstr("call: connected, channel 0 to channel 30\n"));
            EXPECT_THAT(out, testing::HasSubstr("call: cleared (caller free, callee free)"));
            EXPECT_TRUE(VoxdHasItsSession()) << host.AudioReport();
        },
        Devices("E1 R2", "E1 R2"));
}

// The sample's settings with the media server at the address given.
std::string WithMediaServerAt(const std::string& address) {
    std::string system = KModuleOnHost::SampleSystem();
    const size_t at = system.find("  MediaServerAddress:");
    system.replace(at, system.find('\n', at) - at, "  MediaServerAddress: " + address);
    return system;
}

// A media server of the audio streaming library at the host's address,
// which the module's settings name (their 127.0.0.1 becomes the boot
// server's address on the module), writes a 1 kHz tone on channel 0; while
// vx9call holds an ISDN call from channel 0 to channel 30, what channel 30
// of the other link receives has that frequency to sox. The board's audio
// driver is the module run's setting (PELMO_OBXSIM_AUDIO).
void ToneCrossesTheCable(const std::string& audio) {
    if (!CanRun() || !HasProgram("sox"))
        GTEST_SKIP() << "needs busybox, util-linux, iproute2 and sox";
    BOSY_IN_TEST_NETWORK(
        [&audio](KTestNetwork& network) {
            // Both texts before the host's settings are written: the sample
            // is copied into the work directory each time.
            const std::string hostSystem = WithMediaServerAt("127.0.0.1");
            const std::string toneSystem = WithMediaServerAt("10.8.0.1");
            KModuleOnHost host(network, kIsdnDevices, "", hostSystem);
            // The tone's media server holds the module's address.
            host.mediaAddress = "127.0.0.1";
            const std::string work = host.side.root + "/tone-work/";
            KTestEnvironment::WriteFile(work + "config/system.yaml", toneSystem);
            const std::string heard = host.side.root + "/channel-30.alaw";
            KChildProcess::Options options;
            options.environment = {{"PELMO_WORK_DIR", work}};
            KChildProcess tone({PELMO_OBXTONE, "1234", "3", heard}, options);
            ASSERT_TRUE(tone.WaitForOutput("obxtone: listening", 20000)) << tone.Err();
            host.Start({{"PELMO_OBXSIM_AUDIO", audio}});
            if (testing::Test::HasFatalFailure())
                return;
            ASSERT_TRUE(host.Ready(1)) << host.AudioReport();
            ASSERT_TRUE(Eventually([] { return DChannelUp(0) && DChannelUp(1); }, 90000))
                << host.AudioReport();
            KChildProcess call({PELMO_VX9CALL, "4321", "hold"});
            ASSERT_TRUE(call.WaitForOutput("call: connected, channel 0 to channel 30\n", 90000))
                << call.Out() << call.Err() << host.AudioReport();
            tone.Write("keep\n");
            ASSERT_EQ(tone.Wait(120000), 0) << tone.Out() << tone.Err() << host.AudioReport();
            call.Write("clear\n");
            ASSERT_EQ(call.Wait(60000), 0) << call.Out() << call.Err();
            EXPECT_THAT(call.Out(), testing::HasSubstr("call: cleared (caller free, callee free)"));
            KChildProcess sox({"/usr/bin/sox", "-t", "raw", "-e", "a-law", "-b", "8", "-r", "8000", "-c",
                               "1", heard, "-n", "stat"});
            ASSERT_EQ(sox.Wait(20000), 0) << sox.Err();
            const std::string stat = sox.Err();
            const size_t at = stat.find("Rough   frequency:");
            ASSERT_NE(at, std::string::npos) << stat;
            const int frequency = atoi(stat.c_str() + at + strlen("Rough   frequency:"));
            EXPECT_NEAR(frequency, 1000, 40) << stat << host.AudioReport();
            EXPECT_TRUE(VoxdHasItsSession()) << host.AudioReport();
            // With a packet engine the audio daemon kept to it: the tone
            // came through the engine's frames, not the daemon's own socket.
            if (audio != "plain") {
                const std::string logs = HostLogs();
                EXPECT_GE(Count(logs, "Using Local MAC"), 1u) << host.AudioReport();
                EXPECT_EQ(Count(logs, "Proceeding with normal network packet TX"), 0u)
                    << host.AudioReport();
            }
        },
        kBootCaseLimitSeconds);
}

// The older audio port driver: the audio daemon moves the samples.
TEST(KObxModuleHostSystemTest, AToneWrittenOnChannelZeroIsHeardOnChannelThirty) {
    ToneCrossesTheCable("plain");
}

// The combined driver: the packet engine carries them to and from the media
// server on the module's link, the audio daemon only watches it.
TEST(KObxModuleHostSystemTest, OverThePacketEngineAToneOnChannelZeroIsHeardOnChannelThirty) {
    ToneCrossesTheCable("packet-engine");
}

// The older packet offloader beside the older driver: the audio daemon
// reads the port's blocks and pushes their packets to the offloader, whose
// transmit program sends them to the media server on the module's link.
TEST(KObxModuleHostSystemTest, OverThePacketOffloaderAToneOnChannelZeroIsHeardOnChannelThirty) {
    ToneCrossesTheCable("offloader");
}

// The host refuses a module that connects from another address than its
// configured one, and tells it why with TERMINATE: the module reboots
// (obxboot sees status 129 and boots it again). The boot server, whose own
// devices gave the first boot the wrong address, gives the next one the
// configured address, and the module is served by the host that ran on.
TEST(KObxModuleHostSystemTest, AModuleTheHostTerminatesRebootsAndReconnectsToTheRunningHost) {
    if (!CanRun())
        GTEST_SKIP() << "needs busybox, util-linux and iproute2";
    BOSY_IN_TEST_NETWORK(
        [](KTestNetwork& network) {
            KModuleOnHost host(network, kIsdnDevices,
                               Devices("E1 ISDN", "E1 ISDN Network", "10.8.0.9"));
            host.Start();
            if (testing::Test::HasFatalFailure())
                return;
            ASSERT_TRUE(host.obxboot->WaitForOutput("module 1234 boots: ip=10.8.0.9:", kBootWaitMs))
                << host.Report();
            // From now on the boot server gives the configured address.
            const std::string devices = host.side.BosyDevices();
            KTestEnvironment::WriteFile(devices + ".new", kIsdnDevices);
            fs::rename(devices + ".new", devices);
            const std::string refusal =
                "OBX module 1234 connected from 10.8.0.9, configured address is 10.8.0.7";
            EXPECT_TRUE(Eventually([&] { return Count(HostLogs(), refusal) >= 1; }, kBootWaitMs))
                << host.Report();
            ASSERT_TRUE(host.obxboot->WaitForOutput("obxboot: module 1234 restarts\n", 30000))
                << host.Report();
            ASSERT_TRUE(host.obxboot->WaitForOutput("module 1234 boots: ip=10.8.0.7:", 30000))
                << host.Report();
            ASSERT_TRUE(host.Ready(1)) << host.Report();
            KApiClient api;
            EXPECT_TRUE(Eventually([&] { return api.DeviceReady(); }, 20000)) << host.Report();
            // The same server process served both boots.
            EXPECT_EQ(Count(host.vx9server->Out(), "Starting vx9Server"), 1u);
            EXPECT_EQ(Count(host.vx9server->Out(), "Stopping"), 0u);
        },
        kBootCaseLimitSeconds);
}

// boardctl with the arguments reboots the module, booted once, over its
// service channel with this run's keys: the tool ends well (what it printed
// in said), the module restarts and the API's device is ready again.
void ToolReboots(KModuleOnHost& host, KApiClient& api, const std::vector<std::string>& arguments,
                 std::string* said = nullptr) {
    KChildProcess::Options tool;
    tool.environment = {{"LD_LIBRARY_PATH", PELMO_LIBRARY_DIR}};
    std::vector<std::string> command = {PELMO_BOARDCTL};
    command.insert(command.end(), arguments.begin(), arguments.end());
    KChildProcess run(command, tool);
    ASSERT_EQ(run.Wait(60000), 0) << run.Out() << run.Err() << host.Report();
    if (said)
        *said = run.Out();
    ASSERT_TRUE(host.obxboot->WaitForOutput("obxboot: module 1234 restarts\n", 60000))
        << host.Report();
    ASSERT_TRUE(host.Ready(2)) << host.Report();
    EXPECT_TRUE(Eventually([&] { return api.DeviceReady(); }, 20000)) << host.Report();
}

// The management tool reboots the booted module over its service channel
// with this run's keys; later its board application stops (SIGSTOP), its
// watchdog goes unfed, and the board resets the module. Each time the module
// boots again and the API's device is ready again.
TEST(KObxModuleHostSystemTest, TheToolsResetAndAnUnfedWatchdogRebootTheModuleWhichIsServedAgain) {
    if (!CanRun())
        GTEST_SKIP() << "needs busybox, util-linux and iproute2";
    BOSY_IN_TEST_NETWORK(
        [](KTestNetwork& network) {
            KModuleOnHost host(network, kIsdnDevices);
            // Twice the board application's ping period.
            host.Start({{"PELMO_OBXSIM_WATCHDOG_MS", "20000"}});
            if (testing::Test::HasFatalFailure())
                return;
            ASSERT_TRUE(host.Ready(1)) << host.Report();
            KApiClient api;
            ASSERT_TRUE(Eventually([&] { return api.DeviceReady(); }, 20000)) << host.Report();

            ToolReboots(host, api, {"resetmodule", "10.8.0.7"});
            if (testing::Test::HasFatalFailure())
                return;

            const pid_t board = host.BoardApplication();
            ASSERT_GT(board, 0) << host.Report();
            ASSERT_EQ(kill(board, SIGSTOP), 0);
            ASSERT_TRUE(host.obxboot->WaitForOutput("obxboot: the board reset module 1234\n", 60000))
                << host.Report();
            ASSERT_TRUE(host.Ready(3)) << host.Report();
            EXPECT_TRUE(Eventually([&] { return api.DeviceReady(); }, 20000)) << host.Report();
            EXPECT_NE(host.BoardApplication(), board);
        },
        kBootCaseLimitSeconds);
}

// The management tool reboots every module of the host's devices.yaml (here
// the one) over their service channels, and the module is served again.
TEST(KObxModuleHostSystemTest, TheToolResetsEveryConfiguredModuleWhichIsServedAgain) {
    if (!CanRun())
        GTEST_SKIP() << "needs busybox, util-linux and iproute2";
    BOSY_IN_TEST_NETWORK(
        [](KTestNetwork& network) {
            KModuleOnHost host(network, kIsdnDevices);
            host.Start();
            if (testing::Test::HasFatalFailure())
                return;
            ASSERT_TRUE(host.Ready(1)) << host.Report();
            KApiClient api;
            ASSERT_TRUE(Eventually([&] { return api.DeviceReady(); }, 20000)) << host.Report();
            std::string said;
            ToolReboots(host, api, {"resetallmodules"}, &said);
            EXPECT_EQ(said, "Resetting device 1234(10.8.0.7)\n");
        },
        kBootCaseLimitSeconds);
}

}  // namespace
