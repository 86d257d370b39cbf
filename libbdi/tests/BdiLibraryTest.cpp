#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "ROzozi/KBaseException.h"
#include "VpdImages.h"
#include "libbdi/bdi.h"

using namespace vpdtest;

TEST(BdiLibrary, SizesPerKind) {
    struct Case {
        KVPD_Device_Type type;
        int internal;
        int extra;
    };
    const Case cases[] = {{KVPD_PCI9030, 256, 0},
                          {KVPD_PEX8311, 256, 0},
                          {KVPD_USB_BOARD, 132, 4},
                          {KVPD_USB_WATCHDOG, 132, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(bdi2GetInternalSize(c.type), c.internal) << c.type;
        EXPECT_EQ(bdi2GetDiffExtraSize(c.type), c.extra) << c.type;
    }
}

TEST(BdiLibrary, ReadersAnswerFromTheImage) {
    Fields f = SampleFields();
    f[18] = 30;  // links 30, 30, 0, 30
    f[2] = 0x85;
    for (const auto& kind : kAllKinds) {
        SCOPED_TRACE(kind.type);
        auto image = Image(kind.type, f);
        void* i = image.data();
        EXPECT_EQ(bdi2GetVer(kind.type, i), 1);
        EXPECT_EQ(bdi2GetBoardType(kind.type, i), 0x85);
        EXPECT_EQ(bdi2GetBoardSubType(kind.type, i), 2);
        EXPECT_EQ(bdi2GetBoardVersion(kind.type, i), 2);
        EXPECT_EQ(bdi2GetSerial(kind.type, i), 1234);
        EXPECT_EQ(bdi2GetYear(kind.type, i), 15);
        EXPECT_EQ(bdi2GetLinkCount(kind.type, i), 3);
        EXPECT_EQ(bdi2GetChannelCount(kind.type, i, 3), 30);
        EXPECT_EQ(bdi2GetChannelCount(kind.type, i, 2), 0);
        EXPECT_EQ(bdi2GetChannelCount(kind.type, i, 8), 0);
        EXPECT_EQ(bdi2GetResources(kind.type, i), 1);
    }
}

TEST(BdiLibrary, CheckComparesComputedAndStoredSum) {
    struct Case {
        uint32_t stored;
        int check;
    };
    for (const Case c : {Case{0x8049, 1}, Case{0x8048, 0}, Case{0x18049, 0}}) {
        auto image = Image(KVPD_PEX8311, SampleFields(c.stored));
        EXPECT_EQ(bdi2GetCheck(KVPD_PEX8311, image.data()), c.check) << std::hex << c.stored;
    }
    std::vector<uint8_t> zero(256, 0);
    EXPECT_EQ(bdi2GetCheck(KVPD_PCI9030, zero.data()), 0);
}

TEST(BdiLibrary, LegacyImageThroughTheLibrary) {
    auto image = LegacyImage(KVPD_PCI9030, {'1', '2', '3', '4', '5'});
    EXPECT_EQ(bdi2GetSerial(KVPD_PCI9030, image.data()), 12345);
    EXPECT_EQ(bdi2GetBoardType(KVPD_PCI9030, image.data()), 0);
    EXPECT_EQ(bdi2GetBoardSubType(KVPD_PCI9030, image.data()), 1);
    EXPECT_EQ(bdi2GetChannelCount(KVPD_PCI9030, image.data(), 0), 30);
    EXPECT_EQ(bdi2GetChannelCount(KVPD_PCI9030, image.data(), 1), 30);
    EXPECT_EQ(bdi2GetLinkCount(KVPD_PCI9030, image.data()), 2);
    EXPECT_EQ(bdi2GetCheck(KVPD_PCI9030, image.data()), 0);
}

TEST(BdiLibrary, BdiFunctionsReadKindTwo) {
    Fields f = SampleFields(0x8049);
    f[19] = 24;
    f[26] = 0xF0;
    for (auto image : {Image(KVPD_PCI9030, f), Image(KVPD_PCI9030, SampleFields(7)),
                       LegacyImage(KVPD_PCI9030, {'0', '4', '2', '0', '0'})}) {
        void* i = image.data();
        EXPECT_EQ(bdiGetVer(i), bdi2GetVer(KVPD_PCI9030, i));
        EXPECT_EQ(bdiGetBoardType(i), bdi2GetBoardType(KVPD_PCI9030, i));
        EXPECT_EQ(bdiGetBoardSubType(i), bdi2GetBoardSubType(KVPD_PCI9030, i));
        EXPECT_EQ(bdiGetBoardVersion(i), bdi2GetBoardVersion(KVPD_PCI9030, i));
        EXPECT_EQ(bdiGetSerial(i), bdi2GetSerial(KVPD_PCI9030, i));
        EXPECT_EQ(bdiGetYear(i), bdi2GetYear(KVPD_PCI9030, i));
        EXPECT_EQ(bdiGetLinkCount(i), bdi2GetLinkCount(KVPD_PCI9030, i));
        EXPECT_EQ(bdiGetResources(i), bdi2GetResources(KVPD_PCI9030, i));
        EXPECT_EQ(bdiGetCheck(i), bdi2GetCheck(KVPD_PCI9030, i));
        for (unsigned char slot = 0; slot < 10; ++slot)
            EXPECT_EQ(bdiGetChannelCount(i, slot), bdi2GetChannelCount(KVPD_PCI9030, i, slot));
    }
    // The identification word of a kind four image is not where kind two
    // looks for it, so the kind two form sees a blank memory.
    auto pex = Image(KVPD_PEX8311, SampleFields());
    unsigned char res[4] = {1, 2, 3, 4};
    unsigned char counts[8] = {1};
    auto before = pex;
    bdiMaskResources(pex.data(), res, counts);
    EXPECT_EQ(pex, before);
    bdi2MaskResources(KVPD_PEX8311, pex.data(), res, counts);
    EXPECT_NE(pex, before);
}

TEST(BdiLibrary, MaskResourcesWritesInPlaceUnlessBlank) {
    unsigned char res[4] = {0x10, 0x20, 0x30, 0x40};
    unsigned char counts[8] = {24, 0, 0, 0, 0, 0, 0, 0};
    auto blank = Image(KVPD_PEX8311, SampleFields(), 0);
    auto untouched = blank;
    bdi2MaskResources(KVPD_PEX8311, blank.data(), res, counts);
    EXPECT_EQ(blank, untouched);

    auto image = Image(KVPD_PEX8311, SampleFields());
    bdi2MaskResources(KVPD_PEX8311, image.data(), res, counts);
    EXPECT_EQ(bdi2GetResources(KVPD_PEX8311, image.data()), 0x40302010);
    EXPECT_EQ(bdi2GetLinkCount(KVPD_PEX8311, image.data()), 1);
    EXPECT_EQ(bdi2GetChannelCount(KVPD_PEX8311, image.data(), 0), 24);
    EXPECT_EQ(bdi2GetSerial(KVPD_PEX8311, image.data()), 1234);
    EXPECT_EQ(bdi2GetCheck(KVPD_PEX8311, image.data()), 0);  // sum not recomputed
}

TEST(BdiLibrary, UnknownKindRaisesAndLibraryStaysUsable) {
    auto image = Image(KVPD_PCI9030, SampleFields());
    try {
        bdi2GetSerial(static_cast<KVPD_Device_Type>(5), image.data());
        FAIL() << "kind 5 accepted";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(),
                     "N\xE3o foi poss\xEDvel identificar interface de comunica\xE7\xE3o de uma ou "
                     "mais placas!");
    }
    EXPECT_THROW(bdi2GetInternalSize(static_cast<KVPD_Device_Type>(0)), KBaseException);
    // The lock was released on the exception path: another thread gets in.
    int serial = -1;
    std::thread other([&] { serial = bdi2GetSerial(KVPD_PCI9030, image.data()); });
    other.join();
    EXPECT_EQ(serial, 1234);
}

TEST(BdiLibrary, BothLoaderNamesResolveToTheOneLibrary) {
    // The loaders search by bare name; both names lie side by side in the
    // library's folder.
    const std::string dir = BDI_LIBRARY_DIR;
    void* main = dlopen((dir + "/bdi.so").c_str(), RTLD_NOW);
    ASSERT_NE(main, nullptr) << dlerror();
    void* tool = dlopen((dir + "/libbdi.so").c_str(), RTLD_NOW);
    ASSERT_NE(tool, nullptr) << dlerror();
    for (const char* name :
         {"bdi2GetVer", "bdi2GetBoardType", "bdi2GetBoardSubType", "bdi2GetBoardVersion",
          "bdi2GetSerial", "bdi2GetYear", "bdi2GetChannelCount", "bdi2GetLinkCount",
          "bdi2GetResources", "bdi2GetCheck", "bdi2MaskResources", "bdi2GetInternalSize",
          "bdi2GetDiffExtraSize"}) {
        void* a = dlsym(main, name);
        EXPECT_NE(a, nullptr) << name;
        EXPECT_EQ(a, dlsym(tool, name)) << name;
    }
    auto size = reinterpret_cast<int (*)(KVPD_Device_Type)>(dlsym(tool, "bdi2GetInternalSize"));
    EXPECT_EQ(size(KVPD_USB_BOARD), 132);
    EXPECT_EQ(dlsym(tool, "bdi_init"), nullptr);
    dlclose(tool);
    dlclose(main);
}

TEST(BdiLibraryDeathTest, AProcessThatUsedTheLibraryEndsCleanly) {
    // The process's end runs the library's finalisers; the reader must be
    // released once, whether the library is still loaded or was closed first.
    const std::string dir = BDI_LIBRARY_DIR;
    for (bool closeFirst : {false, true}) {
        EXPECT_EXIT(
            {
                void* lib = dlopen((dir + "/bdi.so").c_str(), RTLD_NOW);
                if (lib == nullptr)
                    _exit(3);
                auto size = reinterpret_cast<int (*)(KVPD_Device_Type)>(
                    dlsym(lib, "bdi2GetInternalSize"));
                if (size == nullptr || size(KVPD_USB_BOARD) != 132)
                    _exit(4);
                if (closeFirst)
                    dlclose(lib);
                exit(0);
            },
            ::testing::ExitedWithCode(0), "")
            << (closeFirst ? "closed before the end" : "loaded at the end");
    }
}
