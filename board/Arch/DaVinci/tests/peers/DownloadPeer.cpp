// Fetches one file with the board's downloader from the boot server given,
// into the working directory; prints and returns the downloader's result.
//   test_peer_board_download <host> <file>
#include <cstdio>

#include "board/Arch/DaVinci/KFileDownloader.h"

int main(int argc, char** argv) {
    if (argc != 3)
        return 64;
    KErrLogger errors("fw_obx");
    KFileDownloader downloader(&errors);
    const int result = downloader.Download(2, 0, argv[1], argv[2]);
    printf("%d\n", result);
    return result;
}
