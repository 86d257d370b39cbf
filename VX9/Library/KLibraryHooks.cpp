// The load and unload hooks of libvx9: the API monitor exists from the
// load of the library to its unload, and unloading stops a library that is
// still started.
//
// The hooks are one static object linked after everything else of the
// library: it is constructed after every other static object of the
// library, and therefore destroyed before any of them, while the clock, the
// loggers and the timer service that the stop needs still exist.

#include "VX9/KApiGlobals.h"

namespace {

class KLibraryHooks {
public:
    KLibraryHooks() {
        try {
            vx9_init();
        } catch (...) {
            // The monitor stays absent: every export then answers its failure.
        }
    }
    ~KLibraryHooks() {
        try {
            vx9_fini();
        } catch (...) {
        }
    }
    KLibraryHooks(const KLibraryHooks&) = delete;
    KLibraryHooks& operator=(const KLibraryHooks&) = delete;
};

KLibraryHooks hooks;

}  // namespace
