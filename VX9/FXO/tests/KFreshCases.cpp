// Each case of this program finds no configuration section loaded, no file of
// an earlier case in the work directory and the log numbers at their first
// widths, as in a process of its own.
#include "tests/support/KFreshCase.h"

namespace {

const bool installed = rozozi::test::BeforeEveryLaterCase([] {
    rozozi::test::ForgetSectionsAndWorkFiles();
    rozozi::test::NarrowLogNumbers();
});

}  // namespace
