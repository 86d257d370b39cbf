#pragma once
// The module loader: kernel modules are always unloaded before they are
// loaded (a stale copy of a driver goes first), and their device nodes are
// made with mknod: /dev/<device> for one minor, /dev/<device><minor> for
// several. The commands run through the module system, each as the
// module's shell line with its standard error closed.

#include "ROzozi/kstring.h"

namespace board {

// Loads the module file (none: only the nodes are made) and makes count
// nodes of the major. False when insmod failed or a node is missing after
// its mknod (a node that exists already stays).
bool LoadKernelModule(const char* file, const char* device, int major, int count);
// Unloads the module file; false when rmmod failed (no such module loaded).
bool UnloadKernelModule(const rozozi::kstring& file);
// Runs one shell line of the module ("rm /dev/kmcasp0 2>&-"): the words
// become the argument vector, a trailing "2>&-" closes standard error.
// The command's exit status.
int RunModuleCommand(const rozozi::kstring& line);

}  // namespace board
