// Fetches one file with the board's downloader from the boot server given,
// into the working directory; prints and returns the downloader's result.
// In a process whose klog.cfg names a log server, the downloader's error
// reports go there too. With --packet the board's GetPacket fetches it (the
// signed list checked with the key setting under PELMO_MODULE_ROOT) and
// prints 0, or "fatal: " and the fatal error's text.
//   test_peer_board_download [--packet] <host> <file>
#include <cstdio>
#include <cstring>

#include "ROzozi/KLogManager.h"
#include "ROzozi/KRemoteLogClient.h"
#include "board/Arch/DaVinci/GetPacket.h"
#include "board/Arch/DaVinci/KFileDownloader.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/SystemInfo.h"

namespace {
int Packet(const char* host, const char* file) {
    SystemInfo::Ref().BootServerAddress = host;
    HardwareInit::NeverReboot = true;
    try {
        GetPacket(file);
    } catch (const KTemplateException<KRivizEmbeddedError>& e) {
        printf("fatal: %s\n", e.what());
        return 1;
    }
    printf("0\n");
    return 0;
}

int Download(const char* host, const char* file) {
    KErrLogger errors("fw_obx", dynamic_cast<rozozi::KRemoteLogClient*>(KLogManager::GetMe()));
    KFileDownloader downloader(&errors);
    const int result = downloader.Download(2, 0, host, file);
    printf("%d\n", result);
    return result;
}
}  // namespace

int main(int argc, char** argv) {
    const bool packet = argc == 4 && strcmp(argv[1], "--packet") == 0;
    if (argc != 3 && !packet)
        return 64;
    rozozi::Initialize();
    const int result = packet ? Packet(argv[2], argv[3]) : Download(argv[1], argv[2]);
    fflush(stdout);
    rozozi::Finalize();
    return result;
}
