#include <gtest/gtest.h>

#include <string>

#include "VX9/KDynamicLibrary.h"

namespace {
template <typename F>
std::string ErrorOf(F f) {
    try {
        f();
    } catch (const KBaseException& e) {
        return e.what();
    }
    return "";
}
}  // namespace

TEST(KDynamicLibrary, BindsEveryEntryPointOfTheHelperLibraries) {
    HWTLib hwt(VX9_LIBHWT);
    EXPECT_NE(hwt.hwtDebugLog, nullptr);
    EXPECT_GE(hwt.hwtDevCount(), 0);
    BDILib bdi(VX9_BDI_SO);
    EXPECT_EQ(bdi.bdi2GetInternalSize(2), 256);
}

TEST(KDynamicLibrary, MissingLibraryOrSymbolFailsTheBinding) {
    EXPECT_EQ(ErrorOf([] { HWTLib(VX9_FIXTURE_HWT_PARTIAL); }),
              "Cannot load dynamic function: hwtDebugLog");
    std::string missing = ErrorOf([] { BDILib("/nonexistent/bdi.so"); });
    EXPECT_EQ(missing.rfind("Error loading /nonexistent/bdi.so: ", 0), 0u) << missing;
    EXPECT_GT(missing.size(), std::string("Error loading /nonexistent/bdi.so: ").size());
}

namespace {
const std::string kStubs = VX9_STUB_DIR;
}  // namespace

TEST(KDynamicLibrary, BindsTheStandInsOfEveryHelperLibrary) {
    BDILib bdi((kStubs + "bdi.so").c_str());
    EXPECT_EQ(bdi.bdi2GetInternalSize(2), 77);
    HWTLib hwt((kStubs + "libhwt.so").c_str());
    EXPECT_EQ(hwt.hwtDevSerial(1), 1305);
    KISDNLib isdn((kStubs + "libpristk.so").c_str());
    EXPECT_NE(isdn.kIsdnSetConfig, nullptr);
    EXPECT_NE(isdn.kIsdnInit, isdn.kIsdnSetConfig);
    KWaveLib wave((kStubs + "libsndq.so").c_str());
    EXPECT_EQ(wave.sndqStop(), 0);
    KLibraryVX9 vx9((kStubs + "libvx9stub.so").c_str());
    EXPECT_NE(vx9.vx9Ss7RegisterReceivedMessageCallback, nullptr);
    for (KUntypedEntry field : vx9.unbound)
        EXPECT_EQ(field, nullptr);
}

TEST(KDynamicLibrary, EachBindingNamesItsFirstMissingEntryPoint) {
    const std::string sndq = kStubs + "libsndq.so";
    EXPECT_EQ(ErrorOf([&] { KISDNLib{sndq.c_str()}; }), "Cannot load dynamic function: kIsdnInit");
    EXPECT_EQ(ErrorOf([&] { KLibraryVX9{sndq.c_str()}; }),
              "Cannot load dynamic function: vx9Start");
    std::string path = sndq;
    EXPECT_EQ(ErrorOf([&] { KSS7Lib{path.data()}; }),
              "Cannot load dynamic function: ss7SendCommand");
    const std::string vx9 = kStubs + "libvx9stub.so";
    EXPECT_EQ(ErrorOf([&] { KWaveLib{vx9.c_str()}; }), "Cannot load dynamic function: sndqStop");
}
