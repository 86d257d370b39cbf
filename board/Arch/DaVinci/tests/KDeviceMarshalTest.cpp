// What a device request carries to the board: the buffers the driver reads
// with their bytes, the buffers it only writes by their size alone.
#include <gtest/gtest.h>
#include <linux/spi/spidev.h>

#include <cstring>
#include <string>

#include "board/Arch/DaVinci/KDeviceMarshal.h"
#include "board/Arch/DaVinci/KDeviceRecords.h"

namespace board::test {
namespace {

struct KBuffers {
    uint8_t send[6] = {1, 2, 3, 4, 5, 6};
    // Bytes left by an earlier exchange, as a reused reply buffer holds.
    uint8_t reply[6] = {0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
};

struct KBlobCase {
    const char* name;
    unsigned long request;
    // Fills the record of the request over the buffers.
    void (*fill)(void* record, KBuffers& buffers);
    // Where the send and reply buffers travel among the blobs.
    size_t sendBlob, replyBlob;
};

void FillBurst(void* record, KBuffers& b) {
    *static_cast<KMcaspBurstRecord*>(record) = {6, b.send, b.reply, 0, 0};
}

void FillSpi(void* record, KBuffers& b) {
    spi_ioc_transfer& transfer = *static_cast<spi_ioc_transfer*>(record);
    transfer = {};
    transfer.tx_buf = uintptr_t(b.send);
    transfer.rx_buf = uintptr_t(b.reply);
    transfer.len = 6;
}

void FillVectors(void* record, KBuffers& b) {
    static KMcaspVectorRecord vector;
    vector = {b.send, b.reply, 6};
    *static_cast<KMcaspBurstVectorRecord*>(record) = {&vector, 1, 0, 0};
}

TEST(KDeviceMarshal, AReplyBufferTravelsAsZerosOfItsSizeAndTheSendBytesAsTheyAre) {
    const KBlobCase cases[] = {
        {"burst", KMCASP_BURST_RW, FillBurst, 1, 2},
        {"spi", SPI_IOC_MESSAGE(1), FillSpi, 1, 2},
        // Record, vector array, then each vector's send and reply.
        {"vector burst", KMCASP_BURST_VECTOR_RW, FillVectors, 2, 3},
    };
    for (const KBlobCase& c : cases) {
        SCOPED_TRACE(c.name);
        KBuffers buffers;
        alignas(8) uint8_t record[64] = {};
        c.fill(record, buffers);
        KDeviceMessage message;
        ASSERT_TRUE(KDeviceMarshal::Pack(c.request, record, message));
        ASSERT_GT(message.blobs.size(), c.replyBlob);
        ASSERT_TRUE(message.blobs[c.sendBlob] && message.blobs[c.replyBlob]);
        EXPECT_EQ(*message.blobs[c.sendBlob], std::string("\1\2\3\4\5\6", 6));
        EXPECT_EQ(*message.blobs[c.replyBlob], std::string(6, '\0'));
    }
}

// The vector burst's record and vectors travel without their pointers, and
// without what the caller's memory held in their padding.
TEST(KDeviceMarshal, AVectorBurstsRecordsTravelAsTheirFieldsOnZeroes) {
    KBuffers buffers;
    KMcaspVectorRecord vectors[2];
    KMcaspBurstVectorRecord record;
    memset(vectors, 0xA5, sizeof vectors);
    memset(&record, 0xA5, sizeof record);
    for (KMcaspVectorRecord& vector : vectors) {
        vector.sendData = buffers.send;
        vector.replyData = buffers.reply;
        vector.length = 6;
    }
    record.vectors = vectors;
    record.count = 2;
    record.delay = 7;
    record.clockMaster = 1;
    KDeviceMessage message;
    ASSERT_TRUE(KDeviceMarshal::Pack(KMCASP_BURST_VECTOR_RW, &record, message));
    ASSERT_EQ(message.blobs.size(), 6u);

    KMcaspBurstVectorRecord bareRecord;
    memset(&bareRecord, 0, sizeof bareRecord);
    bareRecord.count = 2;
    bareRecord.delay = 7;
    bareRecord.clockMaster = 1;
    KMcaspVectorRecord bareVectors[2];
    memset(bareVectors, 0, sizeof bareVectors);
    bareVectors[0].length = bareVectors[1].length = 6;
    ASSERT_TRUE(message.blobs[0] && message.blobs[1]);
    EXPECT_EQ(*message.blobs[0],
              std::string(reinterpret_cast<const char*>(&bareRecord), sizeof bareRecord));
    EXPECT_EQ(*message.blobs[1],
              std::string(reinterpret_cast<const char*>(bareVectors), sizeof bareVectors));
}

}  // namespace
}  // namespace board::test
