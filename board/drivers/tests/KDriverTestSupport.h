#pragma once
// The harness of the driver cores: a fresh system-on-chip per test, one
// virtual clock for the whole test program (the waits of the drivers run on
// it), and ioctls made as user space makes them, with the record in user
// memory.

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/soc/KSoc.h"
#include "ROzozi/KClock.h"
#include "tests/support/KTestClock.h"

namespace drivers::test {

inline rozozi::KVirtualClock& TestClock() {
    return rozozi::test::ProgramClock();
}

// The result of one ioctl and the record as user space sees it afterwards.
template <typename Record>
struct KIoctlResult {
    long result;
    Record record;
};

template <typename Record, typename Ioctl>
KIoctlResult<Record> CallIoctl(Ioctl ioctl, unsigned int cmd, const Record& record) {
    soc::KSoc& chip = soc::KSoc::Get();
    const uint32_t address = chip.UserPut(record);
    const long result = ioctl(cmd, address);
    return {result, chip.UserGet<Record>(address)};
}

}  // namespace drivers::test
