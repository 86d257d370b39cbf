// Linked into every test program. A case that counts log lines expects to
// see its own lines only, as when ctest runs it in a process of its own. When
// the program runs its cases one after the other, each case after the first
// starts with the log files of the folder emptied, so that what an earlier
// case logged is not counted again.
#include "tests/support/KFreshCase.h"

namespace {

const bool installed = rozozi::test::BeforeEveryLaterCase(rozozi::test::EmptyLogFiles);

}  // namespace
