#pragma once
// The SS7 part of a configuration reload. The SS7 stack is built apart from
// the library's devices; once it runs it registers how it rebuilds itself
// from the reloaded ss7.yaml, and the device manager's reload callback runs
// that.

namespace vx9 {

using KSs7ReloadFunction = void (*)();

// Installs the function (null removes it); returns the one installed before.
KSs7ReloadFunction SetSs7Reload(KSs7ReloadFunction reload);
// Runs the installed function, if any; what it raises reaches the caller.
void ReloadSs7();

}  // namespace vx9
