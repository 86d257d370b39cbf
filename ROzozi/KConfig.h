#pragma once
// The process-wide object of one configuration section class, created and
// loaded on first use. The object is stored before its first load: when that
// load fails the caller gets the error, and later uses get the section with
// its constructor defaults until the next reload.

#include "ROzozi/KConfigReloader.h"
#include "ROzozi/KContextMutex.h"
#include "ROzozi/KThreadMutex.h"

namespace config {

template <typename T, int Variant = 0>
class KConfig {
public:
    // With reload set, an existing section is loaded again from its file.
    static T* instance(bool reload = false) {
        rozozi::KContextMutex hold(mutex);
        if (!object) {
            object = new T();  // registers itself with the reloader
            KConfigReloader::Reload(*object, false);
        } else if (reload) {
            KConfigReloader::Reload(*object, false);
        }
        return object;
    }

    static inline rozozi::KThreadMutex mutex;
    static inline T* object = nullptr;
};

}  // namespace config
