// resetmodule: reboots one Ethernet-attached module, named by its address
// or by its entry in devices.yaml, over the encrypted service channel.

#include <cstdio>

#include "Tools/boardctl/KGlobals.h"
#include "Tools/boardctl/ModuleReset.h"
#include "Tools/boardctl/ServiceUdpClient.h"

namespace boardctl {
namespace {

constexpr int kNoModuleAddress = 5;

class ResetModule : public KHelperFunction {
public:
    ResetModule() : KHelperFunction("resetmodule") {}
    int Execute(KArgIterator first, KArgIterator last) override {
        if (first == last)
            throw KInvalidParams("Too few arguments");
        const rozozi::kstring& identifier = *first;
        const rozozi::kstring address =
            IsModuleAddress(identifier) ? identifier : Devices().Get(identifier).IP;
        if (!IsModuleAddress(address)) {
            printf("Could not use \"%s\" as an OBX Identifier.", identifier.c_str());
            return kNoModuleAddress;
        }
        ServiceUdpClient client(address, ModuleSerial(identifier));
        client.SetCommand(kRebootMessage);
        try {
            client.ServiceThread();
        } catch (const std::exception& e) {
            ReportExchangeFailure(e);
            return 1;
        }
        return 0;
    }
    rozozi::kstring Help() const override {
        return "\tresetmodule MODULE_IDENTIFIER\n\t\tSignals a module to reboot.\n"
               "\t\tMODULE_IDENTIFIER is the IP address of the OBX module.";
    }
};

const KRegisterCommand<ResetModule> registered(5);

}  // namespace
}  // namespace boardctl
