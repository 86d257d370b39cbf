// obxsim_ldr: writes a synthetic DSP image in the loader layout that the
// board simulator's DSP boots from, for a module run on a development host
// (the real image is outside the system).
//   obxsim_ldr <file>
#include <cstdio>

#include "platform/obxsim/KObxLdr.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: obxsim_ldr <file>\n");
        return 64;
    }
    const std::vector<uint8_t> image = obxsim::KObxLdr::DefaultImage();
    FILE* file = fopen(argv[1], "wb");
    if (!file || fwrite(image.data(), 1, image.size(), file) != image.size() || fclose(file) != 0) {
        perror(argv[1]);
        return 73;
    }
    return 0;
}
