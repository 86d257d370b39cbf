#pragma once
// Runs a command and returns what it printed on its standard output. Its
// standard error never reaches the service's own: the lines of a command
// that ended with a status other than 0 go to the log, the rest is dropped.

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

// Runs the program (searched on PATH, no shell) with the caller's standard
// output, and waits for it: its exit status, 127 when it could not be
// started and 128 + the signal number when a signal ended it. With
// closeStandardError the program runs with standard error closed ("2>&-").
int Run(const std::vector<kstring>& arguments, bool closeStandardError);

}  // namespace rozozi
