#pragma once
// Runs a command and returns what it printed on its standard output; its
// standard error is not captured.

#include <vector>

#include "ROzozi/kstring.h"

namespace rozozi {

// The command line goes to the system shell unchanged: only for command
// lines built from trusted text. A command that prints nothing gives an
// empty result whatever its exit status.
kstring Exec(const kstring& command);

// Runs the program (searched on PATH) with the given arguments, without a
// shell, so that arguments taken from outside are passed exactly as they are.
// exitStatus (when given) receives the program's exit status, 127 when it
// could not be started and 128 + the signal number when a signal ended it.
kstring Exec(const std::vector<kstring>& arguments, int* exitStatus = nullptr);

}  // namespace rozozi
