// rawcmd: the characters of a command text as the bytes of a raw command to
// an interface of a device.

#include <cstdio>

#include "Tools/boardctl/KGlobals.h"
#include "VX9/vx9api.h"

namespace boardctl {
namespace {

class SendRawCommand : public KHelperFunction {
public:
    SendRawCommand() : KHelperFunction("rawcmd") {}
    int Execute(KArgIterator first, KArgIterator last) override {
        const auto count = last - first;
        if (count < 3)
            fputs(Help().c_str(), stderr);
        if (count < 1) {
            fputs("Invalid parameters (device)\n", stderr);
            return -1;
        }
        const int device = from_string<int>(first[0], 0);
        if (count < 2) {
            fputs("Invalid parameters intf\n", stderr);
            return -1;
        }
        const int interface = from_string<int>(first[1], 0);
        rozozi::kstring text;
        for (auto it = first + 2; it != last; ++it) {
            if (it != first + 2)
                text += ' ';
            text += *it;
        }
        if (text.empty()) {
            fputs("need cmd\n", stderr);
            return -1;
        }
        StartVX9();
        printf("vx9SendRawCommand(%u, %u, %s)\n", unsigned(device), unsigned(interface),
               text.c_str());
        fflush(stdout);
        // The text is not decoded: its characters are the bytes sent.
        const int result = vx9SendRawCommand(device, interface, text.data(), int(text.size()));
        if (result != ksSuccess)
            fprintf(stderr, "vx9SendRawCommand(%u, %u, %s) = %d\n", unsigned(device),
                    unsigned(interface), text.c_str(), result);
        return result;
    }
    rozozi::kstring Help() const override {
        return "\trawcmd DEVICE_ID INTF_ID COMMAND_STR\n\t\tSend a raw command to a device.\n"
               "\t\tDEVICE_ID is the serial number\n\t\tINTF_ID is the interface identifier\n"
               "\t\tCOMMAND_STR is the hex encoded command to send\n";
    }
};

const KRegisterCommand<SendRawCommand> registered(10);

}  // namespace
}  // namespace boardctl
