// Maintenance replacements: a module that replaces a failed one takes over
// its board number when the boot server's replacements.yaml lists it.
#include <yaml-cpp/yaml.h>

#include <fstream>
#include <map>

#include "ROzozi/KLogManager.h"
#include "ROzozi/KRemoteLogClient.h"
#include "board/Arch/DaVinci/KFileDownloader.h"
#include "board/Common/ModuleSystem/KModuleSystem.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/PravikEnv.h"
#include "board/Core/SystemInfo.h"

namespace {
constexpr const char* kReplacements = "replacements.yaml";
constexpr int kAttempts = 2;
constexpr uint32_t kPauseUs = 1000000;

// The replacer to replaced list; a replacer listed twice is fatal.
std::map<uint32_t, uint32_t> ReadList(const std::string& path) {
    std::map<uint32_t, uint32_t> list;
    const YAML::Node document = YAML::LoadFile(path);
    for (const auto& entry : document) {
        const uint32_t replacer = entry.first.as<uint32_t>();
        const uint32_t replaced = entry.second.as<uint32_t>();
        if (!list.emplace(replacer, replaced).second) {
            DeviceLogFormat(HardwareInit::error, "Replacer %u is duplicated in replacements list",
                            replacer);
            RebootOnFatalError("Duplicated replacement");
        }
    }
    return list;
}
}  // namespace

void PravikEnv::ApplyReplacements() {
    // The list is the site's own data, not a file of the module package: it
    // is checked by its trailer only.
    KErrLogger errors("fw_obx", dynamic_cast<rozozi::KRemoteLogClient*>(KLogManager::GetMe()));
    KFileDownloader downloader(&errors);
    const int fetched = downloader.Download(kAttempts, kPauseUs, GetBootServerAddress(), kReplacements);
    const std::string path = board::KModuleSystem::Current().Path(kReplacements);
    // A copy left from an earlier start is not used.
    if (fetched != KFileDownloader::Fetched || !std::ifstream(path)) {
        DeviceLog(HardwareInit::trace, "No replacements list found");
        return;
    }
    DeviceLog(HardwareInit::trace, "Replacements list found");
    const uint32_t own = GetBoardNumber();
    std::map<uint32_t, uint32_t> list;
    try {
        list = ReadList(path);
    } catch (const YAML::Exception& error) {
        DeviceLog(HardwareInit::error, rozozi::kstring("Error parsing replacements list: ") + error.what());
        return;
    } catch (const KTemplateException<KRivizEmbeddedError>&) {
        throw;
    } catch (const std::exception& error) {
        DeviceLog(HardwareInit::error,
                  rozozi::kstring("Unexpected exception parsing replacements list: ") + error.what());
        return;
    }
    const auto found = list.find(own);
    if (found == list.end()) {
        DeviceLogFormat(HardwareInit::trace, "Device %u is not a replacer", own);
        return;
    }
    DeviceLogFormat(HardwareInit::warn, "Device %u is replacing device %u", own, found->second);
    SystemInfo::Ref().ReplacedBoardNumber = found->second;
    DeviceLogFormat(HardwareInit::info, "Device %u is now device %u", own, GetBoardNumber());
}
