// swmgr-dump
#include "swmgr/swmgr_tools.h"

int main(int argc, char** argv) {
    return swmgr_dump_main(argc, argv);
}
