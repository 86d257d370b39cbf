// A service on the skeleton for the skeleton's tests. It reports its hooks,
// one line each, on the FIFO named by SAMPLE_SERVICE_FIFO (or on standard
// output): "started" with its arguments, and "stopping". An argument "fail"
// makes the start hook fail, with the next argument as the error text.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ROzozi/DQ7/Basics/KServiceBase.h"

namespace {

void Report(const std::string& line) {
    const char* fifo = getenv("SAMPLE_SERVICE_FIFO");
    const int fd = fifo ? open(fifo, O_WRONLY | O_CLOEXEC) : STDOUT_FILENO;
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    (void)!write(fd, text.data(), text.size());
    if (fd != STDOUT_FILENO)
        close(fd);
}

class KSampleService : public rozozi::service::KServiceBase {
public:
    KSampleService() : KServiceBase("sample", "Sample Service") {}

    bool OnStart(const std::vector<rozozi::kstring>& args) override {
        std::string line = "started";
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "fail") {
                errorText = i + 1 < args.size() ? args[i + 1] : "";
                return false;
            }
            line += " " + args[i];
        }
        Report(line);
        return true;
    }
    void OnStop() override { Report("stopping"); }
};

}  // namespace

int main(int argc, char** argv) {
    KSampleService service;
    return service.Main(argc, argv);
}
