// voxd-arp-peer <interface> <local address> <server address>: one ARP
// exchange as the audio daemon makes it; prints the result and the MAC.
#include <arpa/inet.h>

#include <cstdio>

#include "ROzozi/KLogger.h"
#include "board/voxd/KArpResolver.h"

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    KLogger logger(klsMedia, 2, "VOXD", "fw_voxd");
    uint8_t local[6], server[6];
    const int result = voxd::KArpResolver::Current().GetMAC(local, server, inet_addr(argv[2]),
                                                            inet_addr(argv[3]), argv[1], logger, 1);
    if (result)
        printf("1 %02x:%02x:%02x:%02x:%02x:%02x\n", server[0], server[1], server[2], server[3],
               server[4], server[5]);
    else
        printf("0\n");
    return 0;
}
