#include "ss7/KSs7Reload.h"

#include <atomic>

namespace {
std::atomic<vx9::KSs7ReloadFunction> installed{nullptr};
}  // namespace

namespace vx9 {

KSs7ReloadFunction SetSs7Reload(KSs7ReloadFunction reload) {
    return installed.exchange(reload);
}

void ReloadSs7() {
    if (KSs7ReloadFunction reload = installed.load())
        reload();
}

}  // namespace vx9
