#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KCommChannel.h"
#include "board/Common/RivizRecords/KDeviceDescriptor.h"
#include "board/Common/RivizRecords/KDspRecords.h"
#include "board/Common/RivizRecords/KLinkRecords.h"
#include "board/Common/RivizRecords/KR2Records.h"
#include "board/Common/RivizRecords/KRivizCodes.h"
#include "board/Common/RivizRecords/KRivizEnvelope.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Wire(rozozi::KSerializable& object) {
    rozozi::KBufferHolder bytes;
    bytes.Build(object);
    return Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

template <typename T>
T Read(const Bytes& bytes) {
    T object;
    rozozi::KBufferSerializer::Deserialize(object, bytes.data(), bytes.size());
    return object;
}

Bytes U32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace

TEST(KRivizCodes, NameTablesHoldExactlyTheNamedRows) {
    EXPECT_EQ(KRiviz::Cmd::NameCount, 85u);
    EXPECT_EQ(KRiviz::Evt::NameCount, 56u);
    EXPECT_STREQ(KRiviz::Cmd::NameOf(KRiviz::Cmd::TERMINATE), "TERMINATE");
    EXPECT_STREQ(KRiviz::Cmd::NameOf(90), "CAS_TRIGGER_DETECTION");
    EXPECT_STREQ(KRiviz::Evt::NameOf(85), "R2_DBG_LOG");
    EXPECT_STREQ(KRiviz::Evt::NameOf(39), "DSP_FSK_GENERATED");
    // The GSM baud-rate and LED commands travel without a row; unused codes
    // have none either.
    EXPECT_EQ(KRiviz::Cmd::GSM_ADJUST_BAUD_RATE, 91);
    EXPECT_EQ(KRiviz::Cmd::GSM_LED_CONTROL, 92);
    for (unsigned code : {61u, 62u, 63u, 64u, 65u, 69u, 91u, 92u})
        EXPECT_EQ(KRiviz::Cmd::NameOf(code), nullptr) << code;
    for (unsigned code = 40; code < 70; ++code)
        EXPECT_EQ(KRiviz::Evt::NameOf(code), nullptr) << code;
    // Each row's name is its code's enumerator.
    for (const comm::Msg_t& row : KRiviz::Cmd::Names)
        EXPECT_EQ(KRiviz::Cmd::NameOf(row.code), row.name);
}

TEST(KRivizCodes, RegisteredOnceForModuleFour) {
    KRiviz::RegisterMessageStrings();
    EXPECT_TRUE(comm::KCommChannel::AreMessageStringsRegistered(4));
    EXPECT_FALSE(KRiviz::RegisterMessageStrings());
    const auto& names = comm::KCommChannel::VerboseStrings().at(4);
    EXPECT_STREQ(names.moduleName, "RIViZ ");
    EXPECT_EQ(names.commands.size(), 85u);
    EXPECT_EQ(names.events.size(), 56u);
}

TEST(KDeviceDescriptor, WireFormAndDescription) {
    KRiviz::KDeviceDescriptor empty;
    empty.serial = 70000;
    empty.mode = 2;
    empty.voipCount = 3;
    const Bytes emptyWire = Cat({U32(70000), U32(0), U32(0), U32(2), U32(3), {0}});
    EXPECT_EQ(Wire(empty), emptyWire);
    EXPECT_EQ(emptyWire.size(), 21u);

    KRiviz::KDeviceDescriptor two = empty;
    two.groups = {{30, KRiviz::KChannelType::E1T1}, {8, KRiviz::KChannelType::FXS}};
    two.modemDevice = 7;
    const Bytes twoWire =
        Cat({U32(70000), U32(2), U32(30), U32(0), U32(8), U32(2), U32(7), U32(2), U32(3), {0}});
    EXPECT_EQ(Wire(two), twoWire);
    EXPECT_EQ(twoWire.size(), 21u + 2 * 8);

    const auto read = Read<KRiviz::KDeviceDescriptor>(twoWire);
    EXPECT_EQ(read.serial, 70000u);
    EXPECT_EQ(read.groups, two.groups);
    EXPECT_EQ(read.modemDevice, 7u);
    EXPECT_EQ(read.GetDescription(), "DD(serial=70000,t=SPX,v=3,i=0,g<2>{E1/T1,30}{FXS,8})");

    // On the wire 1 is CTI; in the host's copy it is SPX.
    KRiviz::KDeviceDescriptor cti = empty;
    cti.mode = 1;
    EXPECT_EQ(cti.GetDescription(), "DD(serial=70000,t=CTI,v=3,i=0,g<0>)");
    EXPECT_EQ(KRiviz::KDeviceDescriptor::HostCopy(5, true, 0).GetDescription(),
              "DD(serial=5,t=SPX,v=0,i=0,g<0>)");
}

TEST(KDeviceDescriptor, ShortOrOverCountedPayloadIsRefused) {
    const Bytes overCounted = Cat({U32(1), U32(1000), U32(30), U32(0)});
    EXPECT_THROW(Read<KRiviz::KDeviceDescriptor>(overCounted), rozozi::KException);
    const Bytes shortOne = Cat({U32(1), U32(0), U32(0), U32(0), U32(0)});
    EXPECT_THROW(Read<KRiviz::KDeviceDescriptor>(shortOne), rozozi::KException);
}

TEST(KChannelType, NamesAndUnknown) {
    EXPECT_STREQ(KRiviz::KChannelType::NameOf(0), "E1/T1");
    EXPECT_STREQ(KRiviz::KChannelType::NameOf(3), "GSM");
    EXPECT_STREQ(KRiviz::KChannelType::NameOf(4), "unknown");
    EXPECT_STREQ(KRiviz::KChannelType::NameOf(7), "unknown");
    EXPECT_STREQ(KRiviz::KEchoInfoData::ChipStateName(2), "Fail");
    EXPECT_STREQ(KRiviz::KEchoInfoData::ChipStateName(5), "unknown");
}

TEST(KLinkConfig, FortyOneBytesInFieldOrder) {
    KRiviz::KLinkConfig config;
    config.lineType = 4;
    config.clockFromLine = 1;
    config.crc4 = 0;
    config.startTime = 0x11;
    config.releaseTime = 0x22;
    config.alarmTime = 0x33;
    config.errorCounterCheckInterval = 5000;
    config.cas = 1;
    config.casLineValidateTime = 20;
    config.commonChannel = 0;
    config.signaling = 14;
    const Bytes expected = Cat({U32(4),
                                {1, 0},
                                U32(0x11),
                                U32(0x22),
                                U32(0x33),
                                U32(5000),
                                {1},
                                U32(20),
                                {9, 0},
                                U32(0),
                                U32(0),
                                U32(14)});
    EXPECT_EQ(Wire(config), expected);
    EXPECT_EQ(expected.size(), KRiviz::KLinkConfig::WireSize);
    EXPECT_EQ(Read<KRiviz::KLinkConfig>(expected), config);

    KRiviz::KLinkConfig other = config;
    other.reserved2 = 1;
    EXPECT_NE(other, config);
}

TEST(KLinkMessages, StatusAndErrors) {
    KRiviz::KLinkStatusMsg status;
    status.status = 0x0102;
    EXPECT_EQ(Wire(status), U32(0x0102));

    KRiviz::KLinkErrorsMsg errors;
    for (unsigned i = 0; i < 15; ++i)
        errors.counters[i] = uint16_t(0x0100 + i);
    const Bytes wire = Wire(errors);
    ASSERT_EQ(wire.size(), 30u);
    EXPECT_EQ(wire[0], 0x00);
    EXPECT_EQ(wire[1], 0x01);
    EXPECT_EQ(wire[28], 14);
    EXPECT_EQ(Read<KRiviz::KLinkErrorsMsg>(wire).counters[14], 0x010E);
}

TEST(KHdlcBuffer, AcceptsTheLargestBlockAndRefusesOneByteMore) {
    for (uint32_t size : {8096u, 8097u}) {
        Bytes wire = Cat({U32(size), Bytes(size, 0x7E), U32(KRiviz::KHdlcBuffer::FinalPart)});
        if (size == 8096u) {
            const auto chunk = Read<KRiviz::KHdlcBuffer>(wire);
            EXPECT_EQ(chunk.buffer.GetSize(), 8096u);
            EXPECT_EQ(chunk.part, 2u);
            continue;
        }
        try {
            Read<KRiviz::KHdlcBuffer>(wire);
            ADD_FAILURE() << "8097 bytes read";
        } catch (const rozozi::KException& e) {
            EXPECT_STREQ(e.what(), "Maximum buffer size of 8096 exceeded (8097)");
        }
    }
}

TEST(KPlainRecords, SizesAndPaddingAsTheStructuresLie) {
    KRiviz::KPhysicalFailure failure;
    failure.failed = 1;
    failure.cause = 0x01020304;
    EXPECT_EQ(Wire(failure), (Bytes{1, 0, 0, 0, 4, 3, 2, 1}));
    // Padding received is not significant.
    const auto readFailure = Read<KRiviz::KPhysicalFailure>(Bytes{0, 9, 9, 9, 5, 0, 0, 0});
    EXPECT_EQ(readFailure.failed, 0);
    EXPECT_EQ(readFailure.cause, 5u);

    KRiviz::KGenerateMfcData mfc;
    mfc.digit = 10;
    mfc.side = KRiviz::KGenerateMfcData::Outgoing;
    EXPECT_EQ(Wire(mfc), (Bytes{10, 0, 0, 0, 2, 0, 0, 0}));

    KRiviz::KAudioPathData path;
    path.channel = 3;
    path.peerTimeslot = 0x0102;
    path.enable = 1;
    EXPECT_EQ(Wire(path), (Bytes{3, 0, 2, 1, 1, 0}));

    KRiviz::KFreqDetectedData tone;
    tone.frequency = 425;
    tone.continuous = 1;
    const Bytes toneWire = Wire(tone);
    ASSERT_EQ(toneWire.size(), 20u);
    EXPECT_EQ(toneWire[16], 1);

    struct KSized {
        const char* name;
        Bytes wire;
        size_t size;
    };
    KRiviz::KEchoInfoData echo;
    KRiviz::KMfcConfigureData configure;
    KRiviz::KFrequencyData frequency;
    DspDefs::CustomDetectionTone custom;
    const KSized sized[] = {{"echo", Wire(echo), 16},
                            {"mfc mode", Wire(configure), 4},
                            {"frequency", Wire(frequency), 8},
                            {"custom tone", Wire(custom), 20}};
    for (const KSized& row : sized)
        EXPECT_EQ(row.wire.size(), row.size) << row.name;
}

TEST(KDspMessages, CadenceDtmfFskAndDetection) {
    KRiviz::KGenerateCadenceMsg cadence;
    cadence.times = {1000, 4000};
    const Bytes cadenceWire = Cat({U32(2), U32(1000), U32(4000)});
    EXPECT_EQ(Wire(cadence), cadenceWire);
    EXPECT_EQ(Read<KRiviz::KGenerateCadenceMsg>(cadenceWire).times, cadence.times);

    KRiviz::KGenerateDtmfMsg dtmf;
    dtmf.digits = "12";
    dtmf.toneTime = 80;
    dtmf.pauseTime = 60;
    EXPECT_EQ(Wire(dtmf), Cat({U32(3), {'1', '2', 0}, U32(80), U32(60)}));

    KRiviz::KGenerateFSKMsg fsk;
    fsk.format = 1;
    fsk.modulation = 2;
    fsk.attenuation = 1.0f;
    fsk.seizureBits = 300;
    fsk.markBits = 180;
    const uint8_t payload[] = {0x80, 0x01};
    fsk.data.Assign(payload, 2);
    EXPECT_EQ(
        Wire(fsk),
        Cat({U32(1), U32(2), U32(0x3F800000), {0x2C, 0x01, 0xB4, 0x00}, U32(2), {0x80, 0x01}}));

    KRiviz::KDetectFSKMsg detect;
    detect.frequencies = 1;
    detect.parameter = 'a';
    EXPECT_EQ(Wire(detect), Cat({U32(1), {'a'}}));
}

TEST(KR2Records, CallsAndNotices) {
    KRiviz::KR2MakeCall call;
    call.calling = "0";
    call.called = "12";
    call.category = 1;
    EXPECT_EQ(Wire(call), Cat({U32(2), {'0', 0}, U32(3), {'1', '2', 0}, {1}}));

    KRiviz::KR2NotifyNewCall newCall;
    newCall.value = 1;
    newCall.flag = 0;
    newCall.called = "5";
    newCall.calling = "6";
    const Bytes newCallWire = Cat({U32(1), {0}, U32(2), {'5', 0}, U32(2), {'6', 0}});
    EXPECT_EQ(Wire(newCall), newCallWire);
    const auto read = Read<KRiviz::KR2NotifyNewCall>(newCallWire);
    EXPECT_EQ(read.called, "5");
    EXPECT_EQ(read.calling, "6");

    KRiviz::KR2DbgLog dbg;
    dbg.level = 1;
    dbg.text = 2;
    dbg.value = 3;
    dbg.hasValue = 1;
    EXPECT_EQ(Wire(dbg), (Bytes{1, 2, 3, 1}));
}

TEST(KRivizEnvelope, IsModuleFour) {
    KRiviz::KLinkStatusMsg status;
    KRiviz::KRivizEnvelope envelope(KRiviz::Cmd::LINK_START, 1, 0, status);
    EXPECT_EQ(envelope.module, 4);
    EXPECT_EQ(envelope.code, 18);
    EXPECT_EQ(envelope.group, 1u);
    EXPECT_EQ(envelope.payload.GetSize(), 4u);
}
