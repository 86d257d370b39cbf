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
    EXPECT_EQ(ErrorOf([] { HWTLib(VX9_FIXTURE_HWT_PARTIAL); }), "Cannot load dynamic function: hwtDebugLog");
    std::string missing = ErrorOf([] { BDILib("/nonexistent/bdi.so"); });
    EXPECT_EQ(missing.rfind("Error loading /nonexistent/bdi.so: ", 0), 0u) << missing;
    EXPECT_GT(missing.size(), std::string("Error loading /nonexistent/bdi.so: ").size());
}
