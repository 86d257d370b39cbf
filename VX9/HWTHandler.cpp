/*
 * Puts checks between the API and the watchdog library. A position is tested against the count
 * read at construction, and stopping or pinging also needs the flag that a successful start has
 * set. Non-zero results of the library's start, stop and ping calls go back to the caller
 * unchanged.
 */
#include "VX9/HWTHandler.h"

#include <cstring>
#include <exception>

#include "ROzozi/KHostSystem.h"
#include "VX9/KApi.h"
#include "VX9/KCommandParams.h"
#include "VX9/KDynamicLibrary.h"

namespace {

enum KWatchdogCommand {
    kCmStartWatchdog = 69,
    kCmStopWatchdog = 70,
    kCmNotifyWatchdog = 71,
    kCmWatchdogCount = 72,
};
constexpr int kEvWatchdogCount = 96;
// The links argument of the library's configure call: all of them.
constexpr int kAllLinks = 255;

}  // namespace

HWTHandler::HWTHandler(HWTLib* lib) : library(lib) {
    if (library)
        count = library->hwtDevCount();
    // A negative count would become a huge vector size in the cast below. With 0, later operations
    // return before they use library, which may be null.
    if (count < 0)
        count = 0;
    armed.assign(static_cast<size_t>(count), 0);
}

HWTHandler::~HWTHandler() {
    // Positions that are not armed return before the library call. The library must still be alive
    // here.
    for (int position = 0; position < count; ++position)
        StopWatch(position);
}

int HWTHandler::APICommand(int object, VX9_COMMAND* command) {
    switch (command->Code) {
        case kCmStartWatchdog:
            return Start(command, object);
        case kCmStopWatchdog:
            return StopWatch(object);
        case kCmNotifyWatchdog:
            return PingWatch(object);
        case kCmWatchdogCount:
            // The count travels in the event; the return value does not carry it.
            CreateAndEnqueueEvent<KApi>(kEvWatchdogCount, KApi::Instance(), count, nullptr, 0);
            return ksSuccess;
        default:
            return ksFail;
    }
}

int HWTHandler::Start(VX9_COMMAND* command, int position) {
    if (!command->Params)
        return ksInvalidParams;
    try {
        KWatchDogStartParams params(static_cast<char*>(command->Params));
        const char* timeout = params.Value(0);
        if (!timeout || !*timeout)
            return ksInvalidParams;
        // A negative text such as -1 turns into a huge unsigned value, which StartWatch refuses as
        // above MaxTimeout.
        return StartWatch(position, static_cast<unsigned>(KHostSystem::AtoI(timeout)));
    } catch (const std::exception&) {
        return ksInvalidParams;
    }
}

int HWTHandler::CheckPosition(int position) const {
    if (count == 0)
        return ksNotAvailable;
    if (position < 0 || position >= count)
        return ksFail;
    return ksSuccess;
}

int HWTHandler::StartWatch(int position, unsigned timeout) {
    // Tested ahead of the timeout, so with no watchdogs a timeout of 300 gives ksNotAvailable, not
    // ksInvalidParams.
    if (count == 0)
        return ksNotAvailable;
    if (timeout > MaxTimeout)
        return ksInvalidParams;
    if (int refused = CheckPosition(position))
        return refused;
    int result = library->hwtConfigure(position, static_cast<int>(timeout), kAllLinks);
    if (result == 0)
        result = library->hwtStartWatch(position);
    if (result == 0)
        armed[position] = 1;
    return result;
}

int HWTHandler::StopWatch(int position) {
    if (int refused = CheckPosition(position))
        return refused;
    if (!armed[position])
        return ksInvalidState;
    const int result = library->hwtStopWatch(position);
    // A failed stop keeps the flag, so the stop can be tried again.
    if (result == 0)
        armed[position] = 0;
    return result;
}

int HWTHandler::PingWatch(int position) {
    if (int refused = CheckPosition(position))
        return refused;
    if (!armed[position])
        return ksInvalidState;
    return library->hwtPingWatch(position);
}

int HWTHandler::QueryInformation(const char* rest, char* buffer, int size) {
    const char* text = rest ? rest : "";
    if (*text != '\0' && *text != '.')
        return ksFail;
    rozozi::kstring answer;
    for (int position = 0; position < count; ++position) {
        if (position > 0)
            answer += ", ";
        answer += rozozi::fstring("%d", library->hwtDevSerial(position));
    }
    if (size > 0)
        strncpy(buffer, answer.c_str(), static_cast<size_t>(size));
    // The terminating zero needs room too: an answer of 10 characters overflows a size of 10 and
    // fits in 11.
    return static_cast<int>(answer.size()) < size ? ksSuccess : ksOverflow;
}
