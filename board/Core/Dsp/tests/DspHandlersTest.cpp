// The DSP channel operations and the host's DSP commands as the words they
// queue for the DSP, and the cadence player and DTMF sender on the timer
// service's virtual clock.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ROzozi/KEnvelope.h"
#include "ROzozi/KExec.h"
#include "ROzozi/tests/KTempDir.h"
#include "ROzozi/TimerManager.h"
#include "board/Arch/DaVinci/tests/KDspTestSupport.h"
#include "board/Common/RivizRecords/KRivizCodes.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/Dsp/DspChannelOps.h"
#include "board/Core/KRivizClient.h"
#include "codec/file/G711ALaw.h"
#include "platform/obxsim/KObxToneRenderer.h"

namespace board::test {
namespace {

using namespace KRiviz::Cmd;

// RecordFinish is a free function with no fixture to write into, so the channels it receives
// collect here; the fixture's constructor clears the list for each test.
std::vector<uint32_t> finished;
void RecordFinish(uint32_t channel) {
    finished.push_back(channel);
}

// Each test starts with cleared cadence, timer and busy tables, sends commands through Command,
// moves time with Advance and compares what Take returns with the exact words expected.
class DspHandlersTest : public KDspTest {
protected:
    DspHandlersTest() {
        // Two links and 8 FXS lines: 68 audio channels.
        SystemInfo::Ref().LinkCount = 2;
        SystemInfo::Ref().FxsCount = 8;
        TimerManager::instance();
        finished.clear();
        DspHandler::DtmfFinished = &RecordFinish;
        DspHandler::PlayingCadence.fill(0);
        DspHandler::CadenceTimerId.fill(0);
        DspHandler::ResourceBusy.fill(0);
    }
    // A cadence left playing would keep its timer and queue words into the next test, so those
    // still marked as playing are stopped before the earlier sink returns.
    ~DspHandlersTest() override {
        for (uint32_t c = 0; c < DspHandler::ChannelCount; ++c)
            if (DspHandler::PlayingCadence[c])
                DspHandler::StopCadence(c);
        DspHandler::DtmfFinished = saved;
    }
    // The words queued since the last call.
    static Words Take() {
        // Copied before the queue is emptied, so each word shows up in exactly one Take and a test
        // can tell new words from those already checked.
        Words words = Pending();
        EmptyDspCore();
        return words;
    }
    static void Advance(uint32_t ms) {
        // Read before the clock moves: a pass that completes straight after the advance then
        // counts as a later one, and the wait cannot miss it.
        const uint64_t pass = TimerManager::CompletedPasses();
        TestClock().Advance(ms);
        ASSERT_TRUE(TimerManager::WaitForPassAfter(pass, 5000));
    }
    // The command through the handler table's entry, as the client runs it.
    template <typename Payload>
    static void Command(uint16_t code, uint32_t channel, const Payload& payload) {
        // The channel travels as the envelope's id, and the client pointer handed to the handler
        // is null, so commands tested this way must not need a client.
        comm::KEnvelope envelope(KRiviz::ControlModule, code, 0, channel, payload);
        Handler(code)(nullptr, envelope);
    }
    static void Command(uint16_t code, uint32_t channel) {
        comm::KEnvelope envelope(KRiviz::ControlModule, code, 0, channel);
        Handler(code)(nullptr, envelope);
    }
    static DspHandler::Handler Handler(uint16_t code);

    // Member initialisers run before the constructor's body, so this holds the sink in force
    // before RecordFinish replaced it, and the destructor can put it back.
    DspHandler::FinishSink saved = DspHandler::DtmfFinished;
};

DspHandler::Handler DspHandlersTest::Handler(uint16_t code) {
    // Built on the first call and shared by later ones; at() throws for a code beyond the table
    // instead of reading past it.
    static const std::vector<KRiviz::KRivizClient::Handler> table =
        KRiviz::KRivizClient::ModuleHandlerTable();
    return table.at(code);
}

// The expected words are a command word, the channel, one or two frequencies and a duration. An
// unknown DTMF character such as 'x' gives the pair of '#', and tone numbers 10, 11 and 200 all
// give 4000.
TEST_F(DspHandlersTest, SignalsBecomeTheirFrequencyPairsAndTonesTheirFrequency) {
    const struct {
        const char* name;
        void (*send)();
        Words words;
    } cases[] = {
        {"DTMF #", [] { DspSendDtmfDigit(3, '#', 100); }, {289, 3, 941, 1477, 100}},
        {"DTMF x", [] { DspSendDtmfDigit(3, 'x', 100); }, {289, 3, 941, 1477, 100}},
        {"DTMF b", [] { DspSendDtmfDigit(3, 'b', 100); }, {289, 3, 770, 1633, 100}},
        {"DTMF *", [] { DspSendDtmfDigit(3, '*', 100); }, {289, 3, 941, 1209, 100}},
        {"MFC forward 1", [] { DspSendMfcForward(4, 1); }, {289, 4, 1380, 1500, 0xFFF8}},
        {"MFC forward 10", [] { DspSendMfcForward(4, 10); }, {289, 4, 1740, 1860, 0xFFF8}},
        {"MFC backward 1", [] { DspSendMfcBackward(4, 1); }, {289, 4, 1020, 1140, 0xFFF8}},
        {"MFC backward 10", [] { DspSendMfcBackward(4, 10); }, {289, 4, 660, 780, 0xFFF8}},
        {"MFC backward 15", [] { DspSendMfcBackward(4, 15); }, {289, 4, 540, 660, 0xFFF8}},
        {"MFC signal 0", [] { DspSendMfcForward(4, 0); }, {289, 4, 0, 0, 0xFFF8}},
        {"MFC signal 17 is 1", [] { DspSendMfcForward(4, 17); }, {289, 4, 1380, 1500, 0xFFF8}},
        {"tone 8", [] { DspSendTone(5, 8); }, {273, 5, 425, 0xFFF8}},
        {"tone 10", [] { DspSendTone(5, 10); }, {273, 5, 4000, 0xFFF8}},
        {"tone 11", [] { DspSendTone(5, 11); }, {273, 5, 4000, 0xFFF8}},
        {"tone 200", [] { DspSendTone(5, 200); }, {273, 5, 4000, 0xFFF8}},
        {"tone clear", [] { DspClearTone(5); }, {273, 5, 425, 0}},
        {"MFC detection off", [] { DspDisableMfcDetection(6); }, {420, 6, 422, 6}},
    };
    for (const auto& c : cases) {
        // Taking the words after every send keeps one case's output from spilling into the next,
        // so a mismatch names the case that caused it.
        c.send();
        EXPECT_EQ(Take(), c.words) << c.name;
    }
    // A round trip over the 16 codes proves that DtmfCode undoes DtmfCharacter without listing the
    // characters here.
    for (uint32_t code = 0; code < 16; ++code)
        EXPECT_EQ(DtmfCode(DtmfCharacter(code)), code);
    const std::pair<uint32_t, uint32_t> classes[] = {
        {1, 0}, {425, 1}, {0x1258, 2}, {1000, 2}, {1100, 3}, {2100, 3}, {440, 4}};
    for (const auto& [value, cls] : classes)
        EXPECT_EQ(DspToneClass(value), cls) << value;
}

TEST_F(DspHandlersTest, CommandsCheckTheChannelAndCallTheirOperation) {
    // Mode 0 must queue the same words as DspDisableMfcDetection in the table above, here for
    // channel 7.
    Command(DSP_CONFIGURE_MFC, 7, rozozi::KPlainData<uint32_t>(0));
    EXPECT_EQ(Take(), (Words{420, 7, 422, 7}));
    Command(DSP_CONFIGURE_MFC, 7, rozozi::KPlainData<uint32_t>(3));
    EXPECT_EQ(Take(), Words{}) << "mode 3 does nothing";
    // Two commands before one Take also check that the queue keeps their order: 419 for detection,
    // then 417 for suppression.
    Command(DSP_DTMF_DETECTION_EN, 7);
    Command(DSP_DTMF_SUPPRESSION_EN, 7);
    EXPECT_EQ(Take(), (Words{419, 7, 417, 7}));
    Command(DSP_SEND_TONE, 67, rozozi::KPlainData<uint32_t>(8));
    EXPECT_EQ(Take(), (Words{273, 67, 425, 0xFFF8})) << "the last channel of 68";
    // Channel 68 is beyond the module's channels, 120 beyond any.
    for (uint32_t channel : {68u, 120u}) {
        Command(DSP_SEND_TONE, channel, rozozi::KPlainData<uint32_t>(8));
        Command(DSP_DTMF_DETECTION_EN, channel);
        Command(DSP_CLEAR_CADENCE, channel);
        EXPECT_EQ(Take(), Words{}) << channel;
    }
    // Three commands on each of two bad channels make 2 × 3 = 6 refusals; counting the log lines
    // shows that each command was rejected by the check and did not merely queue nothing.
    size_t refused = 0;
    for (const std::string& text : Texts())
        refused += text.find("Invalid object, ignoring KEnvelope: ") != std::string::npos;
    EXPECT_EQ(refused, 6u);
}

TEST_F(DspHandlersTest, TheCadencePlaysOnAndOffUntilItIsCleared) {
    KRiviz::KGenerateCadenceMsg cadence;
    cadence.times = {1000, 4000};
    Command(DSP_SEND_CADENCE, 5, cadence);
    const Words on = {273, 5, 425, 0xFFF8}, off = {273, 5, 425, 0};
    EXPECT_EQ(Take(), on) << "at once";
    // Stops 10 ms short of the change. The next step ends one whole pass period beyond 1000 ms,
    // because timers fire on service passes and not at the exact millisecond.
    Advance(990);
    EXPECT_EQ(Take(), Words{});
    Advance(TimerManager::PassPeriodMs + 10);
    EXPECT_EQ(Take(), off) << "after 1000 ms";
    // The same bracket around the pause: 3950 ms is too early, and the further step brings the
    // wait to 4000 ms plus one pass period.
    Advance(3950);
    EXPECT_EQ(Take(), Words{});
    Advance(TimerManager::PassPeriodMs + 50);
    EXPECT_EQ(Take(), on) << "after a further 4000 ms";
    Command(DSP_CLEAR_CADENCE, 5);
    EXPECT_EQ(Take(), off) << "cleared at once";
    // Two full rounds of 1000 + 4000 ms, so a timer that survived the clear would have queued
    // words by now.
    Advance(10000);
    EXPECT_EQ(Take(), Words{}) << "and nothing after";
    EXPECT_EQ(DspHandler::CadenceTimerId[5], 0u);
}

TEST_F(DspHandlersTest, ADtmfStringSendsADigitPerStepThenItsEnd) {
    KRiviz::KGenerateDtmfMsg dtmf;
    dtmf.digits = "12";
    // A step is tone plus pause, 100 + 100 = 200 ms, so digit '1' (697 and 1209) goes out at 0 ms,
    // '2' (697 and 1336) at 200 ms, and the end follows the last pause at 400 ms.
    dtmf.toneTime = dtmf.pauseTime = 100;
    Command(DSP_SEND_DTMF, 9, dtmf);
    EXPECT_EQ(Take(), (Words{289, 9, 697, 1209, 100})) << "at 0 ms";
    Advance(190);
    EXPECT_EQ(Take(), Words{});
    Advance(TimerManager::PassPeriodMs + 10);
    EXPECT_EQ(Take(), (Words{289, 9, 697, 1336, 100})) << "at 200 ms";
    EXPECT_TRUE(finished.empty());
    Advance(200 + TimerManager::PassPeriodMs);
    EXPECT_EQ(finished, std::vector<uint32_t>{9}) << "at 400 ms";

    // A busy channel takes no string; an empty one ends at once.
    DspHandler::ResourceBusy[10] = 1;
    Command(DSP_SEND_DTMF, 10, dtmf);
    EXPECT_EQ(Take(), Words{});
    dtmf.digits = "";
    Command(DSP_SEND_DTMF, 11, dtmf);
    // Channel 11 is reported without the clock moving, and channel 10 is absent: a refused string
    // reports no end.
    EXPECT_EQ(finished, (std::vector<uint32_t>{9, 11}));
}

}  // namespace
}  // namespace board::test

namespace board::test {
namespace {

bool Have(const char* tool) {
    // Starts at -1 so that a run which sets no status counts as a missing tool. The name becomes
    // part of a shell command line, so pass a plain program name.
    int status = -1;
    rozozi::Exec(std::vector<rozozi::kstring>{"sh", "-c", std::string("command -v ") + tool},
                 &status);
    return status == 0;
}

// The DSP's generators as sound: a DTMF string the host sends, rendered by
// the DSP stand-in, converted by sox and decoded by multimon-ng.
class DspRenderTest : public DspHandlersTest {
protected:
    DspRenderTest() : renderer(dir.path) {
        LoadDsp();
        dsp.renderer = &renderer;
    }
    // The renderer member is destroyed before the base's dsp, so the pointer is taken back first.
    ~DspRenderTest() override { dsp.renderer = nullptr; }
    // Steps of the timer service, each followed by the exchange that takes
    // the queued commands to the DSP at that time.
    void Run(uint32_t ms) {
        // Takes the words the command queued at once to the DSP at the current time; without it
        // the first digit would start one pass late.
        DspCore::Transfer();
        for (uint32_t t = 0; t < ms; t += TimerManager::PassPeriodMs) {
            Advance(TimerManager::PassPeriodMs);
            DspCore::Transfer();
        }
    }

    // Declared before the renderer, which is built from its path and so must be constructed after
    // it and destroyed before it.
    KTempDir dir;
    obxsim::KObxToneRenderer renderer;
};

TEST_F(DspRenderTest, ARenderedDtmfStringDecodesAsItsDigitsInOrder) {
    if (!Have("sox") || !Have("multimon-ng"))
        GTEST_SKIP() << "sox and multimon-ng are needed (Debian packages sox, multimon-ng)";
    const std::string digits = "0123456789ABCD*#";
    KRiviz::KGenerateDtmfMsg dtmf;
    dtmf.digits = digits.c_str();
    Command(DSP_SEND_DTMF, 12, dtmf);
    // 16 digits × 200 ms = 3200 ms, with 300 ms to spare for the pass that reports the end.
    Run(200 * uint32_t(digits.size()) + 300);
    ASSERT_EQ(finished, std::vector<uint32_t>{12});
    renderer.Flush(TestClock().NowMs());

    const std::string wav = dir / "dtmf.wav";
    int status = -1;
    // The rendered file is bare A-law without a header, so sox has to be told the format, rate and
    // channel count before it can write the WAV for the decoder.
    const std::string converted = rozozi::Exec(
        std::vector<rozozi::kstring>{"sox", "-t", "al", "-r", "8000", "-c", "1",
                                     renderer.FileOf(12).c_str(), wav.c_str()},
        &status);
    ASSERT_EQ(status, 0) << converted;
    const std::string decoded = rozozi::Exec(
        std::vector<rozozi::kstring>{"multimon-ng", "-q", "-a", "DTMF", "-t", "wav", wav.c_str()},
        &status);
    std::string heard;
    // The marker "DTMF: " is 6 characters long, so the decoded digit stands at offset 6 from each
    // match.
    for (size_t at = decoded.find("DTMF: "); at != std::string::npos;
         at = decoded.find("DTMF: ", at + 1))
        heard += decoded[at + 6];
    EXPECT_EQ(heard, digits) << decoded;

    // Each digit starts 200 ms (1600 samples) after the one before: an
    // onset is sound after at least 5 ms of silence.
    std::ifstream in(renderer.FileOf(12), std::ios::binary);
    const std::vector<char> samples((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    G711ALaw::Initialize();
    const char silence = char(G711ALaw::Compress(0));
    std::vector<size_t> onsets;
    // 40 samples at 8000 Hz are 5 ms. Starting at 40 lets a sound in the very first sample count
    // as an onset.
    size_t quiet = 40;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == silence) {
            ++quiet;
            continue;
        }
        // A tone passes through the silence value at its zero crossings; such short runs stay
        // below 40 and do not split one digit into several onsets.
        if (quiet >= 40)
            onsets.push_back(i);
        quiet = 0;
    }
    ASSERT_EQ(onsets.size(), digits.size());
    // Measured from the first onset, so a constant start delay does not matter: digit 3 is due
    // 4800 samples after digit 0, within 8 samples (1 ms).
    for (size_t k = 0; k < onsets.size(); ++k)
        EXPECT_NEAR(double(onsets[k]), double(onsets[0] + 1600 * k), 8.0) << k;
}

}  // namespace
}  // namespace board::test
