#include "VX9/Interface/KDispatchMode.h"

namespace {
constexpr const char* DispatchModeNames[] = {"Immediate", "Deferred"};
constexpr const char* CommandGroupNames[] = {"First interface", "Second interface"};
}  // namespace

const char* KDispatchModeName(KDispatchMode mode) {
    return mode == kdmImmediate || mode == kdmDeferred ? DispatchModeNames[mode] : "Invalid";
}

const char* KCommandGroupName(KCommandGroup group) {
    return group == kcgFirst || group == kcgSecond ? CommandGroupNames[group] : "Invalid";
}
