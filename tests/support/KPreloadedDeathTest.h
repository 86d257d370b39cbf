#pragma once
// Runs a death test's child with a library preloaded before all others:
// the child is the test program started anew (gtest's "threadsafe" style),
// and so inherits the environment set here. ASan's check that its runtime
// comes first is relaxed for the preloaded library.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace vx9test {

class KPreloadedChild {
public:
    explicit KPreloadedChild(const char* library) {
        style = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        const char* asan = getenv("ASAN_OPTIONS");
        savedAsan = asan ? asan : "";
        hadAsan = asan != nullptr;
        setenv("ASAN_OPTIONS", (savedAsan + (savedAsan.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
        setenv("LD_PRELOAD", library, 1);
    }
    ~KPreloadedChild() {
        unsetenv("LD_PRELOAD");
        if (hadAsan)
            setenv("ASAN_OPTIONS", savedAsan.c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
        GTEST_FLAG_SET(death_test_style, style);
    }
    KPreloadedChild(const KPreloadedChild&) = delete;
    KPreloadedChild& operator=(const KPreloadedChild&) = delete;

private:
    std::string style, savedAsan;
    bool hadAsan = false;
};

}  // namespace vx9test
