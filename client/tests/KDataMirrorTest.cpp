// The device data mirror on its own.

#include <gtest/gtest.h>

#include "client/KDataMirror.h"

namespace vx9client {
namespace {

TEST(KDataMirror, EntriesGoOutdatedPerDeviceAndOnceReadCountAsCurrentAgain) {
    const int a = 11, b = 12;
    int value = 0;
    EXPECT_FALSE(KDataMirror::Read(a, 5, &value, 4)) << "nothing kept yet";
    const int kept = 42;
    KDataMirror::Store(a, 5, &kept, 4);
    KDataMirror::Store(b, 5, &kept, 4);
    EXPECT_TRUE(KDataMirror::Read(a, 5, &value, 4));
    EXPECT_EQ(value, 42);
    EXPECT_THROW(KDataMirror::Read(a, 5, &value, 2), KDataMirrorException);

    KDataMirror::Invalidate(a);
    EXPECT_FALSE(KDataMirror::Read(a, 5, &value, 4)) << "an outdated entry is fetched again";
    EXPECT_TRUE(KDataMirror::Read(a, 5, &value, 4)) << "a failed fetch leaves the old bytes current";
    EXPECT_TRUE(KDataMirror::Read(b, 5, &value, 4));

    KDataMirror::InvalidateAll();
    EXPECT_FALSE(KDataMirror::Read(b, 5, &value, 4));
    const int bigger[3] = {1, 2, 3};
    KDataMirror::Store(b, 5, bigger, sizeof bigger);
    int back[3] = {};
    EXPECT_TRUE(KDataMirror::Read(b, 5, back, sizeof back));
    EXPECT_EQ(back[2], 3);
}

}  // namespace
}  // namespace vx9client
