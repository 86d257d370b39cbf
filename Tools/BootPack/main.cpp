// bootpack: the package build's writer of the boot server's module files.
//   bootpack keys <private key file> <public key file>
//   bootpack <private key file> <folder> <file>...
#include <cstdio>
#include <cstring>

#include "Tools/BootPack/KBootPackage.h"

int main(int argc, char** argv) {
    std::string error;
    if (argc == 4 && strcmp(argv[1], "keys") == 0) {
        error = KBootPackage::MakeKeys(argv[2], argv[3]);
    } else if (argc >= 4) {
        error =
            KBootPackage::Write(argv[2], std::vector<std::string>(argv + 3, argv + argc), argv[1]);
    } else {
        fprintf(stderr,
                "usage: bootpack keys <private key file> <public key file>\n"
                "       bootpack <private key file> <folder> <file>...\n");
        return 64;
    }
    if (error.empty())
        return 0;
    fprintf(stderr, "bootpack: %s\n", error.c_str());
    return 1;
}
