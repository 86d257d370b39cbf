#pragma once
// The watchdog library's own VPD readers: the same answers as libbdi's bdi2
// functions, kept inside this library and never exported.

#include "libbdi/KBdiReader.h"

class HWTBDIInternal {
public:
    // Creates the readers and their lock on first use; they live as long as
    // the process.
    static KBdiReader& StartIntrBDI();
};
