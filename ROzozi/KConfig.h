#pragma once
// The process-wide object of one configuration section class, created and
// loaded on first use. The object is stored before its first load: when that
// load fails the caller gets the error, and later uses get the section with
// its constructor defaults until the next reload.

#include "ROzozi/KConfigReloader.h"
#include "ROzozi/KContextMutex.h"
#include "ROzozi/KThreadMutex.h"

#include <vector>

namespace config {

// What every process-wide section of this kind made so far, so that a test
// program running many cases in one process can start each case as a fresh
// process would: with no section made or loaded.
class KConfigSections {
public:
    using Forget = void (*)();

    static void Add(Forget forget) {
        rozozi::KContextMutex hold(mutex);
        forgets.push_back(forget);
    }

    // Deletes every section; the next use makes and loads it again. Only for
    // a process in which nothing holds a section any more.
    static void ForgetAll() {
        std::vector<Forget> all;
        {
            rozozi::KContextMutex hold(mutex);
            all.swap(forgets);
        }
        for (Forget forget : all)
            forget();
    }

private:
    static inline rozozi::KThreadMutex mutex;
    static inline std::vector<Forget> forgets;
};

template <typename T, int Variant = 0>
class KConfig {
public:
    // With reload set, an existing section is loaded again from its file.
    static T* instance(bool reload = false) {
        rozozi::KContextMutex hold(mutex);
        if (!object) {
            object = new T();  // registers itself with the reloader
            KConfigSections::Add(&Forget);
            KConfigReloader::Reload(*object, false);
        } else if (reload) {
            KConfigReloader::Reload(*object, false);
        }
        return object;
    }

    static inline rozozi::KThreadMutex mutex;
    static inline T* object = nullptr;

private:
    static void Forget() {
        rozozi::KContextMutex hold(mutex);
        delete object;
        object = nullptr;
    }
};

}  // namespace config
