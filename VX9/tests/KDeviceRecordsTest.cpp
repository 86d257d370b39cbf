#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "VX9/tests/KApiTestFixture.h"

using namespace vx9test;

namespace {

// A record read through one of the two exports, the rest of its buffer
// pre-filled with 0xEE so that a test sees what was written.
struct KRead {
    int result;
    std::vector<uint8_t> bytes;

    int32_t Int(size_t offset) const {
        int32_t v;
        memcpy(&v, bytes.data() + offset, sizeof v);
        return v;
    }
    std::string Text(size_t offset, size_t size) const {
        const char* at = reinterpret_cast<const char*>(bytes.data() + offset);
        return std::string(at, strnlen(at, size));
    }
    bool Untouched() const {
        for (uint8_t b : bytes)
            if (b != 0xEE)
                return false;
        return true;
    }
};

using KExport = int (*)(int, unsigned, void*, int);

KRead Read(KExport read, int device, unsigned object, int size) {
    KRead r{0, std::vector<uint8_t>(static_cast<size_t>(size < 0 ? 0 : size) + 8, 0xEE)};
    r.result = read(device, object, r.bytes.data(), size);
    return r;
}
KRead Config(int device, unsigned object, int size) {
    return Read(&vx9GetDeviceConfig, device, object, size);
}
KRead Status(int device, unsigned object, int size) {
    return Read(&vx9GetDeviceStatus, device, object, size);
}

// Device 0: an E1 board with two links, a CT-bus interface and 4 channels.
// Device 1: a module. Device 2: an FXO board (type 1) without E1 links.
// Device 3: a module of type 24 with three links and 90 channels.
// Device 4: a GSM board that is not ready.
class KDeviceRecords : public KApiFixture {
protected:
    static void SetUpTestSuite() { EnableApiTraces(); }
    void SetUp() override {
        KDeviceSpec e1 = Board(4711, 4);
        e1.e1 = true;
        e1.links = {ksigR2Digital, ksigISDNUser};
        e1.hasH100 = true;
        for (int i = 0; i < KH100View::SettingCount; ++i)
            e1.h100.settings[i] = 500 + i;
        KDeviceSpec module = Board(4712);
        module.mixer = false;
        module.module = true;
        module.type = 18;
        KDeviceSpec fxo = Board(4713);
        fxo.type = 1;
        fxo.subtype = 1;
        KDeviceSpec type24 = Board(4714, 90);
        type24.mixer = false;
        type24.module = true;
        type24.type = 24;
        type24.e1 = true;
        type24.links = {ksigISDNUser, ksigISDNUser, ksigR2Digital};
        KDeviceSpec gsm = Board(4715, 2);
        gsm.gsm = true;
        gsm.ready = false;
        gsm.type = 11;
        Start({e1, module, fxo, type24, gsm});
        neighbours->ctBus = {true, 2, -1, 0};
    }
};

}  // namespace

TEST_F(KDeviceRecords, ConfigurationResultsByObjectId) {
    const struct {
        int device;
        unsigned object;
        int size;
        int result;
    } cases[] = {
        {0, 1000000000, 28, ksSuccess},
        {0, 1099999999, 28, ksSuccess},
        {0, 1000000000, 27, ksInvalidParams},
        {0, 1100000000, 32, ksSuccess},
        {1, 1100000000, 32, ksInvalidParams},  // not a board
        {0, 1200000000, 176, ksFail},          // not a module
        {1, 1200000000, 176, ksSuccess},
        {0, 30000, 104, ksSuccess},
        {0, 30000, 100, ksInvalidParams},
        {0, 0, 2092, ksSuccess},
        {0, 1, 2092, ksSuccess},
        {0, 2, 2092, ksInvalidParams},     // two links
        {2, 0, 2092, ksInvalidParams},     // no E1
        {0, 1000, 2092, ksInvalidParams},  // links 1000 up only on types 3 and 24
        {3, 1002, 2092, ksSuccess},
        {0, 100003, 12, ksSuccess},
        {0, 100004, 12, ksInvalidParams},
        {0, 100000, 16, ksInvalidParams},
        {0, 20000, 96, ksSuccess},
        {2, 20000, 96, ksInvalidParams},  // no E1, type 1
        {1, 20000, 96, ksInvalidParams},
        {0, 20001, 104, ksSuccess},
        {0, 20001, 96, ksInvalidParams},
        {0, 20002, 104, ksInvalidParams},  // type 0
        {2, 20004, 104, ksSuccess},
        {0, 20010, 0, ksSuccess},
        {1, 20010, 0, ksInvalidParams},
        {0, 40000, 4, ksSuccess},
        {2, 40000, 4, ksInvalidParams},
        {0, 40022, 4, ksSuccess},
        {0, 40023, 4, ksInvalidParams},
        {0, 50000, 4, ksInvalidParams},
        {7, 30000, 104, ksInvalidParams},  // no such device
    };
    for (const auto& c : cases)
        EXPECT_EQ(Config(c.device, c.object, c.size).result, c.result)
            << "dev " << c.device << " obj " << c.object << " size " << c.size;
    EXPECT_TRUE(LogHas("vx9",
                       "| Invalid params [Device 4712 is not a board] in "
                       "vx9GetDeviceConfig(dev: 1 obj: 1100000000 data: 0x"))
        << LogText("vx9");
    EXPECT_TRUE(LogHas("vx9",
                       "| Unexpected exception [Bad attempt of converting KDevice in "
                       "KRivizDevice (dev=4711)] in vx9GetDeviceConfig(dev: 0 obj: "
                       "1200000000 data: 0x"));
}

TEST_F(KDeviceRecords, ApiInformationRecord) {
    const KRead r = Config(0, 30000, 104);
    ASSERT_EQ(r.result, ksSuccess);
    const int32_t head[] = {3, 4, 5, 33632, static_cast<int32_t>(KLogger::GetConfig(klsFirmware)),
                            1};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(r.Int(i * 4), head[i]) << i;
    EXPECT_EQ(r.Text(24, 80), "VX9 API 3.4.5 - (rev: 33632)");
    EXPECT_EQ(r.bytes[104], 0xEE);
}

TEST_F(KDeviceRecords, LinkAndChannelConfiguration) {
    const KRead link = Config(0, 1, 2092);
    ASSERT_EQ(link.result, ksSuccess);
    EXPECT_EQ(link.Int(0), ksigISDNUser);
    EXPECT_EQ(link.Int(4), 31);
    EXPECT_EQ(link.Int(8), 41);
    EXPECT_EQ(link.Int(12), 51);
    EXPECT_EQ(link.Int(16), 0xAB);
    EXPECT_EQ(link.Text(20, 20), "0800");
    EXPECT_EQ(link.Text(40, 2048), "link 1");
    EXPECT_EQ(link.bytes[2092], 0xEE);

    // Type 24: object 1 is link 2, and channel 30 is the device's channel 60.
    EXPECT_EQ(Config(3, 1, 2092).Text(40, 2048), "link 2");
    EXPECT_EQ(Config(3, 1002, 2092).Text(40, 2048), "link 2");
    EXPECT_EQ(Config(3, 100029, 12).Int(4), 0x10 + 29);
    EXPECT_EQ(Config(3, 100030, 12).Int(4), 0x10 + 60);
    EXPECT_EQ(Config(3, 100060, 12).result, ksInvalidParams);

    const KRead channel = Config(0, 100002, 12);
    EXPECT_EQ(channel.Int(0), ksigISDNUser);
    EXPECT_EQ(channel.Int(4), 0x12);
    EXPECT_EQ(channel.Int(8), 0);
    EXPECT_EQ(channel.bytes[12], 0xEE);
}

TEST_F(KDeviceRecords, BoardInterfaceRecords) {
    const KRead intf = Config(0, 20000, 96);
    EXPECT_EQ(intf.Int(0), 28);  // subtype 0, not type 7
    EXPECT_EQ(intf.Int(4), 0x4000);
    EXPECT_EQ(intf.Text(8, 80), "Intf A");
    EXPECT_EQ(intf.Text(88, 8), "2186n");

    const KRead dsp = Config(0, 20001, 104);  // interface 1
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(dsp.Int(static_cast<size_t>(i) * 4), 11 + i);
    EXPECT_EQ(dsp.Text(16, 80), "Intf B");
    EXPECT_EQ(dsp.Text(96, 8), "AT91S7S");
    EXPECT_EQ(Config(2, 20003, 104).Text(16, 80), "Intf A");  // interface 0

    const struct {
        unsigned object;
        int32_t value;
    } ctBus[] = {{40000, 500}, {40014, 514}, {40015, -1}, {40019, -1},
                 {40020, 2},   {40021, -1},  {40022, 0}};
    for (const auto& c : ctBus)
        EXPECT_EQ(Config(0, c.object, 4).Int(0), c.value) << c.object;
}

TEST_F(KDeviceRecords, StatusResultsByObjectId) {
    const struct {
        int device;
        unsigned object;
        int size;
        int result;
    } cases[] = {
        {0, 1000000000, 4, ksSuccess},
        {0, 1100000000, 4, ksSuccess},
        {0, 1100000001, 4, ksFail},
        {0, 1000000000, 8, ksInvalidParams},
        {0, 0, 32, ksSuccess},
        {0, 2, 32, ksInvalidParams},
        {0, 1, 31, ksInvalidParams},
        {0, 1000, 32, ksInvalidParams},
        {3, 1002, 32, ksSuccess},
        {0, 10001, 60, ksSuccess},
        {0, 10002, 60, ksInvalidParams},
        {2, 10000, 60, ksInvalidParams},
        {0, 100003, 16, ksSuccess},
        {0, 100004, 16, ksInvalidParams},
        {0, 40000, 40, ksSuccess},
        {2, 40000, 40, ksInvalidParams},
        {1, 40000, 40, ksInvalidParams},
        {4, 200001, 272, ksSuccess},
        {4, 200002, 272, ksInvalidParams},
        {0, 200000, 272, ksInvalidParams},
        {0, 50000, 4, ksFail},
        {0, 30000, 104, ksFail},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Status(c.device, c.object, c.size).result, c.result)
            << "dev " << c.device << " obj " << c.object << " size " << c.size;
    EXPECT_TRUE(LogHas("vx9",
                       "| Invalid channel [Invalid channel conversion to KGsmChannel.] in "
                       "vx9GetDeviceStatus(dev: 0 obj: 200000 data: 0x"))
        << LogText("vx9");
}

TEST_F(KDeviceRecords, StatusRecords) {
    EXPECT_EQ(Status(0, 1000000000, 4).Int(0), 1);
    EXPECT_EQ(Status(4, 1000000000, 4).Int(0), 0);

    const KRead link = Status(3, 1, 32);  // type 24: link 2
    EXPECT_EQ(link.bytes[0] | link.bytes[1] << 8, 0x102);
    EXPECT_EQ(std::string(link.bytes.begin() + 2, link.bytes.begin() + 32), std::string(30, 'C'));
    const KRead beyond = Status(0, 3, 32);
    EXPECT_EQ(beyond.result, ksInvalidParams);
    EXPECT_EQ(std::vector<uint8_t>(beyond.bytes.begin(), beyond.bytes.begin() + 32),
              std::vector<uint8_t>(32, 0));

    const KRead counters = Status(0, 10001, 60);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(counters.Int(static_cast<size_t>(i) * 4), 100 + i);
    const KRead noE1 = Status(2, 10000, 60);
    EXPECT_EQ(std::vector<uint8_t>(noE1.bytes.begin(), noE1.bytes.begin() + 60),
              std::vector<uint8_t>(60, 0));

    const KRead ready = Status(0, 100001, 16);
    EXPECT_EQ(ready.Int(8), 0x41);
    const KRead notReady = Status(4, 100001, 16);
    EXPECT_EQ(notReady.Int(0), 1);
    EXPECT_EQ(notReady.Int(8), 0x41 | 0x1000);
    EXPECT_EQ(notReady.Int(12), 0x101);
    EXPECT_EQ(Status(3, 100030, 16).Int(12), 0x100 + 60);

    const KRead h100 = Status(0, 40000, 40);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(h100.Int(static_cast<size_t>(i) * 4), i + 1);
    const KRead gsm = Status(4, 200001, 272);
    EXPECT_EQ(gsm.bytes[0], 1);
    EXPECT_EQ(gsm.Text(240, 16), "356938035643809");
}

TEST_F(KDeviceRecords, NullRecordIsRefusedAndAStoppedLibraryFails) {
    EXPECT_EQ(vx9GetDeviceConfig(0, 30000, nullptr, 104), ksInvalidParams);
    EXPECT_EQ(vx9GetDeviceStatus(0, 1000000000, nullptr, 4), ksInvalidParams);
    vx9Stop();
    EXPECT_EQ(Config(0, 30000, 104).result, ksFail);
    EXPECT_EQ(Status(0, 1000000000, 4).result, ksFail);
    EXPECT_TRUE(LogHas("vx9",
                       "| Unexpected exception [Invalid API state] in "
                       "vx9GetDeviceStatus(dev: 0 obj: 1000000000 data: 0x"));
}

TEST(KDeviceRecordsBeforeStart, FailWithoutDevices) {
    vx9_init();
    std::vector<uint8_t> record(104);
    EXPECT_EQ(vx9GetDeviceConfig(0, 30000, record.data(), 104), ksFail);
    EXPECT_EQ(vx9GetDeviceStatus(0, 1000000000, record.data(), 4), ksFail);
    vx9_fini();
}
