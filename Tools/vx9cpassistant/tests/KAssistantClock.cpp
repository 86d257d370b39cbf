// Every test of this program runs on one virtual clock, installed before
// any thread (the configuration reloader's included) first waits.
#include "tests/support/KTestClock.h"

namespace {

const bool installed = (rozozi::test::ProgramClock(), true);

}  // namespace
