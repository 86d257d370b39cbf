#include "Tools/vx9cpassistant/KAssistantProgram.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <string>

#include "ROzozi/KConfig.h"
#include "Tools/Common/Arguments.h"
#include "Tools/vx9cpassistant/KCPConfigAssistant.h"
#include "Tools/vx9cpassistant/KConfigWriter.h"
#include "VX9/vx9api.h"
#include "board/Common/ConfigSections/NetworkConfig.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;

void DefineOptions(Arguments& arguments) {
    using A = Arguments;
    arguments.insert(A::Option("help", "h", "Show this help message", A::Flag));
    arguments.insert(A::Option("ringback-branch", "r", "Branch number which should ring", A::String));
    arguments.insert(A::Option("busy-branch", "b", "Branch number which should be busy", A::String));
    arguments.insert(A::Option("invalid-branch", "i", "An invalid branch number", A::String));
    arguments.insert(A::Option("device", "d",
                               "The device id or serial to use (defaults to the first)", A::Integer));
    arguments.insert(A::Option("channel", "c",
                               "The channel number to use (defaults to the first)", A::Integer));
    arguments.insert(A::Option("verbose", "v", "Enables verbose output", A::Flag));
    arguments.insert(A::Option("output", "o", "output file (defaults do standard input)", A::String));
}

// The -o file: written as a temporary file beside it, which replaces it
// only once the document is complete, so a failed run leaves the file as
// it was.
class KOutputFile {
public:
    explicit KOutputFile(const std::string& target) : path(target) {}
    ~KOutputFile() {
        if (!temporary.empty())
            unlink(temporary.c_str());
    }
    bool Open() {
        std::string name = path + ".XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd < 0)
            return false;
        close(fd);
        temporary = name;
        stream.open(temporary, std::ios::out | std::ios::trunc);
        return stream.is_open();
    }
    bool Commit() {
        stream.flush();
        const bool written = stream.good();
        stream.close();
        if (!written || rename(temporary.c_str(), path.c_str()) != 0)
            return false;
        temporary.clear();
        return true;
    }
    std::ostream& Stream() { return stream; }

private:
    std::string path;
    std::string temporary;
    std::ofstream stream;
};

// The client library waits up to the Network section's ConnectionTimeout
// for the API server: the wait is announced at once, with where it goes.
void AnnounceConnection(std::ostream& err) {
    const auto network = config::KConfig<config::NetworkConfig>::instance()->Get();
    err << "Connecting to the API server at "
        << (network->VX9ServerAddress.empty() ? "127.0.0.1" : network->VX9ServerAddress.c_str())
        << ":" << network->VX9ServerPort << " (waiting up to " << network->ConnectionTimeout
        << " ms)..." << std::endl;
}

int Run(const Arguments::Parameters& parameters, std::ostream& out, std::ostream& err) {
    const int device = parameters.check("device") ? parameters.fetch("device").integer() : 0;
    const int channel = parameters.check("channel") ? parameters.fetch("channel").integer() : 0;
    const std::string ringback = parameters.fetch("ringback-branch").text();
    const std::string busy = parameters.fetch("busy-branch").text();
    const std::string invalid = parameters.fetch("invalid-branch").text();
    const bool verbose = parameters.check("verbose");
    std::unique_ptr<KOutputFile> file;
    std::string path;
    if (parameters.check("output")) {
        path = parameters.fetch("output").text();
        file = std::make_unique<KOutputFile>(path);
        if (!file->Open()) {
            err << "Could not write to file " << path << std::endl;
            return kFailed;
        }
    }
    AnnounceConnection(err);
    if (const char* failure = vx9Start(3, 4, 0)) {
        err << "vx9start failed with: " << failure << std::endl;
        return kFailed;
    }
    try {
        KAssistantResults results;
        {
            MyAssistant assistant(device, channel, ringback.c_str(), busy.c_str(),
                                  invalid.c_str(), "", out);
            assistant.SetVerbose(verbose);
            assistant.DoIt();
            if (const int refused = assistant.SeizeRefusal()) {
                err << "Could not seize channel " << channel << " of device " << device
                    << " (error " << refused << "): nothing was measured, no configuration "
                    << "written" << std::endl;
                return kFailed;
            }
            results = assistant.Results();
        }
        WriteConfig(results, file ? file->Stream() : out);
        if (file) {
            if (!file->Commit()) {
                err << "Could not write to file " << path << std::endl;
                return kFailed;
            }
            out << "Successfully wrote config to file " << path << std::endl;
        }
        return kOk;
    } catch (const std::exception& e) {
        err << "Error: " << e.what() << std::endl;
    } catch (...) {
        err << "Unknown error, please check the log files...\n";
    }
    return kFailed;
}

}  // namespace

int RunAssistant(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    Arguments arguments("Pelmo Call Progress Assistant");
    DefineOptions(arguments);
    Arguments::Parameters parameters;
    if (!arguments.process(argc, argv, parameters)) {
        err << "Argument error: " << arguments.error() << std::endl;
        return kFailed;
    }
    if (parameters.check("help")) {
        arguments.format(out);
        return kOk;
    }
    if (!parameters.check("ringback-branch") || !parameters.check("busy-branch") ||
        !parameters.check("invalid-branch")) {
        err << "I need three branch numbers to be able to continue." << std::endl;
        arguments.format(err);
        return kFailed;
    }
    return Run(parameters, out, err);
}
