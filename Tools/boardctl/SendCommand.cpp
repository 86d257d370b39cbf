// sendcommand: one command with its parameter text to a channel of a
// device.

#include <cstdio>

#include "Tools/boardctl/KGlobals.h"
#include "VX9/vx9api.h"

namespace boardctl {
namespace {

class SendCommand : public KHelperFunction {
public:
    SendCommand() : KHelperFunction("sendcommand") {}
    int Execute(KArgIterator first, KArgIterator last) override {
        if (last - first < 3)
            fputs(Help().c_str(), stderr);
        // Device, channel and command code take, in turn, the next argument
        // that reads as a number other than -1; the rest is the parameter
        // text, each argument followed by a blank.
        int slots[3] = {-1, -1, -1};
        size_t filled = 0;
        rozozi::kstring params;
        for (auto it = first; it != last; ++it) {
            if (filled == 3) {
                params += *it;
                params += ' ';
                continue;
            }
            const int value = from_string<int>(*it, -1);
            if (value != -1)
                slots[filled++] = value;
        }
        if (filled < 3) {
            fputs("Invalid parameters\n", stderr);
            return ksInvalidParams;
        }
        const int device = slots[0], channel = slots[1], code = slots[2];
        StartVX9();
        VX9_COMMAND command{channel, code, params.empty() ? nullptr : params.data()};
        printf("vx9SendCommand( %d, { 0x%x, %d, \"%s\" } )\n", device, unsigned(code), channel,
               params.c_str());
        fflush(stdout);
        const int result = vx9SendCommand(device, &command);
        if (result != ksSuccess)
            fprintf(stderr, "returned %d\n", result);
        return result;
    }
    rozozi::kstring Help() const override {
        return "\tsendcommand DEVICE_ID CHANNEL_ID COMMAND_ID [PARAMS...]\n"
               "\t\tSend a command to the specified Device and Channel.\n"
               "\t\tDEVICE_ID is the device serial number\n"
               "\t\tCHANNEL_ID is the channel index in the device\n"
               "\t\tCOMMAND_ID is the command to send(integer)\n"
               "\t\tPARAMS are the string parameters to send";
    }
};

const KRegisterCommand<SendCommand> registered(11);

}  // namespace
}  // namespace boardctl
