/*
 * Runs the complete measuring sequence in this process, against the scripted API and in virtual
 * time. The assistant's DoIt runs on a second thread, while the test thread plays the telephone
 * line: it watches for a new phase, delivers that phase's tone ends, and otherwise moves the
 * clock. The tests then compare the recorded commands, the progress lines and the results. Other
 * tests check how a refused seize ends the run and how a device number is resolved.
 */
#include <algorithm>
#include <atomic>
#include <thread>

#include "KAssistantTestSupport.h"
#include "ROzozi/KBaseException.h"

using namespace cpatest;

namespace {

using Ends = std::vector<std::pair<int32_t, uint32_t>>;

class KAssistantSequence : public KAssistantFixture {
protected:
    // Runs the whole sequence in virtual time: each phase gets its tone
    // ends as soon as it is open (none: it runs to its time-out, with a
    // tone on for the dial-tone phase); the clock moves only while the
    // sequence and every time-out thread wait on it.
    KAssistantResults Run(KRecordingAssistant& assistant) {
        // Indexed by DetectionFase; each entry is a kind (0 silence, 1 tone) and its length in ms.
        // The ringback row thus means 4 s of silence, 1 s of tone, and the same again.
        const Ends script[kDetectionFaseCount] = {
            {},
            {},
            {{0, 4000}, {1, 1000}, {0, 4000}, {1, 1000}},
            {{0, 250}, {1, 250}, {0, 250}, {1, 250}},
            {},
        };
        std::atomic<bool> finished{false};
        std::thread run([&] {
            assistant.DoIt();
            finished = true;
        });
        auto& clock = rozozi::test::ProgramClock();
        // The last phase that got its tones. Without it the loop would deliver the same tones
        // again for as long as the phase stays open.
        int served = kdfStopped;
        // Real time, because virtual time moves only when this loop advances it and so could never
        // end a stalled loop.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!finished && std::chrono::steady_clock::now() < limit) {
            const DetectionFase fase = assistant.ActiveFase();
            if (fase != kdfStopped && fase != served) {
                served = fase;
                // Set before the time-out can run. With a tone present, the dial-tone phase ends
                // as continuous; with 0, the fast-busy phase ends with no result.
                api.audioStatus = fase == kdfDialTone ? 1 : 0;
                for (const auto& [kind, ms] : script[fase])
                    End(assistant.Channel(), assistant.DeviceSerial(), kind, ms);
                // The tones may already have ended the phase, so the phase is read again before
                // any time passes.
                continue;
            }
            // The 1 stands for the sequence thread. With one time-out thread running, two waiters
            // are needed; advancing earlier would let time pass for a thread that has not begun
            // its wait.
            if (clock.Waiters() >= 1 + cpa::KEventHandler::RunningTimers())
                clock.Advance(50);
            else
                std::this_thread::yield();
        }
        run.join();
        // Read after the join, when the sequence thread can no longer change the results.
        return assistant.Results();
    }
    std::vector<int32_t> Codes() {
        std::vector<int32_t> codes;
        for (const auto& command : api.Sent())
            codes.push_back(command.code);
        return codes;
    }
};

TEST_F(KAssistantSequence, FourPhasesOfSeizeDialAndDisconnectMeasureTheLine) {
    for (bool audioEventsOn : {false, true}) {
        SCOPED_TRACE(audioEventsOn);
        api.enabledFeatures = audioEventsOn ? 8 : 0;
        // 100 is no valid index with two devices, so it is looked up as a serial number and gives
        // index 1. The commands below must carry that index.
        KRecordingAssistant assistant(100, 2, "2000", "3000", "4000");  // serial 100
        ASSERT_EQ(assistant.DeviceIndex(), 1);
        // Commands sent before the run, if any, are cut off below, so the list starts with the 50.
        const size_t before = api.Sent().size();
        const KAssistantResults results = Run(assistant);
        std::vector<KSentCommand> sent = api.Sent();
        sent.erase(sent.begin(), sent.begin() + static_cast<long>(before));
        std::vector<std::string> seen;
        for (const auto& c : sent)
            seen.push_back(std::to_string(c.code) + (c.params.empty() ? "" : ":" + c.params));
        std::vector<std::string> expected{"50", "5", "1", "5", "5", "1", "4:2000", "5",
                                          "5",  "1", "4:3000", "5", "5", "1", "4:4000", "5"};
        // Audio events that were on before the run stay on; 51 is expected just where the run had
        // to switch them on itself.
        if (!audioEventsOn)
            expected.push_back("51");
        expected.push_back("5");
        EXPECT_EQ(seen, expected);
        for (size_t i = 1; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].device, 1);
            EXPECT_EQ(sent[i].object, 2);
            if (sent[i].code == KCPConfigAssistant::CM_DIAL_DTMF) {
                // The command before a dial is its seize. The exact comparison works because time
                // moves in steps of 50, so DialPause has to be a multiple of 50.
                EXPECT_EQ(sent[i].tick - sent[i - 1].tick, KCPConfigAssistant::DialPause);
            }
        }
        EXPECT_EQ(results.type[kdfDialTone], kctContinuous)
            << ::testing::PrintToString(assistant.Lines());
        EXPECT_EQ(results.type[kdfRingback], kctPair);
        EXPECT_EQ(std::vector<int32_t>(results.intervals[kdfRingback],
                                       results.intervals[kdfRingback] + 5),
                  (std::vector<int32_t>{4000, 1000, 4000, 1000, 0}));
        EXPECT_EQ(results.type[kdfBusyTone], kctPair);
        // The value KEventHandler::tolerance gives for step 2: 8 * 2 + 3 = 19.
        EXPECT_EQ(results.tolerance[kdfBusyTone], 19);
        EXPECT_EQ(results.type[kdfFastBusy], kctNone);
        const auto lines = assistant.Lines();
        for (const char* text : {"Detecting cadence for dialtone", "Detecting cadence for ringback tone",
                                 "Detecting cadence for busy tone",
                                 "Detecting cadence for fast busy tone"})
            EXPECT_NE(std::find(lines.begin(), lines.end(), text), lines.end()) << text;
    }
}

// Without the channel nothing can be measured: the first refused seize ends
// the run, with the API's answer kept for the program to report.
TEST_F(KAssistantSequence, ARefusedSeizeDialsNothingAndEndsTheRun) {
    // An arbitrary code other than success, which must come out unchanged both in the progress
    // line and in SeizeRefusal.
    api.seizeResult = 7;
    KRecordingAssistant assistant(0, 0, "2000", "3000", "4000");
    const KAssistantResults results = Run(assistant);
    for (const auto& command : api.Sent())
        EXPECT_NE(command.code, KCPConfigAssistant::CM_DIAL_DTMF);
    EXPECT_TRUE(assistant.Await("Could not seize channel. Error: 7."));
    EXPECT_EQ(assistant.SeizeRefusal(), 7);
    size_t seizes = 0;
    for (const auto& command : api.Sent())
        seizes += command.code == KCPConfigAssistant::CM_SEIZE;
    EXPECT_EQ(seizes, 1u);
    for (DetectionFase fase : {kdfDialTone, kdfRingback, kdfBusyTone, kdfFastBusy})
        EXPECT_EQ(results.type[fase], kctNone) << fase;
}

TEST_F(KAssistantSequence, DevicesAreFoundByIndexOrBySerial) {
    // The scripted devices have serials 4711 and 100 at indexes 0 and 1. Numbers 0 and 1 are taken
    // as indexes, 100 and 4711 as serials, and 99 and 4712 match neither.
    const struct {
        int device;
        int index;  // -1: refused
        int serial;
    } cases[] = {{0, 0, 4711}, {1, 1, 100}, {99, -1, 0}, {100, 1, 100}, {4711, 0, 4711},
                 {4712, -1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        if (c.index < 0) {
            try {
                KRecordingAssistant assistant(c.device, 0, "1", "2", "3");
                // Reached if the constructor did not throw; the refusal has to come from the
                // constructor itself, before any run.
                ADD_FAILURE() << "accepted";
            } catch (const KBaseException& e) {
                EXPECT_EQ(std::string(e.what()),
                          "Device " + std::to_string(c.device) +
                              " is invalid, please set the device to a valid device id or "
                              "serial number");
            }
            continue;
        }
        KRecordingAssistant assistant(c.device, 0, "1", "2", "3");
        EXPECT_EQ(assistant.DeviceIndex(), c.index);
        EXPECT_EQ(assistant.DeviceSerial(), c.serial);
    }
}

}  // namespace
