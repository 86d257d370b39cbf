// The provider end of a shared-memory channel in a process of its own, driven
// line by line through its standard input:
//   shm_channel_peer <base name> <request size> <response size>
// prints "ready" once the segments exist; "echo N" takes N TDM buffers from
// the request segment and sends each back with its first dimension raised by
// 1000, then prints "echoed N"; "quit" or the end of the input removes the
// channel and ends the program. A failure prints "error <text>" and exits 1.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "ROzozi/DQ7/KIPC/KSharedMemIpcChannel.h"
#include "board/Common/RivizRecords/KClientTdmBuffer.h"

namespace {

void Echo(rozozi::KSharedMemIpcProvider& provider, int count) {
    for (int i = 0; i < count; ++i) {
        riviz::KClientTdmBuffer buffer;
        if (!provider.Receive(buffer))
            throw std::runtime_error("receive failed");
        buffer.firstDimension = static_cast<uint16_t>(buffer.firstDimension + 1000);
        if (!provider.Send(buffer))
            throw std::runtime_error("response segment full");
    }
    std::cout << "echoed " << count << std::endl;
}

int Serve(const char* name, unsigned int requestSize, unsigned int responseSize) {
    auto provider =
        std::make_unique<rozozi::KSharedMemIpcProvider>(name, requestSize, responseSize);
    std::cout << "ready" << std::endl;
    std::string command;
    while (std::cin >> command && command != "quit") {
        int count = 0;
        if (command != "echo" || !(std::cin >> count))
            throw std::runtime_error("bad command");
        Echo(*provider, count);
    }
    provider.reset();
    std::cout << "gone" << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: shm_channel_peer <base name> <request size> <response size>\n";
        return 2;
    }
    try {
        return Serve(argv[1], static_cast<unsigned int>(std::strtoul(argv[2], nullptr, 10)),
                     static_cast<unsigned int>(std::strtoul(argv[3], nullptr, 10)));
    } catch (const std::exception& e) {
        std::cout << "error " << e.what() << std::endl;
        return 1;
    }
}
