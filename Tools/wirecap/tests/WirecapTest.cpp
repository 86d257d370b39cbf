// The capture service: its arguments, and whole captures through a fake
// tcpdump (a script that records its arguments, writes a given stream and
// ends on SIGTERM) and the real gzip, in process on the virtual clock and
// as the program itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "ROzozi/KBaseException.h"
#include "ROzozi/TimerManager.h"
#include "Tools/wirecap/PacketCapture.h"
#include "tests/support/KChildProcess.h"
#include "tests/support/KFreeLogPort.h"
#include "tests/support/KTestClock.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using rozozi::test::KChildProcess;
using rozozi::test::KTestEnvironment;
using ::testing::HasSubstr;
using wirecap::PacketCapture;

std::vector<rozozi::kstring> Words(std::initializer_list<const char*> words) {
    std::vector<rozozi::kstring> out;
    for (const char* word : words)
        out.emplace_back(word);
    return out;
}

// A fake tcpdump first on the lookup path, and a whereis that names it
// (the real whereis looks in the system's folders before the path). It
// says that it listens, as tcpdump does once it captures, unless told to
// end at once with a status (FAKE_TCPDUMP_AT_ONCE) and words of its own
// (FAKE_TCPDUMP_SAYS). Then it writes its stream and marks that it has:
// its SIGTERM trap runs only between commands, so a stop that comes after
// the listening line but before cat has begun ends it with nothing written,
// as a real tcpdump stopped before any packet came. A test that stops a
// capture and expects the stream waits for the mark first.
class FakeTools {
public:
    FakeTools() : bin(KTestEnvironment::Get().Root() + "/fakebin") {
        mkdir(bin.c_str(), 0755);
        Script("tcpdump",
               "#!/bin/sh\n"
               "trap 'exit 0' TERM\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$FAKE_TCPDUMP_ARGS.tmp\"\n"
               "mv \"$FAKE_TCPDUMP_ARGS.tmp\" \"$FAKE_TCPDUMP_ARGS\"\n"
               "if [ -n \"$FAKE_TCPDUMP_AT_ONCE\" ]; then\n"
               "  [ -n \"$FAKE_TCPDUMP_SAYS\" ] && printf '%s\\n' \"$FAKE_TCPDUMP_SAYS\" >&2\n"
               "  exit \"$FAKE_TCPDUMP_AT_ONCE\"\n"
               "fi\n"
               "if [ \"$FAKE_TCPDUMP_ENDS\" = together ]; then\n"
               "  printf 'tcpdump: listening on any, link-type LINUX_SLL2 (Linux cooked v2)\\n"
               "tcpdump: pcap_loop: The interface went down\\n' >&2\n"
               "  cat \"$FAKE_TCPDUMP_STREAM\"\n"
               "  exit 1\n"
               "fi\n"
               "echo 'tcpdump: listening on any, link-type LINUX_SLL2 (Linux cooked v2)' >&2\n"
               "cat \"$FAKE_TCPDUMP_STREAM\"\n"
               ": > \"$FAKE_TCPDUMP_STREAMED\"\n"
               "if [ -n \"$FAKE_TCPDUMP_ENDS\" ]; then\n"
               "  echo 'tcpdump: pcap_loop: The interface went down' >&2\n"
               "  exit 1\n"
               "fi\n"
               "while :; do sleep 0.05; done\n");
        Script("whereis",
               "#!/bin/sh\n"
               "if [ \"$2\" = tcpdump ]; then echo \"tcpdump: " + bin + "/tcpdump\"; "
               "else exec /usr/bin/whereis \"$@\"; fi\n");
        WriteStream(std::string(3000, 'p'));
        // The marks of an earlier capture of this process are no start.
        unlink(ArgsFile().c_str());
        unlink(StreamedFile().c_str());
    }

    std::string ArgsFile() const { return KTestEnvironment::Get().Root() + "/tcpdump.args"; }
    std::string StreamFile() const { return KTestEnvironment::Get().Root() + "/stream"; }
    std::string StreamedFile() const { return KTestEnvironment::Get().Root() + "/tcpdump.streamed"; }
    std::string Path() const { return bin + ":" + getenv("PATH"); }

    void WriteStream(const std::string& bytes) const { KTestEnvironment::WriteFile(StreamFile(), bytes); }

    std::vector<std::pair<std::string, std::string>> Environment() const {
        return {{"PATH", Path()},
                {"FAKE_TCPDUMP_ARGS", ArgsFile()},
                {"FAKE_TCPDUMP_STREAM", StreamFile()},
                {"FAKE_TCPDUMP_STREAMED", StreamedFile()},
                {"PELMO_SYSLOG_FILE", KTestEnvironment::Get().Root() + "/syslog.log"},
                {"PELMO_CORE_DIR", KTestEnvironment::Get().Root() + "/core"}};
    }

    // For captures run in this process.
    void Export() const {
        for (const auto& [name, value] : Environment())
            setenv(name.c_str(), value.c_str(), 1);
    }

    // Waits until tcpdump has been started and has written its arguments.
    bool AwaitStart() const { return AwaitFile(ArgsFile()); }
    // Waits until tcpdump has written its whole stream into gzip's pipe.
    bool AwaitStreamed() const { return AwaitFile(StreamedFile()); }

private:
    static bool AwaitFile(const std::string& path) {
        for (int i = 0; i < 1000; ++i) {
            if (access(path.c_str(), F_OK) == 0)
                return true;
            usleep(10000);
        }
        return false;
    }

    void Script(const std::string& name, const std::string& text) const {
        const std::string path = bin + "/" + name;
        KTestEnvironment::WriteFile(path, text);
        chmod(path.c_str(), 0755);
    }

    std::string bin;
};

std::string CaptureFile(const std::string& name) { return PacketCapture::CaptureFolder() + "/" + name; }

// The capture file through gzip -dc, or "" when gzip -t refuses it.
std::string Decompressed(const std::string& path) {
    if (std::system(("gzip -t '" + path + "' 2>/dev/null").c_str()) != 0)
        return "";
    const std::string out = KTestEnvironment::Get().Root() + "/decompressed";
    if (std::system(("gzip -dc '" + path + "' > '" + out + "'").c_str()) != 0)
        return "";
    return KTestEnvironment::ReadFile(out);
}

std::string Log() { return KTestEnvironment::ReadFile(KTestEnvironment::Get().LogFile("wirecap")); }

std::unique_ptr<KChildProcess> Wirecap(const FakeTools& tools, std::vector<std::string> options,
                                       std::vector<std::pair<std::string, std::string>> extra = {}) {
    options.insert(options.begin(), {PELMO_WIRECAP, "nofork"});
    rozozi::test::UseFreeLogPort();
    KChildProcess::Options run;
    run.environment = tools.Environment();
    run.environment.insert(run.environment.end(), extra.begin(), extra.end());
    return std::make_unique<KChildProcess>(options, run);
}

std::string PidFile() { return KTestEnvironment::Get().RunDir() + "/wirecap.pid"; }

}  // namespace

TEST(WirecapArguments, OptionsAndTheirRefusals) {
    struct Case {
        std::vector<rozozi::kstring> words;
        const char* error;  // null: parsed
        const char* file = "";
        const char* filter = "";
        uint32_t size = 0, duration = 0;
    };
    const std::vector<Case> cases = {
        {Words({"wirecap", "nofork", "-f", "port 5060"}), "Filename (-n) is required! "},
        {Words({"wirecap", "nofork", "-n", "c1"}), "Filter (-f) is required! "},
        {Words({"wirecap", "nofork", "-n", "c1", "-f", "x", "-s"}),
         "Size value (-s) is required! "},
        {Words({"wirecap", "nofork", "-n", "c1", "-f", "x", "-t", ""}),
         "Time value (-t) is required! "},
        // A word without a digit is no value: refused, not taken as the default.
        {Words({"wirecap", "nofork", "-n", "c1", "-f", "x", "-s", "abc"}),
         "Size value (-s) is not a number: abc! "},
        {Words({"wirecap", "nofork", "-n", "c1", "-f", "x", "-s", " "}),
         "Size value (-s) is not a number:  ! "},
        {Words({"wirecap", "nofork", "-n", "c1", "-f", "x", "-t", "abc"}),
         "Time value (-t) is not a number: abc! "},
        {Words({"wirecap", "nofork", "-n", "c1", "-f", "x", "-t", "-"}),
         "Time value (-t) is not a number: -! "},
        // -n as the last word is ignored, so the missing name is reported.
        {Words({"wirecap", "nofork", "-f", "x", "-n"}), "Filename (-n) is required! "},
        {Words({"wirecap", "nofork", "-f", "x", "-n", "../etc/passwd"}),
         "Filename (-n) must be a plain file name! "},
        {Words({"wirecap", "nofork", "-f", "x", "-n", ".."}),
         "Filename (-n) must be a plain file name! "},
        {Words({"wirecap", "nofork", "-f", "x", "-n", "c1"}), nullptr, "c1", "x", 10, 5},
        // A filter in two words keeps only the first.
        {Words({"wirecap", "nofork", "-f", "port", "5060", "-n", "c1"}), nullptr, "c1", "port", 10,
         5},
        // -n takes the next word whatever it is, and the one after is skipped.
        {Words({"wirecap", "nofork", "-n", "-f", "x", "-f", "y"}), nullptr, "-f", "y", 10, 5},
        {Words({"wirecap", "nofork", "-n", "a", "-n", "b", "-f", "x", "-s", "25", "-t", "7"}),
         nullptr, "b", "x", 25, 7},
        {Words({"wirecap", "nofork", "-n", "a", "-f", "x", "-s", "0", "-t", "0"}), nullptr, "a",
         "x", 10, 5},
        {Words({"wirecap", "nofork", "-n", "a", "-f", "x", "-s", "-3", "-t", "-1"}), nullptr, "a",
         "x", 10, 5},
        {Words({"wirecap", "nofork", "-n", "a", "-f", "x", "-s", " 4096", "-t", "99999999"}),
         nullptr, "a", "x", 4096, 71582},
        {Words({"wirecap", "nofork", "-n", "a", "-f", "x", "-s", "99999999999", "-t", "71582"}),
         nullptr, "a", "x", 10, 71582},
    };
    for (const Case& c : cases) {
        PacketCapture capture;
        std::string error;
        try {
            capture.ParseArgs(c.words);
        } catch (const KBaseException& e) {
            error = e.what();
        }
        const std::string context = c.words.size() > 3 ? c.words[3].c_str() : "";
        if (c.error) {
            EXPECT_EQ(error, std::string(c.error) + PacketCapture::Usage()) << context;
            continue;
        }
        EXPECT_EQ(error, "") << context;
        EXPECT_EQ(capture.FileName(), c.file);
        EXPECT_EQ(capture.Filter(), c.filter);
        EXPECT_EQ(capture.SizeLimitMb(), c.size) << context;
        EXPECT_EQ(capture.DurationMin(), c.duration) << context;
    }
    EXPECT_THAT(PacketCapture::Usage(), HasSubstr("-t <time(min)> -n <filename>\n"));
}

TEST(WirecapProgram, AMissingFileNameFailsTheStartWithTheUsage) {
    struct Case {
        std::vector<std::string> arguments;
        const char* error;
    };
    for (const Case& c : {Case{{"-f", "port 5060"}, "Filename (-n) is required! "},
                          Case{{"-f", "port 5060", "-n", "c1", "-s", "abc"},
                               "Size value (-s) is not a number: abc! "}}) {
        FakeTools tools;
        auto wirecap = Wirecap(tools, c.arguments);
        EXPECT_EQ(wirecap->Wait(), 70) << c.error;
        EXPECT_THAT(wirecap->Out(), HasSubstr(std::string("Starting wirecap... FAIL\nERROR: ") +
                                              c.error + PacketCapture::Usage()));
        EXPECT_NE(access(PidFile().c_str(), F_OK), 0);
    }
}

TEST(WirecapProgram, AStoppedCaptureHoldsTcpdumpsStreamThroughGzip) {
    FakeTools tools;
    // Random bytes: gzip's output then spans many reads, much of it written
    // only once tcpdump's stream has ended, after the stop.
    std::mt19937 random(11);
    std::string stream(20000, '\0');
    for (char& byte : stream)
        byte = static_cast<char>(random());
    tools.WriteStream(stream);
    // An earlier file of that name is truncated.
    mkdir(PacketCapture::CaptureFolder().c_str(), 0750);
    KTestEnvironment::WriteFile(CaptureFile("c1"), std::string(100000, 'x'));

    auto wirecap = Wirecap(tools, {"-f", "host 10.0.0.1", "-n", "c1"});
    ASSERT_TRUE(wirecap->WaitForOutput("Starting wirecap... OK\n")) << wirecap->Out();
    ASSERT_TRUE(tools.AwaitStart());
    EXPECT_EQ(KTestEnvironment::ReadFile(tools.ArgsFile()),
              "-i\nany\n-n\n-q\n-s\n0\n-B\n102400\nhost 10.0.0.1\n-w\n-\n");
    ASSERT_TRUE(tools.AwaitStreamed());
    ASSERT_TRUE(wirecap->Signal(SIGTERM));
    EXPECT_EQ(wirecap->Wait(), 0);
    EXPECT_THAT(wirecap->Out(), HasSubstr("Stopping wirecap... OK\n"));
    EXPECT_EQ(Decompressed(CaptureFile("c1")), stream);
    EXPECT_NE(access(PidFile().c_str(), F_OK), 0);

    struct stat info;
    ASSERT_EQ(stat(CaptureFile("c1").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    ASSERT_EQ(stat(PacketCapture::CaptureFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0750u);
    EXPECT_THAT(Log(), HasSubstr("Packet capture has stopped!"));
}

TEST(WirecapProgram, TheSizeLimitEndsTheCaptureAndTheService) {
    FakeTools tools;
    // Random bytes, so that the compressed stream stays above 1 MB.
    std::mt19937 random(7);
    std::string stream(2 * 1048576, '\0');
    for (char& byte : stream)
        byte = static_cast<char>(random());
    tools.WriteStream(stream);

    auto wirecap = Wirecap(tools, {"-f", "port 5060", "-n", "big", "-s", "1"});
    EXPECT_EQ(wirecap->Wait(30000), 0) << wirecap->Out();
    EXPECT_THAT(Log(), HasSubstr("Size limit has been reached ("));
    EXPECT_NE(access(PidFile().c_str(), F_OK), 0);
    struct stat info;
    ASSERT_EQ(stat(CaptureFile("big").c_str(), &info), 0);
    EXPECT_GE(info.st_size, 1048576);
    EXPECT_LT(info.st_size, 2 * 1048576 + 65536);
}

// Its own end is a failure, told with its words, also when they come in one
// read with its listening line.
namespace {
void EndsByItself(const char* how) {
    FakeTools tools;
    tools.WriteStream("only this");
    auto wirecap = Wirecap(tools, {"-f", "bad filter", "-n", "c2"}, {{"FAKE_TCPDUMP_ENDS", how}});
    EXPECT_EQ(wirecap->Wait(), 0) << wirecap->Out();
    EXPECT_EQ(Decompressed(CaptureFile("c2")), "only this");
    EXPECT_THAT(Log(), HasSubstr("End of capture!"));
    EXPECT_THAT(Log(), HasSubstr("Packet capture: tcpdump ended (exit status 1): tcpdump: pcap_loop: "
                                 "The interface went down"));
    EXPECT_THAT(wirecap->Err(), HasSubstr("tcpdump ended (exit status 1): tcpdump: pcap_loop: "));
}
}  // namespace

TEST(WirecapProgram, ATcpdumpThatEndsByItselfEndsTheService) {
    EndsByItself("1");
}

TEST(WirecapProgram, ATcpdumpWhoseEndComesWithItsListeningLineIsStillToldWithItsWords) {
    EndsByItself("together");
}

TEST(WirecapProgram, ATcpdumpThatEndsAtOnceIsAFailedStartWithItsReason) {
    const struct {
        const char* status;
        const char* says;
        const char* reason;
    } cases[] = {
        {"1", "tcpdump: data link type LINUX_SLL2\ntcpdump: can't parse filter expression: syntax error",
         "(exit status 1): tcpdump: data link type LINUX_SLL2; tcpdump: can't parse filter expression: "
         "syntax error"},
        {"1", "tcpdump: Couldn't change to 'tcpdump' uid=104 gid=110: Operation not permitted",
         "(exit status 1): tcpdump: Couldn't change to 'tcpdump' uid=104 gid=110: Operation not permitted"},
        // Ended at once without a word, even with success.
        {"0", "", "(exit status 0): no reason given"},
    };
    for (const auto& c : cases) {
        FakeTools tools;
        unlink(CaptureFile("c3").c_str());
        auto wirecap = Wirecap(tools, {"-f", "bad filter((", "-n", "c3"},
                               {{"FAKE_TCPDUMP_AT_ONCE", c.status}, {"FAKE_TCPDUMP_SAYS", c.says}});
        EXPECT_EQ(wirecap->Wait(), 70) << c.reason;
        const std::string reason = std::string("tcpdump could not start ") + c.reason;
        EXPECT_THAT(wirecap->Out(), HasSubstr("Starting wirecap... FAIL\nERROR: " + reason + "\n"));
        EXPECT_THAT(Log(), HasSubstr("Packet capture: " + reason));
        EXPECT_NE(access(CaptureFile("c3").c_str(), F_OK), 0) << "no capture file for a failed start";
        EXPECT_NE(access(PidFile().c_str(), F_OK), 0);
    }
}

TEST(WirecapProgram, RealTcpdumpRefusingTheFilterFailsTheStart) {
    if (std::system("command -v tcpdump >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs tcpdump";
    FakeTools tools;
    KChildProcess::Options run;
    run.environment = tools.Environment();
    run.environment.front().second = getenv("PATH");  // the real tcpdump
    KChildProcess wirecap({PELMO_WIRECAP, "nofork", "-f", "bad filter((", "-n", "x"}, run);
    EXPECT_EQ(wirecap.Wait(), 70) << wirecap.Out();
    EXPECT_THAT(wirecap.Out(), HasSubstr("Starting wirecap... FAIL\nERROR: tcpdump could not start (exit "
                                         "status 1): tcpdump: "));
    // Unprivileged, tcpdump refuses the capture before the filter.
    if (geteuid() == 0) {
        EXPECT_THAT(wirecap.Out(), HasSubstr("can't parse filter expression"));
    }
    EXPECT_THAT(Log(), HasSubstr("Packet capture: tcpdump could not start (exit status 1): tcpdump: "));
}

TEST(WirecapCapture, TheDurationEndsTheCaptureOnTheTimerService) {
    rozozi::KVirtualClock& clock = rozozi::test::ProgramClock();
    FakeTools tools;
    tools.Export();
    std::atomic<int> stopRequests{0};
    PacketCapture::SetStopRequest([&] { ++stopRequests; });
    PacketCapture::packetCapture.Reset();

    PacketCapture::Run(Words({"wirecap", "nofork", "-f", "udp", "-n", "timed", "-t", "2"}), nullptr);
    ASSERT_TRUE(tools.AwaitStreamed());
    for (int i = 0; i < 1000 && TimerManager::ArmedTimers() == 0; ++i)
        usleep(10000);
    ASSERT_EQ(TimerManager::ArmedTimers(), 1u);

    uint64_t pass = TimerManager::CompletedPasses();
    clock.Advance(2 * 60000 - 100);
    ASSERT_TRUE(TimerManager::WaitForPassAfter(pass, 10000));
    EXPECT_EQ(stopRequests, 0);
    pass = TimerManager::CompletedPasses();
    clock.Advance(100);
    for (int i = 0; i < 5 && stopRequests == 0; ++i) {
        ASSERT_TRUE(TimerManager::WaitForPassAfter(pass, 10000));
        pass = TimerManager::CompletedPasses();
    }
    EXPECT_EQ(stopRequests, 1);
    EXPECT_THAT(Log(), HasSubstr("Timeout!"));

    // The stop waits for the worker in steps of the clock.
    // The clock moves until the stop has returned, not only until the worker
    // has finished: the stop may be in its wait step when the worker ends.
    std::atomic<bool> stopped{false};
    std::thread stop([&stopped] {
        PacketCapture::Stop();
        stopped = true;
    });
    while (!stopped) {
        clock.AwaitWaiters(1, 100);
        clock.Advance(100);
    }
    stop.join();
    EXPECT_TRUE(PacketCapture::packetCapture.WorkerFinished());
    EXPECT_EQ(stopRequests, 1);  // a stopped worker asks for no second stop
    EXPECT_EQ(TimerManager::ArmedTimers(), 0u);
    EXPECT_EQ(Decompressed(CaptureFile("timed")), std::string(3000, 'p'));
    PacketCapture::SetStopRequest(nullptr);
}

TEST(WirecapProgram, RealTcpdumpRecordsPingsThatTsharkLists) {
    if (geteuid() != 0 || std::system("for t in tcpdump tshark unshare ping; do command -v $t || exit 1; done >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root, tcpdump, tshark, unshare and ping";
    // A network namespace of its own: only this test's pings are on its
    // loopback. The pings go on for a while, so that some reach tcpdump once
    // it listens however slowly it starts.
    const std::string script =
        "ip link set lo up || exit 90\n"
        "\"$WIRECAP\" nofork -f icmp -n real -t 1 >/dev/null 2>&1 &\n"
        "capture=$!\n"
        "ping -c 25 -i 0.2 127.0.0.1 >/dev/null 2>&1\n"
        "kill -TERM $capture\n"
        "wait $capture\n";
    KChildProcess::Options run;
    run.environment = {{"WIRECAP", PELMO_WIRECAP},
                       {"PELMO_SYSLOG_FILE", KTestEnvironment::Get().Root() + "/syslog.log"},
                       {"PELMO_CORE_DIR", KTestEnvironment::Get().Root() + "/core"}};
    KChildProcess namespaced({"unshare", "-n", "sh", "-c", script}, run);
    const int status = namespaced.Wait(60000);
    if (status == 90)
        GTEST_SKIP() << "no network namespace here";
    ASSERT_EQ(status, 0) << namespaced.Err();
    const std::string listing = KTestEnvironment::Get().Root() + "/listing";
    ASSERT_EQ(std::system(("tshark -r '" + CaptureFile("real") + "' > '" + listing + "' 2>&1").c_str()), 0)
        << KTestEnvironment::ReadFile(listing);
    EXPECT_THAT(KTestEnvironment::ReadFile(listing), HasSubstr("Echo (ping) request"));
}
