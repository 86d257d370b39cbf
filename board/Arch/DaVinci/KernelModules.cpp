#include "board/Arch/DaVinci/KernelModules.h"

#include <sys/stat.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "board/Common/ModuleSystem/KModuleSystem.h"
#include "board/Core/HardwareInit.h"

namespace board {

namespace {
// The module's shell lines are at most 127 characters.
constexpr size_t kCommandSize = 128;

template <typename... Args>
rozozi::kstring Command(const char* fmt, Args... args) {
    char text[kCommandSize];
    snprintf(text, sizeof text, fmt, args...);
    return text;
}

bool NodeExists(const std::string& node) {
    struct stat info {};
    return stat(KModuleSystem::Current().Path(node).c_str(), &info) == 0;
}

// Runs a command and reports a failure on the error channel.
int Checked(const rozozi::kstring& line) {
    const int status = RunModuleCommand(line);
    if (status != 0)
        DeviceLogFormat(HardwareInit::error, "command '%s' failed with status %d", line.c_str(),
                        status);
    return status;
}

// mknod fails on a node that is there already; that node stays in use.
bool MakeNode(const std::string& node, int major, int minor) {
    const int status =
        RunModuleCommand(Command("mknod %s c %d %d 2>&-", node.c_str(), major, minor));
    if (status == 0 || NodeExists(node))
        return true;
    DeviceLogFormat(HardwareInit::error, "command 'mknod %s c %d %d' failed with status %d",
                    node.c_str(), major, minor, status);
    return false;
}
}  // namespace

int RunModuleCommand(const rozozi::kstring& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    const bool quiet = !words.empty() && words.back() == "2>&-";
    if (quiet)
        words.pop_back();
    if (words.empty())
        return 127;
    return KModuleSystem::Current().Run(words, quiet);
}

bool UnloadKernelModule(const rozozi::kstring& file) {
    DeviceLog(HardwareInit::trace, "Unloading module '" + file + "'...");
    // No copy loaded is the usual case: nothing to report.
    return RunModuleCommand(Command("rmmod %s 2>&-", file.c_str())) == 0;
}

bool LoadKernelModule(const char* file, const char* device, int major, int count) {
    bool loaded = true;
    if (file && *file) {
        UnloadKernelModule(file);
        DeviceLog(HardwareInit::trace,
                  rozozi::kstring("Loading module '") + file + "' for device '" + device + "'...");
        loaded = Checked(Command("insmod %s 2>&-", file)) == 0;
    }
    if (count == 1)
        return MakeNode(Command("/dev/%s", device), major, 0) && loaded;
    for (int minor = 0; minor < count; ++minor)
        loaded = MakeNode(Command("/dev/%s%d", device, minor), major, minor) && loaded;
    return loaded;
}

}  // namespace board
