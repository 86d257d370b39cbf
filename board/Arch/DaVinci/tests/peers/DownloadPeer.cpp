// Fetches one file with the board's downloader from the boot server given,
// into the working directory; prints and returns the downloader's result.
// In a process whose klog.cfg names a log server, the downloader's error
// reports go there too.
//   test_peer_board_download <host> <file>
#include <cstdio>

#include "ROzozi/KLogManager.h"
#include "ROzozi/KRemoteLogClient.h"
#include "board/Arch/DaVinci/KFileDownloader.h"

int main(int argc, char** argv) {
    if (argc != 3)
        return 64;
    rozozi::Initialize();
    int result;
    {
        KErrLogger errors("fw_obx", dynamic_cast<rozozi::KRemoteLogClient*>(KLogManager::GetMe()));
        KFileDownloader downloader(&errors);
        result = downloader.Download(2, 0, argv[1], argv[2]);
    }
    printf("%d\n", result);
    fflush(stdout);
    rozozi::Finalize();
    return result;
}
