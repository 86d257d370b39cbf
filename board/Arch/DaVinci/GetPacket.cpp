#include "board/Arch/DaVinci/GetPacket.h"

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <mutex>

#include "ROzozi/KLogManager.h"
#include "ROzozi/KRemoteLogClient.h"
#include "board/Arch/DaVinci/KBootManifest.h"
#include "board/Arch/DaVinci/KFileDownloader.h"
#include "board/Common/ModuleSystem/KModuleSystem.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/SystemInfo.h"

namespace board {

namespace {
constexpr int kAttempts = 2;
constexpr uint32_t kPauseUs = 1000000;

std::mutex manifestLock;
std::unique_ptr<KBootManifest> manifest;

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Trimmed(std::string text) {
    const size_t end = text.find_last_not_of(" \t\r\n");
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text.substr(std::min(text.size(), text.find_first_not_of(" \t")));
}

void Fatal(const rozozi::kstring& name, int result) {
    char text[256];
    snprintf(text, sizeof text, "couldn't download file '%s', error: %d", name.c_str(), result);
    RebootOnFatalError(text);
}

// The verified list of the boot files, fetched on first use; a failure is
// fatal for the file that needed it (null should the fatal error return).
const KBootManifest* Manifest(KFileDownloader& downloader, const rozozi::kstring& host,
                              const rozozi::kstring& needed) {
    if (manifest)
        return manifest.get();
    KModuleSystem& system = KModuleSystem::Current();
    for (const char* file : {kBootManifestName, kBootSignatureName}) {
        const int result = downloader.Download(kAttempts, kPauseUs, host, file);
        if (result != KFileDownloader::Fetched) {
            Fatal(file, result);
            return nullptr;
        }
    }
    auto loaded = std::make_unique<KBootManifest>();
    const std::string key = Trimmed(FileText(system.Path(kBootKeySetting)));
    if (!loaded->Load(FileText(system.Path(kBootManifestName)),
                      FileText(system.Path(kBootSignatureName)), key)) {
        DeviceLog(HardwareInit::error,
                  key.empty() ? rozozi::kstring("boot manifest refused: no public key in ") +
                                    kBootKeySetting
                              : rozozi::kstring("boot manifest refused: its signature does not "
                                                "verify with the key of ") +
                                    kBootKeySetting);
        Fatal(needed, KFileDownloader::BadCrc);
        return nullptr;
    }
    manifest = std::move(loaded);
    return manifest.get();
}
}  // namespace

void ForgetBootManifest() {
    std::lock_guard<std::mutex> hold(manifestLock);
    manifest.reset();
}

}  // namespace board

void GetPacket(const rozozi::kstring& name) {
    using namespace board;
    const std::string path = KModuleSystem::Current().Path(name);
    // A file that is there is trusted only once the signed list vouches for
    // it, as a fetched one is.
    const bool present = Exists(path);
    if (!present)
        DeviceLog(Monitor::Debug, "GetPacket( " + name + " )");
    const rozozi::kstring host = SystemInfo::Ref().BootServerAddress;
    KErrLogger errors("fw_obx", dynamic_cast<rozozi::KRemoteLogClient*>(KLogManager::GetMe()));
    KFileDownloader plain(&errors);
    std::lock_guard<std::mutex> hold(manifestLock);
    // An empty address or name fails as the downloader reports it.
    if (host.empty() || name.empty())
        return Fatal(name, plain.Download(kAttempts, kPauseUs, host, name));
    const KBootManifest* list = Manifest(plain, host, name);
    if (!list)
        return;
    if (present) {
        if (list->Check(name, path))
            return;
        DeviceLog(HardwareInit::warn,
                  "File '" + name + "' does not match the signed boot manifest, fetching it again");
    }
    KFileDownloader checked(&errors, list);
    const int result = checked.Download(kAttempts, kPauseUs, host, name);
    if (result != KFileDownloader::Fetched)
        Fatal(name, result);
}
