// logdepot: the host's log server.
#include "Tools/LogDepot/LogServerSvc.h"

int main(int argc, char** argv) {
    return logdepot::LogDepotMain(argc, argv);
}
