// Each case of this program finds no configuration section loaded and the
// log numbers at their first widths, as in a process of its own. The work
// files stay: the media server stand-in of the program writes its port once.
#include "tests/support/KFreshCase.h"

namespace {

const bool installed = rozozi::test::BeforeEveryLaterCase([] {
    rozozi::test::NarrowLogNumbers();
});

}  // namespace
