// swmgr-monitor
#include "swmgr/swmgr_tools.h"

int main(int argc, char** argv) {
    return swmgr_monitor_main(argc, argv);
}
