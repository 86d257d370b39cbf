// swmgr-vlan
#include "swmgr/swmgr_tools.h"

int main(int argc, char** argv) {
    return swmgr_vlan_main(argc, argv);
}
