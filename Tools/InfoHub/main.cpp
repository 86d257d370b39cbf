// infohub: the query and SNMP server.
#include "Tools/InfoHub/InfoHubService.h"

int main(int argc, char** argv) {
    return infohub::InfoHubMain(argc, argv);
}
