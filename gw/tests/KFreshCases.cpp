// Each case of this program finds the configuration as a process of its own
// gives it: the VoIP section with its defaults, whatever an earlier case
// loaded (its codecs, listen port or timers would otherwise stand in for the
// defaults that a later case reads), no file of an earlier case in the work
// directory and the log numbers at their first widths.
#include "ROzozi/KConfig.h"
#include "tests/support/KFreshCase.h"
#include "voip/Config/VoIPConfig.h"

namespace {

const bool installed = rozozi::test::BeforeEveryLaterCase([] {
    rozozi::test::ForgetSectionsAndWorkFiles();
    rozozi::test::NarrowLogNumbers();
    // The section is made again now, as the kit's start makes it in a new
    // process: there is no file to load, the refusal leaves the section at
    // its defaults, and the case's own first load then simply replaces them.
    try {
        config::KConfig<config::VoIPConfig>::instance();
    } catch (const std::exception&) {
    }
});

}  // namespace
