// obxsim_vec_images <directory>: writes the synthetic echo-canceller images
// "vec_texas.ais", "vec_fxo.img" and "vec_fxo.cr" that the simulated board's
// cancellers accept.
#include <cstdio>

#include "platform/obxsim/KObxVecImages.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: obxsim_vec_images <directory>\n");
        return 64;
    }
    if (!obxsim::KVecImages::WriteAll(argv[1])) {
        std::fprintf(stderr, "obxsim_vec_images: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
