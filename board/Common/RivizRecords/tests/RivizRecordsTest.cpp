#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KBaseException.h"
#include "board/Common/RivizRecords/KClientTdmBuffer.h"
#include "board/Common/RivizRecords/KConnectionInfo.h"
#include "board/Common/RivizRecords/KConnectionRequest.h"

using riviz::KClientTdmBuffer;
using riviz::KConnectionInfo;
using riviz::KConnectionRequest;

namespace {

std::vector<uint8_t> Wire(rozozi::KSerializable& object) {
    rozozi::KBufferHolder bytes;
    bytes.Build(object);
    return std::vector<uint8_t>(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

// "10.1.2.3", port 0x00001F90, shared memory, "s1".
const std::vector<uint8_t> kInfoWire = {
    0x09, 0,    0, 0, '1', '0', '.', '1', '.', '2', '.', '3', 0,  // address
    0x90, 0x1F, 0, 0,                                             // port
    0x01, 0,    0, 0,                                             // kind
    0x03, 0,    0, 0, 's', '1', 0,                                // name
};

}  // namespace

TEST(KConnectionInfo, WireOrderIsAddressPortKindName) {
    KConnectionInfo info(riviz::ckSharedMemory, "10.1.2.3", 8080, "s1");
    EXPECT_EQ(Wire(info), kInfoWire);

    KConnectionInfo read;
    rozozi::KBufferSerializer::Deserialize(read, kInfoWire.data(), kInfoWire.size());
    EXPECT_EQ(read.kind, riviz::ckSharedMemory);
    EXPECT_EQ(read.address, "10.1.2.3");
    EXPECT_EQ(read.port, 8080u);
    EXPECT_EQ(read.name, "s1");
}

TEST(KConnectionInfo, TruncatedInfoIsRefused) {
    KConnectionInfo read;
    EXPECT_THROW(
        rozozi::KBufferSerializer::Deserialize(read, kInfoWire.data(), kInfoWire.size() - 1),
        rozozi::KException);
}

TEST(KConnectionInfo, ServerOnThisHostUsesSharedMemory) {
    const struct {
        const char* address;
        riviz::KConnectionKind kind;
    } cases[] = {
        {"localhost", riviz::ckSharedMemory},
        {"127.0.0.1", riviz::ckSharedMemory},
        {"127.0.0.2", riviz::ckUdp},
        {"10.0.0.5", riviz::ckUdp},
        {"", riviz::ckUdp},
        {"LOCALHOST", riviz::ckUdp},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KConnectionInfo::KindForServer(c.address), c.kind) << c.address;
    EXPECT_STREQ(riviz::GetStringKConnectionKind(riviz::ckUdp), "UDP");
    EXPECT_STREQ(riviz::GetStringKConnectionKind(riviz::ckSharedMemory), "shared memory");
    EXPECT_STREQ(riviz::GetStringKConnectionKind(7), "Unknown");
}

TEST(KConnectionRequest, InfoThenFiveLittleEndianWords) {
    KConnectionRequest request;
    request.info = KConnectionInfo(riviz::ckSharedMemory, "10.1.2.3", 8080, "s1");
    request.firstDimension = 0x0102;
    request.device = 3;
    request.secondDimension = 0x0A0B0C0D;
    request.codec = 5;
    request.packetFormat = 0xFFFFFFFE;
    std::vector<uint8_t> expected = kInfoWire;
    const uint8_t tail[] = {0x02, 0x01, 0, 0, 3, 0, 0,    0,    0x0D, 0x0C,
                            0x0B, 0x0A, 5, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF};
    expected.insert(expected.end(), tail, tail + sizeof tail);
    EXPECT_EQ(Wire(request), expected);

    KConnectionRequest read;
    rozozi::KBufferSerializer::Deserialize(read, expected.data(), expected.size());
    EXPECT_EQ(read.info.name, "s1");
    EXPECT_EQ(read.firstDimension, 0x0102u);
    EXPECT_EQ(read.device, 3u);
    EXPECT_EQ(read.secondDimension, 0x0A0B0C0Du);
    EXPECT_EQ(read.codec, 5u);
    EXPECT_EQ(read.packetFormat, 0xFFFFFFFEu);
}

TEST(KConnectionRequest, SampleBytesRefuseDimensionsAbove65535) {
    const struct {
        uint32_t first, second;
        uint64_t bytes;
        bool refused;
    } cases[] = {
        {30, 20, 4800, false}, {1, 65535, 524280, false},
        {0, 5, 0, false},      {65535, 65535, 34358689800ull, false},
        {65536, 1, 0, true},   {1, 65536, 0, true},
    };
    for (const auto& c : cases) {
        KConnectionRequest request;
        request.firstDimension = c.first;
        request.secondDimension = c.second;
        if (!c.refused) {
            EXPECT_EQ(request.SampleBytes(), c.bytes) << c.first << "x" << c.second;
            continue;
        }
        try {
            request.SampleBytes();
            ADD_FAILURE() << c.first << "x" << c.second;
        } catch (const rozozi::KException& e) {
            EXPECT_EQ(std::string(e.what()),
                      rozozi::fstring("Invalid client TDM buffer initialization info (%d,%d)",
                                      int(c.first), int(c.second)));
        }
    }
}

TEST(KClientTdmBuffer, DimensionsThenSampleBuffer) {
    KClientTdmBuffer buffer(1, 2);
    ASSERT_EQ(buffer.samples.GetSize(), 16u);
    for (uint32_t i = 0; i < 16; ++i)
        buffer.samples.GetData()[i] = uint8_t(0xA0 + i);
    std::vector<uint8_t> expected = {0x01, 0x00, 0x02, 0x00, 16, 0, 0, 0};
    for (uint8_t i = 0; i < 16; ++i)
        expected.push_back(uint8_t(0xA0 + i));
    EXPECT_EQ(Wire(buffer), expected);

    KClientTdmBuffer read;
    rozozi::KBufferSerializer::Deserialize(read, expected.data(), expected.size());
    EXPECT_EQ(read.firstDimension, 1);
    EXPECT_EQ(read.secondDimension, 2);
    ASSERT_EQ(read.samples.GetSize(), 16u);
    EXPECT_EQ(read.samples.GetData()[15], 0xAF);
    // A sample count beyond the bytes that arrived is refused, not read.
    EXPECT_THROW(rozozi::KBufferSerializer::Deserialize(read, expected.data(), expected.size() - 1),
                 rozozi::KException);
}
