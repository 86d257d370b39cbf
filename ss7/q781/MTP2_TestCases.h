#pragma once
// The eighteen Q.781 level-2 test cases that the tester runs, by test name.

#include <memory>

#include "ss7/q781/MTP2_TestCase.h"

struct Q781TestEntry {
    const char* name;
    unsigned attempts;
    // Notice line written before the test, or null.
    const char* before;
};

// The tester's sequence, in order.
extern const Q781TestEntry kQ781Sequence[18];

// The test case of that name ("0.0 - uint7", "1.1" ... "2.4"); null for
// any other name.
std::unique_ptr<MTP2_TestCase> CreateQ781TestCase(const rozozi::kstring& testName,
                                                  const config::KMtp2Link& configuration,
                                                  const rozozi::kstring& linkName, unsigned index,
                                                  SS7* stack, rozozi::KThreadMutex* eventLock);
