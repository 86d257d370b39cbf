// module-standin <serial> <host> <port> [--retry-ms <ms>]
//                [--equipment <path> | --r2-equipment <path>]:
// an E1 module of two cabled links that connects to the library's module
// server as the configured module <serial> and keeps connecting while it
// runs. With --equipment, link 0 is cabled instead to equipment of the
// caller's (another stack's D channel) over Unix datagram sockets: each
// HDLC frame the host sends on link 0 is one datagram to <path>, and each
// datagram that arrives at <path>.module is a frame received on link 0.
// With --r2-equipment, link 0 is cabled the same way to equipment that
// signals on its timeslots (another stack's R2 line and register): each
// change of the ABCD bits and each MFC tone the host sends on a position of
// link 0 is one signal datagram (KSignallingDatagram.h) to <path>, and each
// one that arrives at <path>.module is received on that position.
// One line per notable step goes to standard output; SIGINT or SIGTERM
// stops it (exit 0).

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/module/KDatagramLine.h"
#include "platform/module/KModuleClient.h"
#include "platform/module/KSignallingDatagram.h"

namespace {

bool ParseNumber(const char* text, unsigned long limit, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(text, &end, 10);
    return end != text && *end == '\0' && text[0] != '-' && value <= limit;
}

bool ParseArguments(int argc, char** argv, modulesim::KModuleClient::KOptions& options,
                    std::string& equipment, bool& signalling) {
    if (argc < 4 || argc % 2 != 0)
        return false;
    unsigned long serial = 0, port = 0, retry = 0;
    if (!ParseNumber(argv[1], 0xFFFFFFFFul, serial) || !ParseNumber(argv[3], 65535, port) ||
        port == 0 || argv[2][0] == '\0')
        return false;
    for (int n = 4; n + 1 < argc; n += 2) {
        if (std::strcmp(argv[n], "--retry-ms") == 0) {
            if (!ParseNumber(argv[n + 1], 60000, retry) || retry == 0)
                return false;
            options.retryStepMs = unsigned(retry);
        } else if (std::strcmp(argv[n], "--equipment") == 0 ||
                   std::strcmp(argv[n], "--r2-equipment") == 0) {
            // Link 0 is cabled to one piece of equipment.
            if (!equipment.empty())
                return false;
            signalling = argv[n][2] == 'r';
            equipment = argv[n + 1];
            if (equipment.empty() || equipment.size() > modulesim::KDatagramLine::MaxPath)
                return false;
        } else {
            return false;
        }
    }
    options.serial = uint32_t(serial);
    options.host = argv[2];
    options.port = uint16_t(port);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    modulesim::KModuleClient::KOptions options;
    std::string equipmentPath;
    bool signalling = false;
    if (!ParseArguments(argc, argv, options, equipmentPath, signalling)) {
        std::fprintf(stderr,
                     "Usage: %s <serial> <host> <port> [--retry-ms <ms>] [--equipment <path> | "
                     "--r2-equipment <path>]\n",
                     argv[0]);
        return 64;
    }
    // The signals are taken by sigwait below, never by a handler that could
    // interrupt the connection's threads.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // A host that closes while an event is written must not end the module.
    signal(SIGPIPE, SIG_IGN);

    std::mutex output;
    auto report = [&output](const std::string& line) {
        std::lock_guard<std::mutex> hold(output);
        std::printf("module: %s\n", line.c_str());
        std::fflush(stdout);
    };
    {
        std::unique_ptr<modulesim::KDatagramLine> line;
        if (!equipmentPath.empty()) {
            line = std::make_unique<modulesim::KDatagramLine>(equipmentPath + ".module",
                                                              equipmentPath);
            if (!line->Bound()) {
                std::perror("module-standin: equipment socket");
                return 70;
            }
        }
        modulesim::KModuleClient module(options, report);
        report("serial " + std::to_string(options.serial) + ", host " + options.host + ":" +
               std::to_string(options.port));
        if (line && signalling) {
            modulesim::KDatagramLine* out = line.get();
            auto send = [out](uint8_t kind, uint32_t position, uint8_t value) {
                uint8_t bytes[modulesim::KSignallingDatagram::Size];
                modulesim::KSignallingDatagram{kind, uint8_t(position), value}.Encode(bytes);
                out->Send(bytes, sizeof bytes);
            };
            module.Module().AttachSignallingEquipment(
                0, {[send](uint32_t position, uint8_t bits) {
                        send(modulesim::KSignallingDatagram::LineBits, position, bits);
                    },
                    [send](uint32_t position, uint8_t tone) {
                        send(modulesim::KSignallingDatagram::Tone, position, tone);
                    }});
            modulesim::KSimulatedModule& simulated = module.Module();
            line->Start([&simulated, &report](const uint8_t* data, size_t size) {
                modulesim::KSignallingDatagram signal;
                if (!signal.Decode(data, size)) {
                    report("refused a datagram of " + std::to_string(size) +
                           " bytes from the R2 equipment: not a signal");
                } else if (signal.kind == modulesim::KSignallingDatagram::LineBits) {
                    simulated.BitsFromEquipment(0, signal.position, signal.value);
                } else {
                    simulated.ToneFromEquipment(0, signal.position, signal.value);
                }
            });
            report("link 0 cabled to the R2 equipment at " + equipmentPath);
        } else if (line) {
            modulesim::KDatagramLine* out = line.get();
            module.Module().AttachEquipment(0, [out](const rozozi::KBufferHolder& frame) {
                out->Send(frame.GetData(), frame.GetSize());
            });
            modulesim::KSimulatedModule& simulated = module.Module();
            line->Start([&simulated](const uint8_t* data, size_t size) {
                rozozi::KBufferHolder frame;
                frame.Assign(data, static_cast<uint32_t>(size));
                simulated.FromEquipment(0, frame);
            });
            report("link 0 cabled to the equipment at " + equipmentPath);
        }
        module.Start();
        int signal = 0;
        sigwait(&stop, &signal);
        module.Stop();
        if (line)
            line->Stop();
    }
    report("stopped");
    return 0;
}
