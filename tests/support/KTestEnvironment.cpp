// Linked into every test program, so that each one logs into a temporary
// folder of its own even when no test includes the environment header.
#include "tests/support/KTestEnvironment.h"
