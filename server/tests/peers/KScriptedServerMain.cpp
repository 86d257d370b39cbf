// vx9server on the scripted main library, for tests of the program as a
// process: VX9_SCRIPTED_CHANNELS lists the channel count of each device
// ("30,30"), and the library's stop is reported on standard error.
#include <cstdlib>
#include <sstream>
#include <string>

#include "server/tests/scripted/KScriptedApi.h"
#include "server/Service.h"

int main(int argc, char** argv) {
    if (const char* channels = getenv("VX9_SCRIPTED_CHANNELS")) {
        std::istringstream list(channels);
        std::string count;
        while (std::getline(list, count, ','))
            vx9server::test::KScriptedApi::Get().channelsPerDevice.push_back(std::stoi(count));
    }
    vx9server::test::KScriptedApi::Get().reportStop = true;
    return vx9server::Main(argc, argv);
}
