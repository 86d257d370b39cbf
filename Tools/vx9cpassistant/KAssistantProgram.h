#pragma once
// The program of the call-progress assistant: its options, the checks of
// the command line, the run and the output file.

#include <ostream>

// The exit status: 0 on success or help, 1 on every failure.
int RunAssistant(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
