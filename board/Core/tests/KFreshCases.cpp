// Each case of this program finds no timer armed by an earlier one (a reboot
// that an earlier case's command scheduled must not fire in a later case),
// as in a process of its own.
#include "ROzozi/TimerManager.h"
#include "tests/support/KFreshCase.h"

namespace {

const bool installed = rozozi::test::BeforeEveryLaterCase([] {
    if (TimerManager::stop())
        TimerManager::start();
});

}  // namespace
