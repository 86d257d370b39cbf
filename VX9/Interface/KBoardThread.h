#pragma once
// The body of a board interface's thread: what leaves it is reported for
// the interface, which stops; the host process goes on.

#include <exception>

#include "VX9/Interface/KInterface.h"

template <typename Body>
void RunBoardThread(KInterface& interface, const char* name, Body body) {
    try {
        body();
    } catch (const std::exception& e) {
        interface.ReportThreadFailure(name, &e);
    } catch (...) {
        interface.ReportThreadFailure(name, nullptr);
    }
    interface.ReportThreadEnd(name);
}
