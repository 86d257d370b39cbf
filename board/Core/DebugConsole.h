#pragma once
// The debug console on standard input (console mode), and the same command
// lines handed over by the host's DIRECT_COMMAND.

#include <string>

// Reads command lines until the end of the input or "q"; returns when the
// console ends. Its commands are not built yet: every other line is refused
// as an invalid command.
void RunConsole();
// Runs one command line as the console would; a "q" ends nothing here.
void RunDirectCommand(const std::string& line);
