#pragma once
// The bridge between the API and the USB hardware watchdog library: runs
// the four watchdog commands, keeps which watchdogs this library armed,
// answers the "watchdog" query and disarms everything when it goes.
// Watchdogs are addressed by position, the command's object number.

#include <vector>

#include "VX9/vx9api.h"

class HWTLib;

class HWTHandler {
public:
    static constexpr unsigned MaxTimeout = 255;

    // Asks the library once for the number of watchdogs; none without a library.
    explicit HWTHandler(HWTLib* library);
    // Stops the watch of every position.
    ~HWTHandler();
    HWTHandler(const HWTHandler&) = delete;
    HWTHandler& operator=(const HWTHandler&) = delete;

    int APICommand(int object, VX9_COMMAND* command);
    int StartWatch(int position, unsigned timeout);
    int StopWatch(int position);
    int PingWatch(int position);
    // rest: the query after "watchdog.".
    int QueryInformation(const char* rest, char* buffer, int size);

    int GetDeviceCount() const { return count; }

private:
    int Start(VX9_COMMAND* command, int position);
    // ksSuccess when the position may be used, else the refusal.
    int CheckPosition(int position) const;

    HWTLib* library;
    int count = 0;
    std::vector<unsigned char> armed;
};
