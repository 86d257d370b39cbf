#pragma once
// The SS7 part of a configuration reload. The device manager's reload
// callback runs whatever reload is installed here; the stack installs its
// own once it runs. The slot sits apart from the stack so that a program
// that links the device manager without running the stack does not pull
// the stack in.

namespace vx9 {

using KSs7ReloadFunction = void (*)();

// Installs the function (null removes it); returns the one installed before.
KSs7ReloadFunction SetSs7Reload(KSs7ReloadFunction reload);
// Runs the installed function, if any; what it raises reaches the caller.
void ReloadSs7();

}  // namespace vx9
