// Linked into every test program: its static initialisation points the log,
// work and run directories to a temporary folder before anything logs.
#include "tests/support/KTestEnvironment.h"
