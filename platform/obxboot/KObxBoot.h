#pragma once
// obxboot: the boot loader and the power of one simulated module on a
// development host. Each boot makes a veth pair whose host end joins the
// host's bridge, starts the module as the first process of new user, PID,
// mount and network namespaces ("unshare -rpfmn") and moves the other end
// into them, where it becomes eth0 with the module's hardware address
// 0A:5C:71:<serial>. The module then asks for its address by BOOTP from
// 0.0.0.0, takes it, writes its kernel command line, starts the board
// simulator and its first boot step. A module that restarts itself
// (reboot(2) in its PID namespace, status 129) is booted again, and so is a
// module whose board reset it (the board simulator ends with status 129
// when the module left its watchdog unfed: the boot then ends with it).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/obxboot/KObxBootp.h"

namespace obxboot {

struct KObxBootSettings {
    uint32_t serial = 0;
    std::string root;        // the module's root folder (PELMO_MODULE_ROOT)
    std::string bridge;      // the host's bridge for the module's link
    std::string obxsim;      // the board simulator's program, "" for none
    std::string hostName;    // "" : the reply's boot file name, else pelmo_am17_01
    std::string identification = "OBX_V2-E1 1 0-E80 0-4C00 0-4C00";
    uint16_t rxPort = 14102, txPort = 14103;
    uint32_t bootpTimeoutMs = 60000;
    uint32_t boots = 0;      // 0: boot again after every restart
    std::vector<std::string> init{"earlyboot"};
};

// The restart status of a module: reboot(2) in its PID namespace ends its
// first process with SIGHUP.
inline constexpr int kRestartStatus = 129;

// The host side: boots the module until it ends otherwise than by a
// restart, or the boots are used up; the module's last status.
int RunModule(const KObxBootSettings& settings, const std::string& self);

// The module side, as the first process of its namespaces: readyFd and
// goFd are the pipes through which the host side moves the link in.
int ModuleMain(const KObxBootSettings& settings, int readyFd, int goFd);

// The kernel command line the module boots with.
std::string KernelCommandLine(const KBootpReply& reply, const std::string& hostName,
                              const KMac& mac);

}  // namespace obxboot
