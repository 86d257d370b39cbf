#include "libbdi/KVpd.h"

#include <gtest/gtest.h>

#include "ROzozi/KBaseException.h"
#include "VpdImages.h"

using namespace vpdtest;

namespace {

struct Parsed {
    std::unique_ptr<KVpd> vpd;
    explicit Parsed(KVPD_Device_Type type, std::vector<uint8_t> image)
        : vpd(std::make_unique<KVpd>(type, nullptr)) {
        vpd->LoadFromBuffer(image.data());
    }
    KVpd* operator->() { return vpd.get(); }
};

}  // namespace

TEST(KVpd, CheckSumOfTheSampleFieldsIs8049) {
    Parsed p(KVPD_PCI9030, Image(KVPD_PCI9030, SampleFields()));
    EXPECT_EQ(p->GetCheckSum(), 0x8049u);
    EXPECT_EQ(p->GetCheckSumEeprom(), 0x8049u);
}

TEST(KVpd, CheckSumCoversTheReservedBytesButNotTheStoredSum) {
    Fields f = SampleFields(0x12345678);
    Parsed unchanged(KVPD_PCI9030, Image(KVPD_PCI9030, f));
    EXPECT_EQ(unchanged->GetCheckSum(), 0x8049u);
    f[8] = 7;
    Parsed reserved(KVPD_PCI9030, Image(KVPD_PCI9030, f));
    EXPECT_NE(reserved->GetCheckSum(), 0x8049u);
}

TEST(KVpd, SameFieldsGiveSameValuesForEveryKind) {
    for (const auto& kind : kAllKinds) {
        SCOPED_TRACE(KVpdDeviceTypeName(kind.type));
        Fields f = SampleFields();
        f[18] = 8;     // slot 3
        f[24] = 0x80;  // resources 0x8001
        f[2] = 0x83;   // type byte with bit 7
        Parsed p(kind.type, Image(kind.type, f));
        EXPECT_EQ(p->vpdVersion, 1);
        EXPECT_EQ(p->boardType, 0x83);
        EXPECT_EQ(p->boardSubType, 2);
        EXPECT_EQ(p->serialNumber, 1234);
        EXPECT_EQ(p->year, 15);
        EXPECT_EQ(p->boardVersion, 2);
        EXPECT_EQ(p->GetResources(), 0x8001);
        EXPECT_EQ(p->GetChannelCount(0), 30);
        EXPECT_EQ(p->GetChannelCount(3), 8);
        EXPECT_EQ(p->GetChannelCount(7), 0);
        EXPECT_EQ(p->GetChannelCount(8), 0);
        EXPECT_EQ(p->identification, 0x7E4D6000u);
        EXPECT_EQ(p->GetEepromSize(), int(kind.size));
    }
}

TEST(KVpd, AllZeroImageIsBlankAndInvalid) {
    std::vector<uint8_t> zero(256, 0);
    KVpd vpd(KVPD_PCI9030, nullptr);
    vpd.LoadFromBuffer(zero.data());
    EXPECT_EQ(vpd.vpdVersion + vpd.boardType + vpd.boardSubType + vpd.serialNumber + vpd.year +
                  vpd.boardVersion + vpd.GetResources(),
              0);
    EXPECT_EQ(vpd.GetCheckSum(), 0x7E4Du);
    EXPECT_EQ(vpd.GetCheckSumEeprom(), 0u);
    std::vector<uint8_t> target(256, 0xAA);
    vpd.UpdateBuffer(target.data());
    EXPECT_EQ(target, std::vector<uint8_t>(256, 0xAA));
}

TEST(KVpd, LegacyImageMakesUpFieldsFromTheSerialDigits) {
    struct Case {
        std::array<char, 5> digits;
        uint16_t serial;
        uint8_t type;
        uint8_t subtype;
    };
    const Case cases[] = {
        {{'1', '2', '3', '4', '5'}, 12345, 0, 1}, {{'0', '0', '0', '0', '0'}, 0, 1, 0},
        {{'0', '0', '1', '0', '9'}, 109, 0, 0},   {{'0', '0', '1', '1', '0'}, 110, 0, 1},
        {{'0', '0', '0', '0', '1'}, 1, 0, 0},     {{'9', '9', '9', '9', '9'}, 34463, 0, 1},
    };
    for (KVPD_Device_Type type : {KVPD_PCI9030, KVPD_USB_WATCHDOG}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.serial);
            Parsed p(type, LegacyImage(type, c.digits));
            EXPECT_EQ(p->serialNumber, c.serial);
            EXPECT_EQ(p->boardType, c.type);
            EXPECT_EQ(p->boardSubType, c.subtype);
            EXPECT_EQ(p->year, 0);
            EXPECT_EQ(p->vpdVersion, 0);
            EXPECT_EQ(p->GetResources(), 0);
            EXPECT_EQ(p->GetChannelCount(0), 30);
            EXPECT_EQ(p->GetChannelCount(1), 30);
            EXPECT_EQ(p->GetChannelCount(2), 0);
            EXPECT_EQ(p->GetCheckSumEeprom(), 0u);
            EXPECT_NE(p->GetCheckSum(), p->GetCheckSumEeprom());
        }
    }
}

TEST(KVpd, NearlyLegacyImagesAreReadAsCurrentLayout) {
    const size_t base = Offsets(KVPD_PCI9030).fields;
    struct Case {
        const char* what;
        void (*spoil)(std::vector<uint8_t>&, size_t);
    };
    const Case cases[] = {
        {"signature in natural byte order",
         [](std::vector<uint8_t>& img, size_t b) {
             for (int i = 0; i < 5; ++i)
                 img[b + 58 + i] = uint8_t("PELMO"[i]);
         }},
        {"second mark not 0x01", [](std::vector<uint8_t>& img, size_t b) { img[b + 119] = 0x02; }},
        {"first mark not 0x3C", [](std::vector<uint8_t>& img, size_t b) { img[b + 118] = 0x3D; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto image = LegacyImage(KVPD_PCI9030, {'1', '2', '3', '4', '5'});
        c.spoil(image, base);
        Parsed p(KVPD_PCI9030, image);
        EXPECT_EQ(p->vpdVersion, 0x55);  // first field byte, as stored
        EXPECT_EQ(p->serialNumber, 0x5555);
    }
    // Byte 62 is not part of the signature.
    auto image = LegacyImage(KVPD_PCI9030, {'1', '2', '3', '4', '5'});
    image[base + 62] = 0;
    Parsed p(KVPD_PCI9030, image);
    EXPECT_EQ(p->serialNumber, 12345);
}

TEST(KVpd, WriteBackOfUsbImageTouchesOnlyTheFields) {
    auto image = Image(KVPD_USB_WATCHDOG, SampleFields());
    for (size_t i = 27; i < 128; ++i)
        image[i] = uint8_t(i);
    KVpd vpd(KVPD_USB_WATCHDOG, nullptr);
    vpd.LoadFromBuffer(image.data());
    unsigned char resources[4] = {9, 8, 7, 6};
    unsigned char counts[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    vpd.SetResInfo(resources, counts);
    auto target = image;
    vpd.UpdateBuffer(target.data());
    for (size_t i = 0; i < target.size(); ++i) {
        if (i >= 15 && i < 23) {
            EXPECT_EQ(target[i], counts[i - 15]) << i;
        } else if (i >= 23 && i < 27) {
            EXPECT_EQ(target[i], resources[i - 23]) << i;
        } else {
            EXPECT_EQ(target[i], image[i]) << i;
        }
    }
    EXPECT_EQ(vpd.GetCheckSumEeprom(), 0x8049u);
}

TEST(KVpd, LegacyImageStaysLegacyAfterWriteBack) {
    auto image = LegacyImage(KVPD_PCI9030, {'1', '2', '3', '4', '5'}, 0x01020304);
    KVpd vpd(KVPD_PCI9030, nullptr);
    vpd.LoadFromBuffer(image.data());
    auto target = image;
    vpd.UpdateBuffer(target.data());
    const size_t base = Offsets(KVPD_PCI9030).fields;
    EXPECT_EQ(target[base + 1], 1);  // made-up subtype
    EXPECT_EQ(target[base + 3], 12345 & 0xFF);
    EXPECT_EQ(target[base + 15], 30);
    EXPECT_TRUE(std::equal(target.begin() + base + 27, target.end(), image.begin() + base + 27));
    Parsed again(KVPD_PCI9030, target);
    EXPECT_EQ(again->serialNumber, 12345);
}

TEST(KVpd, SetBoardInfoWritesTheNamedFields) {
    KVpd vpd(KVPD_USB_BOARD, nullptr);
    auto image = Image(KVPD_USB_BOARD, Fields{});
    vpd.LoadFromBuffer(image.data());
    vpd.SetBoardInfo(3, 4, 0x81, 6, 0xBEEF, 22, 0x11223344);
    vpd.UpdateBuffer(image.data());
    const uint8_t expected[11] = {3, 6, 0x81, 0xEF, 0xBE, 22, 4, 0x44, 0x33, 0x22, 0x11};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), image.begin()));
}

TEST(KVpd, UnknownKindRaisesInLatin1) {
    try {
        KVpd vpd(static_cast<KVPD_Device_Type>(5), nullptr);
        FAIL() << "kind 5 accepted";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(),
                     "N\xE3o foi poss\xEDvel identificar interface de comunica\xE7\xE3o de uma ou "
                     "mais placas!");
    }
}

TEST(KVpd, UnknownFieldNameRaises) {
    KVpd vpd(KVPD_PCI9030, nullptr);
    EXPECT_EQ(vpd.FieldIndex("CheckSum"), 5);
    try {
        vpd.FieldIndex("checksum");
        FAIL() << "field names are case-sensitive";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "Erro lendo campos do VPD.");
    }
}

TEST(KVpd, SaveWritesNothing) {
    KVpd vpd(KVPD_PCI9030, nullptr);
    unsigned char buffer[4] = {1, 2, 3, 4};
    unsigned int written = 99;
    EXPECT_EQ(vpd.Save(buffer, 4, &written), 4);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(buffer[0], 1);
}
