#pragma once
// obxboot's command line:
//   obxboot [options] <serial> <module root> [-- <first boot step> <arguments>...]
//     --bridge <name>           the host's bridge for the module's link (required)
//     --obxsim <program>        the board simulator to start
//     --host-name <name>        the host name of the command line
//     --identification <text>   the BOOTP identification string
//     --rx-port <n>, --tx-port <n>   the boot server's BOOTP ports
//     --bootp-timeout-ms <n>    how long the module asks for its address
//     --boots <n>               boots at most (0: no limit)

#include <string>
#include <vector>

#include "platform/obxboot/KObxBoot.h"

namespace obxboot {

// The settings of the arguments; "" when they hold together, else the reason.
std::string ParseOptions(const std::vector<std::string>& arguments, KObxBootSettings& settings);
// The arguments that give the settings back.
std::vector<std::string> OptionArguments(const KObxBootSettings& settings);

}  // namespace obxboot
