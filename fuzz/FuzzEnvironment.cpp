// Linked into every fuzz target after the test environment: logs go to the
// process's temporary folder, and the refusals that a fuzzer provokes by the
// million stay within a small, bounded amount of disk.

#include "tests/support/KTestEnvironment.h"

namespace {

const bool kLogLimits = [] {
    rozozi::test::KTestEnvironment::Get().WriteKlogCfg(
        "MaxLogFileSize=1048576\nMaxTotalLogSize=8388608\n");
    return true;
}();

}  // namespace
