#include "libhwt/HWTBDIInternal.h"

KBdiReader& HWTBDIInternal::StartIntrBDI() {
    static KBdiReader* readers = new KBdiReader;
    return *readers;
}
