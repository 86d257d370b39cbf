#pragma once
// The process's one object of an interface that another subsystem
// implements: installed by that subsystem, asked for by its users. Asking
// while none is installed throws KNotImplementedException naming the
// interface.

#include <memory>
#include <mutex>

#include "ROzozi/KBaseException.h"

template <typename Interface>
class KInstalled {
public:
    static Interface& Get(const char* name) {
        std::lock_guard<std::mutex> hold(Mutex());
        if (!Object())
            throw KNotImplementedException("Function %s not implemented", name);
        return *Object();
    }
    // The installed object, installing the one make() gives when none is.
    template <typename Make>
    static Interface& GetOrInstall(Make make) {
        std::lock_guard<std::mutex> hold(Mutex());
        if (!Object())
            Object() = make();
        return *Object();
    }
    // The installed object; null when none is.
    static Interface* Find() {
        std::lock_guard<std::mutex> hold(Mutex());
        return Object().get();
    }
    static void Install(std::unique_ptr<Interface> object) {
        std::lock_guard<std::mutex> hold(Mutex());
        Object() = std::move(object);
    }

private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::unique_ptr<Interface>& Object() {
        static std::unique_ptr<Interface> object;
        return object;
    }
};
