/*
 * Drives the assistant program from the outside, mostly as a child process, and compares its exit
 * code, both output streams and the output file. Each run that should reach an API server gets its
 * own work folder through PELMO_WORK_DIR, whose system.yaml names the port: either port 1, where
 * the connection fails, or the port of a KFakeApiServer living in this process. The fake server
 * records what it receives, so the order of the channel commands can be read back after the child
 * ends. Two tests call the code in this process instead: the help test calls RunAssistant, and the
 * document test calls WriteConfig and gives the result to python.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "ROzozi/KConfig.h"
#include "Tools/vx9cpassistant/KAssistantProgram.h"
#include "Tools/vx9cpassistant/KConfigWriter.h"
#include "callprogress/Config/CallProgressConfig.h"
#include "tests/support/KChildProcess.h"
#include "tests/support/KFakeApiServer.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using rozozi::test::KChildProcess;
using rozozi::test::KTestEnvironment;

std::string Root() {
    return KTestEnvironment::Get().Root();
}

TEST(KAssistantProgram, WithoutThreeBranchesItShowsTheOptionsAndNeverConnects) {
    // Each argument set leaves out a different one of -b, -r and -i, so a check that forgot one of
    // the three would let that round go on.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-r", "1", "-i", "3"}, {"-b", "2", "-i", "3"},
          {"-r", "1", "-b", "2"}}) {
        std::vector<std::string> line{PELMO_CPASSISTANT};
        line.insert(line.end(), args.begin(), args.end());
        KChildProcess program(line);
        EXPECT_EQ(program.Wait(), 1);
        // rfind with position 0 can match at the start alone, so this is a prefix test. It also
        // shows that the "Connecting to" line was not printed first.
        EXPECT_EQ(program.Err().rfind("I need three branch numbers to be able to continue.\n", 0),
                  0u)
            << program.Err();
        EXPECT_NE(program.Err().find("Pelmo Call Progress Assistant"), std::string::npos);
        EXPECT_NE(program.Err().find("Branch number which should be busy"), std::string::npos);
        // The option list goes to the error stream here, while -h prints it on the output stream.
        EXPECT_EQ(program.Out(), "");
    }
}

// The arguments hold -h and one branch, so help has to be handled before the check for three
// branches; otherwise the result would be 1 and not 0.
TEST(KAssistantProgram, HelpWinsOverMissingBranches) {
    std::ostringstream out, err;
    const char* argv[] = {"vx9cpassistant", "-h", "-r", "1"};
    EXPECT_EQ(RunAssistant(4, argv, out, err), 0);
    EXPECT_NE(out.str().find("Enables verbose output"), std::string::npos);
    // The second call below writes to the same two streams, so its prefix test on err also depends
    // on err being empty here.
    EXPECT_EQ(err.str(), "");
    const char* bad[] = {"vx9cpassistant", "--device", "x"};
    EXPECT_EQ(RunAssistant(3, bad, out, err), 1);
    EXPECT_EQ(err.str().rfind("Argument error: ", 0), 0u) << err.str();
}

TEST(KAssistantProgram, AnOutputFileThatCannotBeWrittenStopsBeforeTheApi) {
    // The parent folders do not exist, so the file cannot be created even by a user with full
    // rights.
    const std::string path = Root() + "/missing/folder/cp.yaml";
    KChildProcess program({PELMO_CPASSISTANT, "-r", "1", "-b", "2", "-i", "3", "-o", path});
    EXPECT_EQ(program.Wait(), 1);
    // The whole error text is compared. A "Connecting to" line in it would mean that the output
    // file was tried after the connection and not before.
    EXPECT_EQ(program.Err(), "Could not write to file " + path + "\n");
}

TEST(KAssistantProgram, AFailedRunLeavesTheOutputFileAsItWas) {
    // No API server listens on the port of this configuration.
    const std::string work = Root() + "/unreachable";
    // A work folder of its own keeps this failing address away from the other tests. The timeout
    // of 1 is the "1 ms" in the expected message.
    KTestEnvironment::WriteFile(work + "/config/system.yaml",
                                "Network: {VX9ServerAddress: 127.0.0.1, VX9ServerPort: 1, ConnectionTimeout: 1}\n");
    const std::string path = Root() + "/kept.yaml";
    // The file must exist before the run, so that the test can tell an untouched file from one
    // that was emptied or replaced.
    KTestEnvironment::WriteFile(path, "old\n");
    KChildProcess::Options options;
    options.environment.push_back({"PELMO_WORK_DIR", work});
    KChildProcess program({PELMO_CPASSISTANT, "-r", "1", "-b", "2", "-i", "3", "-o", path},
                          options);
    EXPECT_EQ(program.Wait(), 1);
    // Said at once, before the client library's wait: where it connects.
    EXPECT_EQ(program.Err().rfind("Connecting to the API server at 127.0.0.1:1 (waiting up to 1 "
                                  "ms)...\nvx9start failed with: ",
                                  0),
              0u)
        << program.Err();
    EXPECT_EQ(KTestEnvironment::ReadFile(path), "old\n");
    size_t left = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Root()))
        left += entry.path().filename().string().rfind("kept.yaml.", 0) == 0;
    EXPECT_EQ(left, 0u) << "no temporary file is left beside it";
}

// What python's YAML reader makes of a written document: the closing "---"
// opens a second, empty document, so the stream is read whole.
TEST(KAssistantProgram, TheDocumentIsOneMappingWithALetteredCadenceList) {
    // The import is tried when the interpreter exists, because || stops at the first true operand.
    // Both cases skip the test rather than fail it.
    if (access("/usr/bin/python3", X_OK) != 0 ||
        KChildProcess({"/usr/bin/python3", "-c", "import yaml"}).Wait() != 0)
        GTEST_SKIP() << "no python3-yaml";
    // WriteConfig runs in this process and takes the settings from this process's section, so the
    // file goes to the shared work folder and not to a child's.
    KTestEnvironment::WriteFile(KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
                                "CallProgress: {Version: 3, Cadences: []}\n");
    KAssistantResults results;
    const int32_t busy[] = {250, 250, 250, 250};
    std::copy(std::begin(busy), std::end(busy), results.intervals[kdfBusyTone]);
    results.type[kdfBusyTone] = kctPair;
    std::ostringstream document;
    WriteConfig(results, document);
    const std::string path = Root() + "/written.yaml";
    KTestEnvironment::WriteFile(path, document.str());
    KChildProcess check(
        {"/usr/bin/python3", "-c",
         "import sys, yaml\n"
         "docs = list(yaml.safe_load_all(open(sys.argv[1])))\n"
         "assert len(docs) == 2 and docs[1] is None, docs\n"
         "d = docs[0]\n"
         "assert list(d) == ['CallProgress'], d\n"
         "c = d['CallProgress']['Cadences']\n"
         "assert [list(e) for e in c] == [[chr(65 + i)] for i in range(10)], c\n"
         "e = c[7]['H']\n"
         "assert e == {'Name': 'auto detected busytone', 'Type': 2, 'Repetitions': 2,"
         " 'Tolerance': 22, 'Cadence': [250, 250]}, e\n"
         "assert d['CallProgress']['Version'] == 3\n"
         "assert d['CallProgress']['DetectSilenceAsAnswer'] is True\n"
         "print('ok')\n",
         path});
    EXPECT_EQ(check.Wait(), 0) << check.Err();
    EXPECT_EQ(check.Out(), "ok\n");
}

}  // namespace

namespace {

// The program against a scripted API server whose line sends no tone:
// every phase runs to its time-out (about 30 s of real time).
TEST(KAssistantProgram, AgainstTheApiServerEveryPhaseSeizesDialsAndDisconnects) {
    // 4321 is the serial number given with -d, and the seize requests must carry it as their
    // group.
    rozozi::test::KFakeApiServer server({{2, 4321, 30}});
    server.answers[1] = ksSuccess;  // the seize
    const uint16_t port = server.Up();
    const std::string work = Root() + "/server-run";
    // The address is left empty; the refused-seize test below shows that the program then connects
    // to 127.0.0.1. Several YAML documents in one file are accepted as well.
    KTestEnvironment::WriteFile(work + "/config/system.yaml",
                                "---\nNetwork:\n  VX9ServerAddress:\n  VX9ServerPort: " +
                                    std::to_string(port) +
                                    "\n  ConnectionTimeout: 2000\n---\nInternalConfigs: {}\n"
                                    "---\nCallProgress: {Version: 3, Cadences: []}\n");
    const std::string path = Root() + "/learned.yaml";
    KChildProcess::Options options;
    options.environment.push_back({"PELMO_WORK_DIR", work});
    KChildProcess program(
        {PELMO_CPASSISTANT, "-r", "2000", "-b", "3000", "-i", "4000", "-d", "4321", "-o", path},
        options);
    // The child does not share this process's virtual clock, so the limit must stay well above the
    // real duration of the four phases.
    ASSERT_EQ(program.Wait(100000), 0) << program.Out() << program.Err();
    const std::string& out = program.Out();
    EXPECT_EQ(out.find("Could not seize channel."), std::string::npos) << out;
    EXPECT_EQ(out.rfind("Detecting cadence for dialtone\n", 0), 0u) << out;
    for (const char* line : {"Could not detect cadence for dial tone.\n",
                             "Coult not detect cadence for ringback.\n",
                             "Could not detect cadence for busy tone.\n",
                             "Could not detect cadence for fast busy tone.\n"})
        EXPECT_EQ(out.find(line), std::string::npos) << line;  // each phase timed out: saved
    const std::string last = "Successfully wrote config to file " + path + "\n";
    // Stops the test here if the output is too short, since the subtraction below would wrap
    // around and substr would throw.
    ASSERT_GE(out.size(), last.size());
    EXPECT_EQ(out.substr(out.size() - last.size()), last);
    EXPECT_EQ(server.Count(50), 1u);
    // One seize for each of the four phases. The dial-tone phase dials nothing, hence three dials.
    EXPECT_EQ(server.Count(1), 4u);
    EXPECT_EQ(server.Count(4), 3u);
    // Two disconnects for each phase, one before the seize and one at its end, make eight; the
    // ninth follows the 51 that closes the run.
    EXPECT_EQ(server.Count(5), 9u);
    EXPECT_EQ(server.Count(51), 1u);  // the channel had its audio events off
    std::vector<uint16_t> order;
    for (const auto& e : server.Received())
        if (e.module == vx9comm::kmApi && e.code <= 51 && e.code != 0)
            order.push_back(e.code);
    const std::vector<uint16_t> expected{50, 5, 1, 5, 5, 1, 4, 5, 5, 1, 4, 5, 5, 1, 4, 5, 51, 5};
    EXPECT_EQ(order, expected);
    for (const auto& e : server.Requests(1))
        EXPECT_EQ(e.group, 4321u);
    const std::string document = KTestEnvironment::ReadFile(path);
    EXPECT_EQ(document.rfind("---\nCallProgress:\n    Version: 3\n", 0), 0u) << document;
    // G is the last of the seven defaults. An entry H would be a learned cadence, and a line
    // without tones must not give one.
    EXPECT_NE(document.find("      - G:\n"), std::string::npos);
    EXPECT_EQ(document.find("      - H:\n"), std::string::npos);
}

// A channel the API will not seize ends the run at once: no phase after it,
// no configuration written, the failure on the error stream and exit 1.
TEST(KAssistantProgram, ARefusedSeizeEndsTheRunAsAFailure) {
    for (int refusal : {int(ksNotAvailable), int(ksBusy)}) {
        SCOPED_TRACE(refusal);
        rozozi::test::KFakeApiServer server({{2, 4321, 30}});
        server.answers[1] = refusal;
        const uint16_t port = server.Up();
        // The refusal code is part of the folder name, so the second round starts with its own
        // settings and its own old output file.
        const std::string work = Root() + "/refused-" + std::to_string(refusal);
        KTestEnvironment::WriteFile(work + "/config/system.yaml",
                                    "---\nNetwork:\n  VX9ServerAddress:\n  VX9ServerPort: " +
                                        std::to_string(port) + "\n  ConnectionTimeout: 2000\n");
        const std::string path = work + "/learned.yaml";
        KTestEnvironment::WriteFile(path, "old\n");
        KChildProcess::Options options;
        options.environment.push_back({"PELMO_WORK_DIR", work});
        KChildProcess program(
            {PELMO_CPASSISTANT, "-r", "2000", "-b", "3000", "-i", "4000", "-d", "4321", "-o", path},
            options);
        EXPECT_EQ(program.Wait(30000), 1) << program.Out() << program.Err();
        const std::string refused = "Could not seize channel. Error: " + std::to_string(refusal);
        // Compared whole: one phase is announced and then the refusal, so any later phase would
        // add a line and fail here.
        EXPECT_EQ(program.Out(), "Detecting cadence for dialtone\n" + refused + ".\n");
        // No channel is given on the command line, and the message shows that channel 0 is then
        // used.
        EXPECT_EQ(program.Err(),
                  "Connecting to the API server at 127.0.0.1:" + std::to_string(port) +
                      " (waiting up to 2000 ms)...\n" +
                      "Could not seize channel 0 of device 4321 (error " + std::to_string(refusal) +
                      "): nothing was measured, no configuration written\n");
        EXPECT_EQ(KTestEnvironment::ReadFile(path), "old\n");
        EXPECT_EQ(server.Count(1), 1u);
    }
}

}  // namespace
