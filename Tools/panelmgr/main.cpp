// panelmgr: the front-panel display manager.
#include "Tools/panelmgr/Service.h"

int main(int argc, char** argv) {
    return panelmgr::PanelMgrMain(argc, argv);
}
