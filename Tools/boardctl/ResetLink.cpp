// resetlink: ask the API to reset one link of a device.

#include <cstdio>

#include "Tools/boardctl/KGlobals.h"
#include "VX9/vx9api.h"

namespace boardctl {
namespace {

constexpr int CM_RESET_LINK = 241;

class ResetLink : public KHelperFunction {
public:
    ResetLink() : KHelperFunction("resetlink") {}
    int Execute(KArgIterator first, KArgIterator last) override {
        if (last - first < 2)
            throw KInvalidParams("Too few arguments");
        const int device = from_string<int>(first[0], -1);
        const int link = from_string<int>(first[1], -1);
        if (device < 0 || link < 0)
            throw KInvalidParams("Invalid parameters, check usage");
        StartVX9();
        VX9_COMMAND command{link, CM_RESET_LINK, nullptr};
        const int result = vx9SendCommand(device, &command);
        if (result != ksSuccess) {
            printf("ERRO\nvx9SendCommand returns %d\n", result);
            return -1;
        }
        puts("OK");
        StopVX9();
        return 0;
    }
    rozozi::kstring Help() const override {
        return "\tresetlink DEVICE_ID LINK_ID\n\t\tSends a command to reset the specified link.\n"
               "\t\tDEVICE_ID is the device index or serial number\n"
               "\t\tLINK_ID is the link index in the device";
    }
};

const KRegisterCommand<ResetLink> registered(7);

}  // namespace
}  // namespace boardctl
