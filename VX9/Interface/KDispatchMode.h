#pragma once
// The two passes of a board event: the immediate one in the interface's
// reading thread, on the buffer as read, and the deferred one in its
// dispatcher thread, on a copy taken before the immediate pass.

enum KDispatchMode : int { kdmImmediate = 0, kdmDeferred = 1 };
const char* KDispatchModeName(KDispatchMode mode);

// The DSP interface of a board a command goes to.
enum KCommandGroup : int { kcgFirst = 0, kcgSecond = 1 };
const char* KCommandGroupName(KCommandGroup group);
