#pragma once
// The debug console on standard input (console mode).

// Reads command lines until the end of the input or "q"; returns when the
// console ends. Its commands are not built yet: every other line is refused
// as an invalid command.
void RunConsole();
