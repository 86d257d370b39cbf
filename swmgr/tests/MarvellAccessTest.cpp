// The switch-access module and the register operations against the switch
// simulator, attached in process under marvell_send/marvell_recv.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/switch/KSwitchSimulator.h"
#include "swmgr/marvell.h"
#include "swmgr/marvell_ops.h"

namespace {

using platform::sw::Frame;
using platform::sw::KSwitchSimulator;
using ::testing::HasSubstr;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Exercises the switch-access functions against a simulator living in the same process. SetUp
// installs the simulator's transport before marvell_open, so the frames of a case go to it and not
// to a network device. A case then presets registers or tables in sim, calls a function on sock,
// and compares the result with errno, the captured stderr, the simulator's state or the frames it
// recorded. The cases outside this fixture install and remove a transport on their own, because
// the transport, the environment and use_physical_port are shared by the whole process.
class Switch : public ::testing::Test {
protected:
    void SetUp() override {
        // marvell_open takes the switch device number from this variable. A value left in the
        // caller's shell would change byte 16 of the frames and break the exact comparisons.
        unsetenv("SWMGR_DEVICE");
        marvell_set_transport(sim.Transport());
        ASSERT_EQ(marvell_open("veth0", &sock), 0);
    }
    void TearDown() override {
        // Released while the transport is still installed; sim is a member and outlives both
        // steps.
        marvell_free(&sock);
        marvell_set_transport(nullptr);
        use_physical_port = false;
        // Holds for each case of the fixture: a request the simulator objected to fails the case
        // even when its own expectations passed.
        EXPECT_THAT(sim.protocolErrors, ::testing::IsEmpty());
    }

    // Copies the frames that went from host to switch, oldest first. sim.frames holds the answers
    // too, so its size can't be used to count requests. The result is a snapshot: take a new one
    // after sending more.
    std::vector<Frame> Sent() const {
        std::vector<Frame> out;
        for (const auto& recorded : sim.frames)
            if (recorded.fromHost)
                out.push_back(recorded.frame);
        return out;
    }

    // Sends a payload of that size; the result of marvell_send.
    int SendPayload(size_t size) {
        // Clears the whole buffer first, then fills only the bytes from 6 up to size with 0xFF.
        // The first byte behind the payload can thus be told from the payload itself.
        std::memset(sock.payload, 0, MARVELL_PAYLOAD_MAX);
        sock.payload[1] = 1;
        sock.payload[4] = 0x20;  // a register list, so the simulator knows it
        // Sizes of 6 or less would make the subtraction wrap around. The upper limit keeps the
        // fill inside the buffer for an oversized request, while payload_length still gets the
        // full size, so that marvell_send is the one to refuse it.
        if (size > 6)
            std::memset(sock.payload + 6, 0xFF, std::min<size_t>(size, MARVELL_PAYLOAD_MAX) - 6);
        sock.payload_length = static_cast<uint32_t>(size);
        return marvell_send(&sock);
    }

    KSwitchSimulator sim;
    // Has no usable content until marvell_open has filled it in SetUp.
    marvell_socket_t sock;
};

// Reference checksum over the first length bytes, taken from zlib so that the module's result is
// compared with an independent one. Callers leave out the four checksum bytes at the end of the
// frame.
uint32_t ZlibCrc(const Frame& frame, size_t length) {
    return static_cast<uint32_t>(crc32(0, frame.data(), static_cast<uInt>(length)));
}

}  // namespace

// The 68 bytes are 22 of header, 42 of payload, which are zero for this request, and 4 of
// checksum.
TEST_F(Switch, TheGetIdRequestIsOneCheckedSixtyEightByteFrame) {
    ASSERT_EQ(marvell_get_id(&sock), 0);
    const Frame request = Sent().at(0);
    ASSERT_EQ(request.size(), 68u);
    // Bytes 0 to 5 are the destination and 6 to 11 the source. Byte 16 is 0x40 combined with the
    // device number, here 0, and byte 19 is the sequence number, 1 for the first frame after
    // opening.
    const Frame head(request.begin(), request.begin() + 22);
    EXPECT_EQ(head, (Frame{0x01, 0x50, 0x43, 0, 0, 0, 0x02, 0, 0, 0, 0, 0x01, 0xDA, 0xDA, 0, 0, 0x40, 0xFA, 0x0F,
                           0x01, 0xDA, 0xDA}));
    EXPECT_EQ(Frame(request.begin() + 22, request.begin() + 64), Frame(42, 0));
    const uint32_t fcs = ZlibCrc(request, 64);
    // The checksum covers the 64 bytes before it and goes out lowest byte first: 0x11223344 would
    // be sent as 44 33 22 11.
    EXPECT_EQ(Frame(request.begin() + 64, request.end()),
              (Frame{uint8_t(fcs), uint8_t(fcs >> 8), uint8_t(fcs >> 16), uint8_t(fcs >> 24)}));
    EXPECT_EQ(sock.product, 0x0171);
    EXPECT_EQ(sock.revision, 2);
}

TEST_F(Switch, FramesArePaddedCheckedAndBounded) {
    // Only what goes out matters here. A silent simulator still records the requests but queues no
    // answers.
    sim.silent = true;
    struct Case {
        size_t payload;
        int result;
        size_t sent;  // 0: nothing
    };
    // The frame is the payload plus 22 bytes of header and 4 of checksum, but at least 64. So 37
    // gives 63 and is padded by one byte, 38 gives exactly 64, 200 gives 226, and 486 gives 512,
    // the largest frame. One byte more is refused.
    const Case cases[] = {{37, 0, 64}, {38, 0, 64}, {200, 0, 226}, {486, 0, 512}, {487, EOVERFLOW, 0}};
    for (const Case& c : cases) {
        const size_t before = Sent().size();
        EXPECT_EQ(SendPayload(c.payload), c.result) << c.payload;
        const auto sent = Sent();
        // A refused payload must leave the count as it was. The checks below would otherwise look
        // at the frame of the row before.
        if (c.sent == 0) {
            EXPECT_EQ(sent.size(), before) << c.payload;
            continue;
        }
        ASSERT_EQ(sent.size(), before + 1);
        const Frame& frame = sent.back();
        EXPECT_EQ(frame.size(), c.sent) << c.payload;
        const uint32_t fcs = ZlibCrc(frame, frame.size() - 4);
        // Puts the checksum together from its lowest byte up. The last byte is widened to an
        // unsigned type before the shift, since a value of 0x80 or more shifted by 24 would run
        // into the sign bit of an int.
        EXPECT_EQ(frame[frame.size() - 4] | frame[frame.size() - 3] << 8 | frame[frame.size() - 2] << 16 |
                      uint32_t(frame[frame.size() - 1]) << 24,
                  fcs);
        // For 37 this is index 59, the only padding byte; the checksum starts at 60. The payload
        // ends in 0xFF, so a zero here can't belong to it.
        if (c.payload < 38) {
            EXPECT_EQ(frame[22 + c.payload], 0);  // zero padding
        }
    }
}

// The number is the single byte 19 of the header. It counts up before or with the first send, so
// the 255th frame carries 255 and the 256th carries 0; the wrap doesn't skip back to 1.
TEST_F(Switch, TheSequenceNumberRunsFromOneAndWraps) {
    sim.silent = true;
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(SendPayload(40), 0);
    const auto sent = Sent();
    EXPECT_EQ(sent.at(0)[19], 1);
    EXPECT_EQ(sent.at(254)[19], 255);
    EXPECT_EQ(sent.at(255)[19], 0);
}

// The 16-bit identity holds the product in its upper twelve bits and the revision in the lowest
// four: 0x1711 is product 0x0171, revision 1. An unknown revision only gives a warning, a
// different product fails with EPROTO.
TEST_F(Switch, IdentitiesAreCheckedByProductAndRevision) {
    struct Case {
        uint16_t identity;
        int result;
        const char* warning;
    };
    const Case cases[] = {
        {0x1712, 0, ""},
        {0x1711, 0, "WARNING: Switch revision 0x01 wasn't tested and maybe incompatible.\n"},
        {0x1720, EPROTO, "WARNING: Unsupported switch controller: 0x0172, expected 0x0171.\n"},
    };
    for (const Case& c : cases) {
        sim.identity = c.identity;
        CaptureStderr();
        EXPECT_EQ(marvell_get_id(&sock), c.result);
        // errno has to agree with the returned code, including 0 on success.
        EXPECT_EQ(errno, c.result);
        EXPECT_EQ(GetCapturedStderr(), c.warning);
    }
}

// Two answers that belong to other requests come first and must be skipped, not taken for the
// identity or reported as an error. When no answer comes at all, the call gives up with EAGAIN.
TEST_F(Switch, AnswersOfOtherRequestsArePassedOverAndSilenceGivesEagain) {
    sim.strayAnswersFirst = 2;
    EXPECT_EQ(marvell_get_id(&sock), 0);
    sim.silent = true;
    EXPECT_EQ(marvell_get_id(&sock), EAGAIN);
    EXPECT_EQ(errno, EAGAIN);
}

// Protection depends on the operation: the same registers that refuse a write accept a read and a
// wait. Each row starts a new list, so the outcome doesn't depend on commands left from the row
// before.
TEST_F(Switch, CommandListsRefuseProtectedRegistersAndOverflows) {
    struct Case {
        uint32_t device, reg;
        const char* warning;
    };
    const Case refused[] = {{0x1B, 0x1C, "WARNING: Don't touch RMU registers.\n"},
                            {0x1C, 0x0D, "WARNING: Don't touch ATUMAC0 register.\n"},
                            {0x14, 0x04, "WARNING: Don't touch PORT4 CTL0 and ETYPE registers.\n"},
                            {0x14, 0x0F, "WARNING: Don't touch PORT4 CTL0 and ETYPE registers.\n"}};
    for (const Case& c : refused) {
        marvell_register_start(&sock);
        CaptureStderr();
        EXPECT_EQ(marvell_register_command(&sock, MARVELL_OP_WRITE, c.device, c.reg, 1), EPERM);
        EXPECT_EQ(GetCapturedStderr(), c.warning);
        EXPECT_EQ(marvell_register_command(&sock, MARVELL_OP_READ, c.device, c.reg, 0), 0);
        EXPECT_EQ(marvell_register_command(&sock, MARVELL_OP_WAIT_0, c.device, c.reg, 0x0F00), 0);
    }

    marvell_register_start(&sock);
    for (int i = 0; i < 120; ++i)
        ASSERT_EQ(marvell_register_command(&sock, MARVELL_OP_READ, 0x10, 0, 0), 0) << i;
    // A command takes four bytes behind a head of six, so 120 of them make 6 + 480 = 486 bytes,
    // the largest payload marvell_send accepts. The next one has no room.
    EXPECT_EQ(marvell_register_command(&sock, MARVELL_OP_READ, 0x10, 0, 0), EOVERFLOW);

    marvell_register_start(&sock);
    ASSERT_EQ(marvell_register_command(&sock, MARVELL_OP_READ, 0x1B, 0x1C, 0), 0);
    ASSERT_EQ(marvell_register_end(&sock), 0);
    ASSERT_EQ(marvell_read_write_register(&sock), 0);
    CaptureStderr();
    // A list that was ended and exchanged takes no further commands. marvell_register_start has to
    // be called before the socket can collect a new one.
    EXPECT_EQ(marvell_register_command(&sock, MARVELL_OP_READ, 0x10, 0, 0), EINVAL);
    EXPECT_EQ(GetCapturedStderr(), "WARNING: Uninitialized command sequence, bailing out.\n");
    // Set to an error on purpose, so that the zero below can only come from
    // marvell_register_start.
    errno = EIO;
    EXPECT_EQ(marvell_register_start(&sock), 0);
    EXPECT_EQ(errno, 0);
    CaptureStderr();
    EXPECT_EQ(marvell_read_write_register(&sock), EINVAL);  // no end marker
    EXPECT_THAT(GetCapturedStderr(), HasSubstr("*should* be set to 1"));
}

// The list has the wanted register at index 0 and 2 and another device at 1. A search from 0
// therefore gives 0 and a search from 1 gives 2. The start index is how a caller gets at the
// second of two equal commands.
TEST_F(Switch, AResponseIsSearchedFromTheStartIndex) {
    sim.Register(0x12, 0x00) = 0x1234;
    marvell_register_start(&sock);
    marvell_register_command(&sock, MARVELL_OP_READ, 0x12, 0x00, 0);
    marvell_register_command(&sock, MARVELL_OP_READ, 0x13, 0x00, 0);
    marvell_register_command(&sock, MARVELL_OP_READ, 0x12, 0x00, 0);
    marvell_register_end(&sock);
    ASSERT_EQ(marvell_read_write_register(&sock), 0);
    marvell_command_t command;
    EXPECT_EQ(marvell_find_command(&sock, 0, MARVELL_OP_READ, 0x12, 0x00, &command), 0);
    EXPECT_EQ(command.data, 0x1234);
    EXPECT_EQ(marvell_find_command(&sock, 1, MARVELL_OP_READ, 0x12, 0x00, &command), 2);
    EXPECT_EQ(marvell_find_command(&sock, 3, MARVELL_OP_READ, 0x12, 0x00, &command), -1);
    // The result is -1 both for "not found" and for a bad start index; errno tells them apart, 0
    // for the first and EINVAL for the second.
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(marvell_find_command(&sock, -1, MARVELL_OP_READ, 0x12, 0x00, &command), -1);
    EXPECT_EQ(errno, EINVAL);
    CaptureStderr();
    // Three commands and the end marker take up slots 0 to 3, so index 4 is outside the response.
    EXPECT_EQ(marvell_read_command(&sock, 4, &command), EINVAL);
    EXPECT_THAT(GetCapturedStderr(), HasSubstr("Boundary check failed"));
}

namespace {

// Visitor for marvell_vtu_foreach that notes the VIDs in visiting order. The argument must point
// to a vector of uint16_t, as the cast can't check it. Returning 0 asks for the next entry.
int CollectVid(marvell_socket_t*, const marvell_vtu_entry_t* entry, void* argument) {
    static_cast<std::vector<uint16_t>*>(argument)->push_back(entry->vid);
    return 0;
}

// Makes a valid entry with port 4 tagged, port 2 as given and the other ports not members. The
// entry is a plain local, so it is emptied before single fields are set. The VID isn't checked
// here, which lets a case build an entry that marvell_vtu_write must refuse.
marvell_vtu_entry_t Entry(uint16_t vid, uint32_t port2) {
    marvell_vtu_entry_t entry;
    marvell_vtu_empty_entry(&entry);
    marvell_vtu_entry_set_all_memberships(&entry, MARVELL_VTU_NOT_MEMBER);
    entry.valid = 1;
    entry.vid = vid;
    marvell_vtu_entry_set_membership(&entry, 2, port2);
    marvell_vtu_entry_set_membership(&entry, 4, MARVELL_VTU_TAGGED);
    entry.bits4_0 = 3;
    return entry;
}

}  // namespace

TEST_F(Switch, TheVlanTableIsWrittenIteratedInOrderAndDeleted) {
    std::vector<uint16_t> visited;
    EXPECT_EQ(marvell_vtu_foreach(&sock, 0xFFF, CollectVid, &visited), 0);
    EXPECT_THAT(visited, ::testing::IsEmpty());

    // Written out of order, so the sorted visits below come from the table walk and not from the
    // order of writing.
    for (uint16_t vid : {20, 5, 10}) {
        const marvell_vtu_entry_t entry = Entry(vid, MARVELL_VTU_UNTAGGED);
        ASSERT_EQ(marvell_vtu_write(&sock, &entry), 0);
    }
    // Each port has four bits, the lowest port in the lowest ones. 0x3133 reads, from the right,
    // ports 0 and 1 not members (3), port 2 untagged (1), port 3 not a member. In 0x332 the 2 on
    // the right is port 4, tagged.
    EXPECT_EQ(sim.vtu.at(10).ports0to3, 0x3133);
    EXPECT_EQ(sim.vtu.at(10).ports4to6, 0x332);

    // A start of 0xFFF walks the whole table from its lowest VID. Any smaller start is inclusive,
    // as the walk from 10 shows: it visits 10 itself and leaves out 5.
    EXPECT_EQ(marvell_vtu_foreach(&sock, 0xFFF, CollectVid, &visited), 0);
    EXPECT_EQ(visited, (std::vector<uint16_t>{5, 10, 20}));
    visited.clear();
    EXPECT_EQ(marvell_vtu_foreach(&sock, 10, CollectVid, &visited), 0);
    EXPECT_EQ(visited, (std::vector<uint16_t>{10, 20}));

    marvell_vtu_entry_t read;
    // Reading with an emptied entry gives the lowest VID in the table, here 5.
    marvell_vtu_empty_entry(&read);
    ASSERT_EQ(marvell_vtu_read(&sock, &read), 0);
    EXPECT_EQ(read.vid, 5);
    EXPECT_EQ(read.membership[2], MARVELL_VTU_UNTAGGED);
    EXPECT_EQ(read.membership[4], MARVELL_VTU_TAGGED);
    EXPECT_EQ(read.membership[0], MARVELL_VTU_NOT_MEMBER);
    EXPECT_EQ(read.bits4_0, 3);
    char text[160];
    marvell_vtu_entry_to_string(text, sizeof text, &read);
    EXPECT_STREQ(text, "VID: 0x005 (valid): [p0 0x3] [p1 0x3] [p2 0x1] [p3 0x3] [p4 0x2] [p5 0x3] [p6 0x3]");

    // A visitor can end the walk in two ways: -1 stops it early and still counts as success, an
    // error code stops it and becomes the result of marvell_vtu_foreach.
    auto stopAtFirst = [](marvell_socket_t*, const marvell_vtu_entry_t*, void*) { return -1; };
    auto failAtFirst = [](marvell_socket_t*, const marvell_vtu_entry_t*, void*) { return EIO; };
    EXPECT_EQ(marvell_vtu_foreach(&sock, 0xFFF, stopAtFirst, nullptr), 0);
    EXPECT_EQ(marvell_vtu_foreach(&sock, 0xFFF, failAtFirst, nullptr), EIO);

    ASSERT_EQ(marvell_vtu_delete(&sock, 10), 0);
    ASSERT_EQ(marvell_vtu_delete(&sock, 11), 0);  // sent all the same
    visited.clear();
    EXPECT_EQ(marvell_vtu_foreach(&sock, 0xFFF, CollectVid, &visited), 0);
    EXPECT_EQ(visited, (std::vector<uint16_t>{5, 20}));

    // The count is compared at the end to show that the bad arguments are caught before a frame is
    // sent.
    const size_t sent = Sent().size();
    marvell_vtu_entry_t bad = Entry(30, MARVELL_VTU_UNTAGGED);
    bad.valid = 0;
    EXPECT_EQ(marvell_vtu_write(&sock, &bad), EINVAL);
    // VIDs have twelve bits, so 4096 is the first value that doesn't fit.
    bad = Entry(4096, MARVELL_VTU_UNTAGGED);
    EXPECT_EQ(marvell_vtu_write(&sock, &bad), EINVAL);
    bad = Entry(30, 0);
    // Written straight into the array, because marvell_vtu_entry_set_membership refuses a 4
    // itself. marvell_vtu_write has to check the memberships again.
    bad.membership[6] = 4;
    EXPECT_EQ(marvell_vtu_write(&sock, &bad), EINVAL);
    EXPECT_EQ(marvell_vtu_delete(&sock, 4096), EINVAL);
    EXPECT_EQ(marvell_vtu_entry_set_membership(&bad, 0, 4), EINVAL);
    EXPECT_EQ(Sent().size(), sent);
}

TEST_F(Switch, EepromWordsAboveThirteenAreWrittenAndReadBack) {
    EXPECT_EQ(marvell_eeprom_has_write_enabled(&sock), 0);
    ASSERT_EQ(marvell_eeprom_write_addr(&sock, 14, 0x8026), 0);
    // The two-word form fills the given address and the one after it, 16 and 17.
    ASSERT_EQ(marvell_eeprom_write(&sock, 16, 0x8046, 0x0075), 0);
    EXPECT_EQ(sim.eeprom[14], 0x8026);
    uint16_t word = 0, second = 0;
    ASSERT_EQ(marvell_eeprom_read_addr(&sock, 14, &word), 0);
    EXPECT_EQ(word, 0x8026);
    ASSERT_EQ(marvell_eeprom_read(&sock, 16, &word, &second), 0);
    EXPECT_EQ(word, 0x8046);
    EXPECT_EQ(second, 0x0075);

    const size_t sent = Sent().size();
    CaptureStderr();
    EXPECT_EQ(marvell_eeprom_write_addr(&sock, 13, 1), EPERM);
    EXPECT_EQ(marvell_eeprom_write(&sock, 40, 1, 2), 0);
    EXPECT_EQ(GetCapturedStderr(), "WARNING: Don't touch EEPROM addresses lower than 13.\n");
    // The refused write sent nothing, and the pair at address 40 went out in a single frame. Since
    // stderr was captured over both calls, the accepted write is also shown to print nothing.
    EXPECT_EQ(Sent().size(), sent + 1);

    // Three outcomes are kept apart: 0 for writable, -1 for write-protected, and an error code
    // when the switch couldn't be asked.
    sim.eepromWritable = false;
    EXPECT_EQ(marvell_eeprom_has_write_enabled(&sock), -1);
    sim.silent = true;
    EXPECT_EQ(marvell_eeprom_has_write_enabled(&sock), EAGAIN);
}

TEST_F(Switch, PortStatusAndVlanSettingsDecodeTheirRegisters) {
    struct Case {
        uint32_t port;
        uint16_t value;
        int result;
        uint32_t link, duplex, speed, mode;
    };
    // Link is bit 11, duplex bit 10, speed bits 9-8. Duplex and speed are returned as the field
    // plus one, because 0 means unknown: 0x0E04 has duplex bit 1 and speed bits 2, giving 2 and 3.
    // The mode comes from the low bits, and the same 4 becomes 5 on port 5.
    const Case cases[] = {
        {2, 0x0E04, 0, 1, 2, 3, 4},        // up, full, 1000, GPHY
        {1, 0x0604, 0, 0, 0, 0, 4},        // down: duplex and speed unknown whatever bits 10-8 hold
        {5, 0x0904, 0, 1, 1, 2, 5},        // mode 4 on port 5 is DISABLED
        {0, 0x0B00, EFAULT, 0, 0, 0, 0},   // up with speed bits 3
        {7, 0x0000, EINVAL, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Port 7 is beyond the last port and has no register to preset; its EINVAL comes from the
        // port number.
        if (c.port <= 6)
            sim.Register(0x10 + c.port, 0) = c.value;
        marvell_port_status_t status{};
        EXPECT_EQ(marvell_port_read_status(&sock, &status, c.port), c.result) << c.port;
        if (c.result)
            continue;
        EXPECT_EQ(status.link_up, c.link) << c.port;
        EXPECT_EQ(status.duplex, c.duplex) << c.port;
        EXPECT_EQ(status.speed, c.speed) << c.port;
        EXPECT_EQ(status.config_mode, c.mode) << c.port;
    }
    EXPECT_STREQ(marvell_port_config_mode_string(4), "GPHY");
    EXPECT_STREQ(marvell_port_config_mode_string(5), "DISABLED");
    EXPECT_STREQ(marvell_port_speed_string(0), "UNKNOWN");

    sim.Register(0x13, 0x07) = 0xB00A;  // priority 5, forced, VID 10
    sim.Register(0x13, 0x08) = 0x0C0F;  // secure, bit 7 clear, bits 3-0 set
    marvell_port_vlan_t vlan{};
    ASSERT_EQ(marvell_port_read_vlan(&sock, &vlan, 3), 0);
    EXPECT_EQ(vlan.default_priority, 5);
    EXPECT_EQ(vlan.force_default_vid, 1);
    EXPECT_EQ(vlan.default_vid, 10);
    EXPECT_EQ(vlan.dot1q_mode, 3u);
    vlan.default_vid = 20;
    ASSERT_EQ(marvell_port_write_vlan(&sock, &vlan, 3), 0);
    // Only the VID was changed, 10 to 20 (0x14). Priority and the force flag, the upper 0xB, must
    // survive the way through the structure.
    EXPECT_EQ(sim.Register(0x13, 0x07), 0xB014);
    // The mode in bits 11-10 is kept, but the write also sets bit 7 and clears bits 3-0, whatever
    // they held before: 0x0C0F becomes 0x0C80.
    EXPECT_EQ(sim.Register(0x13, 0x08), 0x0C80);
}

TEST_F(Switch, CounterDumpsCopyThePortsCounters) {
    sim.mibs[3][0] = 1536;
    sim.mibs[3][36] = 7;
    marvell_mib_t mib;
    ASSERT_EQ(marvell_dump_mibs(&sock, &mib, 3), 0);
    EXPECT_EQ(mib.port, 3);
    // The counters stay in network byte order in the structure, so each reader has to convert
    // them.
    EXPECT_EQ(ntohl(mib.counters[0]), 1536u);
    EXPECT_EQ(ntohl(mib.counters[36]), 7u);
    EXPECT_EQ(marvell_dump_mibs(&sock, &mib, 11), EINVAL);
    EXPECT_EQ(marvell_dump_atu(), ENOSYS);
}

namespace {

// A switch that answers a counter dump with fewer bytes than a dump holds.
struct ShortDumps {
    // The structure hands its own address to the callbacks, so it must stay in place while the
    // transport is installed. The last member is the source address for the host's frames.
    marvell_transport_t transport{this, Send, Next, {2, 0, 0, 0, 0, 1}};
    Frame answer;
    bool ready = false;
    // Builds the answer from the request itself: the header and the first eight payload bytes are
    // kept so that it is accepted as the matching answer, the source becomes the switch, and zeros
    // fill it up to 100 payload bytes. The copy needs a request of at least 30 bytes, which the
    // 64-byte minimum guarantees.
    static int Send(void* context, const uint8_t* frame, size_t) {
        auto* self = static_cast<ShortDumps*>(context);
        self->answer.assign(frame, frame + 22 + 8);
        std::memcpy(self->answer.data() + 6, KSwitchSimulator::kMac, 6);
        self->answer.resize(22 + 100, 0);
        self->ready = true;
        return 0;
    }
    // Returns 1 with a frame or 0 when there is none, and gives each answer once. The frame still
    // belongs to this object and is valid until the next Send replaces it.
    static int Next(void* context, const uint8_t** frame, size_t* length) {
        auto* self = static_cast<ShortDumps*>(context);
        if (!self->ready)
            return 0;
        self->ready = false;
        *frame = self->answer.data();
        *length = self->answer.size();
        return 1;
    }
};

}  // namespace

TEST(SwitchCounters, AShortCounterDumpGivesEioNotStaleCounters) {
    ShortDumps dumps;
    marvell_set_transport(&dumps.transport);
    marvell_socket_t sock;
    ASSERT_EQ(marvell_open("veth0", &sock), 0);
    marvell_mib_t mib{};
    // A marker value: it must still be there after the failed dump, which shows that a short
    // answer is refused before anything is copied.
    mib.counters[0] = 99;
    EXPECT_EQ(marvell_dump_mibs(&sock, &mib, 1), EIO);
    EXPECT_EQ(mib.counters[0], 99u);
    marvell_free(&sock);
    marvell_free(&sock);  // a second release does nothing
    marvell_set_transport(nullptr);
}

TEST(SwitchHelpers, ConversionsAndPortLabels) {
    struct Human {
        uint64_t count;
        const char* text;
    };
    // The next unit is used only above 1024, not at it: 1024 stays in bytes and 1048576 is shown
    // as 1024.00 KiB, while 1536 becomes 1.50 KiB. The result is the length of the text, without
    // its terminator.
    for (const Human& h : {Human{0, "0.00 B"}, Human{1024, "1024.00 B"}, Human{1536, "1.50 KiB"},
                           Human{1048576, "1024.00 KiB"}, Human{3ull << 30, "3.00 GiB"}}) {
        char text[32];
        EXPECT_EQ(bytestohuman(h.count, text, sizeof text), static_cast<int>(std::strlen(h.text)));
        EXPECT_STREQ(text, h.text);
    }
    struct Number {
        const char* text;
        int result, error;
        uint16_t value;
    };
    // Base 0 lets the prefix decide, so 0x11 is 17 and 017 is octal 15. Where the conversion
    // fails, the target keeps the 7 it had before.
    for (const Number& n : {Number{"0x11", 0, 0, 17}, Number{"65536", -1, ERANGE, 7}, Number{"12a", -1, EINVAL, 7},
                            Number{"", 0, 0, 0}, Number{"017", 0, 0, 15}}) {
        uint16_t value = 7;
        EXPECT_EQ(strtouint16(n.text, &value, 0), n.result) << n.text;
        if (n.result) {
            EXPECT_EQ(errno, n.error) << n.text;
        }
        EXPECT_EQ(value, n.value) << n.text;
    }
    uint8_t small = 1;
    EXPECT_EQ(strtouint8("256", &small, 0), -1);
    EXPECT_EQ(errno, ERANGE);

    // The first argument is a set of port bits, shifted left by five: 0x10, port 4, gives 0x200,
    // and with 0x8000 and register 6 this makes 0x8206. Bit 7 belongs to no port, so 128 is
    // refused with 0 and EINVAL.
    EXPECT_EQ(marvell_eeprom_create_port_command(0x10, 6), 0x8206);
    errno = 0;
    EXPECT_EQ(marvell_eeprom_create_port_command(128, 6), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(marvell_eeprom_create_global_command(1, 0x1C), 0x7FBC);
    // Device 0x1B shifted left by five is 0x360; register 6 makes it 0x366, and the read operation
    // adds 0x0800.
    EXPECT_EQ(marvell_create_request_code(MARVELL_OP_READ, 0x1B, 0x06), 0x0B66);

    // Marks a label without a hardware port. Target 0x00 has the labels 0 to 4, target 0x11 lacks
    // label 3. The way back is checked only for labels that have a port.
    const uint16_t none = 0xFFFF;
    const uint16_t labels00[] = {2, 1, 0, 3, 4, none, none};
    const uint16_t labels11[] = {3, 2, 0, none, 4, none, none};
    for (uint16_t label = 0; label < 7; ++label) {
        EXPECT_EQ(port_label_to_hardware(label, 0x00), labels00[label]) << label;
        EXPECT_EQ(port_label_to_hardware(label, 0x11), labels11[label]) << label;
        if (labels00[label] != none) {
            EXPECT_EQ(port_hardware_to_label(labels00[label], 0x00), label);
        }
        if (labels11[label] != none) {
            EXPECT_EQ(port_hardware_to_label(labels11[label], 0x11), label);
        }
    }
    // With the flag set, both directions return their argument unchanged, even for label 5, which
    // has no port otherwise. It is global and has to be cleared again for the cases that follow.
    use_physical_port = true;
    EXPECT_EQ(port_label_to_hardware(5, 0x11), 5);
    EXPECT_EQ(port_hardware_to_label(3, 0x11), 3);
    use_physical_port = false;
    EXPECT_TRUE(validate_target_device(0x11));
    EXPECT_FALSE(validate_target_device(0x01));
    EXPECT_STREQ(extract_exe_name("/usr/sbin/swmgr-dump"), "swmgr-dump");
    EXPECT_STREQ(extract_exe_name("C:\\bin\\swmgr-vlan"), "swmgr-vlan");
}

TEST(SwitchHelpers, TheTargetDeviceComesFromTheEnvironment) {
    KSwitchSimulator sim;
    marvell_set_transport(sim.Transport());
    // The variable is read during marvell_open, so it is set before each opening. Text that isn't
    // a number counts as device 0, just like a missing variable.
    for (const auto& [value, device] : std::vector<std::pair<const char*, uint16_t>>{
             {"0x11", 0x11}, {"abc", 0x00}, {nullptr, 0x00}}) {
        if (value)
            setenv("SWMGR_DEVICE", value, 1);
        else
            unsetenv("SWMGR_DEVICE");
        marvell_socket_t sock;
        ASSERT_EQ(marvell_open("veth0", &sock), 0);
        EXPECT_EQ(sock.switch_device, device);
        ASSERT_EQ(marvell_get_id(&sock), 0);
        // The device number shares byte 16 with the fixed 0x40, so 0x11 gives 0x51.
        EXPECT_EQ(sim.frames.back().frame[16], 0x40 | device);
        marvell_free(&sock);
    }
    unsetenv("SWMGR_DEVICE");
    // The simulator is a local of this case; the transport must be dropped before it goes away.
    marvell_set_transport(nullptr);
}
