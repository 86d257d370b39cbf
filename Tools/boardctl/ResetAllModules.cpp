// resetallmodules: reboots every module of devices.yaml that has an
// address, one exchange after the other.

#include <cstdio>
#include <memory>

#include "Tools/boardctl/KGlobals.h"
#include "Tools/boardctl/ModuleReset.h"
#include "Tools/boardctl/ServiceUdpClient.h"

namespace boardctl {
namespace {

class ResetAllModules : public KHelperFunction {
public:
    ResetAllModules() : KHelperFunction("resetallmodules") {}
    // The result is the number of modules that were not reset: those whose
    // client could not be set up and those whose exchange failed.
    int Execute(KArgIterator, KArgIterator) override {
        int failed = 0;
        for (const auto& [name, entry] : Devices().All()) {
            if (!IsModuleAddress(entry.IP))
                continue;
            printf("Resetting device %s(%s)\n", name.c_str(), entry.IP.c_str());
            fflush(stdout);
            std::unique_ptr<ServiceUdpClient> client;
            try {
                client = std::make_unique<ServiceUdpClient>(entry.IP, name);
            } catch (const std::exception& e) {
                fprintf(stderr, "Error resetting device %s(%s): %s\n", name.c_str(),
                        entry.IP.c_str(), e.what());
                ++failed;
                continue;
            }
            client->SetCommand(kRebootMessage);
            try {
                client->ServiceThread();
            } catch (const std::exception& e) {
                ReportExchangeFailure(e);
                ++failed;
            }
        }
        return failed;
    }
    rozozi::kstring Help() const override {
        return "\tresetallmodules\n\t\tSignals all configured modules to reboot.";
    }
};

const KRegisterCommand<ResetAllModules> registered(6);

}  // namespace
}  // namespace boardctl
