#pragma once
// The process's one object of an interface that another subsystem
// implements: installed by that subsystem, asked for by its users. Asking
// while none is installed throws KNotImplementedException naming the
// interface.
//
// The slot is a plain pointer, never destroyed: the library's own unloading
// (a stop it runs for an application that did not stop it) may still
// install or clear the object after the process's static destructors ran.
// The object installed is deleted when another replaces it or it is cleared.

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
            Object() = make().release();
        return *Object();
    }
    // The installed object; null when none is.
    static Interface* Find() {
        std::lock_guard<std::mutex> hold(Mutex());
        return Object();
    }
    static void Install(std::unique_ptr<Interface> object) {
        std::unique_ptr<Interface> previous;
        {
            std::lock_guard<std::mutex> hold(Mutex());
            previous.reset(Object());
            Object() = object.release();
        }
    }

private:
    // Both trivially destructible: nothing ends them at exit.
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static Interface*& Object() {
        static Interface* object = nullptr;
        return object;
    }
};
