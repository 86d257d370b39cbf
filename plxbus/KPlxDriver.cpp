#include "plxbus/KPlxDriver.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

class KSystemPlxDriver : public KPlxDriver {
public:
    int Open(const char* path) override { return ::open(path, O_RDWR | O_CLOEXEC); }
    int Ioctl(int descriptor, unsigned long request, void* record) override {
        return ::ioctl(descriptor, request, record);
    }
    int Close(int descriptor) override { return ::close(descriptor); }
};

std::atomic<KPlxDriver*> installed{nullptr};

}  // namespace

KPlxDriver& KPlxDriver::Current() {
    static KSystemPlxDriver system;
    KPlxDriver* driver = installed.load();
    return driver ? *driver : system;
}

void KPlxDriver::Install(KPlxDriver* driver) {
    installed.store(driver);
}

std::string KPlxDriver::NodeDirectory() {
    const char* value = getenv("PELMO_PLX_NODE_DIR");
    std::string directory = value && *value ? value : "/dev/pelmo";
    while (directory.size() > 1 && directory.back() == '/')
        directory.pop_back();
    return directory;
}
