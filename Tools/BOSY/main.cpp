// bosy: the boot server of the Ethernet-attached modules.
#include "Tools/BOSY/BOSYService.h"

int main(int argc, char** argv) {
    return BOSYMain(argc, argv);
}
