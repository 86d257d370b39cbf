// The module stand-in as a process against a scripted host on loopback: the
// host greets it as the module server does, sends it commands and records
// what the module answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/Common/RivizRecords/KDspRecords.h"
#include "board/Common/RivizRecords/KLinkRecords.h"
#include "board/Common/RivizRecords/KRivizCodes.h"
#include "board/Common/RivizRecords/KRivizEnvelope.h"
#include "platform/module/KDatagramLine.h"
#include "tests/support/KChildProcess.h"
#include "tests/support/KScriptedCommServer.h"
#include "tests/support/KTestEnvironment.h"

using namespace std::chrono_literals;
using rozozi::test::KChildProcess;
using testing::HasSubstr;
using C = KRiviz::Cmd::Codes;
using E = KRiviz::Evt::Codes;

namespace {

// 4711 is 0x1267, which is why the descriptor test expects the bytes 0x67, 0x12, 0, 0 at the start
// and "TE-4711" in the remote id. A new value must be carried into both.
constexpr uint32_t Serial = 4711;

// Copies the payload as serialised, without decoding it, so a comparison also covers field widths
// and byte order.
std::vector<uint8_t> Bytes(const comm::KEnvelope& e) {
    return {e.payload.GetData(), e.payload.GetData() + e.payload.GetSize()};
}

// Sets only the two flags the tests vary; the other fields keep the defaults of KLinkConfig. The
// T1 case changes lineType on a copy of the result.
KRiviz::KLinkConfig E1Config(bool cas = false, bool clockFromLine = false) {
    KRiviz::KLinkConfig config;
    config.cas = cas ? 1 : 0;
    config.clockFromLine = clockFromLine ? 1 : 0;
    return config;
}

// The test's end of an equipment seam: every datagram the module sends to
// it is kept.
class KEquipmentEnd {
public:
    using Datagram = std::vector<uint8_t>;
    // The two paths are given in the opposite order to the module's own line, which binds
    // <path>.module and sends to <path>. A constructor cannot use ASSERT, so a failed bind shows
    // only through Bound(), which the tests check before they start the module.
    explicit KEquipmentEnd(const std::string& path) : line(path, path + ".module") {
        if (!line.Bound())
            return;
        // Datagrams can arrive while the test thread waits or reads, so the callback stores its
        // copy under the mutex before it wakes the waiter.
        line.Start([this](const uint8_t* data, size_t size) {
            std::lock_guard<std::mutex> hold(mutex);
            received.emplace_back(data, data + size);
            changed.notify_all();
        });
    }
    bool Bound() const { return line.Bound(); }
    void Send(const Datagram& datagram) { line.Send(datagram.data(), datagram.size()); }
    // Whether one datagram the module sent satisfies the condition, within the limit.
    bool WaitFor(const std::function<bool(const Datagram&)>& condition) {
        // Searches what has been kept since the start and removes nothing. A datagram that came
        // before the call counts, and a second identical one cannot be told from the first this
        // way.
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(
            hold, 10s, [&] { return std::any_of(received.begin(), received.end(), condition); });
    }
    // Returns a copy, so the caller can index it while more datagrams arrive.
    std::vector<Datagram> Received() {
        std::lock_guard<std::mutex> hold(mutex);
        return received;
    }

private:
    modulesim::KDatagramLine line;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Datagram> received;
};

// Runs the program as a child process against a scripted host in the test process. Commands go out
// without waiting; the handler collects the module's events, and the tests wait on those events or
// on lines of the child's output before they check anything.
class KModuleStandInTest : public testing::Test {
protected:
    void SetUp() override {
        // The handler is set before the server goes up, so the first envelope of a connection is
        // not missed.
        host.SetHandler([this](comm::KCommChannel& channel, comm::KEnvelope& e) {
            std::lock_guard<std::mutex> hold(mutex);
            // Only control module events are kept, because some tests compare the total number of
            // events and other traffic would upset the count.
            if (e.module == KRiviz::ControlModule)
                events.push_back(e);
            // Follows the latest connection: a module that reconnects sends its descriptor again
            // and replaces the pointer. It is set under the same lock as the stored event, so
            // whoever has seen the descriptor also finds the session.
            if (e.Is(KRiviz::ControlModule, E::DEVICE_DESCR))
                session = &channel;
            changed.notify_all();
        });
        // Start() passes this port to the child. The tests that take the host down and up again do
        // not tell the module a new port, so they depend on the server coming back on the same
        // one.
        port = host.Up();
    }
    void TearDown() override {
        // Tests that leave the module running also check here that SIGTERM ends it with exit code
        // 0. It is stopped while the host is still up, so its last output is not that of a lost
        // connection.
        if (module && module->Signal(SIGTERM)) {
            EXPECT_EQ(module->Wait(), 0) << module->Out();
        }
        // The handler refers to the mutex and the event list, so the server goes down here, before
        // those members are destroyed.
        host.Down();
    }

    // Starts the child and returns once its descriptor has arrived, so that commands have a
    // connection to go to. Extra options must come as name and value pairs, since the program
    // refuses an odd argument count. The 20 ms retry step keeps the reconnecting tests short.
    void Start(const std::vector<std::string>& options = {}) {
        std::vector<std::string> arguments{PELMO_MODULE_STANDIN, std::to_string(Serial),
                                           "127.0.0.1",          std::to_string(port),
                                           "--retry-ms",         "20"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        module = std::make_unique<KChildProcess>(arguments);
        ASSERT_TRUE(module->Started());
        ASSERT_TRUE(WaitFor(E::DEVICE_DESCR)) << module->Out();
    }

    // Does not wait for the module to act. A test must wait for an event or a report line before
    // it checks the effect.
    void Command(uint16_t code, uint32_t group, uint32_t id, const rozozi::KSerializable& payload) {
        host.Push(KRiviz::KRivizEnvelope(code, group, id, payload));
    }
    void Command(uint16_t code, uint32_t group = 0, uint32_t id = 0) {
        Command(code, group, id, rozozi::KEmptyData());
    }
    // The configuration goes first because a link that has none refuses LINK_START. The call does
    // not wait for the link to come up: on the plain cable that also needs the far link running.
    void BringUp(uint32_t link, const KRiviz::KLinkConfig& config = E1Config()) {
        Command(C::LINK_CONFIG_SEND, link, 0, config);
        Command(C::LINK_START, link);
    }

    // Events of a code, group and id (any id when id is -1).
    std::vector<comm::KEnvelope> Events(uint16_t code, uint32_t group, int64_t id = -1) {
        std::lock_guard<std::mutex> hold(mutex);
        return Matching(code, group, id);
    }
    // The count is the total since the test began, not since the call. After one LINK_STATUS has
    // been seen, waiting for the next one takes a count of 2; with 1 the old event would satisfy
    // it at once.
    bool WaitFor(uint16_t code, uint32_t group = 0, int64_t id = -1, size_t count = 1) {
        // The predicate runs with the mutex held, so it must use Matching() and not Events(),
        // which would lock the same non-recursive mutex again.
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, 10s,
                                [&] { return Matching(code, group, id).size() >= count; });
    }
    // The alarm states link reported, in order.
    std::vector<uint32_t> Statuses(uint32_t link) {
        // In these tests 0 stands for a link that is up and 1 for one without a signal, so {1, 0,
        // 1} is a link that waited, came up and went down again.
        std::vector<uint32_t> seen;
        for (const comm::KEnvelope& e : Events(E::LINK_STATUS, link)) {
            KRiviz::KLinkStatusMsg status;
            e.GetPayload(status);
            seen.push_back(status.status);
        }
        return seen;
    }
    // Takes the first payload byte of each CAS_STATE of one position, in order of arrival.
    std::vector<uint8_t> CasBits(uint32_t link, uint32_t position) {
        std::vector<uint8_t> seen;
        for (const comm::KEnvelope& e : Events(E::CAS_STATE, link, position))
            seen.push_back(e.payload.GetData()[0]);
        return seen;
    }
    // A whole line of the module's report, or the start of one.
    bool Says(const std::string& line) { return module->WaitForOutput("module: " + line + "\n"); }
    // Leaves out the closing newline, for lines whose rest holds values the test does not know,
    // such as the packet id in ENV(...).
    bool SaysFirst(const std::string& start) { return module->WaitForOutput("module: " + start); }

    rozozi::test::KScriptedCommServer host{comm::KHelloMsg(comm::KHelloMsg::VX9, 3, 4, 5)};
    uint16_t port = 0;
    std::unique_ptr<KChildProcess> module;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<comm::KEnvelope> events;
    // Not owned, and null until the first descriptor arrives. It is valid only while that
    // connection lasts.
    comm::KCommChannel* session = nullptr;

private:
    // The caller must hold the mutex. The id is 64 bits wide so that -1 can mean any id without
    // taking a value away from the 32-bit ids.
    std::vector<comm::KEnvelope> Matching(uint16_t code, uint32_t group, int64_t id) {
        std::vector<comm::KEnvelope> found;
        for (const comm::KEnvelope& e : events)
            if (e.code == code && e.group == group && (id < 0 || e.id == uint32_t(id)))
                found.push_back(e);
        return found;
    }
};

TEST_F(KModuleStandInTest, AnnouncesTwoE1LinksOfThirtyChannelsAndStopsOnItsSignal) {
    Start();
    ASSERT_EQ(host.RemoteIds().size(), 1u);
    // rfind with position 0 matches only at the start, so this checks a prefix and leaves the rest
    // of the id open.
    EXPECT_EQ(host.RemoteIds()[0].rfind("TE-4711", 0), 0u) << host.RemoteIds()[0];
    // serial, 2 groups of (30, E1/T1), modem device, mode (CTI), VoIP count, flag.
    const std::vector<uint8_t> descriptor = {0x67, 0x12, 0, 0,  2, 0, 0, 0, 30, 0, 0, 0, 0,
                                             0,    0,    0, 30, 0, 0, 0, 0, 0,  0, 0, 0, 0,
                                             0,    0,    0, 0,  0, 0, 0, 0, 0,  0, 0};
    // The numbers are little-endian. 4 bytes of serial, 4 of group count, two groups of 4 + 4,
    // three fields of 4 and a flag of 1 make the 37 bytes.
    EXPECT_EQ(Bytes(Events(E::DEVICE_DESCR, 0)[0]), descriptor);
    EXPECT_TRUE(Says("connected to 127.0.0.1:" + std::to_string(port)));
    EXPECT_TRUE(Says("descriptor sent (serial=4711, 2 E1 links of 30 channels)"));

    // This test ends the module itself to look at its last line. Wait() comes before Out() so that
    // the output is complete, and dropping the process afterwards keeps TearDown from signalling
    // it again.
    ASSERT_TRUE(module->Signal(SIGTERM));
    EXPECT_EQ(module->Wait(), 0);
    EXPECT_THAT(module->Out(), testing::EndsWith("module: stopped\n"));
    module.reset();
}

TEST_F(KModuleStandInTest, ALinkIsUpWhileBothEndsOfTheCableRunAndFollowsTheFarEndDown) {
    Start();
    // Link 1 has no configuration yet, so the start is refused.
    Command(C::LINK_START, 1);
    EXPECT_TRUE(SaysFirst("refused LINK_START ENV("));

    // Link 0 takes its clock from the line; alone it sees no signal.
    BringUp(0, E1Config(false, true));
    ASSERT_TRUE(WaitFor(E::LINK_STATUS, 0));
    EXPECT_EQ(Statuses(0), std::vector<uint32_t>{1});
    EXPECT_TRUE(Says("link 0 down (LOS)"));

    // The second end completes the cable. Link 0 goes from 1 to 0, while link 1 finds its far end
    // already running and reports 0 straight away.
    BringUp(1);
    ASSERT_TRUE(WaitFor(E::LINK_ACTIVATED, 0));
    ASSERT_TRUE(WaitFor(E::LINK_ACTIVATED, 1));
    EXPECT_EQ(Statuses(0), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(Statuses(1), std::vector<uint32_t>{0});
    EXPECT_TRUE(Says("link 0 up"));
    EXPECT_TRUE(Says("link 1 up"));
    ASSERT_TRUE(WaitFor(E::LINE_SYNC_MODE, 0, 0));
    EXPECT_TRUE(Says("clock follows link 0"));

    // A start asks for the state again, changed or not.
    Command(C::LINK_START, 1);
    ASSERT_TRUE(WaitFor(E::LINK_STATUS, 1, -1, 2));
    EXPECT_EQ(Statuses(1), (std::vector<uint32_t>{0, 0}));

    // Stopping one end takes both down: link 0 loses its signal and reports 1 again. Link 0 was
    // also the clock source, so the module falls back to holdover.
    Command(C::LINK_STOP, 1);
    ASSERT_TRUE(WaitFor(E::LINK_DEACTIVATED, 0));
    ASSERT_TRUE(WaitFor(E::LINK_DEACTIVATED, 1));
    EXPECT_EQ(Statuses(0), (std::vector<uint32_t>{1, 0, 1}));
    EXPECT_TRUE(Says("link 1 stopped"));
    ASSERT_TRUE(WaitFor(E::HOLDOVER_MODE));
    EXPECT_TRUE(Says("clock in holdover"));
}

TEST_F(KModuleStandInTest, HdlcFramesCrossTheCableBothWaysAndAreLostOnADownLine) {
    Start();
    BringUp(0);
    // The HDLC activation starts the link's framer as LINK_START does.
    Command(C::LINK_CONFIG_SEND, 1, 0, E1Config());
    Command(C::HDLC_ACTIVATE_REQUEST, 1);
    ASSERT_TRUE(WaitFor(E::LINK_ACTIVATED, 1));
    ASSERT_TRUE(WaitFor(E::LINK_ACTIVATED, 0));
    // The frame contains 0x7E, the HDLC flag value, to check that such an octet passes as ordinary
    // data.
    const uint8_t frame[] = {0x00, 0x01, 0x7E, 0xFF, 0x42};
    Command(C::HDLC_DATA_REQU, 0, 0, rozozi::KBufferHolder(const_cast<uint8_t*>(frame), 5));
    ASSERT_TRUE(WaitFor(E::HDLC_DATA_RECV, 1));
    rozozi::KBufferHolder received;
    Events(E::HDLC_DATA_RECV, 1)[0].GetPayload(received);
    // The far controller hands the frame up with its FCS (0xDDD9, low octet first).
    EXPECT_EQ(std::vector<uint8_t>(received.GetData(), received.GetData() + received.GetSize()),
              (std::vector<uint8_t>{0x00, 0x01, 0x7E, 0xFF, 0x42, 0xD9, 0xDD}));
    ASSERT_TRUE(WaitFor(E::HDLC_DATA_CONF, 0));
    EXPECT_EQ(Bytes(Events(E::HDLC_DATA_CONF, 0)[0]), std::vector<uint8_t>{0});
    EXPECT_TRUE(Says("HDLC frame of 5 bytes relayed from link 0 to link 1"));

    Command(C::HDLC_DATA_REQU, 1, 0, rozozi::KBufferHolder(const_cast<uint8_t*>(frame), 2));
    ASSERT_TRUE(WaitFor(E::HDLC_DATA_RECV, 0));
    // This is the undecoded size: 4 bytes that the serialised buffer adds, 2 of data and 2 of FCS.
    EXPECT_EQ(Events(E::HDLC_DATA_RECV, 0)[0].payload.GetSize(), 4u + 2u + 2u);

    Command(C::LINK_STOP, 1);
    ASSERT_TRUE(WaitFor(E::LINK_DEACTIVATED, 0));
    Command(C::HDLC_DATA_REQU, 0, 0, rozozi::KBufferHolder(const_cast<uint8_t*>(frame), 3));
    // The host gets its confirmation even for a lost frame, so a confirmation does not prove
    // delivery. The count is 2 because the first frame from link 0 was confirmed too.
    ASSERT_TRUE(WaitFor(E::HDLC_DATA_CONF, 0, -1, 2));
    EXPECT_TRUE(Says("HDLC frame of 3 bytes on link 0 lost: the line is down"));
    // Checked after the loss has been reported, when the frame has been dealt with. The one event
    // is the 5-byte frame from before.
    EXPECT_EQ(Events(E::HDLC_DATA_RECV, 1).size(), 1u);
}

TEST_F(KModuleStandInTest, ALinkCabledToEquipmentIsUpAloneAndCarriesItsFramesBothWays) {
    const std::string path = rozozi::test::KTestEnvironment::Get().Root() + "/equipment";
    // The test's end is bound before the module starts, so the module has a socket to send to.
    KEquipmentEnd equipment(path);
    ASSERT_TRUE(equipment.Bound());
    Start({"--equipment", path});
    EXPECT_TRUE(Says("link 0 cabled to the equipment at " + path));
    BringUp(0);
    ASSERT_TRUE(WaitFor(E::LINK_ACTIVATED, 0)) << "up without its far link running";
    EXPECT_EQ(Statuses(0), std::vector<uint32_t>{0});

    const uint8_t frame[] = {0x00, 0x01, 0x7E, 0xFF, 0x42};
    Command(C::HDLC_DATA_REQU, 0, 0, rozozi::KBufferHolder(const_cast<uint8_t*>(frame), 5));
    ASSERT_TRUE(WaitFor(E::HDLC_DATA_CONF, 0));
    ASSERT_TRUE(equipment.WaitFor([](const KEquipmentEnd::Datagram&) { return true; }));
    EXPECT_EQ(equipment.Received()[0], std::vector<uint8_t>(frame, frame + 5)) << "as sent, no FCS";
    // The equipment sends the bare 5 octets, and the host still receives 7: the module adds the
    // FCS on this path as it does on the cable between the links.
    equipment.Send(std::vector<uint8_t>(frame, frame + 5));
    ASSERT_TRUE(WaitFor(E::HDLC_DATA_RECV, 0));
    rozozi::KBufferHolder received;
    Events(E::HDLC_DATA_RECV, 0)[0].GetPayload(received);
    EXPECT_EQ(std::vector<uint8_t>(received.GetData(), received.GetData() + received.GetSize()),
              (std::vector<uint8_t>{0x00, 0x01, 0x7E, 0xFF, 0x42, 0xD9, 0xDD}));

    // Link 1 no longer has link 0 at the other end of its cable.
    BringUp(1);
    // Waiting for the status first gives the check for no activation its meaning: by then the
    // module has handled the start and found no signal.
    ASSERT_TRUE(WaitFor(E::LINK_STATUS, 1));
    EXPECT_EQ(Statuses(1), std::vector<uint32_t>{1});
    EXPECT_TRUE(Events(E::LINK_ACTIVATED, 1).empty());
}

// Another stack's R2 line and register on link 0: the bits and the tones of
// each position cross the seam both ways, one signal datagram each.
TEST_F(KModuleStandInTest, ALinkCabledToSignallingEquipmentCarriesItsBitsAndTonesBothWays) {
    const std::string path = rozozi::test::KTestEnvironment::Get().Root() + "/r2line";
    KEquipmentEnd equipment(path);
    ASSERT_TRUE(equipment.Bound());
    // A signal is three bytes: kind ('L' for line bits, 'M' for an MFC tone), position and value.
    // The whole datagram must match.
    auto received = [&](const KEquipmentEnd::Datagram& signal) {
        return equipment.WaitFor([&](const KEquipmentEnd::Datagram& d) { return d == signal; });
    };
    auto send = [&](const KEquipmentEnd::Datagram& signal) { equipment.Send(signal); };
    // Lists the digits reported on a channel in order. A digit of 0 is the end of a tone.
    auto detected = [&](uint32_t channel) {
        std::vector<uint8_t> tones;
        for (const comm::KEnvelope& e : Events(E::DSP_MFC_DETECTED, 0, channel)) {
            KRiviz::KGenerateMfcData tone;
            e.GetPayload(tone);
            tones.push_back(tone.digit);
        }
        return tones;
    };
    Start({"--r2-equipment", path});
    EXPECT_TRUE(Says("link 0 cabled to the R2 equipment at " + path));

    // Bits sent before the link runs are what the framer hears once it does.
    send({'L', 3, 0x09});
    BringUp(0, E1Config(true));
    ASSERT_TRUE(WaitFor(E::LINK_ACTIVATED, 0)) << "up without its far link running";
    ASSERT_TRUE(WaitFor(E::CAS_STATE, 0, 3));
    EXPECT_EQ(CasBits(0, 3), std::vector<uint8_t>{0x09});
    send({'L', 3, 0x01});
    ASSERT_TRUE(WaitFor(E::CAS_STATE, 0, 3, 2));
    EXPECT_EQ(CasBits(0, 3), (std::vector<uint8_t>{0x09, 0x01}));
    // Only position 3 was ever signalled. Between two cabled links it is different: there each of
    // the 30 positions reports its idle bits once in sync.
    EXPECT_EQ(Events(E::CAS_STATE, 0).size(), 2u) << "the other positions send nothing";

    Command(C::CAS_SET_STATE, 0, 3, rozozi::KPlainData<uint8_t>(0x0D));
    EXPECT_TRUE(received({'L', 3, 0x0D}));

    // A tone is detected while the position's detector is on, its end too;
    // one that began before the detector was on is heard once it is.
    send({'M', 3, 4});
    EXPECT_TRUE(Says("MFC 4 of the equipment not detected on channel 3: no detector on"));
    KRiviz::KMfcConfigureData incoming;
    incoming.mode = KRiviz::KMfcConfigureData::IncomingCall;
    // Configuring MFC turns the detector on, which reports tone 4, still arriving since before.
    // Without this command the tones below would give no events.
    Command(C::DSP_CONFIGURE_MFC, 0, 3, incoming);
    KRiviz::KGenerateMfcData tone;
    tone.digit = 11;
    Command(C::DSP_SEND_MFC, 0, 3, tone);
    EXPECT_TRUE(received({'M', 3, 11}));
    ASSERT_TRUE(WaitFor(E::DSP_MFC_DETECTED, 0, 3));
    EXPECT_TRUE(Says("MFC 4 already arriving is detected on channel 3"));
    send({'M', 3, 0});
    send({'M', 3, 5});
    send({'M', 3, 0});
    // Four events in all: the 4 found when the detector came on, its end as 0, then 5 and its end.
    // A count of 1 would be met by the first alone.
    ASSERT_TRUE(WaitFor(E::DSP_MFC_DETECTED, 0, 3, 4));
    EXPECT_EQ(detected(3), (std::vector<uint8_t>{4, 0, 5, 0}));

    // What the seam does not carry is refused, and the line goes on.
    send({'M', 30, 1});
    EXPECT_TRUE(Says("refused an MFC tone from equipment on link 0 position 30: no such position"));
    // 0x1F needs a fifth bit, one more than A, B, C and D.
    send({'L', 3, 0x1F});
    EXPECT_TRUE(Says("refused CAS bits 0x1F from equipment on link 0: a line has four bits"));
    send({'X', 3});
    EXPECT_TRUE(Says("refused a datagram of 2 bytes from the R2 equipment: not a signal"));
    const uint8_t frame[] = {0x00, 0x01, 0x7E};
    Command(C::HDLC_DATA_REQU, 0, 0, rozozi::KBufferHolder(const_cast<uint8_t*>(frame), 3));
    EXPECT_TRUE(SaysFirst("refused HDLC_DATA_REQU ENV("));
    EXPECT_THAT(module->Out(),
                HasSubstr("the link is cabled to signalling equipment, which has no D channel"));
    // The line last carried 0x01, so 0x09 is a change and gives the third CAS_STATE, which shows
    // that the refusals above did not stop the line.
    send({'L', 3, 0x09});
    ASSERT_TRUE(WaitFor(E::CAS_STATE, 0, 3, 3));
    EXPECT_EQ(CasBits(0, 3).back(), 0x09);
}

TEST_F(KModuleStandInTest, CasBitsWrittenOnOneLinkAppearOnTheOther) {
    Start();
    BringUp(0, E1Config(true));
    BringUp(1, E1Config(true));
    // Once in sync each end sees the other's idle bits.
    ASSERT_TRUE(WaitFor(E::CAS_STATE, 1, 29));
    ASSERT_TRUE(WaitFor(E::CAS_STATE, 0, 29));
    EXPECT_EQ(CasBits(1, 5), std::vector<uint8_t>{0x09});
    // One event for each position. Waiting for position 29 alone is enough only because the
    // positions are reported in ascending order.
    EXPECT_EQ(Events(E::CAS_STATE, 1).size(), 30u);

    Command(C::CAS_SET_STATE, 0, 5, rozozi::KPlainData<uint8_t>(0x0C));
    ASSERT_TRUE(WaitFor(E::CAS_STATE, 1, 5, 2));
    EXPECT_EQ(CasBits(1, 5), (std::vector<uint8_t>{0x09, 0x0C}));
    EXPECT_TRUE(Says("CAS bits 0xC of link 0 position 5 reach link 1"));
    // The same bits again change nothing on the line.
    Command(C::CAS_SET_STATE, 0, 5, rozozi::KPlainData<uint8_t>(0x0C));
    // The query is answered even without a change, and only after the repeated set before it. Had
    // the repeat produced an event, the list below would hold 0x0C three times instead of twice.
    Command(C::CAS_GET_STATE, 1, 5);
    ASSERT_TRUE(WaitFor(E::CAS_STATE, 1, 5, 3));
    EXPECT_EQ(CasBits(1, 5), (std::vector<uint8_t>{0x09, 0x0C, 0x0C}));
    // The sender does not hear its own bits: link 0 still has only the idle 0x09 it saw from link
    // 1.
    EXPECT_EQ(CasBits(0, 5), std::vector<uint8_t>{0x09});

    Command(C::CAS_SET_STATE, 1, 30, rozozi::KPlainData<uint8_t>(0x08));
    EXPECT_TRUE(SaysFirst("refused CAS_SET_STATE ENV("));
    EXPECT_THAT(module->Out(), HasSubstr("g1,i30 sz=1): Invalid object"));
}

TEST_F(KModuleStandInTest, FiniteGenerationIsAcknowledgedAndQueriesAnswered) {
    Start();
    KRiviz::KGenerateDtmfMsg dtmf;
    dtmf.digits = "123";
    KRiviz::KFrequencyData beep;
    beep.frequency = 425;
    beep.duration = 100;
    KRiviz::KGenerateFSKMsg fsk;
    fsk.data.Assign("ab", 2);
    struct {
        uint16_t command;
        uint32_t group, id;
        // A reference, because the payloads differ in type. The temporaries bound to it in the
        // braces live as long as the array, so they are still valid in the loop.
        const rozozi::KSerializable& payload;
        uint16_t event;
        uint32_t eventGroup, eventId;
    } const cases[] = {
        {C::DSP_SEND_DTMF, 0, 7, dtmf, E::DSP_DTMF_SEND_FINISH, 0, 7},
        {C::DSP_SEND_FREQUENCY, 0, 59, beep, E::DSP_GENERATION_FINISH, 0, 59},
        {C::DSP_SEND_FSK, 0, 9, fsk, E::DSP_FSK_GENERATED, 0, 9},
        {C::LINK_ERRORS_REQUEST, 1, 0, rozozi::KEmptyData(), E::LINK_ERRORS, 1, 0},
        {C::LINK_BYPASS_STATUS, 0, 0, rozozi::KEmptyData(), E::LINK_BYPASS_NOT_PRESENT, 0, 0},
        {C::ECHOCANCELLER_RETRIEVE, 0, 0, rozozi::KEmptyData(), E::ECHOCANCELLER_INFO, 0, 0},
    };
    // Generation that lasts until cleared, and settings, answer nothing.
    Command(C::DSP_SEND_TONE, 0, 3, rozozi::KPlainData<uint32_t>(2));
    Command(C::DSP_SET_CHANNEL_PROFILE, 0, 3, rozozi::KPlainData<uint32_t>(7));
    Command(C::DSP_INPUT_VOLUME, 0, 3, rozozi::KPlainData<uint16_t>(4));
    // 156 bytes is the exact block size and 7 the last slot; the refusal test goes one past each.
    std::vector<uint8_t> block(156, 0);
    Command(C::DSP_DETEC_PROFILE_CONFIG, 0, 7, rozozi::KBufferHolder(block.data(), 156));
    Command(C::DSP_CUSTOM_DETEC_CONFIG, 0, 9, DspDefs::CustomDetectionTone());
    for (const auto& c : cases) {
        Command(c.command, c.group, c.id, c.payload);
        EXPECT_TRUE(WaitFor(c.event, c.eventGroup, c.eventId)) << KRiviz::Cmd::NameOf(c.command);
    }
    EXPECT_EQ(Bytes(Events(E::LINK_ERRORS, 1)[0]), std::vector<uint8_t>(30, 0));
    // No canceller: type E1/T1, 60 channels, chip not present.
    EXPECT_EQ(Bytes(Events(E::ECHOCANCELLER_INFO, 0)[0]),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 60, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_THAT(module->Out(), testing::Not(HasSubstr("refused")));
    std::lock_guard<std::mutex> hold(mutex);
    // The descriptor and one event for each of the six cases make 7. The five commands sent before
    // the loop would raise the total if any of them had answered.
    EXPECT_EQ(events.size(), 1u + std::size(cases));
}

TEST_F(KModuleStandInTest, WhatItDoesNotModelIsRefusedLoudlyAndTheModuleGoesOn) {
    Start();
    // Differs from an accepted configuration in the line type alone, so the refusal can only come
    // from that.
    KRiviz::KLinkConfig t1 = E1Config();
    t1.lineType = KRiviz::KLinkConfig::T1Line;
    KRiviz::KGenerateDtmfMsg dtmf;
    dtmf.digits = "1";
    std::vector<uint8_t> profile(156, 0);
    struct {
        uint16_t code;
        uint32_t group, id;
        const rozozi::KSerializable& payload;
        const char* line;
    } const cases[] = {
        {C::FXO_HOOK_CONTROL, 0, 0, rozozi::KPlainData<uint32_t>(1),
         "refused FXO_HOOK_CONTROL ENV(p*,m4,c11,g0,i0 sz=4): the module stand-in has no analog "
         "lines and no modems"},
        {C::GSM_LED_CONTROL, 0, 0, rozozi::KPlainData<char>('1'), "refused GSM_LED_CONTROL "},
        {C::R2_MAKE_CALL, 0, 1, rozozi::KEmptyData(),
         ": the module stand-in does not model board R2"},
        {C::DIRECT_COMMAND, 0, 0, rozozi::KEmptyData(),
         ": the module stand-in has no debug console"},
        {C::ECHOCANCELLER_ACTIVE, 0, 1, rozozi::KPlainData<bool>(true),
         ": the module stand-in has no echo canceller"},
        {200, 0, 0, rozozi::KEmptyData(), "refused MSG_200 "},
        {C::DSP_SEND_DTMF, 0, 60, dtmf, "c26,g0,i60 sz=14): Invalid object"},
        {C::LINK_CONFIG_SEND, 2, 0, E1Config(), "c16,g2,i0 sz=41): Invalid object"},
        {C::LINK_CONFIG_SEND, 0, 0, t1, ": line type 4: the module stand-in has E1 links only"},
        {C::CAS_SET_STATE, 0, 1, rozozi::KEmptyData(), "c4,g0,i1 sz=0): bad payload: "},
        {C::DSP_DETEC_PROFILE_CONFIG, 0, 8, rozozi::KBufferHolder(profile.data(), 156),
         ": detection profile slot 8 of 156 bytes (slots 0 to 7 of 156 bytes)"},
        {C::DSP_DETEC_PROFILE_CONFIG, 0, 0, rozozi::KBufferHolder(profile.data(), 155),
         ": detection profile slot 0 of 155 bytes"},
    };
    for (const auto& c : cases) {
        Command(c.code, c.group, c.id, c.payload);
        // The packet id cannot be known beforehand and is written as * in the table. The search
        // then uses only the text behind it: "ENV(p*,m4,c11,..." is looked up from "m4,c11,..."
        // on. Entries without the mark are searched for whole.
        std::string line = c.line;
        // The packet id is the host's.
        if (const size_t star = line.find("p*,"); star != std::string::npos)
            line = line.substr(star + 3);
        EXPECT_TRUE(module->WaitForOutput(line)) << c.line << "\n" << module->Out();
    }
    // An answered question after the refusals shows that the module still serves the host.
    Command(C::LINK_BYPASS_STATUS);
    EXPECT_TRUE(WaitFor(E::LINK_BYPASS_NOT_PRESENT));
    std::lock_guard<std::mutex> hold(mutex);
    // The descriptor and the bypass answer. A refusal therefore sends the host no event and shows
    // only in the report and the log.
    EXPECT_EQ(events.size(), 2u);
    const std::string log = rozozi::test::KTestEnvironment::ReadFile(
        rozozi::test::KTestEnvironment::Get().LogFile("module-standin"));
    EXPECT_THAT(log,
                HasSubstr("FXO_HOOK_CONTROL refused: the module stand-in has no analog lines"));
}

TEST_F(KModuleStandInTest, TerminateIsAnsweredAndAHostThatComesBackFindsTheModuleAgain) {
    Start();
    int answer = -1;
    // The request waits for the module's answer, so it runs on a thread of its own. The join makes
    // the result visible to the check below.
    std::thread requester([&] {
        KRiviz::KRivizEnvelope terminate(C::TERMINATE, 0, 0, rozozi::kstring("go away"));
        rozozi::KEmptyData none;
        answer = session->SyncMessage(terminate, none);
    });
    requester.join();
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(Says("terminated by the host: go away"));

    BringUp(0);
    ASSERT_TRUE(WaitFor(E::LINK_STATUS, 0));
    // Losing the host also stops the links, so a new session does not begin with link 0 running.
    host.Down();
    EXPECT_TRUE(Says("host connection lost, reconnecting"));
    EXPECT_TRUE(Says("link 0 stopped"));
    host.Up();
    ASSERT_TRUE(WaitFor(E::DEVICE_DESCR, 0, 0, 2)) << module->Out();
    // The server's list of ids keeps growing across Down and Up, so 2 means exactly one
    // reconnection.
    EXPECT_EQ(host.RemoteIds().size(), 2u);
    // The host configures the module anew; the stopped link starts again.
    Command(C::LINK_START, 0);
    ASSERT_TRUE(WaitFor(E::LINK_STATUS, 0, -1, 2));
    EXPECT_EQ(Statuses(0), (std::vector<uint32_t>{1, 1}));
}

TEST_F(KModuleStandInTest, AnAudioPathSetAgainIsLoggedOnceAndAHostThatComesBackIsHeardAgain) {
    Start();
    auto path = [this](uint16_t timeslot, bool on) {
        KRiviz::KAudioPathData data;
        data.channel = 3;
        data.peerTimeslot = timeslot;
        data.enable = on ? 1 : 0;
        Command(C::SET_AUDIO_PATH, 0, 0, data);
    };
    // The bypass question is answered after the commands before it.
    auto logged = [this](size_t answers) {
        // Makes sure the log is read only after the path commands have been handled. The number of
        // answers is a running total, so the second call passes 2.
        Command(C::LINK_BYPASS_STATUS);
        EXPECT_TRUE(WaitFor(E::LINK_BYPASS_NOT_PRESENT, 0, -1, answers));
        const std::string log = rozozi::test::KTestEnvironment::ReadFile(
            rozozi::test::KTestEnvironment::Get().LogFile("module-standin"));
        std::vector<std::string> lines;
        // The search text is 30 characters long, so adding 31 also skips the space behind it. What
        // is kept runs up to the next colon, for example "(timeslot 3) on".
        for (size_t at = log.find("Audio path of link 0 channel 3"); at != std::string::npos;
             at = log.find("Audio path of link 0 channel 3", at + 1))
            lines.push_back(log.substr(at + 31, log.find(':', at) - at - 31));
        return lines;
    };
    path(3, true);
    path(3, true);
    path(3, false);
    path(3, false);
    // The path is already off, but the timeslot differs from the last setting, so this is logged.
    // The five commands give three lines.
    path(4, false);
    using Lines = std::vector<std::string>;
    EXPECT_EQ(logged(1), (Lines{"(timeslot 3) on", "(timeslot 3) off", "(timeslot 4) off"}));
    host.Down();
    EXPECT_TRUE(Says("host connection lost, reconnecting"));
    host.Up();
    ASSERT_TRUE(WaitFor(E::DEVICE_DESCR, 0, 0, 2)) << module->Out();
    // The same setting as the last one before the break is logged once more, because the module
    // does not carry it over to a new connection. The second call is again a repeat and adds
    // nothing.
    path(4, false);
    path(4, false);
    EXPECT_EQ(logged(2), (Lines{"(timeslot 3) on", "(timeslot 3) off", "(timeslot 4) off",
                                "(timeslot 4) off"}));
}

// No host is needed, since the arguments are refused before a connection is tried. A lone
// "--retry-ms" fails on the argument count, 70000 on the port limit of 65535, and a retry step of
// 0 on its own check.
TEST(KModuleStandInProgram, RefusesBadArgumentsWithItsUsage) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"4711", "127.0.0.1"},
        {"x", "127.0.0.1", "14101"},
        {"4711", "127.0.0.1", "0"},
        {"4711", "127.0.0.1", "70000"},
        {"4711", "", "14101"},
        {"4711", "127.0.0.1", "14101", "--retry-ms"},
        {"4711", "127.0.0.1", "14101", "--retry-ms", "0"},
        {"4711", "127.0.0.1", "14101", "--retries", "5"},
        // Link 0 is cabled to one piece of equipment at most.
        {"4711", "127.0.0.1", "14101", "--equipment", "/tmp/a", "--r2-equipment", "/tmp/b"},
        {"4711", "127.0.0.1", "14101", "--r2-equipment", ""},
    };
    for (const auto& words : cases) {
        std::vector<std::string> argv = words;
        // The program path takes the place of argv[0], so the empty case runs the program with no
        // arguments at all.
        argv.insert(argv.begin(), PELMO_MODULE_STANDIN);
        KChildProcess program(argv);
        // Waits for the exit first, so that the error output is complete when it is searched for
        // the usage text.
        EXPECT_EQ(program.Wait(), 64) << testing::PrintToString(words);
        EXPECT_THAT(program.Err(), HasSubstr("Usage: ")) << testing::PrintToString(words);
    }
}

}  // namespace
